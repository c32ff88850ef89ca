/*
 * Converts release statements between JSON text and a ReleaseStatement. Parsing runs each member
 * through a strict helper that answers -1, an invalid time or an empty digest on bad input, then
 * judges all results together. Signatures are not checked here.
 */
#include "worker/release_statement.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

namespace {

// JSON numbers are doubles: only whole numbers in range are taken, never a rounded fraction.
qint64 wholeNumber(const QJsonValue &value, qint64 lowest, qint64 highest)
{
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // The range test must precede the cast, because converting a double that qint64 cannot hold is
    // undefined. With lowest 1, 12 passes while 12.5, 0 and 1e300 give -1; that marker is
    // unambiguous as long as lowest is not negative.
    if (!std::isfinite(number) || std::trunc(number) != number || number < double(lowest) ||
        number > double(highest))
        return -1;
    return static_cast<qint64>(number);
}

QDateTime utcTime(const QJsonValue &value)
{
    static const QRegularExpression kForm(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!value.isString() || !kForm.match(value.toString()).hasMatch())
        return QDateTime();
    // The pattern fixes only the shape: month 13 passes it and is caught by isValid.
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

QByteArray lowerHexSha256(const QJsonValue &value)
{
    static const QRegularExpression kLowerHex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!value.isString() || !kLowerHex.match(value.toString()).hasMatch())
        return QByteArray();
    // fromHex skips invalid characters instead of failing, so the pattern has to come first. 64
    // digits make 32 bytes.
    return QByteArray::fromHex(value.toString().toLatin1());
}

} // namespace

// Fields are written unchecked: a default-constructed statement yields release -1 and empty
// strings, which parseReleaseStatement refuses.
QByteArray ReleaseStatement::text() const
{
    // Written by hand rather than by QJsonDocument, whose member order is alphabetical: the text
    // reads in the order a person checks it.
    return QStringLiteral("{\"release\":%1,\"zipSize\":%2,\"zipSha256\":\"%3\",\"issued\":\"%4\","
                          "\"expires\":\"%5\"}")
        .arg(release)
        .arg(zipSize)
        .arg(QString::fromLatin1(zipSha256.toHex()), statementTime(issued), statementTime(expires))
        .toUtf8();
}

bool parseReleaseStatement(const QByteArray &text, ReleaseStatement *statement)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    // A package can be larger than 4 GB; 2^53 is the largest size a JSON number holds exactly.
    constexpr qint64 kLargestExactSize = qint64(1) << 53;
    // Filled locally so that a refused text leaves the caller's statement untouched.
    ReleaseStatement read;
    read.release = wholeNumber(object.value(QStringLiteral("release")), 1, kHighestReleaseNumber);
    read.zipSize = wholeNumber(object.value(QStringLiteral("zipSize")), 0, kLargestExactSize);
    read.zipSha256 = lowerHexSha256(object.value(QStringLiteral("zipSha256")));
    read.issued = utcTime(object.value(QStringLiteral("issued")));
    read.expires = utcTime(object.value(QStringLiteral("expires")));
    if (read.release < 0 || read.zipSize < 0 || read.zipSha256.isEmpty() ||
        !read.issued.isValid() || !read.expires.isValid() || read.expires <= read.issued)
        return false;
    *statement = read;
    return true;
}

QString statementTime(const QDateTime &time)
{
    // Conversion to UTC comes first because the quoted Z is a literal: 11:00 at UTC+8 is written
    // as 03:00:00Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}
