#pragma once
// Desktop-system services for the window: registry keys, the desktop shortcut, launching a program,
// and the path conversion that every Qt file-system call goes through.

#include <QString>
#include <QtGlobal>
#include <memory>

class QSettings;

namespace platform {

// A Windows-style path ("\" or "/" separators) in the form Qt's file classes take on this system.
// Every QFile, QDir, QFileInfo call of the program passes its path through here.
QString nativePath(const QString &path);

// "%NAME%" expansion, as expandEnvironmentStrings in process.h.
QString expandEnvironmentStrings(const QString &text);

// Opens a registry key by its full Windows name, for example
// "HKEY_CURRENT_USER\Software\Kestrova". Windows: the registry itself (native format, 64-bit view).
// Elsewhere: one INI file per key, $XDG_CONFIG_HOME/registry/<key path with "/">.ini, values in
// [General]. Closing (destroying) the object flushes it.
std::unique_ptr<QSettings> openRegistryKey(const QString &keyPath);

// Whether the key exists, found without creating it: on Windows, QSettings opens a key with write
// access and so creates it, which a key that is only read must not be.
bool registryKeyExists(const QString &keyPath);

// The current user's desktop folder; empty when the user has none (it is never created).
QString desktopFolder();

// A shortcut named linkPath to targetPath, replacing whatever has that name, a link itself and
// never what it points to (QFile::link semantics: a .lnk file on Windows, a symbolic link
// elsewhere).
bool createShortcut(const QString &targetPath, const QString &linkPath);

// Starts a program the way the shell's "open" does: detached, with workingFolder as its working
// folder, no arguments, a normal window, not waited for. programFile may be wrapped in double
// quotes.
bool launchProgram(const QString &programFile, const QString &workingFolder);

} // namespace platform
