#pragma once
// The kernel's /proc files, read in a way that a signal handler may use: open, read and close
// only, into the caller's buffer.

#include <cstddef>

namespace platform::detail {

// The first bytes of a /proc file into buffer (capacity at least 1), NUL-terminated; the length
// read, 0 when the file cannot be opened. Async-signal-safe.
size_t readProcFile(const char *path, char *buffer, size_t capacity);

} // namespace platform::detail
