// A whole install against the stand-in: what the window is told, what lands on disk, what the
// vendor hears.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>

#include "links.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

const QList<ZipEntrySpec> kClientEntries = {
    {QStringLiteral("Ostrelle.exe"), QByteArray("client program, version 2")},
    {QStringLiteral("bin/"), {}},
    {QStringLiteral("bin/tool.dll"), incompressibleBytes(30 * 1024)},
    {QStringLiteral("data/"), {}},
    {QStringLiteral("readme.txt"), QByteArray("Zelvany")},
};

// Puts the member names in a fixed order, so that comparing them with a literal list catches an
// extra member as well as a missing one.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// One way for the server to send the package. It shows in the first download report, whose total
// is -1 when the length is not announced.
struct Delivery {
    // Also becomes the last part of the test's name, where gtest takes only letters, digits and
    // underscores.
    const char *name;
    bool chunked;
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const Delivery &param, std::ostream *out)
{
    *out << param.name;
}

// Holds no state, as the test body builds a fresh harness for each delivery.
class GoodInstall : public ::testing::TestWithParam<Delivery> {};

// Follows one good install from the first progress report to the event, once with the length
// announced and once without. The reports are checked as a sequence, then the disk, then the
// requests, each against what the package really holds.
TEST_P(GoodInstall, ReportsDownloadThenEachEntryThenFinishedAndInstallsTheClient)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started()) << harness.stub().errorString().toStdString();
    harness.stub().setChunked(GetParam().chunked);
    // In pieces, so that the network layer reports progress more than once.
    harness.stub().setFault(StubRoute::Package, StubFault::Trickle);
    harness.stub().setTrickleInterval(150);
    const QString package = harness.addPackage(QStringLiteral("client.zip"), kClientEntries);
    // Measured on the file the server hands out, so the progress numbers are compared with the
    // real size and not with one the worker reported.
    const qint64 packageSize = QFileInfo(harness.tempPath() + QLatin1Char('/') + package).size();

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    ASSERT_EQ(run.failureCount(), 0) << "the user would have seen an error box:\n" << reports;

    // Download progress first, ending with the whole package.
    const QList<Report> download = run.reportsWithId(REPORT_DOWNLOAD);
    // Stops the test here on an empty list, because first() and last() below need at least one
    // report.
    ASSERT_FALSE(download.isEmpty()) << "the bar never moved during the download:\n" << reports;
    qint64 previous = 0;
    // Equal neighbours are allowed: a report may repeat a count but not lower it.
    for (const Report &report : download) {
        const qint64 received = report.data.value(QStringLiteral("recv")).toVariant().toLongLong();
        EXPECT_GE(received, previous) << "download progress went backwards:\n" << reports;
        previous = received;
    }
    // With a single report, first and last would be the same one, and the two checks of the total
    // could not both hold for a chunked delivery.
    ASSERT_GT(download.size(), 1) << reports;
    // Without a length announcement the total is unknown until the end.
    EXPECT_EQ(download.first().data.value(QStringLiteral("total")).toVariant().toLongLong(),
              GetParam().chunked ? -1 : packageSize)
        << reports;
    // Even when the first total was -1, the last report has to name the real size.
    const QJsonObject lastDownload = download.last().data;
    EXPECT_EQ(lastDownload.value(QStringLiteral("recv")).toVariant().toLongLong(), packageSize)
        << reports;
    EXPECT_EQ(lastDownload.value(QStringLiteral("total")).toVariant().toLongLong(), packageSize)
        << "the bar cannot reach the end of the download:\n"
        << reports;

    // Then one report per entry, 1..N of N, then the finished report as the very last.
    const int count = kClientEntries.size();
    // Fixes the whole sequence and guards the indexing below. With three download reports and five
    // entries there must be nine reports: 0 to 2 for the download, 3 to 7 for unpacking and 8 for
    // the end.
    ASSERT_EQ(run.reports.size(), download.size() + count + 1) << reports;
    // Folders count as entries too, so "bin/" and "data/" each move the bar and the total is 5,
    // not 3.
    for (int k = 0; k < count; ++k) {
        const Report &report = run.reports[download.size() + k];
        EXPECT_EQ(report.id, REPORT_UNPACK) << reports;
        EXPECT_EQ(report.data.value(QStringLiteral("total")).toInt(), count) << reports;
        EXPECT_EQ(report.data.value(QStringLiteral("recv")).toInt(), k + 1) << reports;
    }
    EXPECT_EQ(run.reports.last().id, REPORT_FINISHED) << reports;
    // Compares the whole object, so any further member beside the code fails as well.
    EXPECT_EQ(run.reports.last().data, QJsonObject({{QStringLiteral("code"), 0}})) << reports;

    const QString install = harness.installPath();
    EXPECT_EQ(readAll(install + QStringLiteral("Ostrelle.exe")), kClientEntries[0].content);
    EXPECT_EQ(readAll(install + QStringLiteral("bin/tool.dll")), kClientEntries[2].content);
    EXPECT_EQ(readAll(install + QStringLiteral("readme.txt")), kClientEntries[4].content);
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)))
        << "the downloaded package was left next to the installer";

    // The vendor heard of the install, under the identifier kept in the install folder.
    const QStringList expectedRequests = {
        QStringLiteral("GET /PC/ai_updateInfo"), QStringLiteral("GET /packages/") + package,
        QStringLiteral("POST /api/v1/nimbral_pc/openapi/event_invoke")};
    // An exact list: a repeated package request, an extra call or another order fails here.
    EXPECT_EQ(harness.stub().requests(), expectedRequests);
    ASSERT_EQ(harness.stub().eventBodies().size(), 1);
    const QJsonObject event =
        QJsonDocument::fromJson(harness.stub().eventBodies().first()).object();
    EXPECT_EQ(sortedKeys(event), QStringList({QStringLiteral("event"), QStringLiteral("extra"),
                                              QStringLiteral("platform"), QStringLiteral("uuid")}));
    EXPECT_EQ(event.value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));
    EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("install"));
    const QString uuid = event.value(QStringLiteral("uuid")).toString();
    // Lower-case hex in groups of 8, 4, 4, 4 and 12, without the braces that QUuid puts around its
    // text by default.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                    .match(uuid)
                    .hasMatch())
        << uuid.toStdString();
    // The file holds the identifier alone, with no line end, and it is the same one the event
    // carried.
    EXPECT_EQ(readAll(install + QStringLiteral("data/info.txt")), uuid.toLatin1());

    // This member is a string that itself contains JSON, hence the second parse.
    ASSERT_TRUE(event.value(QStringLiteral("extra")).isString());
    const QJsonObject extra =
        QJsonDocument::fromJson(event.value(QStringLiteral("extra")).toString().toUtf8()).object();
    EXPECT_EQ(extra.keys(), QStringList({QStringLiteral("date")}));
    // Only the shape of the time is checked, so the test does not depend on the clock.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(extra.value(QStringLiteral("date")).toString())
                    .hasMatch());
}

