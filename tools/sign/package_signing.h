#pragma once
// The vendor's side of a signed release: the release statement for a package (worker/
// release_statement.h) and the Ed25519 signature over the statement's exact bytes, as the two
// members "release" and "releaseSignature" that go beside zipUrl in the update information, with
// the package's per-entry table (worker/entry_table.h) that the statement names.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "worker/entry_table.h"
#include "worker/release_statement.h"

struct SignedRelease {
    QByteArray statement;  // the statement's text, as signed
    QByteArray signature;  // 64 bytes
    QByteArray publicKey;  // 32 bytes, of the key that signed
    QByteArray entryTable; // the table's text, as the statement names it; empty: none

    bool entryTableFitsInline() const { return entryTable.size() <= kEntryTableMaxInlineBytes; }
    // {"release": <the text, as a JSON string>, "releaseSignature": <standard base64>}, and with a
    // table "zipEntryTable": <its text>, or, with tableAddress given, "zipEntryTableUrl":
    // tableAddress instead (resolved against zipUrl by the installer).
    QJsonObject members(const QString &tableAddress = {}) const;
};

// The SHA-256 of a file's bytes, read in blocks; empty when it cannot be read.
QByteArray sha256OfFile(const QString &path);

// The statement for a package file: its size and digest, issued at issued and valid for validDays.
// False when the file cannot be read.
bool statementForPackage(const QString &packagePath, qint64 release, const QDateTime &issued,
                         int validDays, ReleaseStatement *statement);

// Names the table and the central directory's digest in the statement.
void nameEntryTable(ReleaseStatement *statement, const QByteArray &directorySha256,
                    const QByteArray &tableText);

// The address of the table file beside the package, relative to the package's: its file name
// with ".entries" added, percent-encoded.
QString entryTableFileAddress(const QString &packagePath);

// Signs the statement's text with a PKCS#8 PEM Ed25519 private key. False when the key is none.
bool signRelease(const QByteArray &privateKeyPem, const ReleaseStatement &statement,
                 SignedRelease *result);

// The public key in the form the build setting takes it: its 32 bytes in standard base64.
QString publicKeyText(const QByteArray &publicKey);
