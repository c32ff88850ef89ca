#include "tools/sign/package_signing.h"

#include <QFile>
#include <algorithm>

#include "signing/ed25519.h"
#include "signing/sha256.h"

QJsonObject PackageSignature::members() const
{
    return {{QStringLiteral("zipSha256"), QString::fromLatin1(sha256.toHex())},
            {QStringLiteral("zipSignature"), QString::fromLatin1(signature.toBase64())}};
}

QByteArray sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    signing::Sha256 digest;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 count = file.read(block.data(), block.size()); count != 0;
         count = file.read(block.data(), block.size())) {
        if (count < 0)
            return QByteArray();
        digest.add(block.constData(), static_cast<size_t>(count));
    }
    signing::Sha256Digest bytes{};
    if (!digest.digest(&bytes))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
}

bool signPackageDigest(const QByteArray &privateKeyPem, const QByteArray &sha256,
                       PackageSignature *result)
{
    signing::Ed25519Signature signature{};
    signing::Ed25519PublicKey publicKey{};
    if (!signing::signEd25519(privateKeyPem.toStdString(),
                              reinterpret_cast<const unsigned char *>(sha256.constData()),
                              static_cast<size_t>(sha256.size()), &signature, &publicKey))
        return false;
    result->sha256 = sha256;
    result->signature = QByteArray(reinterpret_cast<const char *>(signature.data()),
                                   static_cast<int>(signature.size()));
    result->publicKey = QByteArray(reinterpret_cast<const char *>(publicKey.data()),
                                   static_cast<int>(publicKey.size()));
    return true;
}

QString publicKeyText(const QByteArray &publicKey)
{
    return QString::fromLatin1(publicKey.toBase64());
}
