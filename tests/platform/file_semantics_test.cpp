// The Windows file rules that the archive and install code are written for, through the platform
// layer. Only the platform API and the standard library: this file is also built for Windows.

#include "folder_protection.h"
#include "new_file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "temp_folder.h"
#include "wine.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Creates or truncates the file through the platform layer, writes the content and closes it. True
// means that all three steps succeeded, so the tests assert it as their setup. The attributes
// default to a plain archive file.
bool writeWholeFile(const std::u16string &path, const std::string &content,
                    uint32_t attributes = kAttrArchive)
{
    // A null handle means that the name could not be opened for writing. The attempts on read-only
    // files below rely on this turning into a plain false.
    FileHandle *file = createFileForWriting(path, attributes);
    if (!file)
        return false;
    const bool written = writeFile(file, content.data(), content.size());
    // closeFile stands first so that it runs even after a failed write. The other way round, the
    // short circuit would leave the handle open, and on Windows the open file could then get in
    // the way of the folder's removal.
    return closeFile(file) && written;
}

// Reads through the standard library and not through the platform layer, so that a mistake in the
// layer's own opening or reading cannot hide one in its writing. A file that cannot be opened
// gives an empty string.
std::string readWholeFile(const fs::path &path)
{
    // Binary mode keeps Windows from translating line ends or stopping at a Ctrl-Z byte, so the
    // comparison sees the bytes on disk.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FileSemantics, BothSeparatorsReachTheSameFile)
{
    TempFolder temp;
    ASSERT_TRUE(createDirectory(temp.u16(u"data")));
    // The trailing backslash is part of the test: a directory name may end in a separator of
    // either kind.
    ASSERT_TRUE(createDirectory(temp.u16(u"data/sub\\")));
    // One path holds a backslash, a doubled slash and a name, and must still lead into the two
    // directories made above.
    ASSERT_TRUE(writeWholeFile(temp.u16(u"data\\sub//info.txt"), "id"))
        << "a file under a path with mixed separators could not be created";

    // The standard library builds this path itself. It finds the file only if the layer treated
    // the backslash as a separator and not as a character of a name.
    EXPECT_EQ(readWholeFile(temp.path() / "data" / "sub" / "info.txt"), "id");
    for (const std::u16string name : {u"data/sub/info.txt", u"data\\sub\\info.txt"}) {
        EXPECT_TRUE(pathExists(temp.u16(name))) << "not found under the other separators";
        // Compared for equality, not by a single bit, so a stray extra attribute fails as well.
        EXPECT_EQ(fileAttributes(temp.u16(name)), uint32_t{kAttrArchive});
    }
    EXPECT_EQ(fileAttributes(temp.u16(u"data\\sub")), uint32_t{kAttrDirectory});
    // A missing path gives the special value kInvalidAttributes, which callers can tell apart from
    // a real set of attributes.
    EXPECT_EQ(fileAttributes(temp.u16(u"data\\missing")), kInvalidAttributes);
    EXPECT_FALSE(pathExists(temp.u16(u"data\\missing")));
}

TEST(FileSemantics, NonAsciiNamesRoundTrip)
{
    TempFolder temp;
    ASSERT_TRUE(createDirectory(temp.u16(u"数据")));
    ASSERT_TRUE(writeWholeFile(temp.u16(u"数据\\说明 Ostrelle.txt"), "x"));
    // The expected name is converted from UTF-16 by the standard library, so the layer's own
    // conversion is checked against a second one.
    EXPECT_TRUE(fs::exists(temp.path() / fs::path(u"数据") / fs::path(u"说明 Ostrelle.txt")))
        << "a Chinese file name arrived on disk under another name";
}

TEST(FileSemantics, CreatingOverAFileTruncatesAndReplacesIt)
{
    TempFolder temp;
    const std::u16string path = temp.u16(u"Ostrelle.exe");
    // The first content is longer than the second on purpose. Without truncation the file would
    // read "new old, longer content", since only its first three bytes would be overwritten.
    ASSERT_TRUE(writeWholeFile(path, "the old, longer content"));
    ASSERT_TRUE(writeWholeFile(path, "new"));
    EXPECT_EQ(readWholeFile(temp.path() / "Ostrelle.exe"), "new")
        << "an update left bytes of the old file behind";
}

TEST(FileSemantics, ReadSeekAndEnd)
{
    TempFolder temp;
    ASSERT_TRUE(writeWholeFile(temp.u16(u"a.bin"), "0123456789"));
    FileHandle *file = openFileForReading(temp.u16(u"a.bin"));
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    // seekFile returns the new position counted from the start of the file: four bytes before the
    // end of ten is 6.
    EXPECT_EQ(seekFile(file, -4, SeekOrigin::End), 6);
    // The buffer has room for 16 bytes but only 4 are left. A short count is a success, so callers
    // have to use the returned count and not the size they asked for.
    EXPECT_EQ(readFile(file, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // At the end of the file a read returns 0, which a reading loop can take as its signal to
    // stop.
    EXPECT_EQ(readFile(file, buffer, sizeof buffer), 0) << "no end of file after the last byte";
    EXPECT_EQ(seekFile(file, 2, SeekOrigin::Begin), 2);
    // Relative to the position set just before: 2 + 3 = 5.
    EXPECT_EQ(seekFile(file, 3, SeekOrigin::Current), 5);
    EXPECT_TRUE(closeFile(file));

    EXPECT_EQ(openFileForReading(temp.u16(u"missing.bin")), nullptr);
    // Without a name the helper gives the temporary folder itself. Some systems let a directory be
    // opened for reading, so the layer has to turn it down.
    EXPECT_EQ(openFileForReading(temp.u16()), nullptr) << "a directory opened as a file";
    // Closing a null handle returns false and does not crash, so a test may pass on the result of
    // a failed open.
    EXPECT_FALSE(closeFile(nullptr));
}

// The downloaded package lands in a folder that other programs may write: whatever they put under
// its name must stay as it is, and the new file must not depend on its name afterwards.
TEST(FileSemantics, NewFileNeverOpensWhatIsAlreadyThere)
{
    TempFolder temp;
    const std::u16string taken = temp.u16(u"client_2.zip");
    ASSERT_TRUE(writeWholeFile(taken, "the user's own"));
    ASSERT_TRUE(createDirectory(temp.u16(u"folder.zip")));
    // A file and a directory are both tried, because either one occupies the name.
    for (const std::u16string &name : {taken, temp.u16(u"folder.zip")}) {
        // Starts with the opposite of the expected answer, so the check below passes only if the
        // call really sets it.
        bool nameTaken = false;
        EXPECT_EQ(createNewFile(name, &nameTaken), nullptr) << "an existing name was opened";
        EXPECT_TRUE(nameTaken) << "a name in use was not recognised as taken";
    }
    // The failed attempt must neither have truncated the file nor written to it.
    EXPECT_EQ(readWholeFile(temp.path() / "client_2.zip"), "the user's own");

    // Preset to true this time, for the same reason: the call has to clear it even though it
    // fails. Only a name in use makes it worth trying another one.
    bool nameTaken = true;
    EXPECT_EQ(createNewFile(temp.u16(u"missing\\client.zip"), &nameTaken), nullptr);
    EXPECT_FALSE(nameTaken) << "a missing folder is no name in use: another name would not help";
}

TEST(FileSemantics, NewFileIsWrittenReadAndDeletedThroughItsHandle)
{
    TempFolder temp;
    const std::u16string path = temp.u16(u"client.zip");
    // Preset to true to prove that a successful creation clears the flag too.
    bool nameTaken = true;
    FileHandle *file = createNewFile(path, &nameTaken);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(nameTaken);
    ASSERT_TRUE(writeFile(file, "PK package", 10));
    // The same handle serves for writing and reading. Of the ten bytes "PK package", skipping
    // three leaves the seven of "package".
    ASSERT_EQ(seekFile(file, 3, SeekOrigin::Begin), 3);
    char buffer[16] = {};
    EXPECT_EQ(readFile(file, buffer, sizeof buffer), 7) << "the handle cannot read what it wrote";
    EXPECT_EQ(std::string(buffer, 7), "package");
    // A download that starts over writes the file again from its first byte.
    ASSERT_EQ(seekFile(file, 2, SeekOrigin::Begin), 2);
    // truncateFile cuts at the current position, which the seek has just set to 2, so the end of
    // the file found below is 2 and no longer 10.
    EXPECT_TRUE(truncateFile(file));
    EXPECT_EQ(seekFile(file, 0, SeekOrigin::End), 2) << "bytes of the first attempt were left";
    // Takes the handle and the path together. The file is deleted while still open, with no
    // closeFile before it, and the test does not use the handle afterwards.
    EXPECT_TRUE(deleteOpenFile(file, path));
    EXPECT_FALSE(pathExists(path)) << "the package was left behind";
    // A null handle is refused, even with a valid path.
    EXPECT_FALSE(deleteOpenFile(nullptr, path));
}

// A differential update writes the package's tail first, far beyond the file's end, then spans
// before it: what lies between reads as zeros, and marking the file sparse changes no byte.
TEST(FileSemantics, BytesWrittenBeyondTheEndLeaveZerosBetween)
{
    TempFolder temp;
    const std::u16string path = temp.u16(u"package.zip");
    FileHandle *file = openNewFile(path);
    ASSERT_NE(file, nullptr);
    // Nothing is asserted about the marking itself. The reads below have to give the same bytes
    // whether or not the file system supports sparse files.
    markSparse(file);
    constexpr int64_t kTail = 64ll * 1024 * 1024;
    // Seeking beyond the end is allowed and returns the position asked for, here 64 MiB into a
    // file that is still empty.
    ASSERT_EQ(seekFile(file, kTail, SeekOrigin::Begin), kTail);
    ASSERT_TRUE(writeFile(file, "tail", 4));
    // Going back to write at 10 must leave the tail alone. The end therefore stays at kTail + 4,
    // as the next seek to the end confirms.
    ASSERT_EQ(seekFile(file, 10, SeekOrigin::Begin), 10);
    ASSERT_TRUE(writeFile(file, "span", 4));
    EXPECT_EQ(seekFile(file, 0, SeekOrigin::End), kTail + 4);
    char buffer[20] = {};
    ASSERT_EQ(seekFile(file, 0, SeekOrigin::Begin), 0);
    // The first 20 bytes are 10 zeros, the 4 of "span" and 6 more zeros, so both edges of the span
    // are checked.
    ASSERT_EQ(readFile(file, buffer, sizeof buffer), static_cast<int64_t>(sizeof buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer),
              std::string(10, '\0') + "span" + std::string(6, '\0'));
    // Begins two bytes before the tail to check the other border of the gap: two zeros, then
    // "tail".
    ASSERT_EQ(seekFile(file, kTail - 2, SeekOrigin::Begin), kTail - 2);
    ASSERT_EQ(readFile(file, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), std::string(2, '\0') + "tail");
    EXPECT_TRUE(deleteOpenFile(file, path));
}

// Windows keeps a read-only file from being replaced in every way, and the set-aside procedure
// of the installer depends on it: each operation must fail and leave the content alone.
TEST(FileSemantics, ReadOnlyFileCannotBeReplaced)
{
    // One way of replacing or removing the file. The attempt is a plain function pointer, which
    // works because the lambdas capture nothing and get the folder as their argument.
    struct Case {
        const char *operation;
        bool (*attempt)(const TempFolder &);
        bool wineReplaces; // Wine's MoveFileExW replaces a read-only destination; Windows refuses
    };
    const Case cases[] = {
        {"create over", [](const TempFolder &t) { return writeWholeFile(t.u16(u"ro.dll"), "x"); },
         false},
        {"delete", [](const TempFolder &t) { return deleteFile(t.u16(u"ro.dll")); }, false},
        {"move onto",
         [](const TempFolder &t) {
             // The source has to exist before it can be moved, so it is written first and the
             // result of the move becomes the result of the attempt.
             return writeWholeFile(t.u16(u"other.dll"), "x") &&
                    moveFileReplacing(t.u16(u"other.dll"), t.u16(u"ro.dll"));
         },
         true},
    };
    for (const Case &c : cases) {
        // A new folder for each case, so that no attempt meets a file left by the one before.
        TempFolder temp;
        ASSERT_TRUE(writeWholeFile(temp.u16(u"ro.dll"), "kept", kAttrArchive | kAttrReadOnly));
        // Under Wine the expectation is turned round instead of skipped. Once Wine refuses the
        // move as Windows does, the test fails and shows that the exception can go.
        if (c.wineReplaces && runningUnderWine()) {
            EXPECT_TRUE(c.attempt(temp))
                << c.operation << ": Wine now keeps the read-only file as Windows does";
            continue;
        }
        EXPECT_FALSE(c.attempt(temp)) << c.operation << " replaced a read-only file";
        EXPECT_EQ(readWholeFile(temp.path() / "ro.dll"), "kept") << c.operation;
        // The attributes are compared too, because an operation might clear the read-only bit on
        // its way and then fail, leaving the file open to the next attempt.
        EXPECT_EQ(fileAttributes(temp.u16(u"ro.dll")), uint32_t{kAttrArchive | kAttrReadOnly})
            << c.operation;
    }
}

TEST(FileSemantics, ReadOnlyFileCanBeReadAndMovedAside)
{
    TempFolder temp;
    ASSERT_TRUE(writeWholeFile(temp.u16(u"ro.dll"), "kept", kAttrArchive | kAttrReadOnly));
    FileHandle *file = openFileForReading(temp.u16(u"ro.dll"));
    EXPECT_NE(file, nullptr) << "a read-only file could not be read";
    // Safe even if the open above failed, because closeFile only returns false for null. On
    // Windows the handle must be closed before the move, which it could otherwise block.
    closeFile(file);

    // Read-only protects the destination of a move, not its source, so the file can be renamed as
    // long as the new name is free.
    ASSERT_TRUE(moveFileReplacing(temp.u16(u"ro.dll"), temp.u16(u"ro.dll_old")))
        << "a read-only file could not be moved to its set-aside name";
    // After the move the old name is free, and creating a file there no longer meets the read-only
    // one.
    EXPECT_TRUE(writeWholeFile(temp.u16(u"ro.dll"), "new"));
    EXPECT_EQ(readWholeFile(temp.path() / "ro.dll_old"), "kept");
}

// An update takes the read-only attribute off a copy it set aside, so that the next update can
// delete or replace that copy.
TEST(FileSemantics, ClearingReadOnlyLetsTheFileBeDeletedAndReplaced)
{
    TempFolder temp;
    // Two copies are needed because each is used up by one operation: the first is deleted, the
    // second replaced by a move.
    ASSERT_TRUE(writeWholeFile(temp.u16(u"a.dll_old"), "old", kAttrArchive | kAttrReadOnly));
    ASSERT_TRUE(writeWholeFile(temp.u16(u"b.dll_old"), "old", kAttrArchive | kAttrReadOnly));
    ASSERT_TRUE(writeWholeFile(temp.u16(u"new.dll"), "new"));
    EXPECT_TRUE(clearReadOnly(temp.u16(u"a.dll_old")));
    // Only the read-only bit goes. The archive bit and the content have to stay.
    EXPECT_EQ(fileAttributes(temp.u16(u"a.dll_old")), uint32_t{kAttrArchive});
    EXPECT_EQ(readWholeFile(temp.path() / "a.dll_old"), "old");
    EXPECT_TRUE(deleteFile(temp.u16(u"a.dll_old")));
    EXPECT_TRUE(clearReadOnly(temp.u16(u"b.dll_old")));
    EXPECT_TRUE(moveFileReplacing(temp.u16(u"new.dll"), temp.u16(u"b.dll_old")));
    EXPECT_EQ(readWholeFile(temp.path() / "b.dll_old"), "new");

    // By now this name holds the moved new.dll, which was never read-only. Clearing an attribute
    // that is not set counts as success.
    EXPECT_TRUE(clearReadOnly(temp.u16(u"b.dll_old"))) << "a writable file is no failure";
    EXPECT_FALSE(clearReadOnly(temp.u16(u"missing")));
    ASSERT_TRUE(createDirectory(temp.u16(u"dir")));
    // A directory is refused, just like a missing path.
    EXPECT_FALSE(clearReadOnly(temp.u16(u"dir")));
}

TEST(FileSemantics, ANewFileNeverReplacesAnother)
{
    TempFolder temp;
    ASSERT_TRUE(writeWholeFile(temp.u16(u"app.dll"), "installed"));
    // Unlike createFileForWriting, which truncates a file already there, this call fails on any
    // name in use, be it a file or, as below, a directory.
    EXPECT_EQ(createNewFileForWriting(temp.u16(u"app.dll"), kAttrArchive), nullptr);
    EXPECT_EQ(readWholeFile(temp.path() / "app.dll"), "installed");
    ASSERT_TRUE(createDirectory(temp.u16(u"dir")));
    EXPECT_EQ(createNewFileForWriting(temp.u16(u"dir"), kAttrArchive), nullptr);

    // The read-only attribute given at creation must not keep the returned handle from writing. It
    // has to show on the file after the close.
    FileHandle *file = createNewFileForWriting(temp.u16(u"new.dll"), kAttrArchive | kAttrReadOnly);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(writeFile(file, "abc", 3));
    EXPECT_TRUE(closeFile(file));
    EXPECT_EQ(readWholeFile(temp.path() / "new.dll"), "abc");
    EXPECT_EQ(fileAttributes(temp.u16(u"new.dll")), uint32_t{kAttrArchive | kAttrReadOnly});
}

// The read-only bit of a new file must not stop its content or its times from being written.
TEST(FileSemantics, ReadOnlyTakesEffectAtClose)
{
    TempFolder temp;
    const std::u16string path = temp.u16(u"ro.txt");
    FileHandle *file = createFileForWriting(path, kAttrArchive | kAttrReadOnly);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(writeFile(file, "abc", 3));
    const FileTime written = fileTimeFromUnixSeconds(1262304000); // 2010-01-01
    // The times are set after the write, since writing would move the modification time again, and
    // before the close, since the file is read-only from then on. The null creation time is left
    // as it is.
    EXPECT_TRUE(setFileTimes(file, nullptr, &written, &written));
    EXPECT_TRUE(closeFile(file));

    EXPECT_EQ(readWholeFile(temp.path() / "ro.txt"), "abc");
    EXPECT_EQ(fileAttributes(path), uint32_t{kAttrArchive | kAttrReadOnly});
    FileTime access = 0, write = 0;
    ASSERT_TRUE(fileTimes(path, &access, &write));
    // Applying the read-only attribute is part of closing, and must not touch the time set before
    // it.
    EXPECT_EQ(write, written) << "closing the read-only file lost its modification time";
}

TEST(FileSemantics, MoveReplacesAWritableFileButNeverADirectory)
{
    TempFolder temp;
    ASSERT_TRUE(writeWholeFile(temp.u16(u"new.dll"), "new"));
    ASSERT_TRUE(writeWholeFile(temp.u16(u"x.dll"), "old"));
    EXPECT_TRUE(moveFileReplacing(temp.u16(u"new.dll"), temp.u16(u"x.dll")));
    EXPECT_EQ(readWholeFile(temp.path() / "x.dll"), "new");
    EXPECT_FALSE(pathExists(temp.u16(u"new.dll")));

    ASSERT_TRUE(createDirectory(temp.u16(u"dir")));
    // Even an empty directory is not replaced by a file.
    EXPECT_FALSE(moveFileReplacing(temp.u16(u"x.dll"), temp.u16(u"dir")));
    // A refused move must leave its source in place, or the file would be lost.
    EXPECT_TRUE(pathExists(temp.u16(u"x.dll")));
    EXPECT_FALSE(moveFileReplacing(temp.u16(u"missing"), temp.u16(u"y")));
}

TEST(FileSemantics, DirectoryAndDeleteRules)
{
    TempFolder temp;
    EXPECT_TRUE(createDirectory(temp.u16(u"a")));
    EXPECT_FALSE(createDirectory(temp.u16(u"a"))) << "an existing directory was created again";
    // The parent b does not exist either. Making several levels at once is the job of
    // createInstallFolder.
    EXPECT_FALSE(createDirectory(temp.u16(u"b\\c"))) << "more than one level was created";
    EXPECT_FALSE(deleteFile(temp.u16(u"a"))) << "a directory was deleted as a file";
    EXPECT_TRUE(pathExists(temp.u16(u"a")));
    EXPECT_FALSE(deleteFile(temp.u16(u"missing")));
    // An empty file is valid content: a write of zero bytes has to count as success.
    ASSERT_TRUE(writeWholeFile(temp.u16(u"a\\f"), ""));
    // Made with a backslash and deleted with a slash, so deleteFile accepts both separators as
    // well.
    EXPECT_TRUE(deleteFile(temp.u16(u"a/f")));
    EXPECT_FALSE(pathExists(temp.u16(u"a\\f")));
    EXPECT_EQ(createFileForWriting(temp.u16(u"a"), kAttrArchive), nullptr)
        << "a directory was opened for writing";
}

TEST(FileSemantics, FileTimesRoundTrip)
{
    struct Case {
        const char *what;
        FileTime access;
        FileTime write;
    };
    // A FileTime counts steps of 100 ns. The second case adds 0.1234567 s and 0.9999999 s, so
    // rounding to microseconds or seconds shows. The third lies before the Unix epoch, where the
    // seconds are negative: -1 s plus 5 steps is 0.9999995 s before it, which a conversion
    // rounding towards zero would get wrong.
    const Case cases[] = {
        {"whole seconds", fileTimeFromUnixSeconds(946684800), fileTimeFromUnixSeconds(1700000000)},
        {"100 ns steps", fileTimeFromUnixSeconds(1600000000) + 1234567,
         fileTimeFromUnixSeconds(1600000001) + 9999999},
        {"before 1970", fileTimeFromUnixSeconds(-86400 * 365), fileTimeFromUnixSeconds(-1) + 5},
    };
    TempFolder temp;
    for (const Case &c : cases) {
        // The cases share one file name, so each must also overwrite the times left by the case
        // before.
        const std::u16string path = temp.u16(u"t.bin");
        FileHandle *file = createFileForWriting(path, kAttrArchive);
        ASSERT_NE(file, nullptr) << c.what;
        const FileTime creation = c.write;
        EXPECT_TRUE(setFileTimes(file, &creation, &c.access, &c.write)) << c.what;
        EXPECT_TRUE(closeFile(file));
        FileTime access = 0, write = 0;
        ASSERT_TRUE(fileTimes(path, &access, &write)) << c.what;
        EXPECT_EQ(access, c.access) << c.what << ": the extracted file shows another access time";
        EXPECT_EQ(write, c.write) << c.what << ": the extracted file shows another change time";
    }
}

TEST(FileSemantics, NullTimesLeaveTheOthersAlone)
{
    TempFolder temp;
    const std::u16string path = temp.u16(u"t.bin");
    // The two times lie 1000 seconds apart, so a call that sets one field too many is plain to
    // see.
    const FileTime first = fileTimeFromUnixSeconds(1500000000);
    FileHandle *file = createFileForWriting(path, kAttrArchive);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(setFileTimes(file, nullptr, &first, &first));
    const FileTime second = fileTimeFromUnixSeconds(1500001000);
    // Only the modification time is given. The access time must stay at the first value and not be
    // set to the current time or to zero.
    EXPECT_TRUE(setFileTimes(file, nullptr, nullptr, &second));
    EXPECT_TRUE(closeFile(file));
    FileTime access = 0, write = 0;
    ASSERT_TRUE(fileTimes(path, &access, &write));
    EXPECT_EQ(access, first);
    EXPECT_EQ(write, second);
}

TEST(FileSemantics, CurrentDirectory)
{
    // Compared as paths, since the layer returns UTF-16 and the standard library its own native
    // form.
    EXPECT_EQ(fs::path(currentDirectory()), fs::current_path());
}

TEST(LocalCalendarTime, InvalidCalendarTimesAreRefused)
{
    struct Case {
        const char *what;
        CalendarTime time;
    };
    // The fields run from the year down to milliseconds, and each entry breaks one rule. The year
    // 1900 is divisible by 100 but not by 400, so it has no leap day. The year 1600 lies just
    // before 1601, where FileTime begins counting.
    const Case cases[] = {
        {"month 0", {1980, 0, 1, 0, 0, 0, 0}},
        {"month 13", {1980, 13, 1, 0, 0, 0, 0}},
        {"day 0", {1980, 1, 0, 0, 0, 0, 0}},
        {"31 April", {2001, 4, 31, 0, 0, 0, 0}},
        {"29 February of a common year", {2001, 2, 29, 0, 0, 0, 0}},
        {"29 February 1900", {1900, 2, 29, 0, 0, 0, 0}},
        {"hour 24", {2001, 1, 1, 24, 0, 0, 0}},
        {"minute 60", {2001, 1, 1, 0, 60, 0, 0}},
        {"second 60", {2001, 1, 1, 0, 0, 60, 0}},
        {"1000 ms", {2001, 1, 1, 0, 0, 0, 1000}},
        {"year 1600", {1600, 12, 31, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        FileTime utc = 42;
        // Wine's SystemTimeToFileTime takes 29 February in every year; Windows refuses it.
        const bool wineAccepts = runningUnderWine() && c.time.month == 2 && c.time.day == 29;
        // The return value is compared with wineAccepts, which is false except for the two
        // leap-day cases under Wine. Everything else has to be refused on every system.
        EXPECT_EQ(localCalendarTimeToFileTime(c.time, &utc), wineAccepts)
            << c.what
            << (wineAccepts ? " was refused, as Windows does, under Wine" : " was accepted");
    }
}

// Only the zone's current offset applies, so two local times keep their exact distance in UTC
// even across a change to or from summer time.
TEST(LocalCalendarTime, DistancesAreKept)
{
    FileTime winter = 0, summer = 0, leapDay = 0, dayAfter = 0;
    ASSERT_TRUE(localCalendarTimeToFileTime({2021, 1, 15, 12, 0, 0, 0}, &winter));
    ASSERT_TRUE(localCalendarTimeToFileTime({2021, 7, 15, 12, 0, 0, 0}, &summer));
    // From 15 January to 15 July are 16 + 28 + 31 + 30 + 31 + 30 + 15 = 181 days. Applying each
    // date's own offset would make the distance an hour shorter in a zone with summer time.
    EXPECT_EQ(summer - winter, FileTime{181} * 86400 * 10000000);
    // The year 2000 is divisible by 400 and so has this day, which the layer must accept.
    ASSERT_TRUE(localCalendarTimeToFileTime({2000, 2, 29, 23, 59, 58, 500}, &leapDay));
    ASSERT_TRUE(localCalendarTimeToFileTime({2000, 3, 1, 0, 0, 0, 0}, &dayAfter));
    // From 23:59:58.500 to midnight are 1.5 seconds, or 15,000,000 steps of 100 ns. This also
    // shows that the milliseconds are not dropped.
    EXPECT_EQ(dayAfter - leapDay, FileTime{15000000});
}

TEST(EnvironmentExpansion, UnknownNamesAndStrayPercentsStayAsTheyStand)
{
    // An undefined name keeps both its percent signs, and a doubled sign is not reduced to one as
    // in a batch file.
    const std::u16string unchanged[] = {
        u"%KESTROVA_SURELY_UNDEFINED_VARIABLE%\\Kestrova\\", u"100%", u"%%", u"no variables", u"",
    };
    for (const std::u16string &text : unchanged)
        EXPECT_EQ(expandEnvironmentStrings(text), text);
}

// The elevated installer makes the install folder wherever the user chose. A folder anyone may
// write to would let a program without rights swap what gets installed there: every folder made
// for the install outside Program Files is protected as Program Files' content is, while a folder
// that was there keeps what its owner gave it.
TEST(InstallFolder, FoldersMadeForItAreProtectedExistingOnesKeepTheirs)
{
    TempFolder temp;
    ASSERT_TRUE(createDirectory(temp.u16(u"chosen")));
    // Opened wide where the system has such mode bits, so that a new folder which merely took over
    // its parent's protection would stand out.
    fs::permissions(temp / "chosen", fs::perms(0777));
    // Taken before the install folder is made, as the value to compare with afterwards.
    const std::string existing = folderProtection(temp / "chosen");
    // An empty answer would make the comparisons below meaningless, so the test stops here.
    ASSERT_FALSE(existing.empty());

    // Makes two missing levels in one call, with mixed separators and a trailing one.
    ASSERT_TRUE(createInstallFolder(temp.u16(u"chosen\\Zelvany/client\\")));
    EXPECT_EQ(folderProtection(temp / "chosen"), existing) << "an existing folder was changed";
    // The level in between is checked as well as the last one: whoever can write to the parent
    // could rename the protected folder and put another in its place.
    for (const char *made : {"chosen/Zelvany", "chosen/Zelvany/client"}) {
        const std::string protection = folderProtection(temp / made);
        if (runningUnderWine()) {
            // Wine keeps no access list: it turns the one given into a Unix mode (Users have no
            // counterpart there) and answers with one made from that mode.
            EXPECT_NE(protection, existing) << made << ": made without the access list";
            // WD is the abbreviation for Everyone in the text form of Windows access lists, so no
            // entry may end with it.
            EXPECT_EQ(protection.find(";WD)"), std::string::npos) << made << ": open to everyone";
            continue;
        }
        EXPECT_EQ(protection, installFolderProtection()) << made;
    }
    // A folder that exists counts as success here, whereas createDirectory reports it as a
    // failure.
    EXPECT_TRUE(createInstallFolder(temp.u16(u"chosen/Zelvany"))) << "a folder that is there";

    ASSERT_TRUE(writeWholeFile(temp.u16(u"file"), "x"));
    EXPECT_FALSE(createInstallFolder(temp.u16(u"file")));
    // A file cannot serve as a parent folder either, so the failure has to come through from the
    // upper level.
    EXPECT_FALSE(createInstallFolder(temp.u16(u"file/sub")));
}

TEST(EnvironmentExpansion, ProgramFilesAlwaysExpands)
{
    const std::u16string expanded = expandEnvironmentStrings(u"%ProgramFiles%\\Kestrova\\");
    EXPECT_EQ(expanded.find(u'%'), std::u16string::npos)
        << "the default install path would start with %ProgramFiles%";
    // Also rules out that the variable was replaced by nothing, which would leave just the fixed
    // end of the path.
    EXPECT_GT(expanded.size(), std::u16string(u"\\Kestrova\\").size());
}

TEST(Debugger, NotPresentInAPlainRun)
{
    // Guards against false alarms, so this test fails when the test program itself is run under a
    // debugger.
    EXPECT_FALSE(isDebuggerPresent());
}
