#pragma once
// What the install's steps share: the settings they run by, how a step says why it ends the
// install, and how it tells how far it has got. A step's helper fills a StepFailure and returns
// false; only the worker thread turns that into the report the window receives.

#include <QString>
#include <QtGlobal>
#include <functional>

#include "worker/package_trust.h"

// Fixed before the worker starts.
struct InstallSettings {
    // A transfer in which no data moves for this long ends as a network error.
    int transferTimeoutMs = 60000;
    // The install event is given up after this long, moving or not.
    int eventDeadlineMs = 15000;
    // Before asking again for the rest of a dropped download: this long, then twice and four times
    // as long.
    int resumePauseMs = 1000;
    // The key that packages must be signed with and the hosts they may come from.
    PackageTrust packageTrust = PackageTrust::fromBuildSettings();
    // The release installed last on this machine, as its record says; a release statement of a
    // lower one is refused. 0: none recorded.
    qint64 installedRelease = 0;
};

// Why a step ends the install: the failure report's message and detail.
struct StepFailure {
    QString message;
    QString detail;
};

// Fills *failure and gives false, for a helper to return.
inline bool stepFailed(StepFailure *failure, const QString &message, const QString &detail)
{
    *failure = {message, detail};
    return false;
}

// How far a step has got: bytes for the download, entries for the unpacking.
using StepProgress = std::function<void(qint64 total, qint64 done)>;
