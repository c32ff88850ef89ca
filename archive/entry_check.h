#pragma once
// Content checks outside extraction, for a differential update: whether an installed file already
// holds an entry's content, and whether a fetched entry's bytes in a partly fetched package
// deliver that content whole and intact.

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/zip_tail.h"
#include "platform/fs.h"

// Takes the content as it is read, for a digest beside the CRC-32; may be null.
struct ContentSink {
    void (*take)(void *context, const unsigned char *bytes, size_t size) = nullptr;
    void *context = nullptr;
};

// True when the file at path is a plain file (no link) of the entry's uncompressed size whose
// CRC-32 is the entry's. Only a file of the right size is read.
bool installedFileMatches(const std::u16string &path, const ZipTailEntry &entry,
                          ContentSink sink = {});

// Reads the entry from its local header in file, which must lie wholly before spanEnd (the next
// local header or the directory), and inflates it: ARC_OK when the local header agrees with the
// record (method and name, and without a data descriptor CRC-32 and sizes) and the content has the
// record's size and CRC-32; ARC_BAD_ENTRY for a header that does not, ARC_READ_FAILED when the file
// cannot be read, ARC_DECODE_FAILED for content that is not the entry's. Stored and deflated
// entries only; an encrypted one is ARC_BAD_ENTRY.
uint32_t archiveCheckEntryContent(platform::FileHandle *file, const ZipTailEntry &entry,
                                  uint64_t spanEnd, ContentSink sink = {});
