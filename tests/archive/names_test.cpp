// Entry names are the archive's attack surface: whatever a package names, the result must stay
// below the install folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "archive/entry_name.h"
#include "platform/text.h"
#include "reader_helpers.h"
#include "result_assertions.h"
#include "wine.h"

namespace {

using platform::utf8FromUtf16;

// Both strings are compared character for character, separators included: what survives keeps the
// slash or backslash it was stored with, so .\bin\.\.\a.dll is expected as bin\a.dll and not as
// bin/a.dll.
struct SanitiseCase {
    std::u16string stored;
    std::u16string expected;
};

// Each name is checked twice: against its exact expected result, then against two rules that do
// not depend on the table. A wrong expected value therefore cannot let an absolute or climbing
// result pass.
TEST(EntryNames, SanitisingKeepsEveryNameBelowTheBaseFolder)
{
    // A prefix up to a colon goes, as does whatever stands before a climb: a:b:c gives c, and
    // a/b/../../../etc/passwd gives etc/passwd. A final ".." with no separator after it stays, as
    // in dir/.., which hasWindowsSpecialComponent then has to recognise. An empty result is legal
    // here, for instance from "./".
    const SanitiseCase cases[] = {
        {u"C:\\dir\\x.dll", u"dir\\x.dll"},
        {u"/abs/x", u"abs/x"},
        {u"a:b:c", u"c"},
        {u"\\/\\//", u""},
        {u"a/../../b.txt", u"b.txt"},
        {u"../x", u"x"},
        {u"..\\..\\x", u"x"},
        {u"\\..\\..\\x", u"x"},
        {u"dir/x..y", u"dir/x..y"},
        {u"dir/..", u"dir/.."},
        {u"c:/../d:\\..\\x", u"x"},
        {u"a\\../b", u"b"},
        {u"a/..\\b", u"b"},
        {u"..", u".."},
        {u"...\\x", u"...\\x"},
        {u"//server/share/x", u"server/share/x"},
        {u"./../x", u"x"},
        {u"a/b/../../../etc/passwd", u"etc/passwd"},
        {u"bin/tool.dll", u"bin/tool.dll"},
        {u"", u""},
        // Windows resolves "." to the folder it stands in: dropped, not refused.
        {u"./bin/a.dll", u"bin/a.dll"},
        {u"bin/./a.dll", u"bin/a.dll"},
        {u".\\bin\\.\\.\\a.dll", u"bin\\a.dll"},
        {u"./", u""},
        {u".", u""},
        {u"bin/.", u"bin"},
        {u"x:./y", u"y"},
        {u"./../x", u"x"},
        {u"./..", u".."},
        {u"a/./../b", u"b"},
        {u"./.config/x", u".config/x"},
    };
    for (const SanitiseCase &c : cases) {
        const std::u16string result = archive::sanitiseEntryName(c.stored);
        EXPECT_EQ(result, c.expected) << "entry \"" << utf8FromUtf16(c.stored)
                                      << "\" was written as \"" << utf8FromUtf16(result) << "\"";
        EXPECT_FALSE(archive::isAbsolutePath(result)) << utf8FromUtf16(c.stored);
        for (const char16_t *traversal : {u"../", u"..\\"}) {
            const size_t at = result.find(traversal);
            EXPECT_TRUE(at == std::u16string::npos ||
                        (at > 0 && !archive::isSeparator(result[at - 1])))
                << "\"" << utf8FromUtf16(c.stored) << "\" still climbs out as \""
                << utf8FromUtf16(result) << "\"";
        }
    }
}

TEST(EntryNames, AbsoluteMeansLeadingSeparatorOrDrivePrefix)
{
    EXPECT_TRUE(archive::isAbsolutePath(u"\\x"));
    EXPECT_TRUE(archive::isAbsolutePath(u"/x"));
    // On Windows D:x is relative to the current folder of drive D, so it leaves the base folder
    // although no separator leads it. A bare ":" has no drive letter before it and does not count.
    EXPECT_TRUE(archive::isAbsolutePath(u"D:x"));
    EXPECT_FALSE(archive::isAbsolutePath(u"x/y"));
    EXPECT_FALSE(archive::isAbsolutePath(u""));
    EXPECT_FALSE(archive::isAbsolutePath(u":"));
}

TEST(EntryNames, WindowsSpecialComponentsAreRecognised)
{
    // A device name counts in any letter case, with an extension, with spaces before the dot, and
    // as a folder in the middle of a path. Components ending in a dot or space are listed because
    // Windows strips those characters, which makes "a." open "a".
    const std::u16string special[] = {
        u"CON",      u"con",          u"Nul.txt",     u"bin/aux.dll", u"prn.tar.gz",  u"COM1",
        u"lpt9.log", u"conin$",       u"CONOUT$.txt", u"COM\u00B9",   u"lpt\u00B2.x", u"COM\u00B3",
        u"nul .txt", u"CON..",        u"a.",          u"dir./x",      u"b ",          u"dir /x",
        u".",        u"dir/..",       u"x:y",         u"a/b:stream",  u"q?",          u"s*",
        u"l<",       u"g>",           u"p|",          u"d\"",         u"tab\there",   u"cr\r",
        u"\x1F",     u"ok/CON/x.txt", u"COM0",        u"lpt0.txt",
    };
    for (const std::u16string &name : special) {
        EXPECT_TRUE(archive::hasWindowsSpecialComponent(name))
            << "\"" << utf8FromUtf16(name)
            << "\" would be written although Windows would not keep it";
    }
    // Near misses that must stay installable: a longer word (CONSOLE), a two-digit port (LPT10),
    // an acute accent where a superscript digit would count (U+00B4), dots inside a name, a
    // leading space, and 0x7F, which lies above the refused control characters. Empty components,
    // as in bin//x.dll, pass too.
    const std::u16string ordinary[] = {
        u"",           u"bin/",   u"bin//x.dll", u"CONSOLE",   u"icon.png",
        u"com.exe",    u"CLOCK$", u"LPT10",      u"COM\u00B4", u"aux_data/x",
        u"nul-device", u"x.y.z",  u".config",    u"dir/x..y",  u"\u5B89\u88C5/\u8BF4\u660E.txt",
        u" leading",   u"CONIN",  u"a\x7F",
    };
    for (const std::u16string &name : ordinary)
        EXPECT_FALSE(archive::hasWindowsSpecialComponent(name))
            << utf8FromUtf16(name) << " refused";
}

// Entries that Windows would turn into a device or into another file than their name says are
// refused before anything is written: under Wine this runs against the real Windows file rules.
TEST(EntryNames, WindowsSpecialNamesAreNeverWritten)
{
    const char *special[] = {"CON",         "nul.txt",  "bin/AUX.dll", "COM1",    "lpt3.log",
                             "CONOUT$",     "app.dll.", "app.dll ",    "data./x", "app.dll:stream",
                             "what?",       "a*b",      "pipe|",       "q\"",     "tab\t.txt",
                             "COM\xC2\xB9", "com0.dll", "LPT0"};
    fixture::TempFolder temp;
    // The ordinary entry comes first, so index 0 is the one that succeeds and the refused names
    // start at 1. It also gives "app.dll." and "app.dll " an existing file to hit if they were let
    // through.
    std::vector<fixture::Entry> entries = {{"app.dll", "the real app.dll"}};
    for (const char *name : special)
        entries.push_back({name, std::string("written as ") + name});
    fixture::writeZip(temp / "package.zip", entries);
    const std::filesystem::path install = temp / "install";
    // Made up front because recursive_directory_iterator throws on a missing folder; the listing
    // below then works even if no entry was extracted.
    std::filesystem::create_directory(install);
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(install).c_str()), ARC_OK);

    const auto walked = fixture::walk(reader.get());
    ASSERT_EQ(walked.size(), entries.size());
    EXPECT_ARC_EQ(walked[0].extracted, ARC_OK);
    for (size_t i = 1; i < walked.size(); ++i) {
        // walk() skips extraction when the fetch fails and leaves extracted at its default ARC_OK,
        // so that field says nothing about these entries. Extraction is therefore called directly
        // below, with the harmless name x.txt: the refusal must come from the entry at that index,
        // not from the name passed in.
        EXPECT_ARC_EQ(walked[i].fetched, ARC_BAD_ENTRY) << entries[i].name << " was accepted";
        EXPECT_ARC_EQ(archiveExtractItem(reader.get(), static_cast<int>(i), u"x.txt"),
                      ARC_BAD_ENTRY)
            << entries[i].name;
    }
    EXPECT_EQ(fixture::readBytes(install / "app.dll"), "the real app.dll")
        << "an entry whose name Windows shortens was written over another file";
    std::set<std::filesystem::path> created;
    for (const auto &item : std::filesystem::recursive_directory_iterator(install))
        created.insert(std::filesystem::relative(item.path(), install));
    // The listing includes folders, so a bin or data folder made for a refused entry would fail
    // this as well.
    EXPECT_EQ(created, std::set<std::filesystem::path>{"app.dll"});
}

