/*
 * Turns the worker's JSON text into a WorkerReport and its byte counts into what the progress bar
 * and label show. Download and unpacking share one bar, half each.
 */
#include "window/worker_report.h"

#include "worker/bkinstallthread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <climits>
#include <cmath>

namespace {

// JSON numbers are doubles: every integer up to 2^53 is exact, which covers any file size.
qint64 toInteger64(const QJsonValue &value)
{
    constexpr double kLargestExact = 9007199254740992.0;
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Fractions, infinities and out-of-range numbers become 0; the bound also keeps the cast below
    // defined.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > kLargestExact)
        return 0;
    return static_cast<qint64>(number);
}

} // namespace

WorkerReport parseWorkerReport(const QString &data)
{
    // Text that is not a JSON object yields an empty object, so the code reads as 0 and the
    // strings as empty.
    const QJsonObject object = QJsonDocument::fromJson(data.toUtf8()).object();
    WorkerReport report;
    report.code = object.value(QStringLiteral("code")).toInt();
    report.message = object.value(QStringLiteral("message")).toString();
    report.error = object.value(QStringLiteral("error")).toString();
    report.total = toInteger64(object.value(QStringLiteral("total")));
    report.recv = toInteger64(object.value(QStringLiteral("recv")));
    // Without a numeric release the field keeps its default; anything below -1 is raised to -1.
    if (object.value(QStringLiteral("release")).isDouble())
        report.release = qMax<qint64>(toInteger64(object.value(QStringLiteral("release"))), -1);
    return report;
}

std::optional<int> progressPercent(int type, qint64 recv, qint64 total)
{
    if (total <= 0)
        return std::nullopt;
    // recv stays below 2^53, so recv * 100 cannot overflow; a recv far beyond total (a confused
    // sender) must still give a defined int.
    const qint64 whole = qBound<qint64>(INT_MIN, recv * 100 / total, INT_MAX);
    // With 30 of 40 bytes, 75 halves to 37 for the download, and unpacking shows 87.
    const int percent = static_cast<int>(whole) / 2;
    return type == REPORT_UNPACK ? percent + 50 : percent;
}

QString formatByteCount(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(qMax<qint64>(bytes, 0));
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB"};
    double amount = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Stops at TB, the last entry of the table, however large the amount; 1536 bytes give "1.5
    // KB".
    while (amount >= 1024.0 && unit < 3) {
        amount /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(amount, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}
