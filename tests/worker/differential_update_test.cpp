// An update over a complete earlier install fetches the package's tail and then only the byte
// spans of the entries whose content the install folder lacks; a host or package that does not
// allow that gets the full download as before, and a damaged span changes nothing installed.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"
#include "worker/differential_fetch.h"

namespace {

constexpr int kLargeSize = 1536 * 1024;
const QDateTime kOldTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

// One release: a large file, many small ones, a folder.
QList<ZipEntrySpec> firstRelease()
{
    QList<ZipEntrySpec> entries{
        {QStringLiteral("Ostrelle.exe"), incompressibleBytes(200000)},
        {QStringLiteral("data/"), {}},
        {QStringLiteral("data/large.bin"), incompressibleBytes(kLargeSize)}};
    for (int i = 0; i < 40; ++i) {
        entries.append({QStringLiteral("lib/part%1.dll").arg(i),
                        incompressibleBytes(50000 + i).mid(i) + QByteArray::number(i)});
    }
    return entries;
}

QList<ZipEntrySpec> withChanged(QList<ZipEntrySpec> entries, const QString &name,
                                const QByteArray &content)
{
    for (ZipEntrySpec &entry : entries) {
        if (entry.name == name) {
            entry.content = content;
            return entries;
        }
    }
    entries.append({name, content});
    return entries;
}

QList<ZipEntrySpec> without(QList<ZipEntrySpec> entries, const QString &name)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name)
            entries.removeAt(i--);
    }
    return entries;
}

enum class Expect { Differential, FullDownload, Refused };

struct DiffCase {
    const char *name;
    QList<ZipEntrySpec> next;
    StubFault fault;
    // Installed files changed by hand before the update: name -> content.
    QList<ZipEntrySpec> localChanges;
    Expect expect;
    // Differential: the spans fetched after the tail.
    int spanRequests;
    // Differential: the entries whose installed file is written.
    QStringList written;
    // Refused: the box's message.
    QString message = {};
    // Where the cut faults end an answer's body.
    qint64 cutAfter = 0;
};

void PrintTo(const DiffCase &param, std::ostream *out)
{
    *out << param.name;
}

const QByteArray kNewSmall = QByteArrayLiteral("part five, next release\n");
const QByteArray kNewLarge = incompressibleBytes(kLargeSize + 7).mid(7);

QList<DiffCase> diffCases()
{
    const QList<ZipEntrySpec> first = firstRelease();
    const QString small = QStringLiteral("lib/part5.dll");
    const QString large = QStringLiteral("data/large.bin");
    const QList<ZipEntrySpec> smallChanged = withChanged(first, small, kNewSmall);
    return {
        {"SameReleaseAgainFetchesOnlyTheTail",
         first,
         StubFault::None,
         {},
         Expect::Differential,
         0,
         {}},
        {"OneSmallFileChanged",
         smallChanged,
         StubFault::None,
         {},
         Expect::Differential,
         1,
         {small}},
        {"OneLargeFileChanged",
         withChanged(first, large, kNewLarge),
         StubFault::None,
         {},
         Expect::Differential,
         1,
         {large}},
        {"NewFileArrivesWithTheTail",
         withChanged(first, QStringLiteral("lib/new.dll"), kNewSmall),
         StubFault::None,
         {},
         Expect::Differential,
         0,
         {QStringLiteral("lib/new.dll")}},
        {"FileRemovedFromThePackageStaysInstalled",
         without(first, small),
         StubFault::None,
         {},
         Expect::Differential,
         0,
         {}},
        {"LocallyModifiedFileComesBackWhole",
         first,
         StubFault::None,
         {{QStringLiteral("lib/part7.dll"), QByteArrayLiteral("changed by someone else")}},
         Expect::Differential,
         1,
         {QStringLiteral("lib/part7.dll")}},
        {"HostWithoutRangesGetsTheFullDownload",
         smallChanged,
         StubFault::NoRanges,
         {},
         Expect::FullDownload,
         0,
         {}},
        {"RangeAnsweredWith200GetsTheFullDownload",
         smallChanged,
         StubFault::RangeAs200AfterFirst,
         {},
         Expect::FullDownload,
         0,
         {}},
        {"PackageChangedMidwayGetsTheFullDownload",
         smallChanged,
         StubFault::ReplacedAfterFirst,
         {},
         Expect::FullDownload,
         0,
         {}},
        {"DamagedSpanAppliesNothing",
         withChanged(smallChanged, large, kNewLarge),
         StubFault::DamageSpan,
         {},
         Expect::Refused,
         0,
         {},
         QString::fromUtf8(expected_text::kDamaged)},
        // The large span breaks off after 600,000 bytes twice; the rest is asked for each time.
        {"DroppedSpanIsTakenUpWhereItStopped",
         withChanged(first, large, kNewLarge),
         StubFault::CutEveryTime,
         {},
         Expect::Differential,
         3,
         {large},
         {},
         600000},
        {"SpanThatKeepsDroppingEndsInTheUsualBox",
         withChanged(first, large, kNewLarge),
         StubFault::CutEveryTime,
         {},
         Expect::Refused,
         0,
         {},
         QString::fromUtf8(expected_text::kDownloadFailed),
         200000},
    };
}

