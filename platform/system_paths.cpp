/*
 * Expands variables through the UTF-16 overload, and returns the desktop folder's path after
 * asking Qt to create the folder if it is missing.
 */
#include "platform/process.h"
#include "platform/system.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString expandEnvironmentStrings(const QString &text)
{
    return QString::fromStdU16String(expandEnvironmentStrings(text.toStdU16String()));
}

QString desktopFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(folder);
    return folder;
}

} // namespace platform
