#include "platform/system.h"
#include "platform/fs.h"
#include "platform/process.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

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

bool createShortcut(const QString &targetPath, const QString &linkPath)
{
    // The desktop is the user's, so any program of theirs may have put a link under the
    // shortcut's name, and making a shortcut writes through one (the shell's shortcut writer
    // follows it). The shortcut is made under a fresh name in the held folder instead and moved
    // over that name, which replaces whatever is there, a link itself included.
    const QFileInfo link(nativePath(linkPath));
    const QString folderPath = link.absolutePath();
    FolderHandle *folder = openFolder(folderPath.toStdU16String());
    if (!folder)
        return false;
    const QString fresh =
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp.lnk");
    bool made = QFile::link(nativePath(targetPath), folderPath + QLatin1Char('/') + fresh);
    if (made)
        made =
            moveFileReplacingIn(folder, fresh.toStdU16String(), link.fileName().toStdU16String());
    if (!made)
        deleteFileIn(folder, fresh.toStdU16String());
    closeFolder(folder);
    return made;
}

} // namespace platform
