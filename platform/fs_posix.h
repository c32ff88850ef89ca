#pragma once
// What the POSIX file operations share across their files: the handles, the read-only rule, file
// times in the kernel's form and the creation of a new file by name.

#include <ctime>
#include <string>
#include <sys/stat.h>

#include "platform/fs.h"

namespace platform {

struct FolderHandle {
    int fd = -1;
};

struct FileHandle {
    int fd = -1;
    // Windows stores the read-only attribute with the new file; here it would stop the writes
    // and the time stamps that still have to reach the file, so it is applied when it is closed.
    bool readOnlyOnClose = false;
};

namespace detail {

// Root passes every permission check, so the Windows read-only rule is checked on the bits.
inline bool hasNoWriteBits(const struct stat &status)
{
    return (status.st_mode & 0222) == 0;
}

// False for a time past what the kernel's seconds hold.
bool fileTimeToTimespec(FileTime time, struct timespec *out);
FileTime timespecToFileTime(const struct timespec &time);

// Creates name in folder (AT_FDCWD: a path as it stands), never over a name that is taken, with
// the attributes and mode asked for; a file whose mode could not be set is removed again.
FileHandle *createNewAt(int folder, const std::string &native, uint32_t attributes,
                        uint32_t posixMode);

} // namespace detail

} // namespace platform
