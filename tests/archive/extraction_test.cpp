// Extracting entries: content, times, attributes, folders and where the files land.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/entry_times.h"
#include "platform/fs.h"
#include "reader_helpers.h"
#include "result_assertions.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;
using fixture::Entry;

// The lines differ only in their number, so deflate shrinks them strongly, and the same count
// yields the same text when a test builds its expected value again.
std::string repeatedText(size_t lines)
{
    return fixture::numberedLines(lines, "line ", " of a file that compresses well");
}

// A linear congruential generator with a fixed seed, so every call with the same size returns the
// same bytes and no copy has to be kept for comparison. The top byte of the state is used because
// the low bits of such a generator repeat after short periods. The first state is 0xD3DC167E,
// which gives the byte 0xD3.
std::string noisyBytes(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

platform::FileTime writeTimeOf(const fs::path &path)
{
    platform::FileTime write = 0;
    EXPECT_TRUE(platform::fileTimes(fixture::u16(path), nullptr, &write)) << path;
    return write;
}

TEST(Extraction, StoredDeflatedAndEmptyEntriesArriveWhole)
{
    fixture::TempFolder temp;
    // Text followed by noise puts easily compressed and nearly incompressible stretches into one
    // deflate stream.
    const std::string big = repeatedText(20000) + noisyBytes(50000);
    // The number after the content is the zip method, 0 for stored and 8 for deflate. Both are
    // tried with empty content, since an empty deflate stream still has bytes to decode while an
    // empty stored entry has none.
    fixture::writeZip(temp / "package.zip", {{"stored.bin", noisyBytes(40000), 0},
                                             {"deflated.txt", big, 8},
                                             {"empty.txt", "", 8},
                                             {"empty-stored.txt", "", 0}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp / "out").c_str()), ARC_OK);
    for (const auto &entry : fixture::walk(reader.get())) {
        EXPECT_ARC_EQ(entry.fetched, ARC_OK);
        EXPECT_ARC_EQ(entry.extracted, ARC_OK) << "entry was not installed";
    }
    EXPECT_EQ(fixture::readBytes(temp / "out" / "stored.bin"), noisyBytes(40000));
    EXPECT_EQ(fixture::readBytes(temp / "out" / "deflated.txt"), big);
    EXPECT_TRUE(fs::exists(temp / "out" / "empty.txt"));
    EXPECT_EQ(fs::file_size(temp / "out" / "empty.txt"), 0u);
    EXPECT_EQ(fs::file_size(temp / "out" / "empty-stored.txt"), 0u);
}

// The installer unpacks the package through the handle that received it, and deletes the file
// through that same handle afterwards: closing the archive must leave it open.
TEST(Extraction, AnArchiveOpenedFromAHandleIsReadThroughItAndLeavesItOpen)
{
    fixture::TempFolder temp;
    fixture::writeZip(temp / "package.zip", {{"Ostrelle.exe", repeatedText(100), 8}});
    // The handle stays a raw pointer owned by the test, because what happens to it after
    // archiveClose is the point of this test.
    platform::FileHandle *file = platform::openFileForReading(fixture::u16(temp / "package.zip"));
    ASSERT_NE(file, nullptr);
    ZipReader *reader = archiveOpenFile(file);
    ASSERT_NE(reader, nullptr);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader, fixture::u16(temp / "out").c_str()), ARC_OK);
    for (const auto &entry : fixture::walk(reader))
        EXPECT_ARC_EQ(entry.extracted, ARC_OK) << "entry was not installed";
    EXPECT_ARC_EQ(archiveClose(reader), ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "out" / "Ostrelle.exe"), repeatedText(100));

    char signature[2] = {};
    // Seeking to the start and reading two bytes needs a live handle; the archive may have left
    // the position anywhere, hence the seek.
    EXPECT_EQ(platform::seekFile(file, 0, platform::SeekOrigin::Begin), 0)
        << "closing the archive closed the caller's handle";
    EXPECT_EQ(platform::readFile(file, signature, 2), 2);
    EXPECT_TRUE(platform::closeFile(file));
    EXPECT_EQ(archiveOpenFile(nullptr), nullptr);
}

