#include "platform/system.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <windows.h>

#include <shellapi.h>

namespace platform {

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

} // namespace

// A 64-bit program's native settings live in the registry's 64-bit view; a 32-bit build would be
// redirected to WOW6432Node, where the uninstall list does not look for 64-bit products.
static_assert(sizeof(void *) == 8, "the registry entries belong in the 64-bit view");

QString nativePath(const QString &path)
{
    // Qt's file classes take both separators here.
    return path;
}

std::unique_ptr<QSettings> openRegistryKey(const QString &keyPath)
{
    return std::make_unique<QSettings>(keyPath, QSettings::NativeFormat);
}

bool createShortcut(const QString &targetPath, const QString &linkPath)
{
    // QFile::link is documented not to replace an existing file: the shortcut of an earlier
    // install goes first.
    if (QFileInfo::exists(linkPath) && !QFile::remove(linkPath))
        return false;
    return QFile::link(targetPath, linkPath);
}

bool launchProgram(const QString &programFile, const QString &workingFolder)
{
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", wide(programFile), L"", wide(workingFolder), SW_SHOWNORMAL));
    // Values above 32 mean success.
    return result > 32;
}

} // namespace platform
