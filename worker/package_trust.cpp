#include "worker/package_trust.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "platform/build_settings.h"
#include "signing/ed25519.h"
#include "worker/install_step.h"
#include "worker/release_statement.h"
#include "worker/report_texts.h"

namespace {

// Standard base64 with its padding, and only the one text that encodes those bytes: a signature
// that arrives spelt in any other way has been through something that is not the vendor's tool.
QByteArray decodeCanonicalBase64(const QString &text, int size)
{
    const QByteArray encoded = text.toLatin1();
    const QByteArray decoded = QByteArray::fromBase64(encoded);
    return decoded.size() == size && decoded.toBase64() == encoded ? decoded : QByteArray();
}

// null and "" say as little as a member left out.
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull() ||
           (value.isString() && value.toString().isEmpty());
}

bool signatureHolds(const QByteArray &publicKey, const QByteArray &message,
                    const QByteArray &signatureBytes)
{
    signing::Ed25519PublicKey key{};
    signing::Ed25519Signature signature{};
    if (publicKey.size() != static_cast<int>(key.size()) ||
        signatureBytes.size() != static_cast<int>(signature.size()))
        return false;
    std::copy(publicKey.cbegin(), publicKey.cend(), key.begin());
    std::copy(signatureBytes.cbegin(), signatureBytes.cend(), signature.begin());
    return signing::verifyEd25519(key, reinterpret_cast<const unsigned char *>(message.constData()),
                                  static_cast<size_t>(message.size()), signature);
}

bool updateInfoFailed(StepFailure *failure, const QString &detail)
{
    return stepFailed(failure, kUpdateInfoFailed, detail);
}

bool readReleaseStatement(const QJsonObject &reply, const PackageTrust &trust,
                          const ReleaseFloor &floor, PackageClaims *claims, StepFailure *failure)
{
    const QJsonValue text = reply.value(QStringLiteral("release"));
    const QJsonValue signature = reply.value(QStringLiteral("releaseSignature"));
    const bool keySet = !trust.publicKey.isEmpty();
    if (isAbsent(text) || (keySet && isAbsent(signature)))
        return updateInfoFailed(failure, kReleaseNotSigned);
    if (!text.isString())
        return updateInfoFailed(failure, kReleaseMalformed);
    // The signature covers the bytes the vendor signed, taken as they stand in the reply; the
    // text is read only once they are known to be the vendor's.
    const QByteArray statementText = text.toString().toUtf8();
    if (keySet) {
        const QByteArray signatureBytes =
            signature.isString() ? decodeCanonicalBase64(signature.toString(), 64) : QByteArray();
        if (signatureBytes.isEmpty())
            return updateInfoFailed(failure, kReleaseSignatureMalformed);
        if (!signatureHolds(trust.publicKey, statementText, signatureBytes))
            return stepFailed(failure, kPackageForged, kReleaseSignatureInvalid);
    }
    ReleaseStatement statement;
    if (!parseReleaseStatement(statementText, &statement))
        return updateInfoFailed(failure, kReleaseMalformed);
    // Whoever answers in the vendor's name could otherwise serve any release ever signed: an old
    // one with its known faults, or the same one for ever so that fixes never arrive.
    if (floor.now >= statement.expires)
        return updateInfoFailed(failure, kReleaseExpired);
    if (statement.release < floor.installedRelease)
        return updateInfoFailed(failure, kReleaseOlderThanInstalled);
    claims->sha256 = statement.zipSha256;
    claims->size = statement.zipSize;
    claims->release = statement.release;
    claims->directorySha256 = statement.directorySha256;
    claims->entryTableSha256 = statement.entryTableSha256;
    return true;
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

bool isPackageAddressAllowed(const QUrl &url, const QStringList &hosts, QString *refusal)
{
    // The package holds the programs the user is about to run: it is taken only over a verified
    // TLS connection, never from an address anyone on the way could answer.
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (https && hostAllowed(url, hosts))
        return true;
    if (refusal)
        *refusal = https ? kPackageHostNotAllowed : kPackageAddressNotHttps;
    return false;
}

bool readPackageClaims(const QJsonObject &reply, const PackageTrust &trust,
                       const ReleaseFloor &floor, PackageClaims *claims, StepFailure *failure)
{
    *claims = PackageClaims();
    if (!trust.publicKey.isEmpty() || !isAbsent(reply.value(QStringLiteral("release"))))
        return readReleaseStatement(reply, trust, floor, claims, failure);
    const QJsonValue sha256 = reply.value(QStringLiteral("zipSha256"));
    if (isAbsent(sha256))
        return true;
    static const QRegularExpression kHex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!sha256.isString() || !kHex.match(sha256.toString()).hasMatch())
        return updateInfoFailed(failure, kPackageDigestMalformed);
    claims->sha256 = QByteArray::fromHex(sha256.toString().toLatin1());
    return true;
}

PackageVerdict judgePackage(const PackageClaims &claims, qint64 receivedSize,
                            const QByteArray &receivedSha256)
{
    if (claims.size >= 0 && receivedSize != claims.size)
        return PackageVerdict::WrongSize;
    if (!claims.sha256.isEmpty() && receivedSha256 != claims.sha256)
        return PackageVerdict::Damaged;
    return PackageVerdict::Genuine;
}
