#include "platform/system.h"
#include "platform/process.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

QString expandEnvironmentStrings(const QString &text)
{
    return QString::fromStdU16String(expandEnvironmentStrings(text.toStdU16String()));
}

QString desktopFolder()
{
    // A user without a desktop folder gets no shortcut rather than a folder made by the installer.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace platform
