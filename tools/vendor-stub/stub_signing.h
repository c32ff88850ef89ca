#pragma once
// The stand-in signs the package its update information names, as the vendor's release does with
// kestrova-sign, and spoils the statement on demand.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "tools/vendor-stub/stub_faults.h"

// Adds the package file's release statement, numbered release, and its signature to the update
// information, with the fault asked for (BadDigest, BadSignature, Unsigned, Expired; any other
// fault changes nothing here). Adds nothing when the file cannot be read or the key cannot sign.
void addReleaseStatement(QJsonObject *reply, const QString &packagePath,
                         const QByteArray &privateKeyPem, qint64 release, StubFault fault);
