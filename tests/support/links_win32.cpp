#include "links.h"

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

bool exists(const std::filesystem::path &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool makeFileLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    constexpr DWORD kAllowUnprivilegedCreate = 0x2;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), kAllowUnprivilegedCreate) &&
           exists(link);
}

bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
    const std::wstring print = std::filesystem::absolute(target).wstring();
    const size_t namesBytes = (substitute.size() + 1 + print.size() + 1) * sizeof(WCHAR);
    const size_t headerBytes = offsetof(MountPointReparseBuffer, pathBuffer);
    std::vector<char> bytes(headerBytes + namesBytes, 0);
    auto *buffer = reinterpret_cast<MountPointReparseBuffer *>(bytes.data());
    buffer->reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer->reparseDataLength = static_cast<WORD>(bytes.size() - 8);
    buffer->substituteNameOffset = 0;
    buffer->substituteNameLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    buffer->printNameOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
    buffer->printNameLength = static_cast<WORD>(print.size() * sizeof(WCHAR));
    std::memcpy(buffer->pathBuffer, substitute.c_str(), substitute.size() * sizeof(WCHAR));
    std::memcpy(reinterpret_cast<char *>(buffer->pathBuffer) + buffer->printNameOffset,
                print.c_str(), print.size() * sizeof(WCHAR));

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
    if (!made)
        RemoveDirectoryW(link.c_str());
    return made && (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}
