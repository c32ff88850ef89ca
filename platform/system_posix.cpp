#include "platform/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSharedMemory>

namespace platform {

namespace {

// Each round removes one stale segment; more than a few in a row would take a system that is
// littered with them, and then create() fails as it would have anyway.
constexpr int kStaleSegmentRounds = 16;

QString configHome()
{
    // Relative values are invalid by the XDG rules and fall back like an unset one.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString registryKeyFile(const QString &keyPath)
{
    const QStringList parts = nativePath(keyPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return configHome() + QStringLiteral("/registry/") + parts.join(QLatin1Char('/')) +
           QStringLiteral(".ini");
}

} // namespace

QString nativePath(const QString &path)
{
    QString native = path;
    native.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return native;
}

std::unique_ptr<QSettings> openRegistryKey(const QString &keyPath)
{
    // QSettings' native format here would write a file named after the whole key into the
    // working folder: each key is an INI file of its own instead. QSettings makes the folders
    // when it first writes the key, so that reading a key that does not exist creates nothing.
    auto settings = std::make_unique<QSettings>(registryKeyFile(keyPath), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

bool createShortcut(const QString &targetPath, const QString &linkPath)
{
    const QString link = nativePath(linkPath);
    // QFile::link never replaces; a shortcut from an earlier install has to go first. A dangling
    // link does not "exist" for QFileInfo, hence the second test.
    const QFileInfo existing(link);
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(link))
        return false;
    return QFile::link(nativePath(targetPath), link);
}

bool launchProgram(const QString &programFile, const QString &workingFolder)
{
    QString program = programFile;
    if (program.size() >= 2 && program.startsWith(QLatin1Char('"')) &&
        program.endsWith(QLatin1Char('"')))
        program = program.mid(1, program.size() - 2);
    return QProcess::startDetached(nativePath(program), QStringList(), nativePath(workingFolder));
}

void clearStaleSharedMemory(QSharedMemory *marker)
{
    // A System V segment outlives a holder that was killed, and it is found through the inode of
    // a key file (its low 16 bits only). Without that file, attaching fails, while a new file on
    // the same inode leads create() to the old segment: the file is made first, so that a stale
    // segment is always reached. Detaching removes a segment nobody is attached to, and its key
    // file with it; the file made anew may land on the inode of another killed holder's segment,
    // so the check goes on until the key file in place leads nowhere or to a live holder, whose
    // segment and file stay.
    const QString keyPath = marker->nativeKey();
    for (int round = 0; round < kStaleSegmentRounds; ++round) {
        QFile keyFile(keyPath);
        if (!keyFile.exists() && keyFile.open(QIODevice::WriteOnly))
            keyFile.close();
        if (!marker->attach())
            return;
        marker->detach();
        if (QFileInfo::exists(keyPath))
            return;
    }
}

} // namespace platform
