// The installer killed (SIGKILL) at named points of a realistic update: a few hundred files, some
// large, the client running; also while it undoes a switch that met a file it could not move. Once
// it has started again, the install folder holds exactly the old release or the new one, down to
// every file's digest, permissions and time; an install after that ends with the new release and
// nothing of the update left behind.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/worker/folder_snapshot.h"
#include "tests/worker/install_harness.h"

namespace {

enum class Expect { OldRelease, NewRelease };

struct KillCase {
    const char *point; // "name:count" as KESTROVA_KILL_AT takes it
    Expect expect;
    // A second kill, while the next start recovers; empty for none.
    const char *recoveryPoint = "";
    // A file that cannot be moved (a mount point, root only), so that the switch fails there and
    // is undone; null for none.
    const char *heldFile = nullptr;
};

void PrintTo(const KillCase &param, std::ostream *out)
{
    *out << param.point;
}

constexpr int kOldFiles = 300;
constexpr int kNewFiles = 320;
constexpr int kLargeFiles = 4;
const QDateTime kOldTime = QDateTime::fromSecsSinceEpoch(1700000000);

QList<ZipEntrySpec> release(int files, char flavour)
{
    QList<ZipEntrySpec> entries;
    for (int i = 0; i < files; ++i)
        entries.append({QStringLiteral("res/group%1/file%2.dat").arg(i % 12).arg(i),
                        QByteArray(500 + 37 * i, flavour) + QByteArray::number(i)});
    for (int i = 0; i < kLargeFiles; ++i)
        entries.append({QStringLiteral("lib/large%1.bin").arg(i),
                        incompressibleBytes((3 << 20) + i) + QByteArray(1, flavour)});
    return entries;
}

const QList<ZipEntrySpec> &newRelease()
{
    static const QList<ZipEntrySpec> entries = [] {
        QList<ZipEntrySpec> list = release(kNewFiles, 'n');
        list.append({QStringLiteral("Ostrelle.exe"), "the new client"});
        return list;
    }();
    return entries;
}

// A copy with the old release's modification time, as every file of the old release has.
bool copyAtOldTime(const QString &from, const QString &to)
{
    if (!QFile::copy(from, to))
        return false;
    QFile copy(to);
    return copy.open(QIODevice::ReadWrite) &&
           copy.setFileTime(kOldTime, QFileDevice::FileModificationTime);
}

// The old release, with its client running from the install folder.
bool installOldRelease(const QString &folder, QProcess *running)
{
    QList<ZipEntrySpec> files = release(kOldFiles, 'o');
    files.append({QStringLiteral("config/user.ini"), "the user's own"});
    for (const ZipEntrySpec &entry : files) {
        const QString path = folder + entry.name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.content) != entry.content.size() ||
            !file.flush() || !file.setFileTime(kOldTime, QFileDevice::FileModificationTime))
            return false;
    }
    const QString clientPath = folder + QStringLiteral("Ostrelle.exe");
    if (!copyAtOldTime(QStringLiteral("/bin/sleep"), clientPath))
        return false;
    running->start(clientPath, {QStringLiteral("600")});
    return running->waitForStarted(5000);
}

struct DriverRun {
    bool killed = false;
    int exitCode = -1;
    QString output;
};

DriverRun runDriver(const QStringList &arguments, const QString &killAt)
{
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!killAt.isEmpty())
        environment.insert(QStringLiteral("KESTROVA_KILL_AT"), killAt);
    driver.setProcessEnvironment(environment);
    driver.start(QStringLiteral(KESTROVA_INSTALL_DRIVER), arguments);
    DriverRun run;
    // The stand-in answers on this thread: its loop turns while the driver runs.
    if (!driver.waitForStarted(5000) ||
        !QTest::qWaitFor([&driver] { return driver.state() == QProcess::NotRunning; }, 60000)) {
        driver.kill();
        driver.waitForFinished(5000);
        return run;
    }
    run.killed = driver.exitStatus() == QProcess::CrashExit;
    run.exitCode = driver.exitCode();
    run.output = QString::fromUtf8(driver.readAllStandardOutput() + driver.readAllStandardError());
    return run;
}

// A killed driver leaves its package beside itself, as a killed installer leaves it in Downloads;
// the next one takes a numbered name, and after 100 of them no name is free.
void removeLeftPackages()
{
    QDir driverFolder(QFileInfo(QStringLiteral(KESTROVA_INSTALL_DRIVER)).path());
    for (const QString &name :
         driverFolder.entryList({QStringLiteral("KillTable_client*.zip")}, QDir::Files))
        driverFolder.remove(name);
}

class KillTable : public ::testing::TestWithParam<KillCase> {
protected:
    static void SetUpTestSuite()
    {
        s_harness = new InstallHarness;
        // Written here: addPackage names packages after the running test, and none runs yet.
        const QString package = QStringLiteral("KillTable_client.zip");
        if (!writeZip(s_harness->tempPath() + QLatin1Char('/') + package, newRelease()))
            return;
        s_harness->stub().setPackageName(package);
        // The new release is what an update that nothing interrupts makes of the old one.
        const QString folder = s_harness->tempPath() + QStringLiteral("/reference/Kestrova/");
        QProcess client;
        if (installOldRelease(folder, &client)) {
            s_oldRelease = snapshotFolder(folder);
            if (runDriver({s_harness->stub().origin(), folder}, {}).exitCode == 0)
                s_newRelease = snapshotFolder(folder);
        }
        client.kill();
        client.waitForFinished(5000);
    }
    static void TearDownTestSuite()
    {
        removeLeftPackages();
        delete s_harness;
        s_harness = nullptr;
    }
    void TearDown() override
    {
        m_client.kill();
        m_client.waitForFinished(5000);
        removeLeftPackages();
        if (!m_mountPoint.isEmpty())
            umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }

