/*
 * Carries out the disk operations of an update with POSIX and Linux calls, converting the path to
 * native bytes first. Results come back as bool, with errno left as the failing call or the
 * cleanup after it set it. Descriptors are opened and closed within one call, so no state is kept
 * between calls. Durable writing depends on order: content is flushed before the rename, and the
 * folder after it.
 */
#include "platform/fs_posix.h"
#include "platform/text_posix.h"
#include "platform/update_fs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

using detail::toNativePath;

bool writeAll(int fd, const std::string &text)
{
    // Wraps the descriptor only to reuse writeFile; the callers close fd themselves and check that
    // result.
    FileHandle file;
    file.fd = fd;
    return writeFile(&file, text.data(), text.size());
}

bool flushFolderOf(const std::string &native)
{
    const size_t slash = native.find_last_of('/');
    // The slash is kept so that a file in the root folder gives "/" and not an empty name; a bare
    // file name gives ".".
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

// A nonzero return ends the walk, so the first entry that cannot be removed makes removeTree fail
// and leaves the entries not yet visited in place.
int removeTreeEntry(const char *path, const struct stat * /*status*/, int type,
                    struct FTW * /*walk*/)
{
    // Depth first and physical: a link is removed itself, a folder after its content.
    if (type == FTW_DP)
        return rmdir(path) == 0 ? 0 : -1;
    return unlink(path) == 0 ? 0 : -1;
}

} // namespace

bool volumeFreeBytes(const std::u16string &path, uint64_t *bytes)
{
    // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize:
    // 1000 blocks of 4096 bytes give 4096000. Widening before the multiplication keeps large
    // volumes from overflowing.
    struct statvfs volume {};
    if (!bytes || statvfs(toNativePath(path).c_str(), &volume) != 0)
        return false;
    *bytes = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
    return true;
}

bool moveToFreeName(const std::u16string &from, const std::u16string &to)
{
    // The kernel checks for the name and moves in one step, so no other program can take the name
    // in between.
    return renameat2(AT_FDCWD, toNativePath(from).c_str(), AT_FDCWD, toNativePath(to).c_str(),
                     RENAME_NOREPLACE) == 0;
}

bool removeEmptyDirectory(const std::u16string &path)
{
    const std::string native = toNativePath(path);
    struct stat status {};
    if (lstat(native.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return rmdir(native.c_str()) == 0;
}

bool removeTree(const std::u16string &path)
{
    const std::string native = toNativePath(path);
    struct stat status {};
    // A name that is already gone counts as removed, which lets an interrupted cleanup be
    // repeated.
    if (lstat(native.c_str(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return unlink(native.c_str()) == 0;
    // Read-only files go too: on POSIX only the folder's rights decide.
    return nftw(native.c_str(), removeTreeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool plainFileSize(const std::u16string &path, uint64_t *size)
{
    struct stat status {};
    if (lstat(toNativePath(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool fileInUse(const std::u16string &path)
{
    // Nothing is written: opening for writing is enough to make the kernel answer ETXTBSY for a
    // program that is running. Other failures, such as a missing file or missing rights, count as
    // not in use.
    const int fd = open(toNativePath(path).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

bool writeFileDurably(const std::u16string &path, const std::string &text)
{
    const std::string native = toNativePath(path);
    const std::string fresh = native + ".new";
    // Clears what an interrupted run left, since O_EXCL below refuses an existing name.
    unlink(fresh.c_str());
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The content must be on the disk before the rename, or a power cut could leave the new name
    // with incomplete content.
    bool written = writeAll(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0)
        written = false;
    if (!written || rename(fresh.c_str(), native.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    // The rename is an entry in the folder and needs its own flush. When this fails, the new
    // content is already in place under path.
    return flushFolderOf(native);
}

bool appendToFile(const std::u16string &path, const std::string &text, bool flush)
{
    // Without O_CREAT a missing file is a failure, and O_APPEND puts each write at the current end
    // of the file.
    const int fd = open(toNativePath(path).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = writeAll(fd, text) && (!flush || fsync(fd) == 0);
    if (close(fd) != 0)
        written = false;
    return written;
}

bool readWholeFile(const std::u16string &path, size_t maxBytes, std::string *text)
{
    const int fd = open(toNativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool read = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<uint64_t>(status.st_size) <= maxBytes;
    text->clear();
    char buffer[16384];
    while (read) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            read = count == 0;
            break;
        }
        text->append(buffer, static_cast<size_t>(count));
        // Checked again after each block because the file can grow after fstat. On failure, text
        // may hold the part read so far.
        read = text->size() <= maxBytes;
    }
    close(fd);
    return read;
}

void startWritingToDisk(const std::u16string &path)
{
    const int fd = open(toNativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // A length of zero means up to the end of the file. This only starts the writing, so
    // flushVolume is still needed for durability.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
}

bool flushVolume(const std::u16string &path)
{
    const int fd = open(toNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = syncfs(fd) == 0;
    close(fd);
    return flushed;
}

} // namespace platform
