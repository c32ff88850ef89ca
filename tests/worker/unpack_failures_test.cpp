// Unpacking problems of the package and of the install folder's path: whatever goes wrong, the
// client already installed stays as it was, nothing of the package lands, and the user is told
// once.

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <utility>

#include "tests/worker/expected_texts.h"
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
    // An entry whose information cannot be read stops the install before anything is staged.
    {"UnreadableHeader", breakLocalHeader, {}, "读取安装包第2项失败"},
    // Staging stops at the first entry that fails.
    {"UndecodableData", breakEntryData, {1}, "读取安装包中的b.txt失败"},
};

class DamagedEntry : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedEntry, IsNamedToTheUserAndNothingOfThePackageLands)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // An update: the damaged entry's file is installed, with a copy an earlier update set aside.
    const QString installed = harness.installPath() + QStringLiteral("b.txt");
    QDir().mkpath(harness.installPath());
    for (const auto &[path, content] :
         {std::pair{installed, QByteArray("installed b")},
          std::pair{installed + QStringLiteral("_old"), QByteArray("older b")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    // Most of the package is b.txt, which differs from the installed one: the update downloads
    // the package whole and the unpacking meets the damage.
    const QString package = harness.addPackage(
        QStringLiteral("client.zip"), {{QStringLiteral("a.txt"), "first"},
                                       {QStringLiteral("b.txt"), incompressibleBytes(3000)},
                                       {QStringLiteral("c.txt"), "third"}});
    ASSERT_TRUE(GetParam().damage(harness.tempPath() + QLatin1Char('/') + package, 1));

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    QList<int> received;
    for (const Report &report : run.reportsWithId(REPORT_UNPACK))
        if (report.data.value(QStringLiteral("code")).toInt() == 0)
            received.append(report.data.value(QStringLiteral("recv")).toInt());
    EXPECT_EQ(received, GetParam().progressReported) << reports;
    EXPECT_TRUE(run.endsInOneFailure(REPORT_UNPACK, expected_text::kUnpackFailed, GetParam().error))
        << "a damaged install was reported as finished:\n"
        << reports;
    EXPECT_EQ(readAll(installed), "installed b") << "a damaged package broke the installed client";
    EXPECT_EQ(readAll(installed + QStringLiteral("_old")), "older b");
    EXPECT_EQ(QDir(harness.installPath()).entryList(QDir::Files),
              QStringList({QStringLiteral("b.txt"), QStringLiteral("b.txt_old")}))
        << "the install folder holds a mix of two releases";
    EXPECT_EQ(
        QDir(harness.installPath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList())
        << "the update left its staging or backup folder";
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
    EXPECT_TRUE(
        run.endsInOneFailure(REPORT_UNPACK, expected_text::kCreateFailed, "创建安装目录失败"))
        << reports;
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)));
}

// The archive layer refuses an install folder too long to place entries below: nothing may land
// anywhere else instead, the current directory least of all.
TEST(UnpackFailures, AnInstallPathTooLongIsRefusedBeforeAnyEntryIsWritten)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString stray = QStringLiteral("long-install-path-entry.txt");
    harness.addPackage(QStringLiteral("client.zip"), {{stray, "entry"}});
    const QString installPath = harness.tempPath() + QLatin1Char('/') + QString(120, u'p') +
                                QLatin1Char('/') + QString(140, u'q') + QLatin1Char('/');

    const InstallRun run = harness.runInto(installPath);
    const bool landedInCurrentDirectory = QFile::exists(stray);
    QFile::remove(stray);
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_FALSE(landedInCurrentDirectory) << "the package was unpacked into the current directory";
    // Closing the client or checking rights would not help: a shorter path would.
    EXPECT_TRUE(run.endsInOneFailure(REPORT_UNPACK, expected_text::kPathTooLong, "安装路径过长"))
        << "the install was reported as finished:\n"
        << reports;
    EXPECT_TRUE(QDir(installPath).isEmpty());
}

// An end record may claim 65,535 entries over a central directory of 20,000: the walk must not
// start again from the first entry for every index that is missing.
TEST(UnpackFailures, APackageClaimingMissingEntriesEndsPromptlyWithOneFailure)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // Entries that cost next to nothing to install, so that the walk is all there is to it; their
    // long names make a central directory that could hold all 65,535 records by its size alone.
    const QString folder = QString(150, u'd') + QLatin1Char('/');
    QList<ZipEntrySpec> entries;
    for (int i = 0; i < 20000; ++i)
        entries.append({folder, {}});
    const QString package = harness.addPackage(QStringLiteral("client.zip"), entries);
    ASSERT_TRUE(claimEntryCount(harness.tempPath() + QLatin1Char('/') + package, 65535));

    const InstallRun run = harness.run();
    const std::string reports = run.failureCount() > 0 ? run.describe().right(400).toStdString()
                                                       : std::string("no failure report");
    ASSERT_TRUE(run.ended) << "the worker was still walking the package";
    EXPECT_TRUE(run.endsInOneFailure(REPORT_UNPACK, nullptr, "读取安装包第20001项失败")) << reports;
}

} // namespace
