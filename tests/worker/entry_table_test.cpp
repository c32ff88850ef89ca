// The per-entry table's text: any stored name survives it byte for byte, and a text spelt in any
// way but the one the vendor's tool writes is no table, so that its signed digest names one table.

#include <gtest/gtest.h>

#include "worker/entry_table.h"

namespace {

// Holds the table's text form to a single spelling from both sides. The first test writes a table
// out, compares it with a literal text and parses that text back, so writer and reader are checked
// against the same bytes. The second hands the parser near misses of a good text and expects a
// refusal each time. Both build their lines from one 32-byte digest and its 64 lower-case hex
// digits.
const QByteArray kDigest =
    QByteArray::fromHex("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
const QByteArray kHex = kDigest.toHex();

TEST(EntryTable, AnyStoredNameIsWrittenInOneSpellingAndReadBackByteForByte)
{
    // The four entries cover a plain name, a folder of size 0, a name outside ASCII, and one with
    // a quote, backslash, percent sign, control bytes and a byte that is not UTF-8. The last size
    // is 2^64 - 1, the largest an unsigned 64-bit number can hold.
    const EntryTable table{
        {"Ostrelle.exe", 200000, kDigest},
        {"data/", 0, QByteArray(32, '\0')},
        {"文档/说 明.txt", 7, kDigest},
        {std::string("a\"b\\c%d\r\n\x7f\xff", 11), 18446744073709551615ull, kDigest},
    };
    const QByteArray text = entryTableText(table);
    // In a name, "/" and "." stay as they are, while a blank, a quote or a byte outside printable
    // ASCII becomes "%" and two capital hex digits: the blank in the third name turns into %20.
    EXPECT_EQ(text, "kestrova-entry-table 1\n" + kHex + " 200000 Ostrelle.exe\n" +
                        QByteArray(64, '0') + " 0 data/\n" + kHex +
                        " 7 %E6%96%87%E6%A1%A3/%E8%AF%B4%20%E6%98%8E.txt\n" + kHex +
                        " 18446744073709551615 a%22b%5Cc%25d%0D%0A%7F%FF\n");
    EntryTable read;
    ASSERT_TRUE(parseEntryTable(text, &read));
    ASSERT_EQ(read.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(read[i].name, table[i].name) << i;
        EXPECT_EQ(read[i].size, table[i].size) << i;
        EXPECT_EQ(read[i].sha256, table[i].sha256) << i;
    }
    // The same variable still holds the four entries from above, so finding it empty also shows
    // that parsing replaces what was there.
    ASSERT_TRUE(parseEntryTable("kestrova-entry-table 1\n", &read)) << "a package without entries";
    EXPECT_TRUE(read.empty());
}

TEST(EntryTable, OtherSpellingsAreNoTable)
{
    const QByteArray header = "kestrova-entry-table 1\n";
    // The good spelling that the cases bend; chopped(1) takes off its line feed.
    const QByteArray line = kHex + " 7 a.txt\n";
    // The size past 64 bits is 2^64, one more than the largest size the first test reads back, and
    // %61 is the letter "a", which has to be written plainly.
    const struct {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"no header", line},
        {"another version", "kestrova-entry-table 2\n" + line},
        {"no final line end", header + line.chopped(1)},
        {"CRLF", header + line.chopped(1) + "\r\n"},
        {"digest in capitals", header + kHex.toUpper() + " 7 a.txt\n"},
        {"digest short", header + kHex.left(62) + " 7 a.txt\n"},
        {"size with a leading zero", header + kHex + " 07 a.txt\n"},
        {"size negative", header + kHex + " -7 a.txt\n"},
        {"size past 64 bits", header + kHex + " 18446744073709551616 a.txt\n"},
        {"two blanks", header + kHex + "  7 a.txt\n"},
        {"a blank in the name", header + kHex + " 7 a b.txt\n"},
        {"a byte left unencoded", header + kHex + " 7 a\"b.txt\n"},
        {"an encoded byte that needs none", header + kHex + " 7 %61.txt\n"},
        {"lower-case hex in the name", header + kHex + " 7 %e6.txt\n"},
        {"a lone percent", header + kHex + " 7 a%.txt\n"},
        {"no name", header + kHex + " 7 \n"},
        {"an empty line", header + line + "\n"},
    };
    for (const auto &c : cases) {
        EntryTable table;
        EXPECT_FALSE(parseEntryTable(c.text, &table)) << c.name;
    }
}

} // namespace
