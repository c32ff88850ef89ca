// kestrova-unzip ARCHIVE BASEDIR: unpacks a package the way the installer's unpack step walks it,
// one line per entry, so that a package that fails in the field can be examined entry by entry.

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/zip_reader.h"
#include "platform/text.h"

namespace {

// The middle code also covers a refused base folder, and the last one a wrong number of arguments.
enum ExitCode { kAllExtracted = 0, kSomeEntryFailed = 1, kCannotOpen = 2 };

std::u16string fromArgument(const char *argument)
{
    return platform::utf16FromUtf8(argument, std::strlen(argument));
}

// Returns an ExitCode. A failed entry is noted and the walk goes on to the next; once the archive
// is open, each way out closes it.
int unpack(const std::u16string &archivePath, const std::u16string &baseDirectory)
{
    ZipReader *reader = archiveOpen(archivePath.c_str());
    if (!reader) {
        std::fprintf(stderr, "kestrova-unzip: cannot open the archive as a zip file\n");
        return kCannotOpen;
    }
    int exitCode = kAllExtracted;
    const uint32_t baseResult = archiveSetBaseDir(reader, baseDirectory.c_str());
    if (baseResult != ARC_OK) {
        std::fprintf(stderr, "kestrova-unzip: base folder refused: %s (0x%x)\n",
                     archiveResultName(baseResult), static_cast<unsigned>(baseResult));
        archiveClose(reader);
        return kSomeEntryFailed;
    }
    ZipItemInfo info{};
    // With index -1 the index field is read as the number of entries; the loop below then runs
    // from 0 to one less than that.
    archiveGetItem(reader, -1, &info);
    const int count = info.index;
    for (int index = 0; index < count; ++index) {
        const uint32_t fetched = archiveGetItem(reader, index, &info);
        if (fetched != ARC_OK) {
            // Nothing was extracted and no name is known, so a dash, zero attributes and an empty
            // name fill the columns and the line keeps its layout.
            std::printf("%d 0x%x - 0x0 \n", index, static_cast<unsigned>(fetched));
            exitCode = kSomeEntryFailed;
            continue;
        }
        // The entry goes out under the name just fetched for it, which is also the name printed
        // below.
        const uint32_t extracted = archiveExtractItem(reader, index, info.name);
        if (extracted != ARC_OK)
            exitCode = kSomeEntryFailed;
        std::printf("%d 0x%x 0x%x 0x%x %s\n", index, static_cast<unsigned>(fetched),
                    static_cast<unsigned>(extracted), static_cast<unsigned>(info.attributes),
                    platform::utf8FromUtf16(info.name).c_str());
    }
    archiveClose(reader);
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrova-unzip ARCHIVE BASEDIR\n"
                             "Prints per entry: index, fetch result, extraction result, "
                             "attributes, name.\n"
                             "Exit: 0 all extracted, 1 some entry failed, 2 archive not opened.\n");
        return kCannotOpen;
    }
    // Standard output uses this buffer until the process exits, which is after main has returned,
    // so it must be static: a local array would be gone at the final flush. Full buffering gathers
    // up to 65536 bytes per write.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    return unpack(fromArgument(argv[1]), fromArgument(argv[2]));
}
