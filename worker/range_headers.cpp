/*
 * Turns reply headers and error codes into what a resumed transfer needs to know: the range sent,
 * the validator to name next, and whether asking again may help. The functions keep no state
 * between calls, and unusable headers give -1 fields or an empty value, not an error.
 */
#include "worker/range_headers.h"

#include <QRegularExpression>

ContentRange parseContentRange(const QByteArray &header)
{
    static const QRegularExpression kPattern(
        QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kPattern.match(QString::fromLatin1(header));
    ContentRange range;
    if (match.hasMatch()) {
        range.first = match.captured(1).toLongLong();
        range.last = match.captured(2).toLongLong();
        range.size = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    }
    return range;
}

QByteArray validatorOf(const QNetworkReply *reply)
{
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply->rawHeader("Last-Modified").trimmed();
}

bool isDroppedConnection(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the stall limit; our own aborts are told apart
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    // NoError and HTTP status errors such as ContentNotFoundError end here.
    default:
        return false;
    }
}
