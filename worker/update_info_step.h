#pragma once
// The install's first step: where the package is and what it must be, from the vendor's update
// endpoint.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "worker/install_step.h"
#include "worker/package_trust.h"

// What the update information says of the package to install.
struct UpdateInfo {
    QString zipUrl;
    PackageClaims claims; // what the download is held to
    // Where a differential update finds the per-entry table: its text carried in the reply, or
    // the address of its file, resolved against zipUrl. Either may be empty.
    QByteArray entryTableText;
    QUrl entryTableUrl;
};

// Reads the body of an update reply. False, with *failure filled, when it is no JSON, names no
// package address, names one that trust refuses, or claims what is not fit for use
// (readPackageClaims).
bool readUpdateInfo(const QByteArray &body, const PackageTrust &trust, const ReleaseFloor &floor,
                    UpdateInfo *info, StepFailure *failure);

// Asks the endpoint and reads its reply, held to the settings' trust and installed release as of
// now. False, with *failure filled, also when the transfer fails or the reply is too large.
bool fetchUpdateInfo(const QUrl &endpoint, const InstallSettings &settings, UpdateInfo *info,
                     StepFailure *failure);
