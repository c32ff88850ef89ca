#pragma once
// The stand-in signs the package its update information names, as the vendor's release does with
// kestrova-sign, and spoils the signature on demand.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "tools/vendor-stub/stub_faults.h"

// Adds zipSha256 and zipSignature for the package file to the update information, with the fault
// asked for (BadDigest, BadSignature, Unsigned; any other fault changes nothing here). Adds
// nothing when the file cannot be read or the key cannot sign.
void addPackageSignature(QJsonObject *reply, const QString &packagePath,
                         const QByteArray &privateKeyPem, StubFault fault);
