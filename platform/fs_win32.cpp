#include "platform/fs.h"
#include "platform/fs_detail.h"
#include "platform/text_win32.h"

#include <vector>

#include <windows.h>
#include <winioctl.h>

#include <sddl.h>

namespace platform {

struct FileHandle {
    HANDLE handle;
};

// The folder's path, and handles of it and of every folder opened on the way to it: none of them
// shares delete access, so none can be renamed, deleted or swapped for a link while they are open,
// and the path keeps naming this folder.
struct FolderHandle {
    std::u16string path;
    std::vector<HANDLE> held;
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

// Paths this long fail in the plain Win32 calls (CreateDirectoryW stops at MAX_PATH - 12, the
// others at MAX_PATH - 1): a file the installer may create, such as the temporary name of a
// replacement beside a target of 259 units, must be reachable all the same.
constexpr size_t kLongestPlainPath = MAX_PATH - 13;

// The path as it stands when it is short enough, else in the "\\?\" form, which takes up to
// 32,767 units but no "/" separators, "." or ".." components or relative paths.
std::u16string extendedPath(const std::u16string &path)
{
    if (path.size() <= kLongestPlainPath || path.rfind(u"\\\\?\\", 0) == 0)
        return path;
    std::u16string slashed = path;
    for (char16_t &unit : slashed)
        if (unit == u'/')
            unit = u'\\';
    const DWORD needed = GetFullPathNameW(wide(slashed), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::u16string full(needed, u'\0');
    const DWORD length = GetFullPathNameW(wide(slashed), needed, wideBuffer(full), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    if (full.rfind(u"\\\\", 0) == 0)
        return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}

bool isReparsePoint(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(extendedPath(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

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

uint32_t fileAttributes(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(extendedPath(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kInvalidAttributes;
    return attributes & kKnownAttributes;
}

bool fileTimes(const std::u16string &path, FileTime *access, FileTime *write)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(extendedPath(path)), GetFileExInfoStandard, &data))
        return false;
    if (access)
        *access = fromFileTime(data.ftLastAccessTime);
    if (write)
        *write = fromFileTime(data.ftLastWriteTime);
    return true;
}

bool createDirectory(const std::u16string &path)
{
    return CreateDirectoryW(wide(extendedPath(path)), nullptr) != 0;
}

namespace detail {

bool createProtectedDirectory(const std::u16string &path)
{
    // Program Files' own rule, protected from whatever the folder above passes on.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1,
            &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES security{sizeof(security), descriptor, FALSE};
    const bool made = CreateDirectoryW(wide(extendedPath(path)), &security) != 0;
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made;
}

} // namespace detail

bool deleteFile(const std::u16string &path)
{
    return DeleteFileW(wide(extendedPath(path))) != 0;
}

bool moveFileReplacing(const std::u16string &from, const std::u16string &to)
{
    return MoveFileExW(wide(extendedPath(from)), wide(extendedPath(to)),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

bool clearReadOnly(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(extendedPath(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    const DWORD kept = attributes & kSettableAttributes;
    return SetFileAttributesW(wide(extendedPath(path)), kept ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
}

namespace {

// Opens a folder as itself (a reparse point is not followed), sharing everything but deletion.
HANDLE holdFolder(const std::u16string &path, bool followLink)
{
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle =
        CreateFileW(wide(extendedPath(path)), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // Once the handle is open the name can no longer be swapped, so asking by name as well is
    // free of any window; it catches a link that was followed although the flag asked not to.
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!followLink &&
         ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || isReparsePoint(path)))) {
        CloseHandle(handle);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return nullptr;
    }
    return handle;
}

std::u16string inFolder(const FolderHandle *folder, const std::u16string &name)
{
    const std::u16string &path = folder->path;
    const bool separated = !path.empty() && (path.back() == u'\\' || path.back() == u'/');
    return separated ? path + name : path + u'\\' + name;
}

} // namespace

FolderHandle *openFolder(const std::u16string &path)
{
    HANDLE handle = holdFolder(path, true);
    if (!handle)
        return nullptr;
    return new FolderHandle{path, {handle}};
}

FolderHandle *openSubfolder(FolderHandle *parent, const std::u16string &name, bool create,
                            bool *isLink)
{
    *isLink = false;
    if (!parent)
        return nullptr;
    const std::u16string path = inFolder(parent, name);
    if (create && !CreateDirectoryW(wide(extendedPath(path)), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return nullptr;
    HANDLE handle = holdFolder(path, false);
    if (!handle) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide(extendedPath(path)));
        *isLink =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        SetLastError(error);
        return nullptr;
    }
    auto *folder = new FolderHandle{path, {}};
    for (HANDLE held : parent->held) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), held, GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
            folder->held.push_back(copy);
    }
    folder->held.push_back(handle);
    return folder;
}

void closeFolder(FolderHandle *folder)
{
    if (!folder)
        return;
    for (HANDLE held : folder->held)
        CloseHandle(held);
    delete folder;
}

FileHandle *createNewFileIn(FolderHandle *folder, const std::u16string &name, uint32_t attributes,
                            uint32_t posixMode)
{
    return folder ? createNewFileForWriting(inFolder(folder, name), attributes, posixMode)
                  : nullptr;
}

uint32_t fileAttributesIn(FolderHandle *folder, const std::u16string &name)
{
    return folder ? fileAttributes(inFolder(folder, name)) : kInvalidAttributes;
}

bool deleteFileIn(FolderHandle *folder, const std::u16string &name)
{
    return folder && deleteFile(inFolder(folder, name));
}

bool moveFileReplacingIn(FolderHandle *folder, const std::u16string &from, const std::u16string &to)
{
    return folder && moveFileReplacing(inFolder(folder, from), inFolder(folder, to));
}

bool clearReadOnlyIn(FolderHandle *folder, const std::u16string &name)
{
    return folder && clearReadOnly(inFolder(folder, name));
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
