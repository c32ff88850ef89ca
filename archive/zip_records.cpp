/*
 * Decodes zip headers and end records from little-endian bytes at fixed offsets. The header
 * parsers widen the sizes, and the central record's offset, to 64 bits and leave 0xFFFFFFFF
 * standing as a marker. The matching zip64 step must then run on the extra field, before those
 * values are used, to swap markers for real numbers. The end-record reader works on the stream
 * instead: it searches backwards for the end record, lets a zip64 record override its figures, and
 * derives how many bytes precede the archive.
 */
#include "archive/zip_records.h"

#include <vector>

#include "archive/archive_stream.h"
#include "archive/little_endian.h"

namespace archive {

namespace {

constexpr uint32_t kInZip64 = 0xFFFFFFFFu;
constexpr size_t kMaxCommentSize = 0xFFFF;

// The data of the first zip64 block, or null.
const unsigned char *zip64Block(const unsigned char *extra, size_t size, size_t *blockSize)
{
    // Each block is a 2-byte id, a 2-byte length and that many data bytes. Fewer than 4 bytes left
    // over end the walk, and a block claiming more than remains stops the search, since nothing
    // after it can be located.
    size_t offset = 0;
    while (offset + 4 <= size) {
        const uint16_t id = le16(extra + offset);
        const size_t length = le16(extra + offset + 2);
        if (offset + 4 + length > size)
            return nullptr;
        if (id == kZip64ExtraId) {
            *blockSize = length;
            return extra + offset + 4;
        }
        offset += 4 + length;
    }
    return nullptr;
}

// Replaces, in order, each value that its 32-bit field left to the zip64 block. False when the
// block ends before a value it should hold.
bool takeZip64Values(const unsigned char *extra, size_t size, uint64_t *const values[], int count)
{
    size_t blockSize = 0;
    const unsigned char *block = zip64Block(extra, size, &blockSize);
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        // A value that fits its own field takes no room in the block. With sizes 0xFFFFFFFF and
        // 1000 and offset 0xFFFFFFFF, the offset comes from block bytes 8 to 15, not 16 to 23.
        if (*values[i] != kInZip64)
            continue;
        if (!block || used + 8 > blockSize)
            return false;
        *values[i] = le64(block + used);
        used += 8;
    }
    return true;
}

// The zip64 end record's figures, when a locator stands right before the end record.
bool applyZip64End(ArchiveStream &stream, uint64_t endPosition, EndRecords *records,
                   uint64_t *recordsStart)
{
    if (endPosition < kZip64LocatorSize)
        return true;
    unsigned char locator[kZip64LocatorSize];
    if (!stream.readExactlyAt(endPosition - kZip64LocatorSize, locator, sizeof locator) ||
        le32(locator) != kZip64LocatorSignature)
        return true;
    // minizip looks for this record at the offset as it stands, without any bytes before.
    const uint64_t zip64Position = le64(locator + 8);
    unsigned char end[kZip64EndSize];
    if (!stream.readExactlyAt(zip64Position, end, sizeof end) || le32(end) != kZip64EndSignature)
        return false;
    // The 32-bit figures give way here, and the directory's end is then measured from this record
    // rather than from the end record.
    records->centralSize = le64(end + 40);
    records->centralOffset = le64(end + 48);
    *recordsStart = zip64Position;
    return true;
}

} // namespace

bool parseCentralHeader(const unsigned char *bytes, CentralHeader *header)
{
    if (le32(bytes) != kCentralHeaderSignature)
        return false;
    header->versionMadeBy = le16(bytes + 4);
    header->flags = le16(bytes + 8);
    header->method = le16(bytes + 10);
    header->dosDateTime = (static_cast<uint32_t>(le16(bytes + 14)) << 16) | le16(bytes + 12);
    header->crc = le32(bytes + 16);
    header->compressedSize = le32(bytes + 20);
    header->uncompressedSize = le32(bytes + 24);
    header->nameLength = le16(bytes + 28);
    header->extraLength = le16(bytes + 30);
    header->commentLength = le16(bytes + 32);
    header->externalAttributes = le32(bytes + 38);
    header->localHeaderOffset = le32(bytes + 42);
    return true;
}

bool applyCentralZip64(const unsigned char *extra, size_t size, CentralHeader *header)
{
    uint64_t *const values[] = {&header->uncompressedSize, &header->compressedSize,
                                &header->localHeaderOffset};
    return takeZip64Values(extra, size, values, 3);
}

bool parseLocalHeader(const unsigned char *bytes, LocalHeader *header)
{
    if (le32(bytes) != kLocalHeaderSignature)
        return false;
    header->flags = le16(bytes + 6);
    header->method = le16(bytes + 8);
    header->crc = le32(bytes + 14);
    header->compressedSize = le32(bytes + 18);
    header->uncompressedSize = le32(bytes + 22);
    header->nameLength = le16(bytes + 26);
    header->extraLength = le16(bytes + 28);
    return true;
}

void applyLocalZip64(const unsigned char *extra, size_t size, LocalHeader *header)
{
    // Works on copies: when the block ends after the first value, neither size changes, so the
    // header is not left half converted.
    uint64_t uncompressed = header->uncompressedSize;
    uint64_t compressed = header->compressedSize;
    uint64_t *const values[] = {&uncompressed, &compressed};
    if (takeZip64Values(extra, size, values, 2)) {
        header->uncompressedSize = uncompressed;
        header->compressedSize = compressed;
    }
}

bool readEndRecords(ArchiveStream &stream, EndRecords *records)
{
    const uint64_t size = stream.size() + stream.leadingBytes();
    if (size < kEndRecordSize)
        return false;
    const uint64_t searched =
        size < kEndRecordSize + kMaxCommentSize ? size : kEndRecordSize + kMaxCommentSize;
    std::vector<unsigned char> tail(static_cast<size_t>(searched));
    if (!stream.readExactlyAt(size - searched, tail.data(), tail.size()))
        return false;
    // One past the last possible place, because the loop steps back first: a 22-byte tail gives 1,
    // and offset 0 is tested.
    size_t at = tail.size() - kEndRecordSize + 1;
    do {
        --at;
        if (le32(tail.data() + at) == kEndRecordSignature)
            break;
    } while (at > 0);
    // The loop also ends at offset 0 without a match, so the signature is tested again.
    if (le32(tail.data() + at) != kEndRecordSignature)
        return false;
    const uint64_t endPosition = size - searched + at;
    records->centralSize = le32(tail.data() + at + 12);
    records->centralOffset = le32(tail.data() + at + 16);
    uint64_t recordsStart = endPosition;
    if (!applyZip64End(stream, endPosition, records, &recordsStart))
        return false;
    // The offset is compared first, so that the subtraction in the second test cannot wrap.
    if (records->centralOffset > recordsStart ||
        records->centralSize > recordsStart - records->centralOffset)
        return false;
    // With the records starting at 1100, offset 900 and size 100, 100 bytes precede the archive.
    records->bytesBefore = recordsStart - records->centralOffset - records->centralSize;
    return true;
}

} // namespace archive
