#include "platform/fs.h"
#include "platform/fs_detail.h"
#include "platform/text.h"
#include "platform/text_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

namespace {

using detail::toNativePath;

// An elevated installer must leave no file that group or others could change behind it.
constexpr mode_t kCreationModeMask = 0755;

// Root passes every permission check, so the Windows read-only rule is checked on the bits.
bool hasNoWriteBits(const struct stat &status)
{
    return (status.st_mode & 0222) == 0;
}

bool isReadOnlyFile(const struct stat &status)
{
    return !S_ISDIR(status.st_mode) && hasNoWriteBits(status);
}

bool fileTimeToTimespec(FileTime time, struct timespec *out)
{
    if (time > static_cast<FileTime>(INT64_MAX))
        return false;
    const int64_t sinceEpoch =
        static_cast<int64_t>(time) - static_cast<int64_t>(kUnixEpochAsFileTime);
    int64_t seconds = sinceEpoch / kFileTimeTicksPerSecond;
    int64_t remainder = sinceEpoch % kFileTimeTicksPerSecond;
    if (remainder < 0) {
        remainder += kFileTimeTicksPerSecond;
        --seconds;
    }
    out->tv_sec = static_cast<time_t>(seconds);
    out->tv_nsec = static_cast<long>(remainder * 100);
    return true;
}

FileTime timespecToFileTime(const struct timespec &time)
{
    if (time.tv_sec < -kUnixEpochInSecondsSince1601)
        return 0;
    const int64_t seconds = time.tv_sec + kUnixEpochInSecondsSince1601;
    return static_cast<FileTime>(seconds * kFileTimeTicksPerSecond + time.tv_nsec / 100);
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The range SystemTimeToFileTime accepts.
bool isValidCalendarTime(const CalendarTime &time)
{
    return time.year >= 1601 && time.year <= 30827 && time.month >= 1 && time.month <= 12 &&
           time.day >= 1 && time.day <= daysInMonth(time.year, time.month) && time.hour >= 0 &&
           time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59 && time.milliseconds >= 0 && time.milliseconds <= 999;
}

// Days from 1601-01-01 in the proleptic Gregorian calendar.
int64_t daysSince1601(int year, int month, int day)
{
    int64_t days = 0;
    const int64_t yearsBefore = year - 1601;
    days += yearsBefore * 365 + yearsBefore / 4 - yearsBefore / 100 + yearsBefore / 400;
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    return days + day - 1;
}

// The zone's offset from UTC now, in seconds east, which is what LocalFileTimeToFileTime applies
// to every time whatever its date.
long currentUtcOffsetSeconds()
{
    // tzset() looks at the zone file on every call, and an archive converts a time for nearly
    // every entry. The offset learnt is reused within the same second while TZ reads the same, so
    // a new TZ is seen at once and a replaced zone file within a second.
    struct Learnt {
        bool valid = false;
        time_t second = 0;
        bool hadZoneVariable = false;
        std::string zoneVariable;
        long offset = 0;
    };
    thread_local Learnt learnt;
    const time_t now = time(nullptr);
    const char *zoneVariable = getenv("TZ");
    if (learnt.valid && learnt.second == now &&
        learnt.hadZoneVariable == (zoneVariable != nullptr) &&
        (!zoneVariable || learnt.zoneVariable == zoneVariable))
        return learnt.offset;
    tzset();
    struct tm local {};
    if (!localtime_r(&now, &local)) {
        learnt.valid = false;
        return 0;
    }
    learnt.valid = true;
    learnt.second = now;
    learnt.hadZoneVariable = zoneVariable != nullptr;
    learnt.zoneVariable = zoneVariable ? zoneVariable : "";
    learnt.offset = local.tm_gmtoff;
    return local.tm_gmtoff;
}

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

// The operations below work on a name in folder (AT_FDCWD: a path as it stands).

FileHandle *createNewAt(int folder, const std::string &native, uint32_t attributes,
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
    return createNewAt(AT_FDCWD, toNativePath(path), attributes, posixMode);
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
    if (access && !fileTimeToTimespec(*access, &times[0]))
        return false;
    if (write && !fileTimeToTimespec(*write, &times[1]))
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
        *access = timespecToFileTime(status.st_atim);
    if (write)
        *write = timespecToFileTime(status.st_mtim);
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
    return folder ? createNewAt(folder->fd, toNativePath(name), attributes, posixMode) : nullptr;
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

bool localCalendarTimeToFileTime(const CalendarTime &local, FileTime *utc)
{
    if (!utc || !isValidCalendarTime(local))
        return false;
    const int64_t seconds = daysSince1601(local.year, local.month, local.day) * 86400 +
                            local.hour * 3600 + local.minute * 60 + local.second;
    const int64_t localTime =
        seconds * kFileTimeTicksPerSecond + int64_t{local.milliseconds} * 10000;
    const int64_t utcTime =
        localTime - int64_t{currentUtcOffsetSeconds()} * kFileTimeTicksPerSecond;
    if (utcTime < 0)
        return false;
    *utc = static_cast<FileTime>(utcTime);
    return true;
}

} // namespace platform
