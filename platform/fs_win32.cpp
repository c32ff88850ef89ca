/*
 * Carries out file and folder operations through Win32 calls, passing paths through extendedPath
 * so that long ones work too. An open folder is a path plus handles that block its renaming and
 * deletion. openSubfolder goes down one name at a time, refuses links and gives the child copies
 * of its parent's handles. Operations on a name in a folder join it to that path and go on by
 * path, which is sound only while the FolderHandle stays open.
 */
#include "platform/fs_win32.h"
#include "platform/fs.h"
#include "platform/text_win32.h"

#include <vector>

#include <windows.h>

#include <sddl.h>

namespace platform {

namespace {

using detail::extendedPath;
using detail::fromFileTime;
using detail::isReparsePoint;
using detail::wide;
using detail::wideBuffer;

// Masked directly against the Win32 attribute word, so the portable flags must have the same
// values as their FILE_ATTRIBUTE_ counterparts.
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

} // namespace

// Falls back to the path as given when the system cannot resolve it, so the caller's own Win32
// call then reports the error.
std::u16string detail::extendedPath(const std::u16string &path)
{
    if (path.size() <= kLongestPlainPath || path.rfind(u"\\\\?\\", 0) == 0)
        return path;
    std::u16string slashed = path;
    for (char16_t &unit : slashed)
        if (unit == u'/')
            unit = u'\\';
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it. A length that is not below needed means the full path grew in
    // between, for example through a change of current directory.
    const DWORD needed = GetFullPathNameW(wide(slashed), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::u16string full(needed, u'\0');
    const DWORD length = GetFullPathNameW(wide(slashed), needed, wideBuffer(full), nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    // A network path has its own prefix: "\\server\share\x" becomes "\\?\UNC\server\share\x", its
    // two leading backslashes dropped.
    if (full.rfind(u"\\\\", 0) == 0)
        return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}

bool detail::isReparsePoint(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(extendedPath(path)));
    // A path that cannot be queried counts as no link. The invalid value has all bits set, so
    // without the first test it would look like one.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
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
    // Without a descriptor the new folder inherits its permissions from the one above. An existing
    // name is a failure here.
    return CreateDirectoryW(wide(extendedPath(path)), nullptr) != 0;
}

namespace detail {

bool createProtectedDirectory(const std::u16string &path)
{
    // Program Files' own rule, protected from whatever the folder above passes on.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // P in the descriptor blocks inherited entries, and OICI hands these on to the files and
    // folders created inside. System and administrators get full access, users the narrower mask.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1,
            &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES security{sizeof(security), descriptor, FALSE};
    const bool made = CreateDirectoryW(wide(extendedPath(path)), &security) != 0;
    // LocalFree may change the last error, so the one from CreateDirectoryW is kept across it for
    // the caller.
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made;
}

} // namespace detail

bool deleteFile(const std::u16string &path)
{
    // DeleteFileW refuses a read-only file; clearReadOnly has to come first.
    return DeleteFileW(wide(extendedPath(path))) != 0;
}

bool moveFileReplacing(const std::u16string &from, const std::u16string &to)
{
    // Copying is not allowed for, so a file move to another volume fails instead of turning into a
    // copy and a delete.
    return MoveFileExW(wide(extendedPath(from)), wide(extendedPath(to)),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

bool clearReadOnly(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(extendedPath(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    // Nothing to clear counts as success.
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    // Read-only plus archive (0x21) leaves 0x20. Read-only alone leaves 0, and
    // FILE_ATTRIBUTE_NORMAL stands for a file with no other attribute.
    const DWORD kept = attributes & kSettableAttributes;
    return SetFileAttributesW(wide(extendedPath(path)), kept ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
}

namespace {

// Opens a folder as itself (a reparse point is not followed), sharing everything but deletion.
HANDLE holdFolder(const std::u16string &path, bool followLink)
{
    // CreateFileW opens a directory only with backup semantics.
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
        // Set after CloseHandle so that the caller sees this error and not one left by the
        // cleanup.
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return nullptr;
    }
    return handle;
}

std::u16string inFolder(const FolderHandle *folder, const std::u16string &name)
{
    const std::u16string &path = folder->path;
    // A root such as "C:\" already ends in a separator and must not get a second one.
    const bool separated = !path.empty() && (path.back() == u'\\' || path.back() == u'/');
    return separated ? path + name : path + u'\\' + name;
}

} // namespace

FolderHandle *openFolder(const std::u16string &path)
{
    // The starting folder may itself be reached through a link; only the steps below it refuse
    // them.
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
    // A name already taken is accepted whatever it is; holdFolder then rejects it unless it is a
    // real directory.
    if (create && !CreateDirectoryW(wide(extendedPath(path)), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return nullptr;
    HANDLE handle = holdFolder(path, false);
    if (!handle) {
        // The query for isLink may overwrite the error that explains the failure, so that is put
        // back afterwards.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide(extendedPath(path)));
        *isLink =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        SetLastError(error);
        return nullptr;
    }
    auto *folder = new FolderHandle{path, {}};
    // The child owns its copies, so the parent can be closed first and the folders above still
    // stay pinned.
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
    // Closes this folder's own handles only; subfolders opened from it keep theirs.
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
    // Both names are taken in the same folder.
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
    // Another thread may have switched to a longer directory between the two calls; the result is
    // then empty, not cut short.
    if (length == 0 || length >= needed)
        return {};
    directory.resize(length);
    return directory;
}

} // namespace platform