TEST(Extraction, RecordCarriesNameSizesAttributesAndTimes)
{
    fixture::TempFolder temp;
    // The attributes 0x21 are the DOS archive bit 0x20 and the read-only bit 0x01, and the record
    // must hand them on unchanged.
    Entry entry{"bin/tool.dll", repeatedText(100), 8, fixture::kMadeOnDos, 0x21};
    fixture::writeZip(temp / "package.zip", {entry});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ZipItemInfo info{};
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 0, &info), ARC_OK);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(std::u16string(info.name), u"bin/tool.dll");
    EXPECT_EQ(info.attributes, 0x21u);
    EXPECT_EQ(info.uncompressedSize, entry.data.size());
    EXPECT_GT(info.compressedSize, 0u);
    EXPECT_LT(info.compressedSize, info.uncompressedSize);
    // An entry without a timestamp block has just one time, the DOS one, so all three times in the
    // record take it.
    const platform::FileTime dosTime = archive::fileTimeFromDosDateTime(fixture::kSomeDosDateTime);
    EXPECT_EQ(info.writeTime, dosTime);
    EXPECT_EQ(info.accessTime, dosTime);
    EXPECT_EQ(info.creationTime, dosTime);
}

TEST(Extraction, TimesComeFromTheLocalTimestampBlockOnly)
{
    fixture::TempFolder temp;
    // The two times lie 600 seconds apart and both differ from the DOS time, so a swap or a
    // fallback shows up in the checks.
    const int32_t write = 1500000000;
    const int32_t access = 1500000600;
    Entry local{"local.txt", "x"};
    // The 300-byte block with a foreign ID comes first, so the reader has to step over it by its
    // length to reach the timestamps. Flags 0x03 announce a write and an access time, but no
    // creation time.
    local.localExtra =
        fixture::paddingBlock(0xCAFE, 300) + fixture::timestampBlock(0x03, {write, access});
    local.centralExtra = fixture::timestampBlock(0x01, {write});
    Entry centralOnly{"central.txt", "y"};
    // This entry has both times in the central directory and none in its local header, so any use
    // of the central block would replace the DOS time expected below.
    centralOnly.centralExtra = fixture::timestampBlock(0x03, {write, access});
    fixture::writeZip(temp / "package.zip", {local, centralOnly});

    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp.path()).c_str()), ARC_OK);
    const platform::FileTime dosTime = archive::fileTimeFromDosDateTime(fixture::kSomeDosDateTime);

    ZipItemInfo info{};
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 0, &info), ARC_OK);
    EXPECT_EQ(info.writeTime, platform::fileTimeFromUnixSeconds(write));
    EXPECT_EQ(info.accessTime, platform::fileTimeFromUnixSeconds(access));
    // The flags named no creation time, so this one field falls back to the DOS time while the
    // other two come from the block.
    EXPECT_EQ(info.creationTime, dosTime);
    ASSERT_ARC_EQ(archiveExtractItem(reader.get(), 0, info.name), ARC_OK);
    EXPECT_EQ(writeTimeOf(temp / "local.txt"), platform::fileTimeFromUnixSeconds(write))
        << "the installed file does not carry the package's modification time";

    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 1, &info), ARC_OK);
    EXPECT_EQ(info.writeTime, dosTime)
        << "a timestamp block only in the central directory was used";
    EXPECT_EQ(info.accessTime, dosTime);
    ASSERT_ARC_EQ(archiveExtractItem(reader.get(), 1, info.name), ARC_OK);
    EXPECT_EQ(writeTimeOf(temp / "central.txt"), dosTime);
}

