#pragma once
// The package's own file beside the installer.

#include <QString>

namespace platform {
struct FileHandle;
}

// Open from its first byte until it is deleted, so that nothing can change what is unpacked
// between the download and the unpacking.
struct PackageFile {
    platform::FileHandle *handle = nullptr;
    QString path;
};

// Creates a new file for the package of that name (package_file_name.h) in the installer's folder,
// under the first name free there. False when none could be made.
bool createPackageFile(const QString &fileName, PackageFile *file);

// Deletes the file, when there is one, through its handle.
void discardPackageFile(PackageFile *file);
