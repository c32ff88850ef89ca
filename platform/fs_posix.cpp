#include "platform/fs_posix.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/text_posix.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using detail::hasNoWriteBits;
using detail::toNativePath;

// A program being executed cannot be opened for writing (ETXTBSY); only programs are asked.
bool isRunningProgram(int folder, const std::string &native, const struct stat &status)
{
    if (!S_ISREG(status.st_mode) || (status.st_mode & 0111) == 0)
        return false;
    const int fd = openat(folder, native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

// Windows deletes and replaces files and links only: never a directory, a read-only file or a
// program that runs. Devices, pipes and sockets have no place in an install folder either.
bool mayRemoveLikeWindows(int folder, const std::string &native, const struct stat &status)
{
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        errno = EPERM;
        return false;
    }
    if (S_ISREG(status.st_mode) && hasNoWriteBits(status)) {
        errno = EACCES;
        return false;
    }
    if (isRunningProgram(folder, native, status)) {
        errno = ETXTBSY;
        return false;
    }
    return true;
}

// The operations below work on a name in folder (AT_FDCWD: a path as it stands).

uint32_t attributesAt(int folder, const std::string &native)
{
    struct stat status {};
    if (fstatat(folder, native.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return kInvalidAttributes;
    if (S_ISLNK(status.st_mode)) {
        // As on Windows, a link to a directory shows as a directory too; a dangling one as a file.
        struct stat target {};
        const bool directory =
            fstatat(folder, native.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        return kAttrReparsePoint | (directory ? kAttrDirectory : kAttrArchive);
    }
    if (S_ISDIR(status.st_mode))
        return kAttrDirectory;
    if (!S_ISREG(status.st_mode))
        return kAttrDevice;
    return kAttrArchive | (hasNoWriteBits(status) ? kAttrReadOnly : 0u);
}

bool deleteAt(int folder, const std::string &native)
{
    struct stat status {};
    if (fstatat(folder, native.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !mayRemoveLikeWindows(folder, native, status))
        return false;
    return unlinkat(folder, native.c_str(), 0) == 0;
}

bool moveAt(int folder, const std::string &from, const std::string &to)
{
    struct stat source {};
    if (fstatat(folder, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(source.st_mode) && !S_ISLNK(source.st_mode) && !S_ISDIR(source.st_mode)) {
        errno = EPERM;
        return false;
    }
    struct stat target {};
    if (fstatat(folder, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        !mayRemoveLikeWindows(folder, to, target))
        return false;
    return renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

bool clearReadOnlyAt(int folder, const std::string &native)
{
    // The mode is changed through a descriptor of the file itself, never through a link.
    const int fd = openat(folder, native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool cleared = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (cleared && hasNoWriteBits(status))
        cleared = fchmod(fd, (status.st_mode & 0555) | S_IWUSR) == 0;
    close(fd);
    return cleared;
}

} // namespace

uint32_t fileAttributes(const std::u16string &path)
{
    return attributesAt(AT_FDCWD, toNativePath(path));
}

bool fileTimes(const std::u16string &path, FileTime *access, FileTime *write)
{
    struct stat status {};
    if (stat(toNativePath(path).c_str(), &status) != 0)
        return false;
    if (access)
        *access = detail::timespecToFileTime(status.st_atim);
    if (write)
        *write = detail::timespecToFileTime(status.st_mtim);
    return true;
}

bool createDirectory(const std::u16string &path)
{
    return mkdir(toNativePath(path).c_str(), 0777) == 0;
}

namespace detail {

bool createProtectedDirectory(const std::u16string &path)
{
    const std::string native = toNativePath(path);
    if (mkdir(native.c_str(), 0755) != 0)
        return false;
    // The umask may have taken bits of 0755 away; the mode is set through the new folder itself,
    // never through a link that took its name since.
    const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool protectedNow = fd >= 0 && fchmod(fd, 0755) == 0;
    if (fd >= 0)
        close(fd);
    return protectedNow;
}

} // namespace detail

bool deleteFile(const std::u16string &path)
{
    return deleteAt(AT_FDCWD, toNativePath(path));
}

bool moveFileReplacing(const std::u16string &from, const std::u16string &to)
{
    return moveAt(AT_FDCWD, toNativePath(from), toNativePath(to));
}

bool clearReadOnly(const std::u16string &path)
{
    return clearReadOnlyAt(AT_FDCWD, toNativePath(path));
}

FolderHandle *openFolder(const std::u16string &path)
{
    const int fd = open(toNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? nullptr : new FolderHandle{fd};
}

FolderHandle *openSubfolder(FolderHandle *parent, const std::u16string &name, bool create,
                            bool *isLink)
{
    *isLink = false;
    if (!parent)
        return nullptr;
    const std::string native = toNativePath(name);
    if (create && mkdirat(parent->fd, native.c_str(), 0777) != 0 && errno != EEXIST)
        return nullptr;
    // O_NOFOLLOW with O_DIRECTORY: a link in its place fails (ELOOP) instead of being followed.
    const int fd =
        openat(parent->fd, native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        *isLink = fstatat(parent->fd, native.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISLNK(status.st_mode);
        errno = error;
        return nullptr;
    }
    return new FolderHandle{fd};
}

void closeFolder(FolderHandle *folder)
{
    if (!folder)
        return;
    close(folder->fd);
    delete folder;
}

FileHandle *createNewFileIn(FolderHandle *folder, const std::u16string &name, uint32_t attributes,
                            uint32_t posixMode)
{
    return folder ? detail::createNewAt(folder->fd, toNativePath(name), attributes, posixMode)
                  : nullptr;
}

uint32_t fileAttributesIn(FolderHandle *folder, const std::u16string &name)
{
    return folder ? attributesAt(folder->fd, toNativePath(name)) : kInvalidAttributes;
}

bool deleteFileIn(FolderHandle *folder, const std::u16string &name)
{
    return folder && deleteAt(folder->fd, toNativePath(name));
}

bool moveFileReplacingIn(FolderHandle *folder, const std::u16string &from, const std::u16string &to)
{
    return folder && moveAt(folder->fd, toNativePath(from), toNativePath(to));
}

bool clearReadOnlyIn(FolderHandle *folder, const std::u16string &name)
{
    return folder && clearReadOnlyAt(folder->fd, toNativePath(name));
}

std::u16string currentDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return utf16FromUtf8(buffer.data(), std::strlen(buffer.data()));
}

} // namespace platform
