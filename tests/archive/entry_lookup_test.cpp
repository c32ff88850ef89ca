// Finding entries: the count, index bounds, the one-entry cache, a walk that cannot go on, and
// files that are no archive at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reader_helpers.h"
#include "result_assertions.h"

namespace {

namespace fs = std::filesystem;

// The number is in both the name and the content, so a mix-up of indexes shows in the record as
// well as in the extracted file. A count of 0 gives an archive without entries.
std::vector<fixture::Entry> numberedEntries(int count)
{
    std::vector<fixture::Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({"file" + std::to_string(i) + ".txt", "content " + std::to_string(i)});
    return entries;
}

// The bytes of an archive of numbered entries, to be damaged and opened with openDamaged.
std::string numberedArchiveBytes(const fixture::TempFolder &temp, int count)
{
    fixture::writeZip(temp / "numbered.zip", numberedEntries(count));
    return fixture::readBytes(temp / "numbered.zip");
}

// The damaged copy gets its own file name, and the reader may come back null, so callers assert it
// before use.
fixture::Reader openDamaged(const fixture::TempFolder &temp, const std::string &bytes)
{
    fixture::writeBytes(temp / "damaged.zip", bytes);
    return fixture::openReader(temp / "damaged.zip");
}

TEST(EntryLookup, CountQueryAndIndexBounds)
{
    fixture::TempFolder temp;
    fixture::writeZip(temp / "three.zip", numberedEntries(3));
    fixture::writeZip(temp / "none.zip", {});

    auto none = fixture::openReader(temp / "none.zip");
    ASSERT_TRUE(none) << "an empty archive is still an archive";
    ZipItemInfo info{};
    // The 99 makes sure that the 0 expected below was written by the call and is not left from the
    // initialisation.
    info.index = 99;
    // Index -1 asks for the number of entries and succeeds even when there are none, while index 0
    // is then already out of range.
    EXPECT_ARC_EQ(archiveGetItem(none.get(), -1, &info), ARC_OK);
    EXPECT_EQ(info.index, 0);
    EXPECT_ARC_EQ(archiveGetItem(none.get(), 0, &info), ARC_BAD_ARGUMENT);

    auto reader = fixture::openReader(temp / "three.zip");
    ASSERT_TRUE(reader);
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), -1, &info), ARC_OK);
    EXPECT_EQ(info.index, 3);
    EXPECT_EQ(info.name[0], u'\0');
    EXPECT_EQ(info.attributes, 0u);
    // Valid indexes are 0 to 2, so 3 is the first one past the end, and -2 shows that no negative
    // index but -1 has a meaning.
    for (int bad : {3, -2, 1000}) {
        // The record is soiled before each call, since otherwise the zeros checked below could
        // stem from the round before.
        info.index = 7;
        info.name[0] = u'x';
        info.uncompressedSize = 7;
        EXPECT_ARC_EQ(archiveGetItem(reader.get(), bad, &info), ARC_BAD_ARGUMENT) << bad;
        EXPECT_EQ(info.index, 0) << "a failed fetch left stale data in the record";
        EXPECT_EQ(info.name[0], u'\0');
        EXPECT_EQ(info.uncompressedSize, 0u);
        EXPECT_ARC_EQ(archiveExtractItem(reader.get(), bad, u"x"), ARC_BAD_ARGUMENT) << bad;
    }
    // The count query exists for fetching only; for extraction -1 is a bad index like the others.
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), -1, u"x"), ARC_BAD_ARGUMENT);

    // Each call has just one null argument and is otherwise well formed, so the refusal can only
    // come from that null.
    EXPECT_ARC_EQ(archiveGetItem(nullptr, 0, &info), ARC_BAD_ARGUMENT);
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), 0, nullptr), ARC_BAD_ARGUMENT);
    EXPECT_ARC_EQ(archiveExtractItem(nullptr, 0, u"x"), ARC_BAD_ARGUMENT);
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 0, nullptr), ARC_BAD_ARGUMENT);
    EXPECT_ARC_EQ(archiveSetBaseDir(nullptr, u"x"), ARC_BAD_ARGUMENT);
    EXPECT_ARC_EQ(archiveClose(nullptr), ARC_BAD_ARGUMENT);
}

