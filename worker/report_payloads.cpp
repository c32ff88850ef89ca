#include "worker/report_payloads.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString reportText(const QJsonObject &report)
{
    return QString::fromUtf8(QJsonDocument(report).toJson());
}

} // namespace

QString progressReport(qint64 total, qint64 recv)
{
    // The same text that QJsonDocument writes for these three integers, made directly: a package
    // of many small entries sends one of these per entry, and the JSON classes cost ten times more.
    QString text;
    text.reserve(80);
    text += QLatin1String("{\n    \"code\": 0,\n    \"recv\": ");
    text += QString::number(recv);
    text += QLatin1String(",\n    \"total\": ");
    text += QString::number(total);
    text += QLatin1String("\n}\n");
    return text;
}

QString failureReport(const QString &message, const QString &error)
{
    return reportText({{QStringLiteral("code"), -1},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("error"), error}});
}

QString finishedReport(qint64 release)
{
    QJsonObject report{{QStringLiteral("code"), 0}};
    if (release >= 0)
        report.insert(QStringLiteral("release"), release);
    return reportText(report);
}
