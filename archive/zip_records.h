#pragma once
// The zip format's own records, read from their bytes: central-directory and local headers with
// their zip64 extra fields, and the end records. Read here rather than through minizip, whose
// builds differ in what they make of zip64 values, so that sizes and offsets past 4 GiB mean the
// same on every system.

#include <cstddef>
#include <cstdint>

namespace archive {

class ArchiveStream;

// The format's fixed numbers: signatures and fixed sizes of the records, the flag bits and
// methods the layer reads, and the id of the zip64 extra block.
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDataDescriptor = 0x8;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kZip64ExtraId = 0x0001;

// The methods the layer unpacks.
constexpr bool isSupportedMethod(uint16_t method)
{
    return method == kMethodStored || method == kMethodDeflated;
}

struct CentralHeader {
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDateTime = 0; // date in the high 16 bits, time in the low 16
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint32_t externalAttributes = 0;
    uint64_t localHeaderOffset = 0;
};

struct LocalHeader {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
};

// The fixed part of a central record; false when the signature is not there.
bool parseCentralHeader(const unsigned char *bytes, CentralHeader *header);
// Takes the 64-bit values of the zip64 extra block for every size and offset whose 32-bit field
// says 0xFFFFFFFF. False when such a value is missing: the entry's real size is then unknown.
bool applyCentralZip64(const unsigned char *extra, size_t size, CentralHeader *header);

// The fixed part of a local header; false when the signature is not there.
bool parseLocalHeader(const unsigned char *bytes, LocalHeader *header);
// The same for a local header's sizes. A size that stays 0xFFFFFFFF is one the header leaves open.
void applyLocalZip64(const unsigned char *extra, size_t size, LocalHeader *header);

// Where the central directory lies, from the end record and, when there is one, the zip64 end
// record. bytesBefore is what precedes the archive in the file (a self-extractor's program):
// offsets in the records count from the archive's start, so bytesBefore is added to each.
struct EndRecords {
    uint64_t centralOffset = 0;
    uint64_t centralSize = 0;
    uint64_t bytesBefore = 0;
};
// Finds the last end record the way minizip does (within the last 64 KiB and the record's
// length). False when there is none or the records contradict the file's size.
bool readEndRecords(ArchiveStream &stream, EndRecords *records);

} // namespace archive
