#include "worker/update_info_step.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include "worker/capped_get.h"
#include "worker/report_texts.h"
#include "worker/vendor_request.h"

namespace {

// A few hundred bytes are expected (the entry table aside); a server that sends more is not the
// update service.
constexpr qint64 kMaxUpdateReplyBytes = 1024 * 1024;

QString stringMember(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString();
}

} // namespace

bool readUpdateInfo(const QByteArray &body, const PackageTrust &trust, const ReleaseFloor &floor,
                    UpdateInfo *info, StepFailure *failure)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &parseError);
    // Both, not either: the product's fixed test; what odd replies report is relied on as is.
    if (parseError.error != QJsonParseError::NoError && document.isNull())
        return stepFailed(failure, kUpdateInfoFailed, kJsonParseFailed);
    const QJsonObject reply = document.object();
    const QString zipUrl = stringMember(reply, "zipUrl");
    // Without an address the install cannot go on; silence would leave the window waiting.
    if (zipUrl.isEmpty())
        return stepFailed(failure, kUpdateInfoFailed, kNoPackageAddress);
    const QUrl packageUrl(zipUrl, QUrl::TolerantMode);
    QString refusal;
    if (!isPackageAddressAllowed(packageUrl, trust.hosts, &refusal))
        return stepFailed(failure, kUpdateInfoFailed, refusal);
    if (!readPackageClaims(reply, trust, floor, &info->claims, failure))
        return false;
    info->zipUrl = zipUrl;
    // Where the per-entry table is, for a differential update: inline, or a file whose address
    // may be relative to the package's. Anything amiss there only costs the full download.
    info->entryTableText = stringMember(reply, "zipEntryTable").toUtf8();
    const QString tableUrl = stringMember(reply, "zipEntryTableUrl");
    info->entryTableUrl =
        tableUrl.isEmpty() ? QUrl() : packageUrl.resolved(QUrl(tableUrl, QUrl::TolerantMode));
    return true;
}

bool fetchUpdateInfo(const QUrl &endpoint, const InstallSettings &settings, UpdateInfo *info,
                     StepFailure *failure)
{
    QNetworkAccessManager manager;
    const CappedBody reply = getCapped(
        &manager, vendorRequest(endpoint, settings.transferTimeoutMs), kMaxUpdateReplyBytes);
    const QString fetchFailure = reply.tooLarge ? kUpdateInfoTooLarge : reply.failure;
    if (!fetchFailure.isEmpty())
        return stepFailed(failure, kUpdateInfoFailed, fetchFailure);
    const ReleaseFloor floor{settings.installedRelease, QDateTime::currentDateTimeUtc()};
    return readUpdateInfo(reply.body, settings.packageTrust, floor, info, failure);
}
