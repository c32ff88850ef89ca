/*
 * Makes and removes links with Windows calls first and falls back on Unix programs when running
 * under Wine. A folder link starts as a junction written by hand into a new empty folder; if that
 * fails under Wine, ln makes a Unix link at the same name. The Unix programs cannot be waited for,
 * so success is judged by polling what the file system shows at the link's path.
 */
#include "links.h"
#include "wine.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <winioctl.h>

namespace {

// The mount-point form of REPARSE_DATA_BUFFER, which the SDK keeps in a driver header.
struct MountPointReparseBuffer {
    DWORD reparseTag;
    WORD reparseDataLength;
    WORD reserved;
    WORD substituteNameOffset;
    WORD substituteNameLength;
    WORD printNameOffset;
    WORD printNameLength;
    WCHAR pathBuffer[1];
};

bool nameExists(const std::filesystem::path &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isReparsePoint(const std::filesystem::path &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Gives an empty string when kernel32 lacks the Wine export or the conversion fails; callers take
// that as "cannot be done". Wine allocates the result on the process heap, so it is copied and
// then freed there.
std::wstring unixPath(const std::filesystem::path &path)
{
    using ToUnix = char *(CDECL *)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *converted = toUnix ? toUnix(path.c_str()) : nullptr;
    if (!converted)
        return {};
    const std::string bytes = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return std::wstring(bytes.begin(), bytes.end());
}

// Runs a Unix program under Wine, which cannot wait for it: done() tells when it has finished.
template <typename Done>
bool runUnixProgram(const wchar_t *program, std::wstring commandLine, Done done)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets this function's own copy, never a
    // literal.
    if (!CreateProcessW(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // 500 tries with 10 ms between them give the program about five seconds; after that the result
    // is false even if it is still running.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (done())
            return true;
        Sleep(10);
    }
    return false;
}

// Wine makes neither symbolic links nor junctions, but it runs Unix programs and shows a Unix
// link to an existing folder as a reparse point: under Wine, ln makes that link instead.
bool makeUnixFolderLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    const std::wstring unixLink = unixPath(link);
    const std::wstring unixTarget = unixPath(std::filesystem::absolute(target));
    // Wine shows a dangling one as nothing at all.
    if (unixLink.empty() || unixTarget.empty() || !nameExists(target))
        return false;
    return runUnixProgram(L"Z:\\bin\\ln", L"ln -s \"" + unixTarget + L"\" \"" + unixLink + L"\"",
                          [&link] { return isReparsePoint(link); });
}

bool makeJunction(const std::filesystem::path &link, const std::filesystem::path &target)
{
    // A junction is a folder carrying reparse data, so the folder must exist first. Creation fails
    // if the name is taken, which leaves an existing folder untouched.
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
    const std::wstring print = std::filesystem::absolute(target).wstring();
    // Both names are stored one after the other, each with a closing zero. For C:\t the substitute
    // has 8 characters and the print name 4, so this is (8 + 1 + 4 + 1) * 2 = 28 bytes.
    const size_t namesBytes = (substitute.size() + 1 + print.size() + 1) * sizeof(WCHAR);
    const size_t headerBytes = offsetof(MountPointReparseBuffer, pathBuffer);
    std::vector<char> bytes(headerBytes + namesBytes, 0);
    auto *buffer = reinterpret_cast<MountPointReparseBuffer *>(bytes.data());
    buffer->reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    // The length leaves out the first 8 bytes: tag, length and reserved field. With C:\t the
    // buffer is 16 + 28 = 44 bytes and this field holds 36.
    buffer->reparseDataLength = static_cast<WORD>(bytes.size() - 8);
    buffer->substituteNameOffset = 0;
    buffer->substituteNameLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    // Offsets and lengths count bytes, and lengths leave out the closing zero: for C:\t the print
    // name starts at 18 and is 8 long.
    buffer->printNameOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
    buffer->printNameLength = static_cast<WORD>(print.size() * sizeof(WCHAR));
    std::memcpy(buffer->pathBuffer, substitute.c_str(), substitute.size() * sizeof(WCHAR));
    std::memcpy(reinterpret_cast<char *>(buffer->pathBuffer) + buffer->printNameOffset,
                print.c_str(), print.size() * sizeof(WCHAR));

    // Backup semantics are needed to open a folder at all; the reparse flag opens the folder
    // itself instead of following it.
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(link.c_str());
        return false;
    }
    DWORD returned = 0;
    const bool made =
        DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, bytes.data(),
                        static_cast<DWORD>(bytes.size()), nullptr, 0, &returned, nullptr) != 0;
    CloseHandle(folder);
    // Removing the folder after a failure frees the name for the Wine fallback.
    if (!made)
        RemoveDirectoryW(link.c_str());
    return made && isReparsePoint(link);
}

} // namespace

bool makeFileLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    constexpr DWORD kAllowUnprivilegedCreate = 0x2;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), kAllowUnprivilegedCreate) &&
           nameExists(link);
}

bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    if (makeJunction(link, target))
        return true;
    return runningUnderWine() && makeUnixFolderLink(link, target);
}

void removeLink(const std::filesystem::path &link)
{
    // RemoveDirectoryW takes a junction away and DeleteFileW a file link, both without touching
    // the target. The Unix rm runs only if both fail under Wine.
    if (RemoveDirectoryW(link.c_str()) || DeleteFileW(link.c_str()) || !runningUnderWine())
        return;
    const std::wstring unixLink = unixPath(link);
    if (!unixLink.empty()) {
        runUnixProgram(L"Z:\\bin\\rm", L"rm -f \"" + unixLink + L"\"",
                       [&link] { return !nameExists(link); });
    }
}
