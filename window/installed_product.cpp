/*
 * Reads the recorded install folder and release from the uninstall entry, and compares folders as
 * text by reducing both to one spelling, without asking the file system.
 */
#include "window/installed_product.h"

#include "platform/system.h"
#include "window/install_paths.h"

#include <QSettings>
#include <memory>

namespace installedproduct {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QString comparableFolder(const QString &path)
{
    QString folder;
    folder.reserve(path.size());
    for (int i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (isSeparator(c)) {
            // "\\server\share" and "\server\share" (the current drive's root) are not the same.
            if (i > 1 && isSeparator(path.at(i - 1)))
                continue;
            folder += QLatin1Char('\\');
        } else {
            // Only ASCII: Windows' own case table and Unicode's case folding part ways beyond it.
            folder += c.unicode() < 0x80 ? c.toLower() : c;
        }
    }
    // Drops the final separator, but leaves a lone "\" and a bare "\\" as they are, so that
    // neither shrinks into something else.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('\\')) &&
           !(folder.size() == 2 && isSeparator(folder.at(0))))
        folder.chop(1);
    return folder;
}

} // namespace

InstalledProduct read()
{
    InstalledProduct product;
    if (!platform::registryKeyExists(installpaths::kUninstallKey))
        return product;
    const std::unique_ptr<QSettings> key = platform::openRegistryKey(installpaths::kUninstallKey);
    product.location = key->value(kInstallLocationValue).toString();
    bool isNumber = false;
    const qint64 release = key->value(kReleaseNumberValue).toLongLong(&isNumber);
    // Text that is no number, zero and negative values all count as no release recorded.
    product.release = isNumber && release > 0 ? release : 0;
    return product;
}

bool sameFolder(const QString &first, const QString &second)
{
    // Without the empty checks, two missing paths would compare as equal.
    return !first.isEmpty() && !second.isEmpty() &&
           comparableFolder(first) == comparableFolder(second);
}

} // namespace installedproduct
