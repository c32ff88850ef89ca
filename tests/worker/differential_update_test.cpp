// An update over a complete earlier install fetches the package's tail and then only the byte
// spans of the entries whose content the install folder lacks; a host or package that does not
// allow that gets the full download as before, and a damaged span changes nothing installed. With
// the vendor's key, the signed statement's per-entry table decides what is unchanged and what is
// accepted.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "tests/worker/test_keys.h"
#include "tools/vendor-stub/stub_signing.h"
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

QByteArray contentOf(const QList<ZipEntrySpec> &entries, const QString &name)
{
    for (const ZipEntrySpec &entry : entries) {
        if (entry.name == name)
            return entry.content;
    }
    return QByteArray();
}

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Other bytes of the original's size and CRC-32, as anyone can make them: text, padding, and four
// last bytes solved for. CRC-32 is affine in those 32 bits, so one linear system over GF(2) gives
// them.
QByteArray withCrcOf(const QByteArray &original, const QByteArray &text)
{
    QByteArray forged = text.leftJustified(original.size(), '.', true);
    const int at = forged.size() - 4;
    const auto crcWith = [&forged, at](quint32 last) {
        for (int i = 0; i < 4; ++i)
            forged[at + i] = static_cast<char>(last >> (8 * i));
        return crc32Of(forged);
    };
    const quint32 base = crcWith(0);
    // Each row: the effect of one bit of the last four bytes, and that bit.
    quint32 effect[32];
    quint32 bitOf[32];
    for (int bit = 0; bit < 32; ++bit) {
        effect[bit] = crcWith(1u << bit) ^ base;
        bitOf[bit] = 1u << bit;
    }
    quint32 wanted = crc32Of(original) ^ base;
    quint32 solution = 0;
    for (int column = 31, row = 0; column >= 0; --column) {
        int pivot = row;
        while (pivot < 32 && !(effect[pivot] >> column & 1u))
            ++pivot;
        if (pivot == 32)
            continue;
        std::swap(effect[row], effect[pivot]);
        std::swap(bitOf[row], bitOf[pivot]);
        for (int other = 0; other < 32; ++other) {
            if (other != row && (effect[other] >> column & 1u)) {
                effect[other] ^= effect[row];
                bitOf[other] ^= bitOf[row];
            }
        }
        if (wanted >> column & 1u) {
            wanted ^= effect[row];
            solution ^= bitOf[row];
        }
        ++row;
    }
    crcWith(solution);
    return forged;
}

enum class Expect { Differential, FullDownload, Refused };

// Whether the installer holds the vendor's key, and where the stand-in puts the signed statement's
// entry table.
enum class Key { None, TableInline, TableAsFile };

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
    Key key = Key::None;
    // The fault on the update information: the signed statement's or its table's.
    StubFault updateFault = StubFault::None;
    // FullDownload: whether the tail is asked for before the whole package.
    bool tailFirst = true;
    // Refused: the box's detail, when it matters.
    QString detail = {};
};

