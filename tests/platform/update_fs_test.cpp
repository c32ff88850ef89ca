// What a staged update relies on from the file system, on each system: a move never replaces
// what is at its target, removing a tree never reaches through a link, a durable write replaces
// the whole file, and free space is known.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "links.h"
#include "platform/fs.h"
#include "platform/update_fs.h"
#include "temp_folder.h"
#include "wine.h"

namespace {

void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UpdateFs, AMoveToAFreeNameNeverReplacesWhatIsThere)
{
    TempFolder folder;
    writeText(folder / "new.txt", "new");
    writeText(folder / "old.txt", "old");
    EXPECT_FALSE(platform::moveToFreeName(folder.u16(u"new.txt"), folder.u16(u"old.txt")));
    EXPECT_EQ(readText(folder / "old.txt"), "old");
    EXPECT_EQ(readText(folder / "new.txt"), "new");
    std::filesystem::create_directory(folder / "backup");
    EXPECT_TRUE(platform::moveToFreeName(folder.u16(u"old.txt"), folder.u16(u"backup\\old.txt")));
    EXPECT_EQ(readText(folder / "backup" / "old.txt"), "old");
    EXPECT_FALSE(std::filesystem::exists(folder / "old.txt"));
}

TEST(UpdateFs, RemovingATreeTakesReadOnlyFilesAndNeverWhatALinkShows)
{
    TempFolder folder;
    writeText(folder / "outside" / "kept.txt", "the user's");
    writeText(folder / "tree" / "sub" / "file.txt", "staged");
    writeText(folder / "tree" / "locked.txt", "read-only");
    std::filesystem::permissions(folder / "tree" / "locked.txt",
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const bool linked = makeFolderLink(folder / "tree" / "link", folder / "outside");

    const bool removed = platform::removeTree(folder.u16(u"tree"));
    EXPECT_EQ(readText(folder / "outside" / "kept.txt"), "the user's")
        << "removing the tree reached through a link (made: " << linked << ")";
    if (linked && runningUnderWine()) {
        // Wine-only: Wine shows a Unix link to a folder as a reparse point but removes it neither
        // as a folder nor as a file; Windows removes a junction as a folder.
        EXPECT_FALSE(removed);
        removeLink(folder / "tree" / "link");
        EXPECT_TRUE(platform::removeTree(folder.u16(u"tree")));
    } else {
        EXPECT_TRUE(removed);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "tree"));
    EXPECT_TRUE(platform::removeTree(folder.u16(u"tree"))) << "nothing left counts as removed";
}

TEST(UpdateFs, ADurableWriteReplacesTheWholeFileAndAppendsKeepIt)
{
    TempFolder folder;
    writeText(folder / "journal", "a much longer earlier content\n");
    ASSERT_TRUE(platform::writeFileDurably(folder.u16(u"journal"), "first\n"));
    ASSERT_TRUE(platform::appendToFile(folder.u16(u"journal"), "second\n", false));
    ASSERT_TRUE(platform::appendToFile(folder.u16(u"journal"), "third\n", true));
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(folder.u16(u"journal"), 1024, &text));
    EXPECT_EQ(text, "first\nsecond\nthird\n");
    EXPECT_FALSE(platform::readWholeFile(folder.u16(u"journal"), 4, &text)) << "a limit of 4 bytes";
    EXPECT_FALSE(std::filesystem::exists(folder / "journal.new"));
}

TEST(UpdateFs, FreeSpaceAndSizesAreKnown)
{
    TempFolder folder;
    writeText(folder / "file.bin", std::string(1234, 'x'));
    uint64_t free = 0;
    EXPECT_TRUE(platform::volumeFreeBytes(folder.u16(), &free));
    EXPECT_GT(free, 0u);
    uint64_t size = 0;
    EXPECT_TRUE(platform::plainFileSize(folder.u16(u"file.bin"), &size));
    EXPECT_EQ(size, 1234u);
    EXPECT_FALSE(platform::plainFileSize(folder.u16(), &size)) << "a folder has no file size";
    EXPECT_FALSE(platform::fileInUse(folder.u16(u"file.bin")));
}

} // namespace
