// A package transfer that breaks off after data has arrived is taken up again where it stopped, a
// few times, with the rest asked for by Range and If-Range. A server that will not resume sends the
// whole package again, which then starts over; so does one whose rest is of another file (another
// validator or length); one that answers with another part ends the download. Whatever happens, the
// package file holds nothing but the package's bytes in order, and the bar never goes back but for
// a start-over.

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "tests/worker/test_keys.h"
#include "worker/bkinstallthread.h"

namespace {

constexpr int kStallLimitMs = 1500;
constexpr qint64 kCut = 400000;
constexpr int kPayloadSize = 1000000;

// What the package's answers carry for an If-Range to name.
enum class Validators { ETagAndLastModified, LastModifiedOnly, None };
// Whether the update information carries a signed release statement.
enum class Signature { None, Signed };
// Where the download bar may go.
enum class Bar { NeverBack, BackToZeroOnce };

// What the stand-in does to the package's answers.
struct Server {
    StubFault fault;
    qint64 cutAfter;
    Validators validators;
    Signature signature;
    // The file changes on the server after the cut: this many bytes more in the new package's
    // client program; -1: it does not change.
    int swapGrowth = -1;
};

// What the installer must do about it.
struct Expected {
    // Where each package request asked to begin, in multiples of the cut; -1: no Range.
    QList<int> rangeStarts;
    Bar bar;
    const char *error; // null: installed; empty: any detail of the network layer
};

struct DropCase {
    const char *name;
    Server server;
    Expected expected;
};

// Names the case in ctest's listing and in failure messages.
void PrintTo(const DropCase &param, std::ostream *out)
{
    *out << param.name;
}

constexpr Validators kBoth = Validators::ETagAndLastModified;

const DropCase kDropCases[] = {
    {"DropsOnceAndResumes",
     {StubFault::CutOnce, kCut, kBoth, Signature::None},
     {{-1, 1}, Bar::NeverBack, nullptr}},
    {"DropsTwiceAndResumesTwice",
     {StubFault::CutEveryTime, kCut, kBoth, Signature::None},
     {{-1, 1, 2}, Bar::NeverBack, nullptr}},
    {"StallsOnceAndResumes",
     {StubFault::StallOnce, kCut, kBoth, Signature::None},
     {{-1, 1}, Bar::NeverBack, nullptr}},
    {"ResumesWithLastModifiedWithoutETag",
     {StubFault::CutOnce, kCut, Validators::LastModifiedOnly, Signature::None},
     {{-1, 1}, Bar::NeverBack, nullptr}},
    {"StartsOverWithoutValidators",
     {StubFault::CutOnce, kCut, Validators::None, Signature::None},
     {{-1, -1}, Bar::BackToZeroOnce, nullptr}},
    {"StartsOverWhenTheServerIgnoresRange",
     {StubFault::IgnoreRange, kCut, kBoth, Signature::None},
     {{-1, 1}, Bar::BackToZeroOnce, nullptr}},
    {"SignedDropsTwiceAndResumesTwice",
     {StubFault::CutEveryTime, kCut, kBoth, Signature::Signed},
     {{-1, 1, 2}, Bar::NeverBack, nullptr}},
    {"SignedStartsOverWhenTheServerIgnoresRange",
     {StubFault::IgnoreRange, kCut, kBoth, Signature::Signed},
     {{-1, 1}, Bar::BackToZeroOnce, nullptr}},
    {"GivesUpAfterThreeMoreAttempts",
     {StubFault::CutEveryTime, 100000, kBoth, Signature::None},
     {{-1, 1, 2, 3}, Bar::NeverBack, ""}},
    // A server that does not hold If-Range to the first file must not get two releases spliced.
    {"StartsOverWhenTheRestComesWithAnotherValidator",
     {StubFault::SwappedOnResume, kCut, kBoth, Signature::None, 0},
     {{-1, 1, -1}, Bar::BackToZeroOnce, nullptr}},
    {"StartsOverWhenTheRestIsOfAnotherLength",
     {StubFault::SwappedKeepingValidators, kCut, kBoth, Signature::None, 1000},
     {{-1, 1, -1}, Bar::BackToZeroOnce, nullptr}},
    {"EndsWhenTheRestStartsElsewhere",
     {StubFault::WrongRangeStart, kCut, kBoth, Signature::None},
     {{-1, 1}, Bar::NeverBack, "服务器续传的内容与请求不符"}},
};

class DroppedConnection : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedConnection, ResumesOrStartsOverAndTheFileHoldsOnlyThePackage)
{
    const Server &server = GetParam().server;
    const Expected &expected = GetParam().expected;
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QByteArray payload = incompressibleBytes(kPayloadSize);
    const QString package =
        harness.addPackage(QStringLiteral("client.zip"), {{QStringLiteral("Ostrelle.exe"), payload},
                                                          {QStringLiteral("data/"), {}}});
    QByteArray served = readAll(harness.tempPath() + QLatin1Char('/') + package);
    ASSERT_GT(served.size(), 2 * kCut) << "the package must outlast two cuts";
    ASSERT_LE(served.size(), 3 * kCut);
    QByteArray installed = payload;
    if (server.swapGrowth >= 0) {
        // Another release: other bytes, and as many of them unless the case grows it.
        installed = incompressibleBytes(kPayloadSize + server.swapGrowth);
        std::reverse(installed.begin(), installed.end());
        const QString swap = harness.tempPath() + QStringLiteral("/next-release.zip");
        ASSERT_TRUE(writeZip(
            swap, {{QStringLiteral("Ostrelle.exe"), installed}, {QStringLiteral("data/"), {}}}));
        const QByteArray first = served;
        served = readAll(swap);
        ASSERT_EQ(served.size() == first.size(), server.swapGrowth == 0)
            << "the case needs the next release of the same or of another length";
        harness.stub().setSwapPackageName(QStringLiteral("next-release.zip"));
    }
    harness.stub().setFault(StubRoute::Package, server.fault);
    harness.stub().setCutAfter(server.cutAfter);
    const bool etag = server.validators == Validators::ETagAndLastModified;
    harness.stub().setValidators(etag, server.validators != Validators::None);
    if (server.signature == Signature::Signed) {
        static const TestKeyPair key = newTestKeyPair();
        harness.stub().setSigningKey(key.privateKeyPem);
        PackageTrust trust;
        trust.publicKey = key.publicKey;
        harness.setPackageTrust(trust);
    }

