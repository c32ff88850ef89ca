// kestrova-unzip, the package-debugging tool: one line per entry as the unpack step walks it, and
// an exit code a script can act on.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "zip_archive_fixture.h"

namespace {

struct ToolRun {
    std::string output;
    // Stays -1 when the pipe cannot be opened, and is set to -1 when the tool ends without a
    // normal exit. No case expects -1, so both show up as failures.
    int exitCode = -1;
};

ToolRun runTool(const std::filesystem::path &archive, const std::filesystem::path &base)
{
    // The single quotes keep a path with spaces in one piece for the shell, so no path may hold a
    // single quote itself. Error output is dropped, and the comparison sees standard output alone.
    const std::string command = std::string("'") + KESTROVA_UNZIP_TOOL + "' '" + archive.string() +
                                "' '" + base.string() + "' 2>/dev/null";
    ToolRun run;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    size_t count = 0;
    // Reads to the end of the output before pclose, so the tool can write all its lines without
    // hitting a closed pipe.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, count);
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code; the code has to be taken out of it, and
    // exists only after a normal exit.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct ToolCase {
    const char *label;
    bool breakFirstLocalHeader;
    bool notAZip;
    const char *expectedOutput;
    int expectedExit;
};

TEST(UnzipTool, PrintsEachEntryAndExitsWithTheOutcome)
{
    // In an expected line the entry's index comes first, then the fetch result, the extraction
    // result and, last, the name. An entry that was not fetched has "-" for its extraction and an
    // empty name, which leaves the space before the line break.
    const ToolCase cases[] = {
        {"every entry extracted", false, false, "0 0x0 0x0 0x20 a.txt\n1 0x0 0x0 0x20 sub/b.txt\n",
         0},
        {"an entry that cannot be fetched", true, false,
         "0 0x700 - 0x0 \n1 0x0 0x0 0x20 sub/b.txt\n", 1},
        {"not a zip file", false, true, "", 2},
    };
    for (const ToolCase &c : cases) {
        fixture::TempFolder temp;
        const auto archive = temp / "package.zip";
        fixture::writeZip(archive, {{"a.txt", "hello"}, {"sub/b.txt", "second entry"}});
        std::string bytes = fixture::readBytes(archive);
        if (c.breakFirstLocalHeader)
            bytes[2] = 9; // the first local header starts the file
        if (c.notAZip)
            bytes = "<html>not a package</html>";
        fixture::writeBytes(archive, bytes);

        const ToolRun run = runTool(archive, temp / "base");
        EXPECT_EQ(run.output, c.expectedOutput) << c.label;
        EXPECT_EQ(run.exitCode, c.expectedExit) << c.label;
        // With exit code 2 the archive was never opened, so there is no extracted file to look at.
        if (c.expectedExit != 2) {
            EXPECT_EQ(fixture::readBytes(temp / "base" / "sub" / "b.txt"), "second entry")
                << c.label << ": an entry after a failed one was not extracted";
        }
    }
}

} // namespace