// Runs the body once for each delivery, named after it in the listing.
INSTANTIATE_TEST_SUITE_P(Deliveries, GoodInstall,
                         ::testing::Values(Delivery{"ContentLength", false},
                                           Delivery{"Chunked", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LargePackage, ArrivesByteForByteWhenItOutgrowsTheReplyBuffer)
{
    // Several MiB: more than the reply buffers at once, so the body crosses in many blocks and the
    // file must receive each exactly once, in order.
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // The odd 123 bytes keep the payload from being a multiple of a power-of-two block size, and
    // random-like bytes keep the package about as large as its content.
    const QByteArray payload = incompressibleBytes(6 * 1024 * 1024 + 123);
    harness.addPackage(QStringLiteral("large.zip"),
                       {{QStringLiteral("Ostrelle.exe"), payload}, {QStringLiteral("data/"), {}}});
    const InstallRun run = harness.run();
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.failureCount(), 0) << run.describe().toStdString();
    EXPECT_EQ(run.reports.last().id, REPORT_FINISHED);
    const QByteArray installed = readAll(harness.installPath() + QStringLiteral("Ostrelle.exe"));
    // The sizes are compared first because they print as two readable numbers. The contents are
    // compared as a plain bool, so a failure does not dump megabytes into the log.
    EXPECT_EQ(installed.size(), payload.size());
    EXPECT_TRUE(installed == payload) << "the installed client differs from the package's";
}

// Installs twice into the same folder through one harness, with a file of the user's added in
// between. The second run has to replace the client, leave that file alone and store a new
// identifier over the old one.
TEST(Reinstall, OverwritesTheClientKeepsOtherFilesAndStoresANewIdentifier)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    harness.addPackage(QStringLiteral("first.zip"), kClientEntries);
    const InstallRun first = harness.run();
    ASSERT_EQ(first.failureCount(), 0) << first.describe().toStdString();

    QFile userFile(harness.installPath() + QStringLiteral("user.cfg"));
    ASSERT_TRUE(userFile.open(QIODevice::WriteOnly) && userFile.write("mine") == 4);
    // Closing flushes the buffered text, so it is on disk before the second install starts.
    userFile.close();
    // Carries "data/" again but leaves out the other entries, and of course user.cfg.
    harness.addPackage(QStringLiteral("second.zip"),
                       {{QStringLiteral("Ostrelle.exe"), QByteArray("client program, version 3")},
                        {QStringLiteral("data/"), {}}});
    const InstallRun second = harness.run();
    ASSERT_EQ(second.failureCount(), 0) << second.describe().toStdString();
    ASSERT_EQ(second.reports.last().id, REPORT_FINISHED);

    const QString install = harness.installPath();
    EXPECT_EQ(readAll(install + QStringLiteral("Ostrelle.exe")), "client program, version 3");
    EXPECT_EQ(readAll(install + QStringLiteral("user.cfg")), "mine")
        << "a file the package does not hold was touched";
    const QList<QByteArray> events = harness.stub().eventBodies();
    // The server keeps the bodies of both runs in order of arrival, so index 0 belongs to the
    // first install and 1 to the second.
    ASSERT_EQ(events.size(), 2);
    const QString firstId = QJsonDocument::fromJson(events[0]).object().value("uuid").toString();
    const QString secondId = QJsonDocument::fromJson(events[1]).object().value("uuid").toString();
    EXPECT_NE(firstId, secondId) << "a reinstall reused the identifier";
    EXPECT_EQ(readAll(install + QStringLiteral("data/info.txt")), secondId.toLatin1());
}

