/*
 * Builds the installer's Windows-style path strings by joining text, without looking at the disk.
 * The install path passes unchanged into the client's path, while the uninstaller's path and
 * command go through installLocation first.
 */
#include "window/install_paths.h"

namespace installpaths {

QString defaultInstallPath(const QString &programFilesDir)
{
    return QStringLiteral("%1\\%2\\").arg(programFilesDir, kProductFolder);
}

QString installPathInChosenFolder(const QString &chosenFolder)
{
    return chosenFolder + QStringLiteral("/%1/").arg(kProductFolder);
}

QString clientProgramPath(const QString &installPath)
{
    return installPath + kClientProgram;
}

QString installLocation(const QString &installPath)
{
    QString folder = installPath;
    folder.replace(QStringLiteral("//"), QStringLiteral("\\"));
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return folder;
}

QString uninstallerPath(const QString &installPath)
{
    return installLocation(installPath) + kUninstaller;
}

QString uninstallCommand(const QString &installPath)
{
    return QStringLiteral("\"%1\"").arg(uninstallerPath(installPath));
}

QString launchWorkingFolder(const QString &installPath)
{
    QString folder = installPath;
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return folder;
}

QString quotedLaunchFile(const QString &installPath)
{
    return QStringLiteral("\"%1\"").arg(clientProgramPath(installPath));
}

} // namespace installpaths
