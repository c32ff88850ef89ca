// Entry names are the archive's attack surface: whatever a package names, the result must stay
// below the install folder.

#include <gtest/gtest.h>

#include <string>

#include "archive/entry_name.h"
#include "wine.h"

namespace {

std::string narrow(const std::u16string &text)
{
    std::string out;
    for (char16_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

struct SanitiseCase {
    std::u16string stored;
    std::u16string expected;
};

TEST(EntryNames, SanitisingKeepsEveryNameBelowTheBaseFolder)
{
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
    };
    for (const SanitiseCase &c : cases) {
        const std::u16string result = archive::sanitiseEntryName(c.stored);
        EXPECT_EQ(result, c.expected)
            << "entry \"" << narrow(c.stored) << "\" was written as \"" << narrow(result) << "\"";
        EXPECT_FALSE(archive::isAbsolutePath(result)) << narrow(c.stored);
        for (const char16_t *traversal : {u"../", u"..\\"}) {
            const size_t at = result.find(traversal);
            EXPECT_TRUE(at == std::u16string::npos ||
                        (at > 0 && !archive::isSeparator(result[at - 1])))
                << "\"" << narrow(c.stored) << "\" still climbs out as \"" << narrow(result)
                << "\"";
        }
    }
}

TEST(EntryNames, AbsoluteMeansLeadingSeparatorOrDrivePrefix)
{
    EXPECT_TRUE(archive::isAbsolutePath(u"\\x"));
    EXPECT_TRUE(archive::isAbsolutePath(u"/x"));
    EXPECT_TRUE(archive::isAbsolutePath(u"D:x"));
    EXPECT_FALSE(archive::isAbsolutePath(u"x/y"));
    EXPECT_FALSE(archive::isAbsolutePath(u""));
    EXPECT_FALSE(archive::isAbsolutePath(u":"));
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
        const bool wineDiffers = !c.underWine.empty() && runningUnderWine();
        EXPECT_EQ(archive::decodeEntryName(c.bytes.data(), c.bytes.size()),
                  wineDiffers ? c.underWine : c.expected)
            << c.label << (wineDiffers ? " (Wine-only expectation)" : "");
    }
}

} // namespace