// Nothing else makes the data folder when the package lacks it, so there is no place for the
// identifier. The event is then left out too, and the install still counts as finished.
TEST(InstallEvent, WithoutADataFolderNoIdentifierIsWrittenAndNothingIsSent)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    harness.addPackage(QStringLiteral("nodata.zip"),
                       {{QStringLiteral("Ostrelle.exe"), QByteArray("client")}});
    const InstallRun run = harness.run();
    ASSERT_TRUE(run.ended);
    ASSERT_FALSE(run.reports.isEmpty());
    EXPECT_EQ(run.reports.last().id, REPORT_FINISHED) << run.describe().toStdString();
    EXPECT_FALSE(QFile::exists(harness.installPath() + QStringLiteral("data/info.txt")));
    EXPECT_TRUE(harness.stub().eventBodies().isEmpty());
}

// A program without administrator rights can plant links in an install folder that others may
// write to: the elevated installer must not write the identifier through one. A link in the way is
// a file that cannot be written: no identifier, no event, and the install still finishes.
TEST(InstallEvent, NeverWritesTheIdentifierThroughALink)
{
    namespace fs = std::filesystem;
    // One link put in the identifier's way before the install, and where it leads.
    struct Case {
        const char *label;
        const char *linkName; // below the install folder
        // Chooses between a folder link and a file link. For a folder link, the real folder of
        // that name must first make room.
        bool folder;
        const char *pointsTo; // below the outside folder; missing for a dangling link
    };
    // Each target shows a write in its own way: victim.txt would lose its text, made.txt would
    // come into being, and the outside folder would gain an info.txt.
    const Case cases[] = {
        {"info.txt a link to an outside file", "data/info.txt", false, "victim.txt"},
        {"info.txt a dangling link", "data/info.txt", false, "made.txt"},
        {"data a link to an outside folder", "data", true, "folder"},
    };
    // A fresh harness for each case keeps files and events of one from showing up in the next.
    for (const Case &c : cases) {
        InstallHarness harness;
        ASSERT_TRUE(harness.started());
        // Without "data/" in the package, so that only the identifier step meets the link.
        harness.addPackage(QStringLiteral("client.zip"),
                           {{QStringLiteral("Ostrelle.exe"), QByteArray("client")}});
        const fs::path install = harness.installPath().toStdString();
        const fs::path outside = (harness.tempPath() + QStringLiteral("/outside")).toStdString();
        // The file links need this folder as their parent. In the folder case it is still empty
        // when it is removed below, as fs::remove requires.
        fs::create_directories(install / "data");
        fs::create_directories(outside / "folder");
        {
            // The stream is a temporary that closes at the end of the statement, so the text is on
            // disk before the worker runs.
            std::ofstream(outside / "victim.txt") << "keep";
        }
        const fs::path link = install / c.linkName;
        if (c.folder)
            fs::remove(link);
        const bool made = c.folder ? makeFolderLink(link, outside / c.pointsTo)
                                   : makeFileLink(link, outside / c.pointsTo);
        // Some systems refuse links to ordinary users. Only this case is passed over, where
        // GTEST_SKIP would end the test for the others too.
        if (!made) {
            std::cout << "[ SKIPPED  ] " << c.label << ": the system makes no such link here\n";
            continue;
        }

        const InstallRun run = harness.run();
        ASSERT_TRUE(run.ended) << c.label;
        EXPECT_EQ(run.failureCount(), 0) << c.label << "\n" << run.describe().toStdString();
        EXPECT_EQ(run.reports.last().id, REPORT_FINISHED) << c.label;
        // The checks outside the folder run for every case, whichever link was planted.
        EXPECT_EQ(readAll(QString::fromStdString((outside / "victim.txt").string())), "keep")
            << c.label << ": a file outside the install folder was overwritten";
        EXPECT_FALSE(fs::exists(outside / "made.txt")) << c.label;
        EXPECT_FALSE(fs::exists(outside / "folder" / "info.txt")) << c.label;
        EXPECT_TRUE(harness.stub().eventBodies().isEmpty()) << c.label;
        removeLink(link);
    }
}

