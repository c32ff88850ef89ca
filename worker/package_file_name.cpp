#include "worker/package_file_name.h"

#include <QStringList>

#include "platform/fs_names.h"

namespace {

bool isUsableFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The same rule as for the files a package installs: Windows must keep the file as named.
    return !platform::isNameWindowsWouldNotKeep(name.toStdU16String());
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
