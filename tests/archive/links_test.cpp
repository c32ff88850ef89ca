// The installer runs elevated. A program without administrator rights that plants a link in the
// install folder must not get it to write, move or delete anything the link points to: every
// entry that would reach through a link fails, and what lies behind the link stays as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "installed_files.h"
#include "links.h"
#include "platform/fs.h"
#include "reader_helpers.h"
#include "result_assertions.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;

enum class LinkKind { File, Folder };

struct LinkCase {
    const char *label;
    const char *linkName; // below the install folder
    LinkKind kind;
    const char *pointsTo; // below the outside folder; missing for a dangling link
    bool readOnlyTarget;  // app.dll is installed read-only, so that it must be set aside
    const char *entryName;
    bool directoryEntry;
};

const LinkCase kCases[] = {
    {"link at the target", "app.dll", LinkKind::File, "victim.dll", false, "app.dll", false},
    {"dangling link at the target", "app.dll", LinkKind::File, "new.dll", false, "app.dll", false},
    {"link as a folder", "bin", LinkKind::Folder, "system", false, "bin/tool.dll", false},
    {"link as a deeper folder", "bin/plugins", LinkKind::Folder, "system", false,
     "bin/plugins/p.dll", false},
    {"dangling folder link", "bin", LinkKind::Folder, "made", false, "bin/sub/x.dll", false},
    {"folder entry through a link", "data", LinkKind::Folder, "system", false, "data/cache/", true},
    {"link at the set-aside name", "app.dll_old", LinkKind::File, "victim.dll", true, "app.dll",
     false},
    {"dangling link at the set-aside name", "app.dll_old", LinkKind::File, "new.dll", true,
     "app.dll", false},
};

// Every file below folder with its content ("<folder>" for a folder).
std::map<fs::path, std::string> contentsOf(const fs::path &folder)
{
    std::map<fs::path, std::string> contents;
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        contents[fs::relative(item.path(), folder)] =
            item.is_directory() ? "<folder>" : fixture::readBytes(item.path());
    }
    return contents;
}

TEST(Links, NothingIsWrittenMovedOrDeletedThroughALink)
{
    for (const LinkCase &c : kCases) {
        fixture::TempFolder temp;
        const fs::path install = temp / "install";
        const fs::path outside = temp / "outside";
        fs::create_directories(install / "bin");
        fs::create_directories(outside / "system");
        ASSERT_NO_FATAL_FAILURE(
            fixture::installFile(outside / "victim.dll", "the system's own file", true));
        ASSERT_NO_FATAL_FAILURE(
            fixture::installFile(install / "app.dll", "installed", c.readOnlyTarget));
        const fs::path link = install / c.linkName;
        std::error_code ignored;
        fs::remove(link, ignored);
        const bool made = c.kind == LinkKind::File ? makeFileLink(link, outside / c.pointsTo)
                                                   : makeFolderLink(link, outside / c.pointsTo);
        if (!made && runningUnderWine()) {
            // Wine-only: Wine makes no link to a file, and shows a Unix one as the file itself,
            // so these cases are shown by the POSIX build and on Windows only.
            std::cout << c.label << ": not shown under Wine, which makes no such link\n";
            continue;
        }
        ASSERT_TRUE(made) << c.label << ": the test could not make its link";
        const auto outsideBefore = contentsOf(outside);

        fixture::Entry entry{c.entryName, "from the package"};
        if (c.directoryEntry) {
            entry.data.clear();
            entry.externalAttributes = 0x10;
        }
        fixture::writeZip(temp / "package.zip", {entry});
        uint32_t extracted;
        {
            auto reader = fixture::openReader(temp / "package.zip");
            ASSERT_TRUE(reader) << c.label;
            ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(install).c_str()), ARC_OK);
            // A program that runs keeps its file from being replaced on Windows; Wine, unlike
            // Windows, replaces a read-only file and needs this to reach the set-aside name.
            platform::FileHandle *held =
                c.readOnlyTarget ? platform::openFileForReading(fixture::u16(install / "app.dll"))
                                 : nullptr;
            extracted = fixture::walk(reader.get()).at(0).extracted;
            platform::closeFile(held);
        }

        EXPECT_ARC_EQ(extracted, ARC_OPEN_FAILED) << c.label << ": an entry reached through a link";
        EXPECT_EQ(contentsOf(outside), outsideBefore)
            << c.label << ": something behind the link was created or changed";
        EXPECT_TRUE(fixture::isReadOnly(outside / "victim.dll"))
            << c.label << ": the file behind the link lost its read-only attribute";
        EXPECT_TRUE(platform::fileAttributes(fixture::u16(link)) & platform::kAttrReparsePoint)
            << c.label << ": the link itself was replaced or deleted";
        if (std::string(c.linkName) != "app.dll") {
            EXPECT_EQ(fixture::readBytes(install / "app.dll"), "installed")
                << c.label << ": the installed file was changed";
        }
        EXPECT_FALSE(platform::pathExists(fixture::u16(install / "app.dll.kestrova-part")))
            << c.label << ": a part file was left behind";
        removeLink(link);
    }
}