TEST(EntryLookup, BackwardFetchesAndTheCacheGiveTheSameRecords)
{
    fixture::TempFolder temp;
    fixture::writeZip(temp / "eight.zip", numberedEntries(8));
    auto reader = fixture::openReader(temp / "eight.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp.path()).c_str()), ARC_OK);

    ZipItemInfo first{};
    ZipItemInfo back{};
    ZipItemInfo count{};
    ZipItemInfo again{};
    // The order 5, 2, count, 5 makes the reader step backward, answer a query that names no entry,
    // and move forward again. The last fetch has to equal the first in every field compared.
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 5, &first), ARC_OK);
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 2, &back), ARC_OK);
    EXPECT_EQ(std::u16string(back.name), u"file2.txt");
    EXPECT_EQ(back.index, 2);
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), -1, &count), ARC_OK);
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 5, &again), ARC_OK);
    EXPECT_EQ(std::u16string(first.name), u"file5.txt");
    EXPECT_EQ(std::u16string(again.name), u"file5.txt");
    EXPECT_EQ(again.index, 5);
    EXPECT_EQ(again.uncompressedSize, first.uncompressedSize);
    EXPECT_EQ(again.writeTime, first.writeTime);

    // The extraction after a fetch of another index still writes its own entry.
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 6, &again), ARC_OK);
    // Entry 6 was fetched last, so extracting 1 fails here if the remembered entry is used without
    // comparing its index. Extracting 6 afterwards tests the same in the other direction.
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 1, u"one.txt"), ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "one.txt"), "content 1");
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 6, u"six.txt"), ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "six.txt"), "content 6");
}

TEST(EntryLookup, UnreadableCentralRecordEndsTheWalkWithoutHanging)
{
    fixture::TempFolder temp;
    std::string bytes = numberedArchiveBytes(temp, 4);
    // "PK\1\2" opens a central record, so the offsets found are in index order and central[2]
    // belongs to the entry with index 2.
    const auto central = fixture::signatureOffsets(bytes, "PK\1\2");
    ASSERT_EQ(central.size(), 4u);
    // Only the signature of the central record is spoilt; the local header and data of that entry
    // stay intact.
    bytes[central[2]] = 'X';

    auto reader = openDamaged(temp, bytes);
    // The archive still opens, because the damage is reported by the fetch that runs into it and
    // not by the open.
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp.path()).c_str()), ARC_OK);
    ZipItemInfo info{};
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), 1, &info), ARC_OK);
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), 2, &info), ARC_READ_FAILED);
    // Record 3 is undamaged, but central records vary in length, so the walk can find it only by
    // stepping over record 2.
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), 3, &info), ARC_READ_FAILED);
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 3, u"three.txt"), ARC_READ_FAILED);
    // The handle stays usable for the entries before the damage.
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), 0, &info), ARC_OK);
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 1, u"one.txt"), ARC_OK);
    EXPECT_EQ(fixture::readBytes(temp / "one.txt"), "content 1");
}

// An end record may claim up to 65,535 entries over a central directory that holds a few: every
// missing index would make the walk start again from the first entry.
TEST(EntryLookup, TheEntryCountIsBoundedByWhatTheCentralDirectoryHolds)
{
    fixture::TempFolder temp;
    std::string bytes = numberedArchiveBytes(temp, 3);
    const auto end = fixture::signatureOffsets(bytes, "PK\5\6");
    ASSERT_EQ(end.size(), 1u);
    // Offsets 8 and 10 of the end record hold the entry counts for this disk and for the whole
    // archive, two bytes each. Both become 0xFFFF, so they still agree with each other.
    for (size_t field : {8u, 10u}) {
        bytes[end[0] + field] = '\xFF';
        bytes[end[0] + field + 1] = '\xFF';
    }

    auto reader = openDamaged(temp, bytes);
    ASSERT_TRUE(reader);
    ZipItemInfo info{};
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), -1, &info), ARC_OK);
    // Three records of 55 bytes and the end record: room for at most four of 46 bytes.
    EXPECT_GE(info.index, 3);
    // A record is 46 bytes plus a nine-letter name such as "file0.txt", which makes 55. Three
    // records take 165 bytes, and 187 with the 22 of the end record; 187 / 46 leaves room for four
    // whole ones.
    EXPECT_LE(info.index, 4) << "the count claimed by the end record was taken as it stands";
    for (int index = 0; index < 3; ++index)
        EXPECT_ARC_EQ(archiveGetItem(reader.get(), index, &info), ARC_OK) << index;
    // Only the failure is required, not its code: depending on the bounded count, index 3 is
    // either out of range or a record that cannot be read.
    for (int index = 3; index < 6; ++index)
        EXPECT_ARC_NE(archiveGetItem(reader.get(), index, &info), ARC_OK) << index;
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), 1, &info), ARC_OK)
        << "the entries before the missing ones can no longer be reached";
}

