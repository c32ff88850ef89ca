#pragma once
// One fuzzing round: arbitrary bytes read as a package's tail, the way a differential update reads
// it, then opened as a package and unpacked, entry by entry, into a fresh base folder, the way the
// installer does it.

#include <cstddef>
#include <cstdint>
#include <string>

// False, with the reason in *problem, when an entry name or a created file escaped the base folder
// or an offset read from the tail lies outside the bytes.
// Memory errors are for the sanitizers to catch.
bool unpackUntrustedArchive(const uint8_t *data, size_t size, std::string *problem);
