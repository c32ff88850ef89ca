#pragma once
// The install's third step: the package's entries staged inside the install folder, then switched
// into place under a journal (install_switch.h).

#include <QString>
#include <vector>

#include "worker/install_step.h"

namespace platform {
struct FileHandle;
}

// Installs the package, read through its open file, into installPath: every entry, or those that
// entriesToExtract marks, staged first, then switched in; progress hears of each entry. False,
// with *failure filled, when the room is lacking or an entry or the switch fails: the folder then
// holds what it held before, or, when the switch could be neither finished nor undone, the
// journal that the next start follows.
bool installPackage(platform::FileHandle *package, const QString &installPath,
                    const std::vector<bool> &entriesToExtract, const StepProgress &progress,
                    StepFailure *failure);
