/*
 * Carries out the disk operations of an update with Win32 calls, passing the UTF-16 paths on
 * unchanged. Handles are opened and closed within one call, and failures come back as false.
 * Reading and appending go through openNoLink, which turns away links and folders. Removing a tree
 * alternates between removeTree, which handles one name, and removeFolderContent, which calls it
 * for the names inside a folder.
 */
#include "platform/fs_win32.h"
#include "platform/text_win32.h"
#include "platform/update_fs.h"

#include <windows.h>

namespace platform {

namespace {

using detail::wide;

// Borrows the handle to reuse writeFile; the callers close it themselves and count a failed close
// as a failed write.
bool writeAll(HANDLE handle, const std::string &text)
{
    FileHandle file{handle};
    return writeFile(&file, text.data(), text.size());
}

// An open handle to the file itself, refused when the name is a link.
HANDLE openNoLink(const std::u16string &path, DWORD access, DWORD share)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the attributes read below are the
    // link's own and not its target's. FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that
    // it is refused by the same check.
    HANDLE file = CreateFileW(wide(path), access, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        // Set after CloseHandle, which could otherwise change the error the caller reads.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Goes on after a failure, so as much as possible is removed even when one file is held open. The
// result is true only if no removal failed.
bool removeFolderContent(const std::u16string &folder)
{
    WIN32_FIND_DATAW found;
    // The joined path is a temporary that lives until the end of this statement, long enough for
    // the call; the pointer must not be stored.
    HANDLE search = FindFirstFileW(wide(folder + u"\\*"), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool removed = true;
    do {
        const std::u16string name(reinterpret_cast<const char16_t *>(found.cFileName));
        if (name == u"." || name == u"..")
            continue;
        if (!removeTree(folder + u"\\" + name))
            removed = false;
    } while (FindNextFileW(search, &found));
    // A search that broke off early still shows in removeTree, because RemoveDirectoryW refuses a
    // folder that is not empty.
    FindClose(search);
    return removed;
}

} // namespace

bool volumeFreeBytes(const std::u16string &path, uint64_t *bytes)
{
    ULARGE_INTEGER available;
    if (!bytes || !GetDiskFreeSpaceExW(wide(path), &available, nullptr, nullptr))
        return false;
    *bytes = available.QuadPart;
    return true;
}

bool moveToFreeName(const std::u16string &from, const std::u16string &to)
{
    // Without MOVEFILE_COPY_ALLOWED, a move of a file to another volume fails instead of turning
    // into a copy.
    return MoveFileExW(wide(from), wide(to), 0) != 0;
}

bool removeEmptyDirectory(const std::u16string &path)
{
    return RemoveDirectoryW(wide(path)) != 0;
}

bool removeTree(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    // DeleteFileW refuses a read-only file, so the attribute is cleared first. It stays cleared if
    // the removal then fails.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(wide(path), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // A junction or a link to a folder goes as a folder of its own, never with what it shows.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The reparse check must come before the descent: listing a junction would list its
        // target, and the files there would be deleted.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !removeFolderContent(path))
            return false;
        return RemoveDirectoryW(wide(path)) != 0;
    }
    return DeleteFileW(wide(path)) != 0;
}

bool plainFileSize(const std::u16string &path, uint64_t *size)
{
    // The size comes in two 32-bit halves: a high part of 1 and a low part of 5 give 4294967301.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool fileInUse(const std::u16string &path)
{
    // A running program's image, like a file opened without sharing, refuses writers.
    HANDLE file = CreateFileW(wide(path), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    // This open shares everything, so a sharing violation comes from how another program holds the
    // file. Other errors, such as denied access or a missing file, count as not in use.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool writeFileDurably(const std::u16string &path, const std::string &text)
{
    const std::u16string fresh = path + u".new";
    // Removes what an interrupted run left, since CREATE_NEW fails on an existing name.
    DeleteFileW(wide(fresh));
    HANDLE file = CreateFileW(wide(fresh), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = writeAll(file, text) && FlushFileBuffers(file);
    // The file was opened without sharing, so it must be closed before it can be moved.
    if (!CloseHandle(file))
        written = false;
    // MOVEFILE_WRITE_THROUGH holds the call until the move is on the disk, so no separate folder
    // flush follows as it does on POSIX.
    if (!written ||
        !MoveFileExW(wide(fresh), wide(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wide(fresh));
        return false;
    }
    return true;
}

bool appendToFile(const std::u16string &path, const std::string &text, bool flush)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes writes go to the end of the file. Others may
    // read meanwhile but not write.
    HANDLE file = openNoLink(path, FILE_APPEND_DATA, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = writeAll(file, text) && (!flush || FlushFileBuffers(file));
    if (!CloseHandle(file))
        written = false;
    return written;
}

bool readWholeFile(const std::u16string &path, size_t maxBytes, std::string *text)
{
    // Sharing only reading makes this fail while another program has the file open for writing,
    // and keeps new writers out until the handle is closed.
    HANDLE file = openNoLink(path, GENERIC_READ, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool read = GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) <= maxBytes;
    text->clear();
    char buffer[16384];
    while (read) {
        DWORD count = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            read = false;
            break;
        }
        if (count == 0)
            break;
        text->append(buffer, count);
        // The limit is checked on what was really read as well as on the reported size. On
        // failure, text may hold a part of the file.
        read = text->size() <= maxBytes;
    }
    CloseHandle(file);
    return read;
}

void startWritingToDisk(const std::u16string & /*path*/)
{
    // The volume flush writes what the cache still holds; Windows' lazy writer starts early.
}

bool flushVolume(const std::u16string &path)
{
    wchar_t mountPoint[MAX_PATH + 1];
    wchar_t volume[MAX_PATH + 1];
    // Goes from the path to its mount point and from there to the volume's name: a folder on drive
    // C leads to "C:\" and then to the "\\?\Volume{...}\" form.
    if (!GetVolumePathNameW(wide(path), mountPoint, MAX_PATH) ||
        !GetVolumeNameForVolumeMountPointW(mountPoint, volume, MAX_PATH))
        return false;
    // "\\?\Volume{...}\" names the root folder; without the last "\" it names the volume.
    std::wstring device(volume);
    if (!device.empty() && device.back() == L'\\')
        device.pop_back();
    // FlushFileBuffers needs write access, and on a volume handle it covers all open files there.
    // Both sharing flags are needed because other programs have files open on the volume.
    HANDLE handle =
        CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return flushed;
}

} // namespace platform
