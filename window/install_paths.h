#pragma once
// Where the installer puts things, derived from the install path. The install path always ends in a
// separator ("\" for the default, "/" after browsing), so file names are appended directly. Paths
// stay Windows-style here; platform::nativePath converts them where a file is touched.

#include <QString>

namespace installpaths {

inline const QString kProductFolder = QStringLiteral("Kestrova");
inline const QString kClientProgram = QStringLiteral("Ostrelle.exe");
inline const QString kUninstaller = QStringLiteral("uninstall.exe");
inline const QString kShortcutName = QStringLiteral("Zelvany.lnk");
inline const QString kProductKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrova");
inline const QString kUninstallKey = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrova");

// "<Program Files>\Kestrova\": the path of a fresh install.
QString defaultInstallPath(const QString &programFilesDir);
// The folder picked in the browse dialog + "/Kestrova/". A drive root "D:/" gives "D://Kestrova/".
QString installPathInChosenFolder(const QString &chosenFolder);
// installPath + "Ostrelle.exe", separators as they are.
QString clientProgramPath(const QString &installPath);
// installPath with "//" and then "/" turned into "\": the install folder as the uninstall entry
// records it.
QString installLocation(const QString &installPath);
// installLocation + "uninstall.exe".
QString uninstallerPath(const QString &installPath);
// The uninstaller path in double quotes, as the uninstall entry's command line: unquoted, a folder
// with a blank ("D:\My Apps\...") would make Windows try to run "D:\My.exe" first.
QString uninstallCommand(const QString &installPath);
// The client's working folder as the shell gets it: every "/" turned into "\".
QString launchWorkingFolder(const QString &installPath);
// The client program in double quotes, as the shell's "open" gets it.
QString quotedLaunchFile(const QString &installPath);

} // namespace installpaths
