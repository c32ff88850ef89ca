#include "platform/system.h"

#include <QSettings>

#include <windows.h>

namespace platform {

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

bool registryKeyExists(const QString &keyPath)
{
    const int separator = keyPath.indexOf(QLatin1Char('\\'));
    const QString rootName = keyPath.left(separator);
    HKEY root = nullptr;
    if (rootName == QLatin1String("HKEY_LOCAL_MACHINE"))
        root = HKEY_LOCAL_MACHINE;
    else if (rootName == QLatin1String("HKEY_CURRENT_USER"))
        root = HKEY_CURRENT_USER;
    if (!root || separator < 0)
        return false;
    const std::wstring subKey = keyPath.mid(separator + 1).toStdWString();
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// launchProgram: desktop_launch_win32.cpp, through the signed-in user's desktop shell.

} // namespace platform
