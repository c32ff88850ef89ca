#include "worker/package_file_name.h"

#include <QStringList>

namespace {

// Windows opens the device, not a file, for these names whatever extension follows and whatever
// spaces end the part before it.
bool isDeviceName(const QString &name)
{
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList kDevices = {
        QStringLiteral("CON"),    QStringLiteral("PRN"),    QStringLiteral("AUX"),
        QStringLiteral("NUL"),    QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"),
        QStringLiteral("CLOCK$"),
    };
    if (kDevices.contains(stem))
        return true;
    // COM0..COM9 and LPT0..LPT9, also with the superscript digits 1, 2 and 3.
    return stem.size() == 4 &&
           (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
           QStringLiteral("0123456789\u00B9\u00B2\u00B3").contains(stem[3]);
}

bool isUsableFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("\\/:*?\"<>|").contains(c))
            return false;
    // Windows drops a trailing dot or space: the file would get a name other than this one.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !isDeviceName(name);
}

} // namespace

QString packageFileName(const QString &zipUrl)
{
    const QString name = zipUrl.split(QLatin1Char('/')).last();
    return isUsableFileName(name) ? name : QString();
}

QString packageFileCandidate(const QString &fileName, int attempt)
{
    if (attempt == 0)
        return fileName;
    // A leading dot starts a hidden file's name, not an extension.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const int extensionStart = dot > 0 ? dot : fileName.size();
    return fileName.left(extensionStart) + QStringLiteral(" (%1)").arg(attempt) +
           fileName.mid(extensionStart);
}