// Windows keeps one file for names that differ only in letter case or in how their separators
// are written, and "./a.txt" is "a.txt": of the entries that land on one file, the first stays and
// every later one is refused, so that the install reports it instead of silently replacing it.
TEST(EntryNames, TwoEntriesThatLandOnOneFileKeepTheFirst)
{
    struct Landing {
        const char *name;
        uint32_t extracted;
    };
    // Order matters, since the first name of a group claims the file. DIR//B.txt clashes with
    // dir/b.txt once case and the doubled separator are levelled, while dir/c.txt shows that
    // sharing a folder is no clash.
    const Landing landings[] = {
        {"a.txt", ARC_OK},
        {"A.TXT", ARC_BAD_ENTRY},
        {"./a.txt", ARC_BAD_ENTRY},
        {"dir/b.txt", ARC_OK},
        {"dir\\b.txt", ARC_BAD_ENTRY},
        {"DIR//B.txt", ARC_BAD_ENTRY},
        {"\xC3\xA4\xD0\xB6.txt", ARC_OK},        // a-umlaut, Cyrillic zhe
        {"\xC3\x84\xD0\x96.txt", ARC_BAD_ENTRY}, // the same in capitals
        {"dir/c.txt", ARC_OK},
    };
    fixture::TempFolder temp;
    std::vector<fixture::Entry> entries;
    // The content records the stored name, so the final listing tells which entry wrote a file
    // even where the names land on the same one.
    for (const Landing &landing : landings)
        entries.push_back({landing.name, std::string("from ") + landing.name});
    fixture::writeZip(temp / "package.zip", entries);
    const std::filesystem::path install = temp / "install";
    auto reader = fixture::openReader(temp / "package.zip");
    ASSERT_TRUE(reader);
    ASSERT_ARC_EQ(archiveSetBaseDir(reader.get(), fixture::u16(install).c_str()), ARC_OK);

    const auto walked = fixture::walk(reader.get());
    ASSERT_EQ(walked.size(), std::size(landings));
    for (size_t i = 0; i < walked.size(); ++i) {
        // A clash shows at extraction, not at fetch, unlike the Windows special names, which
        // already fail when fetched.
        EXPECT_ARC_EQ(walked[i].fetched, ARC_OK) << landings[i].name;
        EXPECT_ARC_EQ(walked[i].extracted, landings[i].extracted) << landings[i].name;
    }
    // The installer extracts an entry again after setting a file aside: that is no second entry.
    EXPECT_ARC_EQ(archiveExtractItem(reader.get(), 0, u"a.txt"), ARC_OK);

    // Folders appear with nothing after the equals sign, and generic_string() gives forward
    // slashes on Windows too, so one expected set serves both platforms.
    std::set<std::string> created;
    for (const auto &item : std::filesystem::recursive_directory_iterator(install))
        created.insert(std::filesystem::relative(item.path(), install).generic_string() + "=" +
                       (item.is_directory() ? "" : fixture::readBytes(item.path())));
    EXPECT_EQ(created,
              (std::set<std::string>{"a.txt=from a.txt", "dir=", "dir/b.txt=from dir/b.txt",
                                     "dir/c.txt=from dir/c.txt",
                                     "\xC3\xA4\xD0\xB6.txt=from \xC3\xA4\xD0\xB6.txt"}))
        << "a later entry replaced an earlier one, or left something behind";
}

