#include "tools/vendor-stub/stub_signing.h"

#include "tools/sign/package_signing.h"

void addPackageSignature(QJsonObject *reply, const QString &packagePath,
                         const QByteArray &privateKeyPem, StubFault fault)
{
    QByteArray sha256 = sha256OfFile(packagePath);
    if (sha256.isEmpty())
        return;
    if (fault == StubFault::BadDigest) {
        // Signed all the same: only the digest disagrees with the bytes served.
        sha256[0] = static_cast<char>(sha256[0] ^ 0x01);
    }
    PackageSignature signature;
    if (!signPackageDigest(privateKeyPem, sha256, &signature))
        return;
    if (fault == StubFault::BadSignature)
        signature.signature[10] = static_cast<char>(signature.signature[10] ^ 0x01);
    const QJsonObject members = signature.members();
    reply->insert(QStringLiteral("zipSha256"), members.value(QStringLiteral("zipSha256")));
    if (fault != StubFault::Unsigned) {
        reply->insert(QStringLiteral("zipSignature"),
                      members.value(QStringLiteral("zipSignature")));
    }
}
