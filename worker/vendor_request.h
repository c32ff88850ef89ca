#pragma once
// What the three requests to the vendor have in common.

#include <QNetworkRequest>
#include <QString>

class QNetworkReply;
class QUrl;

// A request over TLS 1.2 or later that follows redirects only while they stay on HTTPS and that
// ends as an error when no data moves for transferTimeoutMs.
QNetworkRequest vendorRequest(const QUrl &url, int transferTimeoutMs);

// Empty when the reply finished without an error and with a 2xx status; otherwise the detail for a
// failure report: the network layer's own text, or ours where its text would mislead.
QString transferFailure(const QNetworkReply *reply);
