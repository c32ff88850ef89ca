#pragma once
// The install's second step: the package, from where the update information says, into a file of
// its own beside the installer.

#include <QString>
#include <vector>

#include "worker/install_step.h"
#include "worker/package_file.h"
#include "worker/update_info_step.h"

// Creates the package file and fills it: over an earlier install with only the entries that
// changed when the host allows (*entriesToExtract marks them), otherwise with the whole package,
// held to what the update information claims. False, with *failure filled, when the file cannot be
// made or written or the package does not arrive as claimed. A file once made stays in *package
// for the caller to discard, after a failure too.
bool fetchPackage(const UpdateInfo &info, const QString &installPath,
                  const InstallSettings &settings, const StepProgress &progress,
                  PackageFile *package, std::vector<bool> *entriesToExtract, StepFailure *failure);