TEST(Links, ABaseFolderThatIsALinkIsUsedAsItStands)
{
    fixture::TempFolder temp;
    fs::create_directory(temp / "real");
    ASSERT_TRUE(makeFolderLink(temp / "install", temp / "real"));
    fixture::writeZip(temp / "package.zip", {{"bin/app.dll", "new"}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp / "install").c_str()), ARC_OK);
    EXPECT_ARC_EQ(fixture::walk(reader.get()).at(0).extracted, ARC_OK)
        << "an install folder reached through a link of the user's own was refused";
    EXPECT_EQ(fixture::readBytes(temp / "real" / "bin" / "app.dll"), "new");
    removeLink(temp / "install");
}

// A program without rights that swaps bin/ for a link while the install runs must not get the
// entries that follow written where the link points: each folder is held open and every level
// below the install folder is opened as itself, never through a link.
TEST(Links, AFolderSwappedForALinkMidRunIsNeverWrittenThrough)
{
    fixture::TempFolder temp;
    const fs::path install = temp / "install";
    const fs::path outside = temp / "outside";
    fixture::installFile(outside / "tool.dll", "outside's own");
    fixture::writeZip(temp / "package.zip", {{"bin/a.dll", "a"},
                                             {"bin/b.dll", "b"},
                                             {"data/x.txt", "x"},
                                             {"bin/tool.dll", "the package's tool"},
                                             {"bin/new.dll", "new"}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(install).c_str()), ARC_OK);
    ZipItemInfo info{};
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 0, &info), ARC_OK);
    ASSERT_ARC_EQ(archiveExtractItem(reader.get(), 0, info.name), ARC_OK);

    // Windows does not let a folder that is held open be renamed: there the swap itself fails.
    // Wine-only: Wine renames it all the same, and the layer, which relies on Windows for that,
    // then writes through the link, so the swap is not tried there.
    std::error_code error;
    if (!runningUnderWine())
        fs::rename(install / "bin", temp / "bin-moved", error);
    const bool swapped = !runningUnderWine() && !error && makeFolderLink(install / "bin", outside);
    std::vector<uint32_t> results;
    for (int index = 1; index < 5; ++index) {
        ASSERT_ARC_EQ(archiveGetItem(reader.get(), index, &info), ARC_OK);
        results.push_back(archiveExtractItem(reader.get(), index, info.name));
    }
    reader.reset();
    if (swapped)
        removeLink(install / "bin");

    const std::map<fs::path, std::string> untouched = {{"tool.dll", "outside's own"}};
    EXPECT_EQ(contentsOf(outside), untouched) << "an entry was written through the swapped link";
    if (swapped) {
        // The folder held open for bin/a.dll took bin/b.dll; bin/ looked up again is the link.
        EXPECT_ARC_EQ(results[2], ARC_OPEN_FAILED);
        EXPECT_ARC_EQ(results[3], ARC_OPEN_FAILED);
    } else {
        std::cout << "bin/ was not swapped (" << (error ? error.message() : "Wine")
                  << "): nothing can be written through a link there\n";
        for (uint32_t result : results)
            EXPECT_ARC_EQ(result, ARC_OK);
    }
}

} // namespace
