#pragma once
// The download step's shortcut for an update: only the entries that changed, from a host that
// serves byte ranges (differential_fetch.h).

#include <QString>
#include <vector>

#include "worker/install_step.h"
#include "worker/update_info_step.h"

namespace platform {
struct FileHandle;
}

enum class DifferentialResult { Fetched, Failed, NotTried };

// Fetches into the empty package file only the entries that the install folder lacks, when it
// holds an earlier install; *entriesToExtract then marks them (empty: every entry). NotTried
// leaves the file empty for the full download; Failed fills *failure.
DifferentialResult fetchChangedEntries(const UpdateInfo &info, const QString &installPath,
                                       const InstallSettings &settings,
                                       const StepProgress &progress, platform::FileHandle *package,
                                       std::vector<bool> *entriesToExtract, StepFailure *failure);