TEST(Extraction, DirectoryEntriesCreateEveryLevel)
{
    fixture::TempFolder temp;
    // On Unix the mode sits in the upper 16 bits: 040755 is a folder with permissions 0755, and
    // 0x10 in the low byte is the DOS directory bit. The "a/b/c/" entry has that DOS bit alone. No
    // entry exists for "a/", "a/b/" or "deep/er/", so those levels have to be made on the way.
    fixture::writeZip(temp / "package.zip",
                      {{"bin/", "", 0, fixture::kMadeOnUnix, (040755u << 16) | 0x10},
                       {"a/b/c/", "", 0, fixture::kMadeOnDos, 0x10},
                       {"deep/er/file.txt", "z"}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    // The base folder itself is missing: one level of it is made.
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp / "install").c_str()), ARC_OK);
    for (const auto &entry : fixture::walk(reader.get()))
        EXPECT_ARC_EQ(entry.extracted, ARC_OK);
    EXPECT_TRUE(fs::is_directory(temp / "install" / "bin"));
    EXPECT_TRUE(fs::is_directory(temp / "install" / "a" / "b" / "c"));
    EXPECT_EQ(fixture::readBytes(temp / "install" / "deep" / "er" / "file.txt"), "z");
}

TEST(Extraction, NameEndingInSeparatorWithoutDirectoryBitFailsAsFile)
{
    fixture::TempFolder temp;
    // Attribute 0x20 is the archive bit without the directory bit 0x10, and the attributes decide
    // what an entry is, not the slash at the end of its name.
    fixture::writeZip(temp / "package.zip", {{"x/y/", "", 0, fixture::kMadeOnDos, 0x20}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp.path()).c_str()), ARC_OK);
    const auto walked = fixture::walk(reader.get());
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_ARC_EQ(walked[0].extracted, ARC_OPEN_FAILED);
    // Everything before the last separator is a folder and is made before the file is opened. The
    // file name left after it is empty, so the open fails with the folders already there.
    EXPECT_TRUE(fs::is_directory(temp / "x" / "y"));
}

// A read-only file cannot be replaced: an update sets it aside as "<name>_old" for the new one.
TEST(Extraction, AnUpdateReplacesAndSetsAsideAReadOnlyFile)
{
    fixture::TempFolder temp;
    // The 0x21 makes the first install leave locked.dat read-only, which is the state the update
    // then meets.
    fixture::writeZip(temp / "first.zip",
                      {{"app.dll", "first"}, {"locked.dat", "ro", 8, fixture::kMadeOnDos, 0x21}});
    fixture::writeZip(temp / "update.zip", {{"app.dll", "second"}, {"locked.dat", "new", 8}});
    std::vector<fixture::WalkedEntry> walked;
    for (const char *package : {"first.zip", "update.zip"}) {
        auto reader = fixture::openReader(temp / package);
        ASSERT_TRUE(reader);
        ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp.path()).c_str()), ARC_OK);
        // Each round overwrites the results, so the checks after the loop concern the update only.
        walked = fixture::walk(reader.get());
    }
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_ARC_EQ(walked[0].extracted, ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "app.dll"), "second") << "an update left the old file";
    EXPECT_FALSE(fs::exists(temp / "app.dll_old")) << "a replaceable file was set aside";
    EXPECT_ARC_EQ(walked[1].extracted, ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "locked.dat"), "new");
    // The new file takes its attributes from its own entry; the read-only bit of the file it
    // displaced must not carry over.
    EXPECT_EQ(platform::fileAttributes(fixture::u16(temp / "locked.dat")), platform::kAttrArchive);
    // Wine-only: Wine's MoveFileExW replaces a read-only file, which Windows refuses, so nothing
    // needs setting aside there.
    if (!runningUnderWine()) {
        EXPECT_EQ(fixture::readBytes(temp / "locked.dat_old"), "ro");
    }
}

