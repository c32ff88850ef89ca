// The release program's version resource, read back from the built file the way the Properties
// page and the elevation prompt read it: through the version library.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Returns the raw version block, or an empty vector when the file has none or it cannot be read,
// so callers need just one check.
std::vector<char> versionInfo(const wchar_t *program)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoW(program, 0, size, info.data()))
        info.clear();
    return info;
}

// Looks a text up in the block named 080404b0: language 0x0804 followed by code page 0x04b0, which
// is 1200. The same pair is expected from the Translation entry below.
std::wstring text(std::vector<char> &info, const std::wstring &name)
{
    void *value = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\080404b0\\" + name;
    // The placeholder equals none of the expected texts, so a missing entry fails its comparison
    // and is named in the message.
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0)
        return L"(missing)";
    // The length counts the closing null character, which is left out here. The text is copied, as
    // the value points into info.
    return std::wstring(static_cast<const wchar_t *>(value), length - 1);
}

std::string utf8(const std::wstring &text)
{
    // Three bytes per UTF-16 unit is enough: a Chinese character takes one unit and three bytes, a
    // surrogate pair two units and four bytes. The string is then cut to the size really written.
    std::string bytes(text.size() * 3, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(),
                                     int(bytes.size()), nullptr, nullptr));
    return bytes;
}

} // namespace

TEST(VersionResource, PropertiesPageNamesTheProductAndItsVersion)
{
    std::vector<char> info = versionInfo(KESTROVA_INSTALLER_FILE);
    ASSERT_FALSE(info.empty()) << "kestrova-installer.exe has no version resource: its Properties "
                                  "page is empty and the elevation prompt shows only its file name";

    // Will point into info, so info must stay alive and unchanged while it is used.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD expectedMs = MAKELONG(KESTROVA_VERSION_MINOR, KESTROVA_VERSION_MAJOR);
    const DWORD expectedLs = MAKELONG(KESTROVA_VERSION_TWEAK, KESTROVA_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, expectedMs) << "numeric FILEVERSION";
    EXPECT_EQ(fixed->dwFileVersionLS, expectedLs) << "numeric FILEVERSION";
    EXPECT_EQ(fixed->dwProductVersionMS, expectedMs) << "numeric PRODUCTVERSION";
    EXPECT_EQ(fixed->dwProductVersionLS, expectedLs) << "numeric PRODUCTVERSION";
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    struct Translation {
        WORD language;
        WORD codePage;
    } *translation = nullptr;
    // The entry is a list of language and code page pairs; the checks below read the first.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    EXPECT_EQ(translation->language, 0x0804) << "the texts are not marked Simplified Chinese";
    EXPECT_EQ(translation->codePage, 1200) << "the texts are not marked Unicode";

    const struct {
        const wchar_t *name;
        std::wstring value;
    } expected[] = {
        {L"CompanyName", L"Kestrova"},
        {L"ProductName", L"Zelvany"},
        {L"FileDescription", L"Zelvany 安装程序"},
        {L"FileVersion", KESTROVA_VERSION_TEXT},
        {L"ProductVersion", KESTROVA_VERSION_TEXT},
        {L"OriginalFilename", L"kestrova-installer.exe"},
        {L"InternalName", L"kestrova-installer"},
        {L"LegalCopyright", L"Copyright © Kestrova"},
    };
    // Both sides are turned into UTF-8 so that a mismatch prints as readable text. EXPECT lets the
    // loop go on and report every wrong entry in one run.
    for (const auto &value : expected)
        EXPECT_EQ(utf8(text(info, value.name)), utf8(value.value)) << utf8(value.name);
}