    // The package file as the unpacking read it: taken while the worker waits for an install
    // event that the stand-in never answers, after the unpacking and before the file is deleted.
    harness.stub().setFault(StubRoute::InstallEvent, StubFault::NeverAnswer);
    QByteArray downloaded;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (downloaded.isEmpty() && !harness.stub().eventBodies().isEmpty())
            downloaded = readAll(InstallHarness::downloadedPath(package));
    });
    watcher.start(5);
    const InstallRun run = harness.run(kStallLimitMs);
    watcher.stop();

    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    QList<int> rangeStarts;
    for (const StubPackageRequest &request : harness.stub().packageRequests()) {
        rangeStarts.append(
            request.range.isEmpty()
                ? -1
                : static_cast<int>(request.range.mid(6).chopped(1).toLongLong() / server.cutAfter));
        EXPECT_EQ(request.ifRange.isEmpty(), request.range.isEmpty())
            << "a Range request without If-Range could get the rest of another package";
        if (!request.ifRange.isEmpty()) {
            EXPECT_EQ(request.ifRange.startsWith('"'), etag) << request.ifRange.toStdString();
        }
    }
    EXPECT_EQ(rangeStarts, expected.rangeStarts) << reports;

    // The bar: never back, but for one return to 0 on a start-over.
    int stepsBack = 0;
    qint64 previous = 0;
    for (const Report &report : run.reportsWithId(REPORT_DOWNLOAD)) {
        const qint64 received = report.data.value(QStringLiteral("recv")).toVariant().toLongLong();
        if (report.data.value(QStringLiteral("code")).toInt() == 0 && received < previous)
            ++stepsBack;
        previous = received;
    }
    EXPECT_EQ(stepsBack, expected.bar == Bar::BackToZeroOnce ? 1 : 0)
        << "the download bar went back:\n"
        << reports;

    if (!expected.error) {
        ASSERT_EQ(run.failureCount(), 0) << reports;
        EXPECT_EQ(run.reports.last().id, REPORT_FINISHED) << reports;
        const QJsonObject last = run.reportsWithId(REPORT_DOWNLOAD).last().data;
        EXPECT_EQ(last.value(QStringLiteral("recv")).toVariant().toLongLong(), served.size());
        EXPECT_EQ(last.value(QStringLiteral("total")).toVariant().toLongLong(), served.size());
        EXPECT_EQ(downloaded.size(), served.size());
        EXPECT_TRUE(downloaded == served)
            << "the package file holds other bytes than the package's";
        EXPECT_TRUE(readAll(harness.installPath() + QStringLiteral("Ostrelle.exe")) == installed)
            << "the client installed is not the one whose whole package arrived";
        return;
    }
    EXPECT_TRUE(
        run.endsInOneFailure(REPORT_DOWNLOAD, expected_text::kDownloadFailed, expected.error))
        << reports;
    EXPECT_FALSE(QFile::exists(harness.installPath() + QStringLiteral("Ostrelle.exe")))
        << "a package that never arrived whole was unpacked";
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)));
}

INSTANTIATE_TEST_SUITE_P(Drops, DroppedConnection, ::testing::ValuesIn(kDropCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
