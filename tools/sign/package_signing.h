#pragma once
// The vendor's side of a signed release: the release statement for a package (worker/
// release_statement.h) and the Ed25519 signature over the statement's exact bytes, as the two
// members "release" and "releaseSignature" that go beside zipUrl in the update information.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "worker/release_statement.h"

struct SignedRelease {
    QByteArray statement; // the statement's text, as signed
    QByteArray signature; // 64 bytes
    QByteArray publicKey; // 32 bytes, of the key that signed

    // {"release": <the text, as a JSON string>, "releaseSignature": <standard base64>}
    QJsonObject members() const;
};

// The SHA-256 of a file's bytes, read in blocks; empty when it cannot be read.
QByteArray sha256OfFile(const QString &path);

// The statement for a package file: its size and digest, issued at issued and valid for validDays.
// False when the file cannot be read.
bool statementForPackage(const QString &packagePath, qint64 release, const QDateTime &issued,
                         int validDays, ReleaseStatement *statement);

// Signs the statement's text with a PKCS#8 PEM Ed25519 private key. False when the key is none.
bool signRelease(const QByteArray &privateKeyPem, const ReleaseStatement &statement,
                 SignedRelease *result);

// The public key in the form the build setting takes it: its 32 bytes in standard base64.
QString publicKeyText(const QByteArray &publicKey);
