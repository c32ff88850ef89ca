/*
 * Frees an entry's name by renaming the file that holds it. Failures are not reported, so a caller
 * learns of them when it writes the entry again.
 */
#include "worker/set_aside.h"

#include <QFileInfo>

#include "platform/fs.h"
#include "platform/system.h"

namespace {

constexpr int kDeleteAttempts = 10;

} // namespace

void moveAside(const QString &installPath, const QString &entryName)
{
    const QString target = QStringLiteral("%1/%2").arg(installPath, entryName);
    QString setAside = QStringLiteral("%1/%2_old").arg(installPath, entryName);
    setAside.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Attempts follow each other without a pause and stop once the old copy is gone.
    for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
        if (!QFileInfo::exists(platform::nativePath(setAside))) {
            break;
        }
        if (platform::deleteFile(setAside.toStdU16String())) {
            break;
        }
    }
    platform::moveFileReplacing(target.toStdU16String(), setAside.toStdU16String());
}
