#include "worker/vendor_request.h"

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrl>

#include "worker/report_texts.h"

QNetworkRequest vendorRequest(const QUrl &url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    // Qt 5 would still agree to TLS 1.0 and 1.1 wherever the TLS library offers them.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    return request;
}

QString transferFailure(const QNetworkReply *reply)
{
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Nothing of ours cancels a reply whose failure is reported here: only the transfer
        // timeout does, and Qt's text for it ("Operation canceled") would tell the user that
        // someone chose to stop.
        return kTransferStalled;
    }
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return kUnexpectedStatus.arg(status.toInt());
    return QString();
}
