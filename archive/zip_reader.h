#pragma once
// Zip extraction layer: an opaque reader handle over minizip and zlib, numeric result codes, entry
// names made safe to extract below a base folder. Qt-free; UTF-16 texts are char16_t.

#include <cstdint>

#include "platform/fs.h"

// Result codes. The values are fixed.
enum : uint32_t {
    ARC_OK = 0,
    ARC_OPEN_FAILED = 0x200,       // a target file could not be created
    ARC_WRITE_FAILED = 0x400,      // writing extracted data to the target failed
    ARC_BAD_ENTRY = 0x700,         // local header disagrees with the central record, or bad method
    ARC_READ_FAILED = 0x800,       // positioning or reading the local extra field failed
    ARC_BAD_PASSWORD = 0x1000,     // encryption header check failed
    ARC_BAD_ARGUMENT = 0x10000,    // null handle or index out of range
    ARC_DECODE_FAILED = 0x5000000, // the entry's data could not be delivered whole and intact
};

// The code's name as spelled above, for messages; "ARC_UNKNOWN" for any other value.
const char *archiveResultName(uint32_t code);

constexpr int kZipNameCapacity = 260; // UTF-16 units, terminator included

struct ZipItemInfo {
    int32_t index;                   // entry position; for the count query, the entry count
    char16_t name[kZipNameCapacity]; // sanitised name, NUL-terminated
    uint32_t attributes;             // Windows attribute bits (platform::kAttr*)
    platform::FileTime accessTime;
    platform::FileTime creationTime;
    platform::FileTime writeTime;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
};

struct ZipReader;

// Opens an archive file; null when it cannot be read as a zip archive.
ZipReader *archiveOpen(const char16_t *path);
// Opens the archive in a file that the caller has open for reading and closes only after
// archiveClose, so that the bytes read are those of that file whatever happens to its name
// meanwhile. Null when it cannot be read as a zip archive.
ZipReader *archiveOpenFile(platform::FileHandle *file);
// Sets the folder that relative targets are placed under ("\" appended unless it ends in one).
// A folder too long to place entries below is refused, and relative targets then fail.
uint32_t archiveSetBaseDir(ZipReader *reader, const char16_t *directory);
// Fills info for entry index, or with index -1 the entry count into info->index. A name that
// Windows would take for a device or another file is refused with ARC_BAD_ENTRY.
uint32_t archiveGetItem(ZipReader *reader, int index, ZipItemInfo *info);
// Extracts entry index to target (relative: under the base folder; absolute: as it stands). Never
// through a link below the base folder. A file already there is replaced only once the entry's
// content has arrived whole; one that cannot be replaced (read-only, a program that runs) is set
// aside as "<target>_old" first. A failed entry leaves behind nothing it wrote.
uint32_t archiveExtractItem(ZipReader *reader, int index, const char16_t *target);
// Closes the archive and frees the handle.
uint32_t archiveClose(ZipReader *reader);
