#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

#include "worker/bkinstallthread.h"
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

QString BKInstallThread::requestUpdateInfo()
{
    QNetworkAccessManager manager;
    const CappedBody reply =
        getCapped(&manager, vendorRequest(m_endpoints.updateInfo, m_nTransferTimeoutMs),
                  kMaxUpdateReplyBytes);
    const QByteArray &body = reply.body;
    const QString failure = reply.tooLarge ? kUpdateInfoTooLarge : reply.failure;
    if (!failure.isEmpty()) {
        reportFailure(REPORT_UPDATE_INFO, kUpdateInfoFailed, failure);
        return QString();
    }
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &parseError);
    // Both, not either: the product's fixed test; what odd replies report is relied on as is.
    if (parseError.error != QJsonParseError::NoError && document.isNull()) {
        reportFailure(REPORT_UPDATE_INFO, kUpdateInfoFailed, kJsonParseFailed);
        return QString();
    }
    const QString zipUrl = stringMember(document.object(), "zipUrl");
    if (zipUrl.isEmpty()) {
        // Without an address the install cannot go on; silence would leave the window waiting.
        reportFailure(REPORT_UPDATE_INFO, kUpdateInfoFailed, kNoPackageAddress);
        return QString();
    }
    const QUrl packageUrl(zipUrl, QUrl::TolerantMode);
    QString refusal;
    if (!isPackageAddressAllowed(packageUrl, m_packageTrust.hosts, &refusal)) {
        reportFailure(REPORT_UPDATE_INFO, kUpdateInfoFailed, refusal);
        return QString();
    }
    const ReleaseFloor floor{m_nInstalledRelease, QDateTime::currentDateTimeUtc()};
    const ClaimsFailure claimsFailure =
        readPackageClaims(document.object(), m_packageTrust, floor, &m_packageClaims);
    if (claimsFailure.failed()) {
        reportFailure(REPORT_UPDATE_INFO, claimsFailure.message, claimsFailure.detail);
        return QString();
    }
    // Where the per-entry table is, for a differential update: inline, or a file whose address
    // may be relative to the package's. Anything amiss there only costs the full download.
    m_entryTableText = stringMember(document.object(), "zipEntryTable").toUtf8();
    const QString tableUrl = stringMember(document.object(), "zipEntryTableUrl");
    m_entryTableUrl =
        tableUrl.isEmpty() ? QUrl() : packageUrl.resolved(QUrl(tableUrl, QUrl::TolerantMode));
    return zipUrl;
}