TEST(Extraction, TargetsAndBaseFolderSpellings)
{
    fixture::TempFolder temp;
    fixture::writeZip(temp / "package.zip", {{"f.txt", "f"}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);

    // With and without a trailing separator, both kinds.
    for (const char *base : {"plain", "slash/", "backslash\\"}) {
        // Only the last level of a base folder is made by the reader, so its parent has to exist.
        // From the second round on this call finds the folder and does nothing.
        fs::create_directory(temp / "bases");
        // The path is joined as text, which keeps the trailing separator exactly as it is spelled
        // in the list.
        const std::u16string text = fixture::u16(temp / "bases") + u"/" + fixture::u16(base);
        ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), text.c_str()), ARC_OK) << base;
        EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 0, u"f.txt"), ARC_OK) << base;
        std::string folder = base;
        // The file is looked for under the bare name, so "backslash\" must have led to the folder
        // "backslash", even where a backslash could be part of a file name.
        if (folder.back() == '/' || folder.back() == '\\')
            folder.pop_back();
        EXPECT_TRUE(fs::exists(temp / "bases" / folder / "f.txt")) << base;
    }

    // An absolute target is used as it stands, whatever the base folder.
    const std::u16string absolute = fixture::u16(temp / "elsewhere") + u"/sub/g.txt";
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 0, absolute.c_str()), ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "elsewhere" / "sub" / "g.txt"), "f");

    // An empty base folder means the current directory.
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());
    // Both results are kept until the old current directory is back, so that nothing is judged,
    // and no path resolved, from inside the temporary folder.
    const uint32_t emptyBase = archiveSetBaseDir(reader.get(), u"");
    const uint32_t extracted = archiveExtractItem(reader.get(), 0, u"here.txt");
    fs::current_path(previous);
    EXPECT_ARC_EQ(emptyBase, ARC_OK);
    EXPECT_ARC_EQ(extracted, ARC_OK);
    EXPECT_TRUE(fs::exists(temp / "here.txt"));
}

TEST(Extraction, HostileNamesLandInsideTheBaseFolder)
{
    fixture::TempFolder temp;
    // The names climb out at once, start at the root, name a drive, climb further than they went
    // down, and do so with backslashes. The last is ordinary UTF-8, which must survive the same
    // treatment.
    fixture::writeZip(temp / "package.zip", {{"../evil.txt", "1"},
                                             {"/abs.txt", "2"},
                                             {"C:\\win\\x.txt", "3"},
                                             {"a/../../b.txt", "4"},
                                             {"..\\..\\c.txt", "5"},
                                             {"\xE5\xAE\x89\xE8\xA3\x85/\xE8\xAF\xB4.txt", "6"}});
    fs::create_directory(temp / "install");
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp / "install").c_str()), ARC_OK);
    for (const auto &entry : fixture::walk(reader.get()))
        EXPECT_ARC_EQ(entry.extracted, ARC_OK);

    const fs::path install = temp / "install";
    // The file lands where the path ends when it is resolved with the base folder as its top. For
    // "a/../../b.txt" the first ".." undoes "a" and the second has nowhere to go, which leaves
    // "b.txt". The drive in "C:\win\x.txt" is dropped, but its folder "win" is kept.
    EXPECT_EQ(fixture::readBytes(install / "evil.txt"), "1");
    EXPECT_EQ(fixture::readBytes(install / "abs.txt"), "2");
    EXPECT_EQ(fixture::readBytes(install / "win" / "x.txt"), "3");
    EXPECT_EQ(fixture::readBytes(install / "b.txt"), "4");
    EXPECT_EQ(fixture::readBytes(install / "c.txt"), "5");
    // The expected path is built from UTF-16 text, so the check does not depend on how the
    // platform reads narrow strings.
    EXPECT_EQ(fixture::readBytes(install / fs::path(u"\u5B89\u88C5") / fs::path(u"\u8BF4.txt")),
              "6");
    // The temporary folder may hold just package.zip and install, so a third item has escaped from
    // the base folder.
    size_t besideInstall = 0;
    for (const auto &item : fs::directory_iterator(temp.path())) {
        (void)item;
        ++besideInstall;
    }
    EXPECT_EQ(besideInstall, 2u) << "an entry was written outside the install folder";
}

} // namespace
