/*
 * Hashes a package file, fills a release statement from it and signs the statement's text. The
 * text is rendered once for signing and kept beside the signature, and the JSON members are made
 * from that kept copy, so what is published is what was signed. Failures come back as false or an
 * empty array, and the output parameters are written only on success.
 */
#include "tools/sign/package_signing.h"

#include <QFile>

#include "signing/ed25519.h"
#include "signing/sha256.h"

QJsonObject SignedRelease::members() const
{
    return {{QStringLiteral("release"), QString::fromUtf8(statement)},
            {QStringLiteral("releaseSignature"), QString::fromLatin1(signature.toBase64())}};
}

QByteArray sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    signing::Sha256 digest;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // read() gives 0 at the end of the file and a negative count on an error, so a failure halfway
    // yields no digest instead of the digest of a part.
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

bool statementForPackage(const QString &packagePath, qint64 release, const QDateTime &issued,
                         int validDays, ReleaseStatement *statement)
{
    const QByteArray sha256 = sha256OfFile(packagePath);
    if (sha256.isEmpty())
        return false;
    // Whole seconds, as the statement writes them.
    const QDateTime from = QDateTime::fromSecsSinceEpoch(issued.toSecsSinceEpoch(), Qt::UTC);
    statement->release = release;
    // The size comes from a second look at the path, after the digest was taken; the two describe
    // the same package only if the file stays unchanged meanwhile.
    statement->zipSize = QFile(packagePath).size();
    statement->zipSha256 = sha256;
    statement->issued = from;
    // Counted from the truncated time, in UTC, so each day is 24 hours whatever the local clock
    // changes.
    statement->expires = from.addDays(validDays);
    return true;
}

bool signRelease(const QByteArray &privateKeyPem, const ReleaseStatement &statement,
                 SignedRelease *result)
{
    const QByteArray text = statement.text();
    signing::Ed25519Signature signature{};
    signing::Ed25519PublicKey publicKey{};
    if (!signing::signEd25519(privateKeyPem.toStdString(),
                              reinterpret_cast<const unsigned char *>(text.constData()),
                              static_cast<size_t>(text.size()), &signature, &publicKey))
        return false;
    result->statement = text;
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