const TestKeyPair &vendorKey()
{
    static const TestKeyPair key = newTestKeyPair();
    return key;
}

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
    const QString forgedName = QStringLiteral("lib/part7.dll");
    // An installed file changed by hand to other bytes of the entry's size and CRC-32.
    const QList<ZipEntrySpec> forgedLocally = {
        {forgedName, withCrcOf(contentOf(first, forgedName), "forged by a local program")}};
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
        // With the vendor's key: the signed statement names the directory and the entry table.
        {"KeyTableInlineOneSmallFileChanged",
         smallChanged,
         StubFault::None,
         {},
         Expect::Differential,
         1,
         {small},
         {},
         0,
         Key::TableInline},
        {"KeyTableAsAFileNewFile",
         withChanged(first, QStringLiteral("lib/new.dll"), kNewSmall),
         StubFault::None,
         {},
         Expect::Differential,
         0,
         {QStringLiteral("lib/new.dll")},
         {},
         0,
         Key::TableAsFile},
        // Size and CRC-32 of the installed file are the entry's: without a key nothing tells.
        {"NoKeyInstalledFileWithTheEntrysCrcStays",
         first,
         StubFault::None,
         forgedLocally,
         Expect::Differential,
         0,
         {}},
        // With the key the entry's SHA-256 in the signed table tells.
        {"KeyInstalledFileWithTheEntrysCrcComesBackWhole",
         first,
         StubFault::None,
         forgedLocally,
         Expect::Differential,
         1,
         {forgedName},
         {},
         0,
         Key::TableInline},
        {"KeyEntryWhoseContentIsNotTheTablesIsRefused",
         smallChanged,
         StubFault::None,
         {},
         Expect::Refused,
         0,
         {},
         QString::fromUtf8(expected_text::kDamaged),
         0,
         Key::TableInline,
         StubFault::BadEntryDigest,
         true,
         QStringLiteral("安装包中Ostrelle.exe的内容校验失败")},
        {"KeyTableNotTheSignedOneGetsTheFullDownload",
         smallChanged,
         StubFault::None,
         {},
         Expect::FullDownload,
         0,
         {},
         {},
         0,
         Key::TableAsFile,
         StubFault::EntryTableMismatch,
         false},
        {"KeyStatementWithoutTableGetsTheFullDownload",
         smallChanged,
         StubFault::None,
         {},
         Expect::FullDownload,
         0,
         {},
         {},
         0,
         Key::TableInline,
         StubFault::NoEntryTable,
         false},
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
    if (c.key != Key::None) {
        harness.setPackageTrust({vendorKey().publicKey, {}});
        harness.stub().setSigningKey(vendorKey().privateKeyPem);
        harness.stub().setEntryTableAsFile(c.key == Key::TableAsFile);
    }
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
    harness.stub().setFault(StubRoute::UpdateInfo, c.updateFault);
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
    EXPECT_EQ(requests.first().range.startsWith("bytes=-"), c.tailFirst)
        << "the tail comes first when the update may be differential";
    for (const StubPackageRequest &request : requests.mid(1)) {
        EXPECT_EQ(request.ifRange.isEmpty(), request.range.isEmpty())
            << "a range without If-Range could splice two packages";
    }

    if (c.expect == Expect::Refused) {
        ASSERT_EQ(update.failureCount(), 1) << reports;
        EXPECT_EQ(update.reports.last().data.value(QStringLiteral("message")).toString(), c.message)
            << reports;
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(update.reports.last().data.value(QStringLiteral("error")).toString(),
                      c.detail)
                << reports;
        }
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
    // A local change that the update does not write keeps its content: one whose size and CRC-32
    // are the entry's, without a key.
    for (const ZipEntrySpec &change : c.localChanges) {
        if (!c.written.contains(change.name))
            expected = withChanged(expected, change.name, change.content);
    }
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
        settings.entryTable.push_back(
            {entry.name.toStdString(), static_cast<uint64_t>(entry.content.size()),
             QCryptographicHash::hash(entry.content, QCryptographicHash::Sha256)});
    }
    struct Case {
        const char *name;
        QString spoiltDigest; // the entry whose digest in the table is not its content's
        DifferentialFetch::Outcome outcome;
        QStringList fetched;
        // The table's record for lib/part3.dll names another size, or the table lacks its last.
        enum { Fits, SizeDiffers, LineMissing } fit = Fits;
    };
    const Case cases[] = {
        {"digests agree", {}, DifferentialFetch::Outcome::Fetched, {small}},
        {"a fetched entry's digest differs", small, DifferentialFetch::Outcome::Damaged, {small}},
        // Size and CRC-32 agree, the vendor's digest does not: the file is fetched again.
        {"an installed file's digest differs",
         QStringLiteral("lib/part7.dll"),
         DifferentialFetch::Outcome::Damaged,
         {small, QStringLiteral("lib/part7.dll")}},
        // A table that is not this directory's, record for record, is no guide to it.
        {"a record's size differs",
         {},
         DifferentialFetch::Outcome::FullDownload,
         {},
         Case::SizeDiffers},
        {"a record missing", {}, DifferentialFetch::Outcome::FullDownload, {}, Case::LineMissing},
    };
    int round = 0;
    for (const Case &c : cases) {
        DifferentialFetch::Settings caseSettings = settings;
        for (EntryTableLine &line : caseSettings.entryTable) {
            if (QString::fromStdString(line.name) == c.spoiltDigest)
                line.sha256 = QByteArray(32, 'x');
            if (c.fit == Case::SizeDiffers && line.name == "lib/part3.dll")
                ++line.size;
        }
        if (c.fit == Case::LineMissing)
            caseSettings.entryTable.pop_back();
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

// The table file's address comes from the network like the package's: it is fetched only from
// the package's hosts, and one that lies elsewhere means the full download.
TEST(DifferentialUpdateWithKey, TheTableFileIsFetchedOnlyFromThePackagesHosts)
{
    const struct {
        const char *name;
        QStringList hosts;
        bool differential;
    } cases[] = {
        {"localhost admitted", {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}, true},
        {"localhost not admitted", {QStringLiteral("127.0.0.1")}, false}};
    for (const auto &c : cases) {
        InstallHarness harness;
        ASSERT_TRUE(harness.started());
        harness.setPackageTrust({vendorKey().publicKey, c.hosts});
        harness.stub().setSigningKey(vendorKey().privateKeyPem);
        const QList<ZipEntrySpec> first = firstRelease();
        harness.addPackage(QStringLiteral("first.zip"), first);
        ASSERT_EQ(harness.run().failureCount(), 0) << c.name;
        const QString next =
            harness.addPackage(QStringLiteral("next.zip"),
                               withChanged(first, QStringLiteral("lib/part5.dll"), kNewSmall));
        // The signed reply as the stand-in makes it, with the table on the other name of its host.
        QJsonObject reply{{QStringLiteral("zipUrl"), harness.stub().packageUrl(next)}};
        addReleaseStatement(&reply, harness.tempPath() + QLatin1Char('/') + next,
                            vendorKey().privateKeyPem, 1, StubFault::None, true);
        const QString tableUrl = QStringLiteral("https://localhost:%1/packages/%2.entries")
                                     .arg(harness.stub().port())
                                     .arg(next);
        reply.insert(QStringLiteral("zipEntryTableUrl"), tableUrl);
        harness.stub().setUpdateBody(QJsonDocument(reply).toJson());
        const int requestsBefore = harness.stub().requests().size();

        const InstallRun update = harness.run();
        ASSERT_EQ(update.failureCount(), 0) << c.name << update.describe().toStdString();
        const QStringList requests = harness.stub().requests().mid(requestsBefore);
        EXPECT_EQ(requests.contains(QStringLiteral("GET /packages/%1.entries").arg(next)),
                  c.differential)
            << c.name;
        const QList<StubPackageRequest> packageRequests = harness.stub().packageRequests();
        EXPECT_EQ(packageRequests.last().range.isEmpty(), !c.differential)
            << c.name << ": the last request of the package";
        EXPECT_TRUE(readAll(harness.installPath() + QStringLiteral("lib/part5.dll")) == kNewSmall)
            << c.name;
    }
}

} // namespace
