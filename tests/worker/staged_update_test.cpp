// An update stages the whole package first and switches over by renames it can undo: whatever
// fails, the install folder ends as it was (every file's content, permissions and time), and a
// failed fresh install leaves no folder behind.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/folder_snapshot.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

// Builds a tree of files for a test by joining the folder and each entry's name as they stand, so
// the folder must end in a slash. It stops at the first file it cannot write and leaves the
// earlier ones in place. The read-only permission is set last, after the content has been written
// and the file closed.
bool writeTree(const QString &folder, const QList<ZipEntrySpec> &files)
{
    for (const ZipEntrySpec &entry : files) {
        const QString path = folder + entry.name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.content) != entry.content.size())
            return false;
        file.close();
        if (entry.readOnly && !file.setPermissions(QFile::ReadOwner | QFile::ReadGroup))
            return false;
    }
    return true;
}

// The two releases overlap on purpose. The new one also carries Ostrelle.exe, readme.txt and
// bin/locked.dll, while bin/core.dll and data/user.cfg exist only here, so the tests also see what
// an update does to files the package does not name.
QList<ZipEntrySpec> oldRelease()
{
    return {{QStringLiteral("Ostrelle.exe"), "old client"},
            {QStringLiteral("readme.txt"), "old readme", true},
            {QStringLiteral("bin/core.dll"), QByteArray(5000, 'c')},
            {QStringLiteral("bin/locked.dll"), "old locked"},
            {QStringLiteral("data/user.cfg"), "the user's own settings"}};
}

// Forty entries, the damaged one and the held one in the middle, new folders among them.
QList<ZipEntrySpec> newRelease()
{
    QList<ZipEntrySpec> entries;
    // Sizes and letters vary with i, so files swapped or cut short would show up in a comparison:
    // i = 4 gives res/pack1/item4.bin with 2,004 bytes of 'e'.
    for (int i = 0; i < 18; ++i)
        entries.append({QStringLiteral("res/pack%1/item%2.bin").arg(i % 3).arg(i),
                        QByteArray(2000 + i, char('a' + i))});
    entries.append({QStringLiteral("bin/locked.dll"), "new locked"});
    entries.append({QStringLiteral("bin/damaged.dll"), QByteArray(4000, 'd')});
    entries.append({QStringLiteral("Ostrelle.exe"), "new client"});
    entries.append({QStringLiteral("readme.txt"), "new readme"});
    for (int i = 0; i < 18; ++i)
        entries.append({QStringLiteral("lib/part%1.dat").arg(i), QByteArray(1000 + i, 'l')});
    return entries;
}
// Zero-based position of bin/damaged.dll in newRelease(): the 18 res entries take 0 to 17 and
// bin/locked.dll takes 18. Inserting or removing an entry ahead of it means changing this number
// too.
constexpr int kDamagedIndex = 19;

bool isRoot()
{
    return geteuid() == 0;
}

// Says which obstacle the test sets up. DamagedEntry only edits the package file, while the other
// two rely on mounts and are skipped without root.
enum class Fault { DamagedEntry, VolumeTooSmall, FileHeldDuringSwitch };

struct FailureCase {
    const char *name;
    Fault fault;
    bool freshInstall;
    // The general text shown for the failure. errorStart is only the beginning of the detailed
    // text, which may go on after it.
    const char *message;
    const char *errorStart;
};

void PrintTo(const FailureCase &param, std::ostream *out)
{
    *out << param.name;
}

const FailureCase kFailureCases[] = {
    {"DamagedEntryOverAnInstall", Fault::DamagedEntry, false, expected_text::kUnpackFailed,
     "读取安装包中的bin/damaged.dll失败"},
    {"DamagedEntryOnAFreshInstall", Fault::DamagedEntry, true, expected_text::kUnpackFailed,
     "读取安装包中的bin/damaged.dll失败"},
    {"VolumeTooSmallOverAnInstall", Fault::VolumeTooSmall, false, expected_text::kInstallFailed,
     "磁盘空间不足，安装需要"},
    {"VolumeTooSmallOnAFreshInstall", Fault::VolumeTooSmall, true, expected_text::kInstallFailed,
     "磁盘空间不足，安装需要"},
    {"FileHeldDuringTheSwitch", Fault::FileHeldDuringSwitch, false, expected_text::kInstallFailed,
     "写入文件失败：bin/locked.dll"},
};

class UpdateFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    // Runs after a failed assertion or a skip as well, so no mount outlives its test. MNT_DETACH
    // takes the mount out of the folder tree at once, even if something still has a file open
    // there.
    void TearDown() override
    {
        for (const QString &mountPoint : m_mounts)
            umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }
    // Calls the system's mount and records the target only on success, so TearDown has nothing to
    // undo for a mount that failed. Targets are put at the front: the newest is unmounted first,
    // which matters when one lies inside another.
    bool mount(const QString &source, const QString &target, const char *type, unsigned long flags,
               const char *options)
    {
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                    type, flags, options) != 0)
            return false;
        m_mounts.prepend(target);
        return true;
    }
    QStringList m_mounts;
};

TEST_P(UpdateFailure, LeavesTheFolderAsItWasAndTellsTheUserOnce)
{
    const FailureCase &failure = GetParam();
    if (failure.fault != Fault::DamagedEntry && !isRoot())
        GTEST_SKIP() << "mounting a small volume or a held file needs root";
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    QString installPath = harness.installPath();
    QList<ZipEntrySpec> entries = newRelease();
    // Only the install folder moves to the 4 MiB volume; the package is still built in the
    // harness's own folder. The extra entry is 3 MiB (3 << 20 = 3,145,728 bytes) of data that does
    // not compress. The volume has to be mounted before the old release is written, because a
    // mount hides whatever its folder already held.
    if (failure.fault == Fault::VolumeTooSmall) {
        const QString volume = harness.tempPath() + QStringLiteral("/volume");
        ASSERT_TRUE(QDir().mkpath(volume));
        ASSERT_TRUE(mount(QStringLiteral("tmpfs"), volume, "tmpfs", 0, "size=4m"));
        installPath = volume + QStringLiteral("/Kestrova/");
        entries.append({QStringLiteral("bin/large.dll"), incompressibleBytes(3 << 20)});
    }
    if (!failure.freshInstall) {
        // The gtest macro is an if-else of its own.
        ASSERT_TRUE(writeTree(installPath, oldRelease()));
    }
    // The archive has to exist before it can be damaged: breakEntryData changes the finished file
    // on disk, at the entry's position in the list.
    const QString package = harness.addPackage(QStringLiteral("client.zip"), entries);
    if (failure.fault == Fault::DamagedEntry) {
        ASSERT_TRUE(breakEntryData(harness.tempPath() + QLatin1Char('/') + package, kDamagedIndex));
        // The whole package, so that the damage meets the staging: a differential update would
        // refuse the fetched entry before any unpacking.
        harness.stub().setFault(StubRoute::Package, StubFault::NoRanges);
    }
    if (failure.fault == Fault::FileHeldDuringSwitch) {
        // A mount point cannot be renamed: the switch meets it halfway, as it would meet a file
        // another program holds without sharing on Windows.
        const QString holder = harness.tempPath() + QStringLiteral("/holder");
        // A bind mount needs an existing target of the same kind as its source, so a regular file
        // is bound over the bin/locked.dll that writeTree has already created.
        ASSERT_TRUE(
            writeTree(harness.tempPath() + QLatin1Char('/'), {{QStringLiteral("holder"), "held"}}));
        ASSERT_TRUE(mount(holder, installPath + QStringLiteral("bin/locked.dll"), nullptr, MS_BIND,
                          nullptr));
    }
    // Taken after all preparation, just before the run. With the bind mount in place,
    // bin/locked.dll reads "held" here instead of "old locked", and a snapshot taken earlier would
    // report that as a change made by the update.
    const FolderSnapshot before = snapshotFolder(installPath);

    const InstallRun run = harness.runInto(installPath);
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_TRUE(run.endsInOneFailure(REPORT_UNPACK, failure.message, failure.errorStart,
                                     DetailIs::StartingWith))
        << reports;
    // On a fresh install the folder was never created, so its absence is the state to return to.
    // An empty folder left behind would fail the check too.
    if (failure.freshInstall)
        EXPECT_FALSE(QFileInfo::exists(installPath)) << "a failed fresh install left its folder";
    else
        EXPECT_EQ(snapshotFolder(installPath), before)
            << "the installed client changed:\n"
            << describeDifference(before, snapshotFolder(installPath)).toStdString();
    // The rollback covers more than the install folder: the downloaded package must be gone as
    // well, and the server must not have received any event.
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)));
    EXPECT_TRUE(harness.stub().eventBodies().isEmpty()) << "a failed install was reported";
}

