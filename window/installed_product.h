#pragma once
// What the machine-wide uninstall entry records of the installed client. Only an administrator can
// write that key, unlike the per-user key, which every program the user runs can: what the
// elevated installer does unattended rests on this record alone.

#include <QString>
#include <QtGlobal>

namespace installedproduct {

// The value names beside the uninstall entry's display values.
inline const QString kInstallLocationValue = QStringLiteral("InstallLocation");
inline const QString kReleaseNumberValue = QStringLiteral("ReleaseNumber");

struct InstalledProduct {
    QString location;   // the install folder; empty when none is recorded
    qint64 release = 0; // the release installed last; 0 when none is recorded
};

InstalledProduct read();

// True when two install paths name the same folder as Windows resolves them: ASCII letters in
// either case, "/" and "\" alike, a run of separators as one (but the two that begin a network
// path), with or without a final separator. Anything else must be spelt the same: a path that
// Windows would take for the same folder some other way only costs the user a click.
bool sameFolder(const QString &first, const QString &second);

} // namespace installedproduct
