// Registering the installed client with the system: desktop shortcut, product key, uninstall entry.
// Failures here are not the user's concern: the install itself has succeeded.

#include "window/nimbralupdate.h"

#include "platform/system.h"
#include "window/install_paths.h"
#include "window/installed_product.h"

#include <QLineEdit>
#include <QSettings>
#include <memory>

namespace {

// The display name is 8-bit text in the GBK code page, decoded with the system's 8-bit codec: the
// product ships to code-page-936 systems. The name is ASCII today, which reads the same in any
// code page.
const char kDisplayNameGbk[] = "Zelvany";

} // namespace

void NimbralUpDate::createDesktopShortcut()
{
    const QString desktop = platform::desktopFolder();
    if (desktop.isEmpty())
        return;
    const QString clientPath = installpaths::clientProgramPath(m_pEdtInstallPath->text());
    platform::createShortcut(clientPath, desktop + QLatin1Char('/') + installpaths::kShortcutName);
}

void NimbralUpDate::writeRegistryEntries(qint64 release)
{
    const QString installPath = m_pEdtInstallPath->text();
    const std::unique_ptr<QSettings> productKey =
        platform::openRegistryKey(installpaths::kProductKey);
    productKey->setValue(QStringLiteral("path"), installPath);
    // "pchannl" is the product's fixed value name: the installed client reads it so spelt.
    productKey->setValue(QStringLiteral("pchannl"), QStringLiteral("tervola"));

    std::unique_ptr<QSettings> uninstallKey =
        platform::openRegistryKey(installpaths::kUninstallKey);
    uninstallKey->setValue(QStringLiteral("DisplayIcon"),
                           installpaths::clientProgramPath(installPath));
    uninstallKey->setValue(QStringLiteral("DisplayName"), QString::fromLocal8Bit(kDisplayNameGbk));
    uninstallKey->setValue(QStringLiteral("DisplayVersion"), QStringLiteral("v2.0"));
    // int, not bool: the registry must hold REG_DWORD 1, not the text "true".
    uninstallKey->setValue(QStringLiteral("NoModify"), int(1));
    uninstallKey->setValue(QStringLiteral("NoRepair"), int(1));
    uninstallKey->setValue(QStringLiteral("Publisher"), QStringLiteral("Kestrova"));
    uninstallKey->setValue(QStringLiteral("UninstallString"),
                           installpaths::uninstallCommand(installPath));
    // What the next start trusts: the folder that it may update unattended, and the release that
    // no later install may go below. Only an administrator can change either here.
    uninstallKey->setValue(installedproduct::kInstallLocationValue,
                           installpaths::installLocation(installPath));
    if (release > 0)
        uninstallKey->setValue(installedproduct::kReleaseNumberValue, int(release));
    uninstallKey.reset();
}
