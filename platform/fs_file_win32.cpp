#include "platform/fs.h"
#include "platform/fs_detail.h"
#include "platform/fs_win32.h"
#include "platform/text_win32.h"

#include <windows.h>
#include <winioctl.h>

namespace platform {

namespace {

using detail::extendedPath;
using detail::isReparsePoint;
using detail::toFileTime;
using detail::wide;

// FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself: with CREATE_NEW, an existing link (dangling
// or not) is a name that is taken, and nothing is created where it points.
FileHandle *createWithDisposition(const std::u16string &path, uint32_t attributes,
                                  DWORD disposition)
{
    HANDLE handle = CreateFileW(wide(extendedPath(path)), GENERIC_WRITE, 0, nullptr, disposition,
                                attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return new FileHandle{handle};
}

} // namespace

FileHandle *openFileForReading(const std::u16string &path)
{
    HANDLE handle = CreateFileW(wide(extendedPath(path)), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    HANDLE handle = CreateFileW(wide(extendedPath(path)), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                     GetFileAttributesW(wide(extendedPath(path))) != INVALID_FILE_ATTRIBUTES;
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

} // namespace platform
