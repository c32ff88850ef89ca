#include "worker/package_trust.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "platform/build_settings.h"
#include "signing/ed25519.h"
#include "worker/report_texts.h"

namespace {

constexpr int kSha256Size = 32;
constexpr int kSignatureSize = 64;

// Standard base64 with its padding, and only the one text that encodes those bytes: a signature
// that arrives spelt in any other way has been through something that is not the vendor's tool.
QByteArray decodeCanonicalBase64(const QString &text, int size)
{
    const QByteArray encoded = text.toLatin1();
    const QByteArray decoded = QByteArray::fromBase64(encoded);
    return decoded.size() == size && decoded.toBase64() == encoded ? decoded : QByteArray();
}

QByteArray decodeSha256(const QJsonValue &value)
{
    static const QRegularExpression kLowerHex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!value.isString() || !kLowerHex.match(value.toString()).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(value.toString().toLatin1());
}

QByteArray decodeSignature(const QJsonValue &value)
{
    return value.isString() ? decodeCanonicalBase64(value.toString(), kSignatureSize)
                            : QByteArray();
}

} // namespace

PackageTrust PackageTrust::fromBuildSettings()
{
    PackageTrust trust;
    // The build checked the spelling of both.
    trust.publicKey = QByteArray::fromBase64(QByteArray(buildsettings::kPackageKey));
    trust.hosts =
        QString::fromUtf8(buildsettings::kPackageHosts).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return trust;
}

bool hostAllowed(const QUrl &url, const QStringList &hosts)
{
    if (hosts.isEmpty())
        return true;
    // The name as DNS resolves it: international names in their xn-- form, without the final dot
    // that names the same host.
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty())
        return false;
    return std::any_of(hosts.cbegin(), hosts.cend(), [&host](const QString &entry) {
        if (entry.startsWith(QLatin1Char('.')))
            return host == entry.mid(1) || host.endsWith(entry);
        return host == entry;
    });
}

QString readPackageClaims(const QJsonObject &reply, const PackageTrust &trust,
                          PackageClaims *claims)
{
    *claims = PackageClaims();
    const QJsonValue sha256 = reply.value(QStringLiteral("zipSha256"));
    const QJsonValue signature = reply.value(QStringLiteral("zipSignature"));
    const bool keySet = !trust.publicKey.isEmpty();
    if (keySet && (sha256.isUndefined() || signature.isUndefined()))
        return kPackageNotSigned;
    if (!sha256.isUndefined()) {
        claims->sha256 = decodeSha256(sha256);
        if (claims->sha256.isEmpty())
            return kPackageDigestMalformed;
    }
    if (keySet) {
        claims->signature = decodeSignature(signature);
        if (claims->signature.isEmpty())
            return kPackageSignatureMalformed;
    }
    return QString();
}

PackageVerdict judgePackage(const PackageClaims &claims, const PackageTrust &trust,
                            const QByteArray &receivedSha256)
{
    if (!claims.sha256.isEmpty() && receivedSha256 != claims.sha256)
        return PackageVerdict::Damaged;
    if (trust.publicKey.isEmpty())
        return PackageVerdict::Genuine;
    signing::Ed25519PublicKey key{};
    signing::Ed25519Signature signature{};
    if (trust.publicKey.size() != static_cast<int>(key.size()) ||
        claims.signature.size() != static_cast<int>(signature.size()) ||
        claims.sha256.size() != kSha256Size)
        return PackageVerdict::NotSignedByVendor;
    std::copy(trust.publicKey.cbegin(), trust.publicKey.cend(), key.begin());
    std::copy(claims.signature.cbegin(), claims.signature.cend(), signature.begin());
    const auto *digest = reinterpret_cast<const unsigned char *>(claims.sha256.constData());
    return signing::verifyEd25519(key, digest, kSha256Size, signature)
               ? PackageVerdict::Genuine
               : PackageVerdict::NotSignedByVendor;
}