    static InstallHarness *s_harness;
    static FolderSnapshot s_oldRelease;
    static FolderSnapshot s_newRelease;
    QProcess m_client;
    QString m_mountPoint;
};

InstallHarness *KillTable::s_harness = nullptr;
FolderSnapshot KillTable::s_oldRelease;
FolderSnapshot KillTable::s_newRelease;

// Staging passes a point per package entry (325); the switch takes a step per folder it makes, per
// installed file it moves aside and per new file it places (305 + 325).
const KillCase kKillCases[] = {
    {"room-checked:1", Expect::OldRelease},
    {"staging-begun:1", Expect::OldRelease},
    {"staging-entry:1", Expect::OldRelease},
    {"staging-entry:2", Expect::OldRelease},
    {"staging-entry:90", Expect::OldRelease},
    {"staging-entry:200", Expect::OldRelease},
    {"staging-entry:322", Expect::OldRelease},
    {"staging-entry:325", Expect::OldRelease},
    {"journal-written:1", Expect::NewRelease},
    {"switch-step:1", Expect::NewRelease},
    {"switch-step:2", Expect::NewRelease},
    {"switch-step:3", Expect::NewRelease},
    {"switch-step:20", Expect::NewRelease},
    {"switch-step:150", Expect::NewRelease},
    {"switch-step:311", Expect::NewRelease},
    {"switch-step:500", Expect::NewRelease},
    {"switch-step:600", Expect::NewRelease},
    {"switch-step:629", Expect::NewRelease},
    {"switch-step:630", Expect::NewRelease},
    {"finish-begun:1", Expect::NewRelease},
    {"backup-removed:1", Expect::NewRelease},
    {"staging-removed:1", Expect::NewRelease},
    // The next start is killed too while it finishes the switch; the one after completes it.
    {"switch-step:300", Expect::NewRelease, "switch-step:40"},
    {"switch-step:300", Expect::NewRelease, "backup-removed:1"},
    // The switch meets a file it cannot move at about its 300th step and is being undone.
    {"undo-step:1", Expect::OldRelease, "", "res/group6/file150.dat"},
    {"undo-step:120", Expect::OldRelease, "", "res/group6/file150.dat"},
    {"undo-step:280", Expect::OldRelease, "undo-step:5", "res/group6/file150.dat"},
};

// A copy of the file, the same to a snapshot, mounted over it: a mount point cannot be renamed.
bool holdFile(const QString &path, const QString &holder)
{
    if (!copyAtOldTime(path, holder))
        return false;
    return mount(QFile::encodeName(holder).constData(), QFile::encodeName(path).constData(),
                 nullptr, MS_BIND, nullptr) == 0;
}

TEST_P(KillTable, TheNextStartLeavesTheOldOrTheNewReleaseExactly)
{
    const KillCase &kill = GetParam();
    ASSERT_TRUE(s_harness && s_harness->started());
    ASSERT_FALSE(s_newRelease.isEmpty()) << "the uninterrupted update failed";
    ASSERT_NE(s_oldRelease, s_newRelease);
    const QString folder = s_harness->tempPath() + QLatin1Char('/') +
                           QString::fromUtf8(kill.point).replace(QLatin1Char(':'), u'-') +
                           QString::fromUtf8(kill.recoveryPoint).replace(QLatin1Char(':'), u'-') +
                           QStringLiteral("/Kestrova/");
    if (kill.heldFile && geteuid() != 0)
        GTEST_SKIP() << "holding a file by a mount needs root";
    ASSERT_TRUE(installOldRelease(folder, &m_client));
    if (kill.heldFile) {
        m_mountPoint = folder + QString::fromUtf8(kill.heldFile);
        ASSERT_TRUE(holdFile(m_mountPoint, folder + QStringLiteral("../held")));
    }
    ASSERT_EQ(snapshotFolder(folder), s_oldRelease)
        << describeDifference(s_oldRelease, snapshotFolder(folder)).toStdString();

    const DriverRun killed =
        runDriver({s_harness->stub().origin(), folder}, QString::fromUtf8(kill.point));
    ASSERT_TRUE(killed.killed) << "the installer was not killed at " << kill.point << ":\n"
                               << killed.output.toStdString();
    if (*kill.recoveryPoint) {
        const DriverRun recovering =
            runDriver({QStringLiteral("recover"), folder}, QString::fromUtf8(kill.recoveryPoint));
        ASSERT_TRUE(recovering.killed) << "the next start was not killed at " << kill.recoveryPoint;
    }
    const DriverRun recovered = runDriver({QStringLiteral("recover"), folder}, {});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.output.toStdString();

    const FolderSnapshot &expected =
        kill.expect == Expect::OldRelease ? s_oldRelease : s_newRelease;
    const FolderSnapshot found = snapshotFolder(folder);
    EXPECT_EQ(found, expected) << "killed at " << kill.point << ", then started again:\n"
                               << describeDifference(expected, found).toStdString();

    if (!m_mountPoint.isEmpty()) {
        umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
        m_mountPoint.clear();
    }
    const DriverRun again = runDriver({s_harness->stub().origin(), folder}, {});
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    const FolderSnapshot final = snapshotFolder(folder);
    EXPECT_EQ(final, s_newRelease) << "the install after the kill at " << kill.point << ":\n"
                                   << describeDifference(s_newRelease, final).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Points, KillTable, ::testing::ValuesIn(kKillCases), [](const auto &info) {
    std::string name = std::string(info.param.point) + info.param.recoveryPoint;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
