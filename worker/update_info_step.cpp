#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include "worker/bkinstallthread.h"
#include "worker/reply_wait.h"
#include "worker/report_texts.h"
#include "worker/vendor_request.h"

namespace {

// A few hundred bytes are expected; a server that sends more is not the update service.
constexpr qint64 kMaxUpdateReplyBytes = 1024 * 1024;

// Appends what the reply holds to body; false once the body has grown past the cap. A reply cut
// off by the stall limit is closed already and has nothing more to give.
bool readWithinCap(QNetworkReply *reply, QByteArray *body)
{
    if (reply->isOpen())
        *body += reply->read(kMaxUpdateReplyBytes + 1 - body->size());
    return body->size() <= kMaxUpdateReplyBytes;
}

} // namespace

QString BKInstallThread::requestUpdateInfo()
{
    QNetworkAccessManager manager;
    const ReplyHolder reply(
        manager.get(vendorRequest(m_endpoints.updateInfo, m_nTransferTimeoutMs)));
    QByteArray body;
    bool tooLarge = false;
    // Read as it arrives, so that an endless body is cut off at the cap instead of filling memory.
    connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&reply, &body, &tooLarge] {
        if (!readWithinCap(reply.get(), &body)) {
            tooLarge = true;
            reply->abort();
        }
    });
    waitForReply(reply.get());
    tooLarge = tooLarge || !readWithinCap(reply.get(), &body);

    const QString failure = tooLarge ? kUpdateInfoTooLarge : transferFailure(reply.get());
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
    const QString zipUrl = document.object().value(QStringLiteral("zipUrl")).toString();
    if (zipUrl.isEmpty()) {
        // Without an address the install cannot go on; silence would leave the window waiting.
        reportFailure(REPORT_UPDATE_INFO, kUpdateInfoFailed, kNoPackageAddress);
        return QString();
    }
    QString refusal;
    if (!isPackageAddressAllowed(QUrl(zipUrl, QUrl::TolerantMode), m_packageTrust.hosts,
                                 &refusal)) {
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
    return zipUrl;
}
