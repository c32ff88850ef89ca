#pragma once
// Reads a zip archive's central directory from the archive's last bytes alone, as a differential
// update fetches them: the end record, the zip64 locator and record when present, and the
// directory's records. Every byte comes from the network, so every field is checked against the
// bytes at hand and the archive's size before it is used; nothing here reads a file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Results. The values are fixed.
enum : uint32_t {
    TAIL_OK = 0,
    TAIL_NEEDS_MORE = 1,     // the bytes start too late: ask for the archive from neededStart
    TAIL_NO_END_RECORD = 2,  // no end-of-central-directory record whose comment ends the archive
    TAIL_BAD_END_RECORD = 3, // its fields contradict each other or the archive's size
    TAIL_BAD_ZIP64 = 4,      // a zip64 locator or record that is missing, damaged or misplaced
    TAIL_SPANNED = 5,        // an archive split over several disks
    TAIL_BAD_DIRECTORY = 6,  // a central-directory record that is damaged or points outside
    TAIL_BAD_ARGUMENT = 7,   // bytes that do not lie where the caller says they do
};

// The code's name as spelled above, for messages; "TAIL_UNKNOWN" for any other value.
const char *zipTailResultName(uint32_t code);

// Where the central directory lies, every offset counted from the file's first byte.
struct ZipDirectoryPlace {
    uint64_t archiveSize = 0;
    uint64_t directoryStart = 0;
    uint64_t directorySize = 0;
    uint64_t entryCount = 0;
    // Where the end records begin (the zip64 record when there is one): what follows the
    // directory.
    uint64_t endRecordsStart = 0;
    // Bytes in front of the archive proper (a self-extractor's stub): the directory's offsets are
    // counted from after them, as every zip reader counts them.
    uint64_t leadingBytes = 0;
    // With TAIL_NEEDS_MORE: the first byte the caller must have.
    uint64_t neededStart = 0;
};

// One central-directory record. Sizes and the offset are zip64-resolved; the offset is counted
// from the file's first byte.
struct ZipTailEntry {
    std::string name; // as stored, not decoded
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t externalAttributes = 0;
};

// The end record sits within the last 22 + 65,535 bytes; the zip64 locator and record before it.
constexpr uint64_t kZipMaxEndRecordsSize = 22 + 65535 + 20 + 56;

// tail holds the archive's bytes from tailStart to its end (archiveSize). Finds the end record
// (the last one whose comment reaches exactly to the end), the zip64 records it points to, and
// where the directory lies. TAIL_NEEDS_MORE when a record or the directory begins before
// tailStart; place->neededStart then says from where.
uint32_t zipLocateDirectory(const unsigned char *tail, size_t tailSize, uint64_t archiveSize,
                            ZipDirectoryPlace *place);

// directory holds exactly the directory's bytes (place->directorySize of them). Lists its
// place->entryCount records in their order; every local header must lie before the directory.
uint32_t zipReadDirectory(const unsigned char *directory, size_t size,
                          const ZipDirectoryPlace &place, std::vector<ZipTailEntry> *entries);

// True for a record that names a folder: its name ends in a separator.
bool zipEntryIsDirectory(const ZipTailEntry &entry);

// True for a record whose content can be checked and unpacked without a password: not encrypted,
// stored or deflated.
bool zipEntryIsReadable(const ZipTailEntry &entry);
