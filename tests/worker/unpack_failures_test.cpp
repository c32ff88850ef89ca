// Unpacking problems that are not about the files already installed.

#include <QFile>
#include <gtest/gtest.h>

#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

struct DamageCase {
    const char *name;
    bool (*damage)(const QString &path, int index);
    QList<int> progressReported; // recv of the unpack progress reports
    const char *error;
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const DamageCase &param, std::ostream *out)
{
    *out << param.name;
}

const DamageCase kDamageCases[] = {
    // An entry whose information cannot be read is skipped without a progress report.
    {"UnreadableHeader", breakLocalHeader, {1, 3}, "读取安装包第2项失败"},
    {"UndecodableData", breakEntryData, {1, 2, 3}, "读取安装包中的b.txt失败"},
};

class DamagedEntry : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedEntry, IsNamedToTheUserAfterTheOtherEntriesLanded)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString package = harness.addPackage(QStringLiteral("client.zip"),
                                               {{QStringLiteral("a.txt"), "first"},
                                                {QStringLiteral("b.txt"), QByteArray(3000, 'b')},
                                                {QStringLiteral("c.txt"), "third"}});
    ASSERT_TRUE(GetParam().damage(harness.tempPath() + QLatin1Char('/') + package, 1));

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_EQ(run.failureCount(), 1) << reports;
    QList<int> received;
    for (const Report &report : run.reportsWithId(REPORT_UNPACK)) {
        if (report.data.value(QStringLiteral("code")).toInt() == 0) {
            received.append(report.data.value(QStringLiteral("recv")).toInt());
        }
    }
    EXPECT_EQ(received, GetParam().progressReported) << reports;
    const Report &last = run.reports.last();
    EXPECT_EQ(last.id, REPORT_UNPACK) << "a damaged install was reported as finished:\n" << reports;
    EXPECT_EQ(last.data.value(QStringLiteral("message")).toString(),
              QStringLiteral("解压文件失败，请联系客服！"))
        << reports;
    EXPECT_EQ(last.data.value(QStringLiteral("error")).toString(),
              QString::fromUtf8(GetParam().error))
        << reports;
    EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("a.txt")), "first");
    EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("c.txt")), "third");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedEntry, ::testing::ValuesIn(kDamageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UnpackFailures, AnInstallFolderThatCannotBeCreatedIsReported)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString package =
        harness.addPackage(QStringLiteral("client.zip"), {{QStringLiteral("a.txt"), "first"}});
    // A regular file stands where a folder of the path would have to be.
    QFile blocker(harness.tempPath() + QStringLiteral("/taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const InstallRun run = harness.runInto(harness.tempPath() + QStringLiteral("/taken/Kestrova/"));
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_EQ(run.failureCount(), 1) << reports;
    const Report &last = run.reports.last();
    EXPECT_EQ(last.id, REPORT_UNPACK) << reports;
    EXPECT_EQ(last.data.value(QStringLiteral("message")).toString(),
              QStringLiteral("创建文件失败，请确认是否拥有管理员权限！"))
        << reports;
    EXPECT_EQ(last.data.value(QStringLiteral("error")).toString(),
              QStringLiteral("创建安装目录失败"))
        << reports;
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)));
}

} // namespace