// With the base folder refused, a relative target has no folder to go to: it must not fall back
// to the current directory or to the previous base folder.
TEST(EntryLookup, ARefusedBaseFolderLeavesNowhereToExtractTo)
{
    fixture::TempFolder temp;
    // One file and one folder entry, because each kind creates its target in its own way and
    // neither may find a place to go.
    fixture::writeZip(temp / "package.zip",
                      {{"a.txt", "a"}, {"dir/", "", 0, fixture::kMadeOnDos, 0x10}});
    fs::create_directory(temp / "cwd");
    fs::create_directory(temp / "previous");
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    // A valid base folder comes first, so that there is an earlier one the reader could wrongly
    // keep after the refusal.
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(temp / "previous").c_str()), ARC_OK);
    // The 300 letters are too long by themselves, so the result does not hang on the length of the
    // temporary path.
    const std::u16string tooLong = fixture::u16(temp.path()) + u"/" + std::u16string(300, u'x');
    EXPECT_ARC_EQ(archiveSetBaseDir(reader.get(), tooLong.c_str()), ARC_BAD_ARGUMENT);

    // The walk runs inside an empty folder, where a stray file would be noticed. The old directory
    // is restored before the first ASSERT, which may leave the test early while TempFolder still
    // has to clean up.
    const fs::path previous = fs::current_path();
    fs::current_path(temp / "cwd");
    const auto walked = fixture::walk(reader.get());
    fs::current_path(previous);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_ARC_EQ(walked[0].extracted, ARC_OPEN_FAILED);
    EXPECT_ARC_EQ(walked[1].extracted, ARC_OPEN_FAILED);
    EXPECT_TRUE(fs::is_empty(temp / "cwd")) << "entries landed in the current directory";
    EXPECT_TRUE(fs::is_empty(temp / "previous")) << "entries landed in the earlier base folder";
}

TEST(EntryLookup, FilesThatAreNoArchiveDoNotOpen)
{
    fixture::TempFolder temp;
    fixture::writeBytes(temp / "page.html", "<html><body>502 Bad Gateway</body></html>");
    fixture::writeBytes(temp / "empty.zip", "");
    // An end record without a comment has 22 bytes, so cutting 10 leaves 12 of them. The central
    // directory is still complete, but nothing whole points to it any more.
    std::string cut = numberedArchiveBytes(temp, 3);
    cut.resize(cut.size() - 10);
    fixture::writeBytes(temp / "cut.zip", cut);
    fs::create_directory(temp / "folder.zip");
    for (const char *name : {"page.html", "empty.zip", "cut.zip", "folder.zip", "missing.zip"}) {
        ZipReader *reader = archiveOpen(fixture::u16(temp / name).c_str());
        EXPECT_EQ(reader, nullptr) << name << " was taken for a package";
        // A null reader is merely refused by archiveClose; the call matters when an open has
        // wrongly succeeded.
        archiveClose(reader);
    }
    EXPECT_EQ(archiveOpen(nullptr), nullptr);
}

TEST(EntryLookup, OverlongNamesAndPathsAreRefusedNotCut)
{
    fixture::TempFolder temp;
    // "dir/" and 296 letters make a name of 300 characters, too long for the record.
    const std::string longName = "dir/" + std::string(296, 'n');
    fixture::writeZip(temp / "package.zip",
                      {{longName, "a"}, {std::string(200, 'm'), "b"}, {"short.txt", "c"}});
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ZipItemInfo info{};
    EXPECT_ARC_EQ(archiveGetItem(reader.get(), 0, &info), ARC_BAD_ENTRY);
    // The short target does not help: an entry whose record is refused cannot be extracted under
    // another name either.
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 0, u"anything"), ARC_BAD_ENTRY);

    // The base folder and the 200-letter name are each accepted alone, and only the joined path
    // goes past the limit. This is why the fetch succeeds and the extraction fails.
    const std::u16string longBase = fixture::u16(temp.path()) + u"/" + std::u16string(100, u'b');
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), longBase.c_str()), ARC_OK);
    ASSERT_ARC_EQ(archiveGetItem(reader.get(), 1, &info), ARC_OK);
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 1, info.name), ARC_OPEN_FAILED)
        << "a path past the limit must be refused, not shortened onto another file";
    EXPECT_FALSE(fs::exists(temp / std::string(100, 'b') / std::string(200, 'm')));
    // The same reader and base folder still take a short name, so the refusal above was for that
    // one path and left no lasting state.
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 2, u"short.txt"), ARC_OK);

    const std::u16string tooLongBase(300, u'x');
    EXPECT_ARC_EQ(archiveSetBaseDir(reader.get(), tooLongBase.c_str()), ARC_BAD_ARGUMENT);
}

} // namespace