struct DecodeCase {
    const char *label;
    std::string bytes;
    std::u16string expected;
    // Wine's MultiByteToWideChar takes a refused lead byte and its continuation bytes as one
    // error where Windows counts each; empty where Wine agrees.
    std::u16string underWine = {};
};

TEST(EntryNames, DecodingIsUtf8WithEveryBrokenSequenceReplaced)
{
    // A valid but cut-off start becomes one U+FFFD: E5 AE before z gives one, and z is kept. Where
    // the second byte is already out of range, as 80 after E0, each byte is replaced separately,
    // giving three for E0 80 AF. The overlong C0 AF must not decode to a slash, or a separator
    // would appear that the bytes do not plainly show.
    const DecodeCase cases[] = {
        {"ascii", "bin/x.dll", u"bin/x.dll"},
        {"chinese", "\xE5\xAE\x89\xE8\xA3\x85.txt", u"\u5B89\u88C5.txt"},
        {"outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
        {"cut-off sequence before ascii", "\xE5\xAEz", u"\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD\uFFFD"},
        {"cut off at the end", "x\xF0\x9F\x98", u"x\uFFFD"},
        {"invalid lead", "\xFF/", u"\uFFFD/"},
    };
    for (const DecodeCase &c : cases) {
        // Cases that leave underWine empty are held to the same expectation everywhere, Wine
        // included.
        const bool wineDiffers = !c.underWine.empty() && runningUnderWine();
        EXPECT_EQ(archive::decodeEntryName(c.bytes.data(), c.bytes.size()),
                  wineDiffers ? c.underWine : c.expected)
            << c.label << (wineDiffers ? " (Wine-only expectation)" : "");
    }
}

} // namespace
