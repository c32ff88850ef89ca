#pragma once
// What the package host says about byte ranges, read the same way by the full download's resume
// and by the differential update.

#include <QByteArray>
#include <QNetworkReply>

struct ContentRange {
    qint64 first = -1; // -1 when the header is not "bytes FIRST-LAST/SIZE" or "bytes FIRST-LAST/*"
    qint64 last = -1;
    qint64 size = -1; // -1 when the server gives "*"
};

ContentRange parseContentRange(const QByteArray &header);

// What a Range request may name in If-Range: the answer's strong ETag, else its Last-Modified;
// empty when it has neither. A weak ETag may not be named: the server would send the whole
// package every time.
QByteArray validatorOf(const QNetworkReply *reply);

// The failures that another request may get past: the connection broke off, stalled or could not
// be made again. An answer that the server gave on purpose is no such failure.
bool isDroppedConnection(QNetworkReply::NetworkError error);
