#include "platform/fs.h"
#include "platform/fs_detail.h"
#include "platform/text_win32.h"

#include <windows.h>
#include <winioctl.h>

namespace platform {

struct FileHandle {
    HANDLE handle;
};

namespace {

using detail::wide;
using detail::wideBuffer;

FILETIME toFileTime(FileTime time)
{
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(time);
    result.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return result;
}

FileTime fromFileTime(const FILETIME &time)
{
    return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

constexpr uint32_t kKnownAttributes =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive | kAttrReparsePoint;

// What SetFileAttributesW takes besides read-only; everything else it refuses or ignores.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

bool isReparsePoint(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself: with CREATE_NEW, an existing link (dangling
// or not) is a name that is taken, and nothing is created where it points.
FileHandle *createWithDisposition(const std::u16string &path, uint32_t attributes,
                                  DWORD disposition)
{
    HANDLE handle = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, disposition,
                                attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return new FileHandle{handle};
}

} // namespace

FileHandle *openFileForReading(const std::u16string &path)
{
    HANDLE handle = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return new FileHandle{handle};
}

// The new file carries its attributes from the start, read-only included: the handle opened here
// may still write it and set its times.
FileHandle *createFileForWriting(const std::u16string &path, uint32_t attributes,
                                 uint32_t /*posixMode*/)
{
    // CREATE_ALWAYS would write into whatever a link points to.
    if (isReparsePoint(path)) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return nullptr;
    }
    return createWithDisposition(path, attributes, CREATE_ALWAYS);
}

FileHandle *createNewFileForWriting(const std::u16string &path, uint32_t attributes,
                                    uint32_t /*posixMode*/)
{
    return createWithDisposition(path, attributes, CREATE_NEW);
}

FileHandle *createNewFile(const std::u16string &path, bool *nameTaken)
{
    *nameTaken = false;
    // DELETE access lets deleteOpenFile remove the file through this handle; sharing for reading
    // only keeps every other writer, renamer and deleter out while it is open. A reparse point
    // under the name is the name taken, never followed.
    HANDLE handle =
        CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                     GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
        SetLastError(error);
        return nullptr;
    }
    return new FileHandle{handle};
}

int64_t readFile(FileHandle *file, void *buffer, size_t size)
{
    if (!file)
        return -1;
    const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!ReadFile(file->handle, buffer, wanted, &count, nullptr))
        return -1;
    return count;
}

int64_t detail::writeSome(FileHandle *file, const char *data, size_t size)
{
    const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file->handle, data, chunk, &written, nullptr) || written == 0)
        return -1;
    return written;
}

int64_t seekFile(FileHandle *file, int64_t offset, SeekOrigin origin)
{
    if (!file)
        return -1;
    const DWORD method = origin == SeekOrigin::Begin     ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file->handle, distance, &position, method))
        return -1;
    return position.QuadPart;
}

bool truncateFile(FileHandle *file)
{
    return file && SetEndOfFile(file->handle) != 0;
}

bool markSparse(FileHandle *file)
{
    DWORD returned = 0;
    return file && DeviceIoControl(file->handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                                   &returned, nullptr) != 0;
}

bool setFileTimes(FileHandle *file, const FileTime *creation, const FileTime *access,
                  const FileTime *write)
{
    if (!file)
        return false;
    FILETIME times[3];
    if (creation)
        times[0] = toFileTime(*creation);
    if (access)
        times[1] = toFileTime(*access);
    if (write)
        times[2] = toFileTime(*write);
    return SetFileTime(file->handle, creation ? &times[0] : nullptr, access ? &times[1] : nullptr,
                       write ? &times[2] : nullptr) != 0;
}

bool closeFile(FileHandle *file)
{
    if (!file)
        return false;
    const bool ok = CloseHandle(file->handle) != 0;
    delete file;
    return ok;
}

bool deleteOpenFile(FileHandle *file, const std::u16string & /*path*/)
{
    if (!file)
        return false;
    // Through the handle: nobody could rename the file or put another under its name meanwhile.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const bool deleted = SetFileInformationByHandle(file->handle, FileDispositionInfo, &disposition,
                                                    sizeof disposition) != 0;
    closeFile(file);
    return deleted;
}

uint32_t fileAttributes(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kInvalidAttributes;
    return attributes & kKnownAttributes;
}

bool fileTimes(const std::u16string &path, FileTime *access, FileTime *write)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data))
        return false;
    if (access)
        *access = fromFileTime(data.ftLastAccessTime);
    if (write)
        *write = fromFileTime(data.ftLastWriteTime);
    return true;
}

bool createDirectory(const std::u16string &path)
{
    return CreateDirectoryW(wide(path), nullptr) != 0;
}

bool deleteFile(const std::u16string &path)
{
    return DeleteFileW(wide(path)) != 0;
}

bool moveFileReplacing(const std::u16string &from, const std::u16string &to)
{
    return MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool clearReadOnly(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    const DWORD kept = attributes & kSettableAttributes;
    return SetFileAttributesW(wide(path), kept ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
}

std::u16string currentDirectory()
{
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return {};
    std::u16string directory(needed, u'\0');
    const DWORD length = GetCurrentDirectoryW(needed, wideBuffer(directory));
    if (length == 0 || length >= needed)
        return {};
    directory.resize(length);
    return directory;
}

bool localCalendarTimeToFileTime(const CalendarTime &local, FileTime *utc)
{
    if (!utc)
        return false;
    SYSTEMTIME calendar;
    calendar.wYear = static_cast<WORD>(local.year);
    calendar.wMonth = static_cast<WORD>(local.month);
    calendar.wDayOfWeek = 0;
    calendar.wDay = static_cast<WORD>(local.day);
    calendar.wHour = static_cast<WORD>(local.hour);
    calendar.wMinute = static_cast<WORD>(local.minute);
    calendar.wSecond = static_cast<WORD>(local.second);
    calendar.wMilliseconds = static_cast<WORD>(local.milliseconds);
    // SystemTimeToFileTime checks the fields; values that do not fit a WORD must not wrap into
    // valid ones on the way.
    if (local.year < 0 || local.year > 0xFFFF || local.month < 0 || local.day < 0 ||
        local.hour < 0 || local.minute < 0 || local.second < 0 || local.milliseconds < 0 ||
        local.month > 0xFFFF || local.day > 0xFFFF || local.hour > 0xFFFF ||
        local.minute > 0xFFFF || local.second > 0xFFFF || local.milliseconds > 0xFFFF)
        return false;
    FILETIME localFileTime;
    FILETIME utcFileTime;
    if (!SystemTimeToFileTime(&calendar, &localFileTime) ||
        !LocalFileTimeToFileTime(&localFileTime, &utcFileTime))
        return false;
    *utc = fromFileTime(utcFileTime);
    return true;
}

} // namespace platform
