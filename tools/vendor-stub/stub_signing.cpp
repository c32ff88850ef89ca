#include "tools/vendor-stub/stub_signing.h"

#include <QDateTime>

#include "tools/sign/package_signing.h"

void addReleaseStatement(QJsonObject *reply, const QString &packagePath,
                         const QByteArray &privateKeyPem, qint64 release, StubFault fault)
{
    // Issued a day before: a statement just made, valid for a week, as the release job makes them;
    // or one whose week ended a minute ago.
    QDateTime issued = QDateTime::currentDateTimeUtc().addDays(-1);
    if (fault == StubFault::Expired)
        issued = issued.addDays(-6).addSecs(-60);
    ReleaseStatement statement;
    if (!statementForPackage(packagePath, release, issued, 7, &statement))
        return;
    if (fault == StubFault::BadDigest) {
        // Signed all the same: only the digest disagrees with the bytes served.
        statement.zipSha256[0] = static_cast<char>(statement.zipSha256[0] ^ 0x01);
    }
    SignedRelease signedRelease;
    if (!signRelease(privateKeyPem, statement, &signedRelease))
        return;
    if (fault == StubFault::BadSignature)
        signedRelease.signature[10] = static_cast<char>(signedRelease.signature[10] ^ 0x01);
    const QJsonObject members = signedRelease.members();
    reply->insert(QStringLiteral("release"), members.value(QStringLiteral("release")));
    if (fault != StubFault::Unsigned) {
        reply->insert(QStringLiteral("releaseSignature"),
                      members.value(QStringLiteral("releaseSignature")));
    }
}
