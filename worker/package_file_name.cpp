#include "worker/package_file_name.h"

#include <QStringList>

namespace {

bool isUsableFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            QStringLiteral("\\/:*?\"<>|").contains(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

QString packageFileName(const QString &zipUrl)
{
    const QString name = zipUrl.split(QLatin1Char('/')).last();
    return isUsableFileName(name) ? name : QString();
}