INSTANTIATE_TEST_SUITE_P(Faults, UpdateFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StagedUpdate, PutsTheNewReleaseInPlaceAndLeavesNothingOfItsOwnBehind)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    ASSERT_TRUE(writeTree(harness.installPath(), oldRelease()));
    QList<ZipEntrySpec> entries = newRelease();
    // Leaves 39 entries, all of which are then expected in the install folder with exactly the
    // content the package gave them.
    entries.removeAt(kDamagedIndex);
    harness.addPackage(QStringLiteral("client.zip"), entries);

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_EQ(run.failureCount(), 0) << reports;
    // Despite the name, this is the state found after the run. Searching each key for ".kestrova"
    // covers the journal and the working folders, whose names share that start, at any depth.
    FolderSnapshot expected = snapshotFolder(harness.installPath());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_FALSE(it.key().contains(QStringLiteral(".kestrova"))) << it.key().toStdString();
    for (const ZipEntrySpec &entry : entries)
        EXPECT_EQ(readAll(harness.installPath() + entry.name), entry.content)
            << entry.name.toStdString();
    // The read-only readme could not be replaced: it stays beside the new one, as always.
    EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("readme.txt_old")), "old readme");
    // The package has no such entry, so a switch that replaced the folder as a whole instead of
    // file by file would lose it.
    EXPECT_EQ(readAll(harness.installPath() + QStringLiteral("data/user.cfg")),
              "the user's own settings");
}

TEST(StagedUpdate, AJournalThatDoesNotParseIsReportedAndNothingIsTouched)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    // The journal has a known first line and a step count that matches, so what is wrong with it
    // is the path that climbs out of the folder. It also claims an undo was under way, and the
    // backup copy differs from the installed file: restoring from it would show in the snapshot.
    ASSERT_TRUE(writeTree(harness.installPath(),
                          {{QStringLiteral("Ostrelle.exe"), "old client"},
                           {QStringLiteral(".kestrova-journal"),
                            "kestrova-update-journal 1\nfolder existing\nbackup ../../etc/passwd\n"
                            "end 1\nphase undoing\n"},
                           {QStringLiteral(".kestrova-old/Ostrelle.exe"), "not to be used"}}));
    harness.addPackage(QStringLiteral("client.zip"), {{QStringLiteral("Ostrelle.exe"), "new"}});
    const FolderSnapshot before = snapshotFolder(harness.installPath());

    const InstallRun run = harness.run();
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_EQ(run.failureCount(), 1) << reports;
    ASSERT_FALSE(run.reports.isEmpty());
    // The reason must be the damaged record itself, not a later failure that happens to leave the
    // folder alone.
    EXPECT_EQ(run.reports.last().data.value(QStringLiteral("error")).toString(),
              QStringLiteral("上次更新的记录已损坏"))
        << reports;
    // The snapshot includes the journal and the backup folder, so they must stay exactly as found,
    // and the new Ostrelle.exe must not have been placed.
    EXPECT_EQ(snapshotFolder(harness.installPath()), before);
}

} // namespace
