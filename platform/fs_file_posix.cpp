#include "platform/fs.h"
#include "platform/fs_detail.h"
#include "platform/fs_posix.h"
#include "platform/text_posix.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using detail::hasNoWriteBits;
using detail::toNativePath;

// An elevated installer must leave no file that group or others could change behind it.
constexpr mode_t kCreationModeMask = 0755;

bool isReadOnlyFile(const struct stat &status)
{
    return !S_ISDIR(status.st_mode) && hasNoWriteBits(status);
}

mode_t creationMode(uint32_t posixMode)
{
    return (posixMode != 0 ? static_cast<mode_t>(posixMode) : 0666) & kCreationModeMask;
}

// Gives a descriptor just opened for writing the mode it is to have and wraps it. The bits asked
// for hold exactly, whatever the umask or the mode of a file that was there; a file that was
// there keeps no write bit of group or others either.
FileHandle *openedForWriting(int fd, uint32_t attributes, uint32_t posixMode, bool existed)
{
    bool changeMode = posixMode != 0;
    mode_t mode = creationMode(posixMode);
    if (!changeMode && existed) {
        struct stat status {};
        if (fstat(fd, &status) == 0 && (status.st_mode & 022) != 0) {
            changeMode = true;
            mode = status.st_mode & kCreationModeMask;
        }
    }
    if (changeMode && fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    return new FileHandle{fd, (attributes & kAttrReadOnly) != 0};
}

} // namespace

FileHandle *detail::createNewAt(int folder, const std::string &native, uint32_t attributes,
                                uint32_t posixMode)
{
    const int fd =
        openat(folder, native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               creationMode(posixMode));
    if (fd < 0)
        return nullptr;
    FileHandle *file = openedForWriting(fd, attributes, posixMode, false);
    if (!file) {
        const int error = errno;
        unlinkat(folder, native.c_str(), 0);
        errno = error;
    }
    return file;
}

FileHandle *openFileForReading(const std::u16string &path)
{
    const int fd = open(toNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Windows opens no directory as a file.
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    return new FileHandle{fd, false};
}

FileHandle *createFileForWriting(const std::u16string &path, uint32_t attributes,
                                 uint32_t posixMode)
{
    // Most targets do not exist yet: a file made here is neither read-only nor in need of
    // truncating, so the checks below are for names that are already taken.
    FileHandle *created = createNewFileForWriting(path, attributes, posixMode);
    if (created || errno != EEXIST)
        return created;
    const std::string native = toNativePath(path);
    struct stat existing {};
    if (lstat(native.c_str(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            errno = ELOOP;
            return nullptr;
        }
        if (isReadOnlyFile(existing)) {
            errno = EACCES;
            return nullptr;
        }
    }
    // Truncating the existing inode, never unlinking it, keeps a running executable's refusal
    // (ETXTBSY) that Windows has for a file in use.
    const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        creationMode(posixMode));
    if (fd < 0)
        return nullptr;
    return openedForWriting(fd, attributes, posixMode, true);
}

FileHandle *createNewFileForWriting(const std::u16string &path, uint32_t attributes,
                                    uint32_t posixMode)
{
    return detail::createNewAt(AT_FDCWD, toNativePath(path), attributes, posixMode);
}

FileHandle *createNewFile(const std::u16string &path, bool *nameTaken)
{
    *nameTaken = false;
    const std::string native = toNativePath(path);
    const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        struct stat existing {};
        *nameTaken = error == EEXIST || lstat(native.c_str(), &existing) == 0;
        errno = error;
        return nullptr;
    }
    return new FileHandle{fd, false};
}

int64_t readFile(FileHandle *file, void *buffer, size_t size)
{
    if (!file)
        return -1;
    if (size > static_cast<size_t>(SSIZE_MAX))
        size = SSIZE_MAX;
    ssize_t count;
    do {
        count = read(file->fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

int64_t detail::writeSome(FileHandle *file, const char *data, size_t size)
{
    ssize_t written;
    do {
        written = write(file->fd, data, size);
    } while (written < 0 && errno == EINTR);
    return written;
}

int64_t seekFile(FileHandle *file, int64_t offset, SeekOrigin origin)
{
    if (!file)
        return -1;
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    return lseek(file->fd, static_cast<off_t>(offset), whence);
}

bool truncateFile(FileHandle *file)
{
    if (!file)
        return false;
    const off_t position = lseek(file->fd, 0, SEEK_CUR);
    return position >= 0 && ftruncate(file->fd, position) == 0;
}

bool markSparse(FileHandle *file)
{
    return file != nullptr;
}

bool setFileTimes(FileHandle *file, const FileTime * /*creation*/, const FileTime *access,
                  const FileTime *write)
{
    if (!file)
        return false;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (access && !detail::fileTimeToTimespec(*access, &times[0]))
        return false;
    if (write && !detail::fileTimeToTimespec(*write, &times[1]))
        return false;
    return futimens(file->fd, times) == 0;
}

bool closeFile(FileHandle *file)
{
    if (!file)
        return false;
    bool ok = true;
    if (file->readOnlyOnClose) {
        struct stat status {};
        ok = fstat(file->fd, &status) == 0 && fchmod(file->fd, status.st_mode & 0555) == 0;
    }
    // Linux releases the descriptor even when close reports an error: never retry it.
    if (close(file->fd) != 0)
        ok = false;
    delete file;
    return ok;
}

bool deleteOpenFile(FileHandle *file, const std::u16string &path)
{
    if (!file)
        return false;
    // POSIX lets anyone with write access to the folder rename the open file and put another in
    // its place; only the file this handle has open may go.
    const std::string native = toNativePath(path);
    struct stat opened {};
    struct stat named {};
    const bool deleted = fstat(file->fd, &opened) == 0 && lstat(native.c_str(), &named) == 0 &&
                         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
                         unlink(native.c_str()) == 0;
    closeFile(file);
    return deleted;
}

} // namespace platform