// The event is sent after the files are in place, so a slow answer to it may cost its own deadline
// but neither hold up the finished report nor turn into a failure.
TEST(InstallEvent, ThatKeepsTricklingIsGivenUpAtItsDeadlineAndTheInstallFinishes)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // Its answer in pieces a second apart: never a stall, but about nine seconds in all.
    harness.stub().setFault(StubRoute::InstallEvent, StubFault::Trickle);
    harness.stub().setTrickleInterval(1000);
    harness.setEventDeadline(1000);
    harness.addPackage(QStringLiteral("client.zip"), kClientEntries);
    // The three limits are chosen so that only the event deadline can end the wait. Pieces 1 s
    // apart stay below the 3 s stall limit, and the full answer of about 9 s would overrun the 6 s
    // after which the harness gives up, so a run that ends in time was cut by the 1 s deadline.
    const InstallRun run =
        harness.runInto(harness.installPath(), /*transferTimeoutMs=*/3000, /*giveUpAfterMs=*/6000);
    ASSERT_TRUE(run.ended) << "the finished install waited for the event service:\n"
                           << run.describe().toStdString();
    EXPECT_EQ(run.failureCount(), 0) << run.describe().toStdString();
    EXPECT_EQ(run.reports.last().id, REPORT_FINISHED) << run.describe().toStdString();
}

// Redirects both requests in one run, so the update information and the package each have to be
// fetched from their second address.
TEST(Redirects, ThatStayOnHttpsAreFollowedForUpdateInfoAndPackage)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    harness.stub().setFault(StubRoute::UpdateInfo, StubFault::Redirect);
    harness.stub().setFault(StubRoute::Package, StubFault::Redirect);
    harness.addPackage(QStringLiteral("moved.zip"), kClientEntries);
    const InstallRun run = harness.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failureCount(), 0) << run.describe().toStdString();
    EXPECT_EQ(run.reports.last().id, REPORT_FINISHED) << run.describe().toStdString();
    // Compared by content, since a finished report alone would not show which body was saved.
    EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("bin/tool.dll")),
              kClientEntries[2].content)
        << "the redirect's own body was installed instead of the package";
}

// Shows that the limit counts the time without new data, not the length of the transfer.
TEST(StallTimeout, ASlowDownloadThatKeepsMovingIsNeverCut)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // Ten pieces 400 ms apart: the whole transfer takes far longer than the stall limit.
    harness.stub().setFault(StubRoute::Package, StubFault::Trickle);
    harness.stub().setTrickleInterval(400);
    harness.addPackage(QStringLiteral("slow.zip"), kClientEntries);
    // Each gap of 400 ms is well below 1500 ms, while the nine gaps add up to about 3600 ms. A
    // limit on the whole transfer would cut it after about four pieces.
    const InstallRun run = harness.run(/*transferTimeoutMs=*/1500);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failureCount(), 0) << run.describe().toStdString();
    EXPECT_EQ(run.reports.last().id, REPORT_FINISHED);
}

} // namespace
