#pragma once
// Extraction of the entry a reader has fetched to a file or folder on disk.

#include <cstdint>
#include <string>

struct ZipReader;

namespace archive {

// Closes the folder kept open from the last extracted file, so that the next file opens its own.
void forgetLastFolder(ZipReader *reader);
// Makes the folder entry at target, never through a link below the base folder.
uint32_t extractDirectory(ZipReader *reader, const std::u16string &target);
// Writes the fetched entry to target, replacing a file already there only once the entry's
// content has arrived whole.
uint32_t extractFile(ZipReader *reader, const std::u16string &target);

} // namespace archive
