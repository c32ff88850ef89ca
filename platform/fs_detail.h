#pragma once
// What the file operations shared by both systems (fs.cpp) take from each system's own file.

#include "platform/fs.h"

namespace platform::detail {

// One write of at most size bytes at the file's position: the count written, or -1 with the error
// left for the caller. writeFile calls it until everything is written.
int64_t writeSome(FileHandle *file, const char *data, size_t size);
// One directory level with the protection createInstallFolder gives a folder it makes.
bool createProtectedDirectory(const std::u16string &path);

} // namespace platform::detail
