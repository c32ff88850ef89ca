// The package is saved in the installer's folder, which other programs of the user may write. What
// they put there is never touched, and what is unpacked is what was downloaded, whatever happens to
// the file's name in between.

#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

const QList<ZipEntrySpec> kClient = {
    {QStringLiteral("Ostrelle.exe"), QByteArray("the real client")}, {QStringLiteral("data/"), {}}};

TEST(PackageFile, SwappedUnderItsNameDuringTheDownloadStillUnpacksWhatWasDownloaded)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // Slow enough that the swap lands while the download still runs.
    harness.stub().setFault(StubRoute::Package, StubFault::Trickle);
    harness.stub().setTrickleInterval(150);
    const QString package = harness.addPackage(QStringLiteral("client.zip"), kClient);
    const QString forged = harness.tempPath() + QStringLiteral("/forged.zip");
    ASSERT_TRUE(writeZip(forged, {{QStringLiteral("Ostrelle.exe"), QByteArray("forged client")},
                                  {QStringLiteral("data/"), {}}}));

    // Another program of the user puts its own file under the package's name once it appears.
    const QString downloaded = InstallHarness::downloadedPath(package);
    const QByteArray forgedName = QFile::encodeName(forged);
    const QByteArray downloadedName = QFile::encodeName(downloaded);
    bool swapped = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!swapped && QFile::exists(downloaded))
            swapped = std::rename(forgedName.constData(), downloadedName.constData()) == 0;
    });
    watcher.start(5);
    const InstallRun run = harness.run();
    watcher.stop();
    QFile::remove(downloaded);

    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    ASSERT_TRUE(swapped) << "the package file never showed under its name";
    ASSERT_EQ(run.failureCount(), 0) << reports;
    EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("Ostrelle.exe")), "the real client")
        << "a file put under the package's name was installed instead of the download";
}

struct TakenName {
    const char *name;
    bool symbolicLink; // the name leads to the user's file instead of being it
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const TakenName &param, std::ostream *out)
{
    *out << param.name;
}

class NameInUse : public ::testing::TestWithParam<TakenName> {};

TEST_P(NameInUse, IsLeftAsItWasAndThePackageGoesUnderAFreshName)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString package = harness.addPackage(QStringLiteral("client_2.zip"), kClient);
    const QString downloaded = InstallHarness::downloadedPath(package);
    const QString usersFile = harness.tempPath() + QStringLiteral("/notes.txt");
    QFile notes(GetParam().symbolicLink ? usersFile : downloaded);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("the user's own") == 14);
    notes.close();
    if (GetParam().symbolicLink) {
        ASSERT_TRUE(QFile::link(usersFile, downloaded));
    }

    const InstallRun run = harness.run();
    const QString fresh = QFileInfo(downloaded).path() + QLatin1Char('/') +
                          QFileInfo(downloaded).completeBaseName() + QStringLiteral(" (1).zip");
    const bool leftBehind = QFile::exists(fresh);
    const QByteArray usersContent = readAll(GetParam().symbolicLink ? usersFile : downloaded);
    const bool linkKept = QFileInfo(downloaded).isSymLink();
    QFile::remove(downloaded);
    QFile::remove(fresh);

    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_EQ(run.failureCount(), 0) << reports;
    EXPECT_EQ(usersContent, "the user's own") << "the user's file was overwritten or deleted";
    EXPECT_EQ(linkKept, GetParam().symbolicLink);
    EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("Ostrelle.exe")), "the real client");
    EXPECT_FALSE(leftBehind) << "the package under its fresh name was left next to the installer";
}

INSTANTIATE_TEST_SUITE_P(Names, NameInUse,
                         ::testing::Values(TakenName{"UsersOwnFile", false},
                                           TakenName{"LinkToAUsersFile", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
