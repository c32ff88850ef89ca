// Sizes and offsets past 4 GiB live in zip64 blocks and the zip64 end record. The layer reads them
// itself, so that a package means the same to every build, whatever its minizip makes of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive/archive_stream.h"
#include "archive/zip_records.h"
#include "zip_archive_fixture.h"

namespace {

// Lowest byte first, as zip records store numbers: le(0x0001, 2) gives the bytes 01 00. More than
// 8 bytes would shift a 64-bit value too far.
std::string le(uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The pointer is valid only while the string lives, so callers pass named strings and no
// temporaries.
const unsigned char *bytesOf(const std::string &text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

// Builds the 46 fixed bytes of a central header with empty name and comment. Only the length of
// the extra field goes in; the extra bytes themselves are handed to applyCentralZip64 separately.
std::string centralHeader(uint32_t compressed, uint32_t uncompressed, uint32_t offset,
                          uint16_t extraLength)
{
    return le(0x02014b50, 4) + le(0x031E, 2) + le(20, 2) + le(0, 2) + le(8, 2) + le(0, 4) +
           le(0x12345678, 4) + le(compressed, 4) + le(uncompressed, 4) + le(0, 2) +
           le(extraLength, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(offset, 4);
}

// A block is its id, the length of its values and the values, so three 8-byte values give a length
// of 24.
std::string zip64Block(const std::string &values)
{
    return le(0x0001, 2) + le(values.size(), 2) + values;
}

struct CentralCase {
    const char *label;
    uint32_t compressed, uncompressed, offset;
    std::string extra;
    // Whether the zip64 step must succeed. When false, the expected values below it are
    // placeholders that are not compared.
    bool known;
    uint64_t expectedCompressed, expectedUncompressed, expectedOffset;
};

TEST(Zip64Records, CentralValuesComeFromTheZip64BlockInTheirOrder)
{
    // Three different sizes, so that two values swapped by the parser cannot pass unnoticed. All
    // are above 0xFFFFFFFF and cannot fit the 32-bit fields.
    const uint64_t five = 5000000000ull, six = 6000000000ull, seven = 7000000000ull;
    const std::string timestamp = le(0x5455, 2) + le(5, 2) + std::string(5, '\1');
    // The block lists the uncompressed size first, then the compressed size, then the offset, and
    // holds only those whose header field is all ones. The first case therefore writes five, six,
    // seven and expects compressed six and uncompressed five, since the struct names the
    // compressed size first. Its timestamp block takes 9 bytes, which the parser has to step over
    // by the stored length. The last case needs 16 bytes of values and has 8.
    const CentralCase cases[] = {
        {"all three, behind another block", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         timestamp + zip64Block(le(five, 8) + le(six, 8) + le(seven, 8)), true, six, five, seven},
        {"only the uncompressed size (Info-ZIP -fz)", 3, 0xFFFFFFFF, 0, zip64Block(le(3, 8)), true,
         3, 3, 0},
        {"only the offset", 10, 20, 0xFFFFFFFF, zip64Block(le(seven, 8)), true, 10, 20, seven},
        {"sizes in the block, offset in the header", 0xFFFFFFFF, 0xFFFFFFFF, 99,
         zip64Block(le(six, 8) + le(five, 8)), true, five, six, 99},
        {"no block for a value that needs one", 0xFFFFFFFF, 20, 0, timestamp, false, 0, 0, 0},
        {"a block too short for its values", 0xFFFFFFFF, 0xFFFFFFFF, 0, zip64Block(le(five, 8)),
         false, 0, 0, 0},
    };
    for (const CentralCase &c : cases) {
        const std::string header =
            centralHeader(c.compressed, c.uncompressed, c.offset, c.extra.size());
        archive::CentralHeader parsed;
        ASSERT_TRUE(archive::parseCentralHeader(bytesOf(header), &parsed)) << c.label;
        // Works on the header just parsed: fields that are not all ones must keep their 32-bit
        // values, as the offset 99 does in the fourth case.
        EXPECT_EQ(archive::applyCentralZip64(bytesOf(c.extra), c.extra.size(), &parsed), c.known)
            << c.label;
        if (!c.known)
            continue;
        EXPECT_EQ(parsed.compressedSize, c.expectedCompressed) << c.label;
        EXPECT_EQ(parsed.uncompressedSize, c.expectedUncompressed) << c.label;
        EXPECT_EQ(parsed.localHeaderOffset, c.expectedOffset) << c.label;
        EXPECT_EQ(parsed.crc, 0x12345678u) << c.label;
    }
}

TEST(Zip64Records, LocalSizesComeFromTheZip64Block)
{
    // The uncompressed size comes first here too. 4000000000 would still fit 32 bits; it is read
    // from the block because the header field is all ones, not because of how large it is.
    const std::string extra = zip64Block(le(5000000000ull, 8) + le(4000000000ull, 8));
    // These are the 30 fixed bytes of a local header. The name length says 5 but no name follows,
    // so parsing may use the fixed part only.
    const std::string local = le(0x04034b50, 4) + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) +
                              le(1, 4) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(5, 2) +
                              le(extra.size(), 2);
    archive::LocalHeader parsed;
    ASSERT_TRUE(archive::parseLocalHeader(bytesOf(local), &parsed));
    archive::applyLocalZip64(bytesOf(extra), extra.size(), &parsed);
    EXPECT_EQ(parsed.uncompressedSize, 5000000000ull);
    EXPECT_EQ(parsed.compressedSize, 4000000000ull);
    EXPECT_EQ(parsed.nameLength, 5u);
}

struct EndCase {
    const char *label;
    std::string bytes;
    bool found;
    // The offset is the one the archive records, without anything put in front of it; before
    // counts those extra bytes.
    uint64_t offset, size, before;
};

TEST(Zip64Records, EndRecordsPlaceTheCentralDirectory)
{
    const std::string directory(100, 'c');
    const std::string comment = "a package comment";
    // Describes the layout the cases build: 16 bytes of data, then a directory of 100 bytes, so
    // the directory starts at 16 and ends at 116.
    const std::string end = le(0x06054b50, 4) + le(0, 4) + le(1, 2) + le(1, 2) + le(100, 4) +
                            le(16, 4) + le(comment.size(), 2) + comment;
    // The length field leaves out the signature and itself: 56 bytes in all less 12 gives 44.
    const std::string zip64End = le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 8) +
                                 le(1, 8) + le(1, 8) + le(100, 8) + le(16, 8);
    // 116 is where the zip64 end record starts, right behind the directory.
    const std::string locator = le(0x07064b50, 4) + le(0, 4) + le(116, 8) + le(1, 4);
    const std::string zip64Plain = le(0x06054b50, 4) + std::string(4, '\xFF') + le(0xFFFF, 2) +
                                   le(0xFFFF, 2) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(0, 2);
    // With "STUB" in front the end record lies at 120. Less the directory's 100 bytes that puts
    // the directory at 20, while the record says 16, and the difference is the 4 bytes before the
    // archive. In the fourth case only 10 bytes precede an end record that claims a directory of
    // 100.
    const EndCase cases[] = {
        {"plain", std::string(16, 'd') + directory + end, true, 16, 100, 0},
        {"behind a self-extractor's program", "STUB" + std::string(16, 'd') + directory + end, true,
         16, 100, 4},
        {"zip64", std::string(16, 'd') + directory + zip64End + locator + zip64Plain, true, 16, 100,
         0},
        {"directory claimed beyond the end record", std::string(10, 'd') + end, false, 0, 0, 0},
        {"no end record", std::string(200, 'x'), false, 0, 0, 0},
    };
    fixture::TempFolder temp;
    for (const EndCase &c : cases) {
        fixture::writeBytes(temp / "records.zip", c.bytes);
        // Lives for one round only, so it is gone before the next case rewrites the same file.
        archive::ArchiveStream stream(
            platform::openFileForReading(fixture::u16(temp / "records.zip")), true);
        ASSERT_TRUE(stream.isUsable()) << c.label;
        archive::EndRecords records;
        EXPECT_EQ(archive::readEndRecords(stream, &records), c.found) << c.label;
        if (!c.found)
            continue;
        EXPECT_EQ(records.centralOffset, c.offset) << c.label;
        EXPECT_EQ(records.centralSize, c.size) << c.label;
        EXPECT_EQ(records.bytesBefore, c.before) << c.label;
    }
}

} // namespace
