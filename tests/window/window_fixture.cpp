/*
 * Gives window tests a clean start, a window to drive and access to the registry values behind it.
 * The registry lives in files below XDG_CONFIG_HOME, so clearing it means deleting that folder
 * along with the desktop. A test stores earlier values first, then calls showWindow, and only then
 * report or child, which need the window.
 */
#include "window_fixture.h"

#include "platform/system.h"
#include "window/install_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>

void WindowTest::SetUp()
{
    forgetEarlierInstall();
}

void WindowTest::forgetEarlierInstall()
{
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/registry")).removeRecursively();
    QDir(desktopDir()).removeRecursively();
}

void WindowTest::TearDown()
{
    m_window.reset();
}

NimbralUpDate &WindowTest::showWindow()
{
    // The new window is built before the old one is destroyed; pointers into the old one are
    // invalid afterwards.
    m_window = std::make_unique<NimbralUpDate>();
    m_window->show();
    return *m_window;
}

void WindowTest::report(int type, const QString &data)
{
    // The slot is found by its name and argument types, and the direct call finishes before report
    // returns, so results can be checked at once.
    QMetaObject::invokeMethod(m_window.get(), "slt_netReqFinish", Qt::DirectConnection,
                              Q_ARG(int, type), Q_ARG(QString, data));
}

QString WindowTest::programFilesDir()
{
    return qEnvironmentVariable("ProgramFiles");
}

QString WindowTest::desktopDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void WindowTest::storeInstallPath(const QString &path)
{
    platform::openRegistryKey(installpaths::kProductKey)->setValue(QStringLiteral("path"), path);
}

void WindowTest::storeInstallLocation(const QString &location)
{
    platform::openRegistryKey(installpaths::kUninstallKey)
        ->setValue(QStringLiteral("InstallLocation"), location);
}

void WindowTest::storeEarlierInstall(const QString &path)
{
    storeInstallPath(path);
    storeInstallLocation(installpaths::installLocation(path));
}

QVariant WindowTest::registryValue(const QString &key, const QString &name)
{
    return platform::openRegistryKey(key)->value(name);
}

QString WindowTest::registryFileText(const QString &key)
{
    const QString fileName = platform::openRegistryKey(key)->fileName();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool showsPicture(const QLabel *label, const QString &resourcePath)
{
    // Two null images compare equal, so an empty label must be ruled out first.
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    return !shown.isNull() && shown.toImage() == QPixmap(resourcePath).toImage();
}
