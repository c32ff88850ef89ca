#include "platform/system.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace platform {

namespace {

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

bool registryKeyExists(const QString &keyPath)
{
    return QFileInfo::exists(registryKeyFile(keyPath));
}

bool launchProgram(const QString &programFile, const QString &workingFolder)
{
    QString program = programFile;
    if (program.size() >= 2 && program.startsWith(QLatin1Char('"')) &&
        program.endsWith(QLatin1Char('"')))
        program = program.mid(1, program.size() - 2);
    return QProcess::startDetached(nativePath(program), QStringList(), nativePath(workingFolder));
}

} // namespace platform
