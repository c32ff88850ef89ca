// The texts the window parses: byte counts of packages beyond 4 GiB must reach it unchanged.

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "worker/report_payloads.h"

namespace {

// Parses the text of progressReport() back and compares the numbers. Cut to 32 bits, received
// (2^32 + 1) would read 1 and total 2147483647. The search for the digits also rules out an
// exponent form, which would parse to the same value, and a total of -1 must pass through as it
// is.
TEST(ReportPayloads, ProgressKeepsByteCountsBeyond32BitsExact)
{
    const qint64 total = 6'442'450'943; // 6 GiB - 1
    const qint64 received = 4'294'967'297;
    const QJsonObject report =
        QJsonDocument::fromJson(progressReport(total, received).toUtf8()).object();
    EXPECT_EQ(report.value(QStringLiteral("code")).toInt(-99), 0);
    EXPECT_EQ(report.value(QStringLiteral("total")).toVariant().toLongLong(), total);
    EXPECT_EQ(report.value(QStringLiteral("recv")).toVariant().toLongLong(), received);
    EXPECT_TRUE(progressReport(total, received).contains(QStringLiteral("6442450943")))
        << "the figure was not written as a plain integer";
    EXPECT_EQ(QJsonDocument::fromJson(progressReport(-1, 0).toUtf8()).object(),
              QJsonObject({{QStringLiteral("code"), 0},
                           {QStringLiteral("total"), -1},
                           {QStringLiteral("recv"), 0}}));
}

} // namespace
