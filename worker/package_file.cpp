#include "worker/package_file.h"

#include <QCoreApplication>

#include "platform/fs.h"
#include "worker/package_file_name.h"

namespace {

// Enough for a user who keeps many downloads of the same name; beyond it something is wrong.
constexpr int kNameAttempts = 100;

} // namespace

bool createPackageFile(const QString &fileName, PackageFile *file)
{
    // The installer's folder is often one that every program of the user may write (Downloads):
    // a file found under the name may be the user's own, or a link put there to have something
    // else overwritten. The package gets a file of its own, under the first free name.
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString path = folder + packageFileCandidate(fileName, attempt);
        bool nameTaken = false;
        file->handle = platform::createNewFile(path.toStdU16String(), &nameTaken);
        if (file->handle) {
            file->path = path;
            return true;
        }
        if (!nameTaken)
            return false;
    }
    return false;
}

void discardPackageFile(PackageFile *file)
{
    if (file->handle) {
        platform::deleteOpenFile(file->handle, file->path.toStdU16String());
        file->handle = nullptr;
    }
}
