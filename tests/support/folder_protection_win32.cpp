/*
 * Reads a folder's access list and builds the expected one from a fixed text, then passes both
 * through daclText. Since the same system call writes both sides, equal lists compare equal as
 * plain strings.
 */
#include "folder_protection.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace {

std::string daclText(PSECURITY_DESCRIPTOR descriptor)
{
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return {};
    std::string narrow;
    // The system writes this text in ASCII, so cutting each character to one byte loses nothing.
    for (const wchar_t *c = text; *c; ++c)
        narrow += char(*c);
    LocalFree(text);
    return narrow;
}

} // namespace

std::string folderProtection(const std::filesystem::path &folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    const std::string text = daclText(descriptor);
    // The system allocated the descriptor; it is freed only after its text has been copied out.
    LocalFree(descriptor);
    return text;
}

std::string installFolderProtection()
{
    // Through the system's own parser and writer, so that both sides are in its spelling.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1,
            &descriptor, nullptr))
        return {};
    const std::string text = daclText(descriptor);
    LocalFree(descriptor);
    return text;
}
