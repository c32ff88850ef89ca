#include "platform/system.h"

#include <QSettings>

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

// launchProgram: desktop_launch_win32.cpp, through the signed-in user's desktop shell.

} // namespace platform
