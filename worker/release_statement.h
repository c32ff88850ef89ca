#pragma once
// The vendor's release statement: which package is the current release and until when that claim
// holds. The update information carries the statement's text as the string member "release" and
// the Ed25519 signature over the text's UTF-8 bytes, exactly as they stand, as "releaseSignature".
// The text is a JSON object:
//
//   {"release":12,"zipSize":104857600,"zipSha256":"<64 lower-case hex>",
//    "issued":"2026-12-17T03:00:00Z","expires":"2026-12-24T03:00:00Z"}
//
// Members it does not know are left alone, so that later statements can say more of the package
// (the differential update's digests of the central directory and of the entry table) without
// ending the installers already out there.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

struct ReleaseStatement {
    qint64 release = -1; // 1 and up; a newer release never has a lower number
    qint64 zipSize = -1;
    QByteArray zipSha256; // 32 bytes
    QDateTime issued;     // UTC, whole seconds
    QDateTime expires;    // UTC, after issued

    // The statement's text, compact, members in the order above.
    QByteArray text() const;
};

// The highest release number a statement may carry: it is kept in a REG_DWORD.
constexpr qint64 kHighestReleaseNumber = 0x7fffffff;

// Reads a statement's text. False when it is not one: not a JSON object, a member missing or not
// of its form (numbers as whole JSON numbers in range, the digest in lower-case hexadecimal, times
// as "YYYY-MM-DDThh:mm:ssZ"), or an expiry that is not after the issue.
bool parseReleaseStatement(const QByteArray &text, ReleaseStatement *statement);

// A time as statements write it: "2026-12-17T03:00:00Z".
QString statementTime(const QDateTime &time);