class DifferentialUpdate : public ::testing::TestWithParam<DiffCase> {};

void setOldTimes(const QString &folder)
{
    QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            setOldTimes(info.filePath());
            continue;
        }
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << info.filePath().toStdString();
        ASSERT_TRUE(file.setFileTime(kOldTime, QFileDevice::FileModificationTime));
    }
}

TEST_P(DifferentialUpdate, FetchesOnlyWhatTheInstallLacks)
{
    const DiffCase &c = GetParam();
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QList<ZipEntrySpec> first = firstRelease();
    harness.addPackage(QStringLiteral("first.zip"), first);
    const InstallRun fresh = harness.run();
    ASSERT_EQ(fresh.failureCount(), 0) << fresh.describe().toStdString();
    setOldTimes(harness.installPath());
    for (const ZipEntrySpec &change : c.localChanges) {
        QFile file(harness.installPath() + change.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(change.content);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(kOldTime, QFileDevice::FileModificationTime);
    }

    const QString next = harness.addPackage(QStringLiteral("next.zip"), c.next);
    qint64 packageSize = QFileInfo(harness.tempPath() + QLatin1Char('/') + next).size();
    const int requestsBefore = harness.stub().packageRequests().size();
    harness.stub().setFault(StubRoute::Package, c.fault);
    harness.stub().setCutAfter(c.cutAfter);
    // A package replaced on the host after the tail: what the full download then installs.
    QList<ZipEntrySpec> expected = c.next;
    if (c.fault == StubFault::ReplacedAfterFirst) {
        expected = withChanged(c.next, QStringLiteral("lib/part9.dll"), "third release");
        ASSERT_TRUE(writeZip(harness.tempPath() + QStringLiteral("/third.zip"), expected));
        harness.stub().setSwapPackageName(QStringLiteral("third.zip"));
        packageSize = QFileInfo(harness.tempPath() + QStringLiteral("/third.zip")).size();
    }
    const InstallRun update = harness.run(5000);
    const std::string reports = update.describe().toStdString();
    ASSERT_TRUE(update.ended) << reports;
    const QList<StubPackageRequest> requests = harness.stub().packageRequests().mid(requestsBefore);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().range.startsWith("bytes=-")) << "the tail comes first";
    for (const StubPackageRequest &request : requests.mid(1)) {
        EXPECT_EQ(request.ifRange.isEmpty(), request.range.isEmpty())
            << "a range without If-Range could splice two packages";
    }

    if (c.expect == Expect::Refused) {
        ASSERT_EQ(update.failureCount(), 1) << reports;
        EXPECT_EQ(update.reports.last().data.value(QStringLiteral("message")).toString(), c.message)
            << reports;
        // Nothing of the next release reached the install folder.
        for (const ZipEntrySpec &entry : first) {
            if (!entry.name.endsWith(QLatin1Char('/'))) {
                EXPECT_TRUE(readAll(harness.installPath() + entry.name) == entry.content)
                    << entry.name.toStdString() << " changed";
            }
        }
        return;
    }

    ASSERT_EQ(update.failureCount(), 0) << reports;
    EXPECT_EQ(update.reports.last().id, REPORT_FINISHED) << reports;
    for (const ZipEntrySpec &entry : expected) {
        if (entry.name.endsWith(QLatin1Char('/')))
            continue;
        EXPECT_TRUE(readAll(harness.installPath() + entry.name) == entry.content)
            << entry.name.toStdString() << " is not the next release's";
    }
    // A file the package no longer has stays as it was.
    for (const ZipEntrySpec &entry : first) {
        if (!entry.name.endsWith(QLatin1Char('/')) &&
            !QFileInfo::exists(harness.installPath() + entry.name)) {
            ADD_FAILURE() << entry.name.toStdString() << " was removed";
        }
    }

    const QList<Report> progress = update.reportsWithId(REPORT_DOWNLOAD);
    ASSERT_FALSE(progress.isEmpty()) << reports;
    const qint64 total =
        progress.last().data.value(QStringLiteral("total")).toVariant().toLongLong();
    const qint64 received =
        progress.last().data.value(QStringLiteral("recv")).toVariant().toLongLong();
    EXPECT_EQ(received, total) << reports;

    if (c.expect == Expect::FullDownload) {
        EXPECT_EQ(requests.last().range, QByteArray()) << "the full download asks for no range";
        EXPECT_EQ(total, packageSize);
        return;
    }
    EXPECT_EQ(requests.size(), 1 + c.spanRequests) << reports;
    if (c.cutAfter > 0) {
        // Each retry asks for the same span from where the last answer broke off.
        for (int i = 2; i < requests.size(); ++i) {
            const QList<QByteArray> before = requests[i - 1].range.mid(6).split('-');
            const QList<QByteArray> after = requests[i].range.mid(6).split('-');
            ASSERT_EQ(before.size(), 2);
            ASSERT_EQ(after.size(), 2);
            EXPECT_EQ(after[0].toLongLong(), before[0].toLongLong() + c.cutAfter);
            EXPECT_EQ(after[1], before[1]);
        }
    }
    EXPECT_LT(total, packageSize / 2) << "the bar counts the bytes fetched, not the package";
    // Only the entries fetched are written; the rest keep their old times.
    for (const ZipEntrySpec &entry : c.next) {
        if (entry.name.endsWith(QLatin1Char('/')))
            continue;
        const QFileInfo info(harness.installPath() + entry.name);
        const bool rewritten = info.lastModified() != kOldTime;
        EXPECT_EQ(rewritten, c.written.contains(entry.name))
            << entry.name.toStdString() << (rewritten ? " was rewritten" : " was not written");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DifferentialUpdate, ::testing::ValuesIn(diffCases()),
                         [](const ::testing::TestParamInfo<DiffCase> &info) {
                             return std::string(info.param.name);
                         });

// With the vendor's digests of every entry's content (from a signed statement), a file counts as
// installed only with its digest, and a fetched entry is taken only with its own.
TEST(DifferentialFetchDigests, ContentIsHeldToTheDigestsWhenTheyAreGiven)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QList<ZipEntrySpec> first = firstRelease();
    harness.addPackage(QStringLiteral("first.zip"), first);
    ASSERT_EQ(harness.run().failureCount(), 0);
    const QString small = QStringLiteral("lib/part5.dll");
    const QList<ZipEntrySpec> next = withChanged(first, small, kNewSmall);
    const QString url =
        harness.stub().packageUrl(harness.addPackage(QStringLiteral("next.zip"), next));

    DifferentialFetch::Settings settings;
    settings.checkDigests = true;
    for (const ZipEntrySpec &entry : next) {
        settings.contentDigests.insert(
            entry.name, QCryptographicHash::hash(entry.content, QCryptographicHash::Sha256));
    }
    struct Case {
        const char *name;
        QString spoiltDigest; // the entry whose digest in the table is not its content's
        DifferentialFetch::Outcome outcome;
        QStringList fetched;
    };
    const Case cases[] = {
        {"digests agree", {}, DifferentialFetch::Outcome::Fetched, {small}},
        {"a fetched entry's digest differs", small, DifferentialFetch::Outcome::Damaged, {small}},
        // Size and CRC-32 agree, the vendor's digest does not: the file is fetched again.
        {"an installed file's digest differs",
         QStringLiteral("lib/part7.dll"),
         DifferentialFetch::Outcome::Damaged,
         {small, QStringLiteral("lib/part7.dll")}},
    };
    int round = 0;
    for (const Case &c : cases) {
        DifferentialFetch::Settings caseSettings = settings;
        if (!c.spoiltDigest.isEmpty())
            caseSettings.contentDigests[c.spoiltDigest] = QByteArray(32, 'x');
        const QString path = harness.tempPath() + QStringLiteral("/fetched-%1.zip").arg(round++);
        bool nameTaken = false;
        platform::FileHandle *file = platform::createNewFile(path.toStdU16String(), &nameTaken);
        ASSERT_NE(file, nullptr);
        DifferentialFetch fetch(url, harness.installPath(), file, caseSettings);
        EXPECT_EQ(fetch.run(), c.outcome) << c.name;
        const std::vector<bool> extract = fetch.entriesToExtract();
        QStringList fetched;
        for (int i = 0; i < next.size() && static_cast<size_t>(i) < extract.size(); ++i) {
            if (extract[static_cast<size_t>(i)])
                fetched.append(next[i].name);
        }
        EXPECT_EQ(fetched, c.fetched) << c.name;
        platform::closeFile(file);
    }
}

} // namespace
