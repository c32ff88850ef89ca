#pragma once
// The two members of the update information that let the installer check a package: zipSha256
// (lower-case hexadecimal) and zipSignature (the Ed25519 signature over the digest's 32 bytes,
// standard base64).

#include <QByteArray>
#include <QJsonObject>
#include <QString>

struct PackageSignature {
    QByteArray sha256;    // 32 bytes
    QByteArray signature; // 64 bytes
    QByteArray publicKey; // 32 bytes, of the key that signed

    QJsonObject members() const;
};

// The SHA-256 of a file's bytes, read in blocks; empty when it cannot be read.
QByteArray sha256OfFile(const QString &path);

// Signs a package's digest with a PKCS#8 PEM Ed25519 private key. False when the key is none.
bool signPackageDigest(const QByteArray &privateKeyPem, const QByteArray &sha256,
                       PackageSignature *result);

// The public key in the form the build setting takes it: its 32 bytes in standard base64.
QString publicKeyText(const QByteArray &publicKey);
