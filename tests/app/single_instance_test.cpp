// The single-instance guard across real processes: a race of starters, and a start after the
// holder was killed.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;

// Keys of this test run only, so that an installer running on the machine is left alone.
QStringList uniqueKeys(const char *testName)
{
    const QString base = QStringLiteral("kestrova.test.%1.%2.")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QLatin1String(testName));
    return {base + QStringLiteral("lock"), base + QStringLiteral("marker")};
}

std::unique_ptr<QProcess> startProbe(const QStringList &keys)
{
    auto probe = std::make_unique<QProcess>();
    probe->start(QStringLiteral(KESTROVA_SINGLE_INSTANCE_PROBE), keys);
    EXPECT_TRUE(probe->waitForStarted(kWaitMs)) << "the probe program does not start";
    return probe;
}

QString outcome(QProcess &probe)
{
    if (!probe.canReadLine() && !probe.waitForReadyRead(kWaitMs))
        return QStringLiteral("no answer");
    return QString::fromUtf8(probe.readLine()).trimmed();
}

void release(QProcess &probe)
{
    probe.write("go\n");
    probe.waitForBytesWritten(kWaitMs);
}

void endProbe(QProcess &probe)
{
    probe.closeWriteChannel();
    if (!probe.waitForFinished(kWaitMs))
        probe.kill();
    probe.waitForFinished(kWaitMs);
}

} // namespace

TEST(SingleInstanceTest, EightSimultaneousStartsGiveExactlyOneInstaller)
{
    const QStringList keys = uniqueKeys("race");
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < 8; ++i)
        probes.push_back(startProbe(keys));
    for (auto &probe : probes)
        release(*probe);

    int winners = 0;
    for (auto &probe : probes) {
        const QString result = outcome(*probe);
        ASSERT_TRUE(result == "won" || result == "lost") << qPrintable(result);
        winners += result == "won";
    }
    EXPECT_EQ(winners, 1) << "two installers would run at once, or none would start";

    for (auto &probe : probes)
        endProbe(*probe);
    for (auto &probe : probes) {
        if (probe->exitStatus() == QProcess::NormalExit && probe->exitCode() != 0) {
            EXPECT_EQ(probe->exitCode(), 255) << "a refused start must exit with -1";
        }
    }
}

TEST(SingleInstanceTest, StartSucceedsAfterTheHolderWasKilled)
{
    const QStringList keys = uniqueKeys("killed");
    auto holder = startProbe(keys);
    release(*holder);
    ASSERT_EQ(outcome(*holder), "won");

    auto refused = startProbe(keys);
    release(*refused);
    EXPECT_EQ(outcome(*refused), "lost") << "a second installer started beside a live one";
    endProbe(*refused);

    holder->kill(); // SIGKILL: the holder cannot clean up its marker
    ASSERT_TRUE(holder->waitForFinished(kWaitMs));

    auto next = startProbe(keys);
    release(*next);
    EXPECT_EQ(outcome(*next), "won") << "the killed installer's marker blocks every later start";

    auto afterNext = startProbe(keys);
    release(*afterNext);
    EXPECT_EQ(outcome(*afterNext), "lost") << "the new holder's marker was cleared as stale";
    endProbe(*afterNext);
    endProbe(*next);

    auto afterNormalExit = startProbe(keys);
    release(*afterNormalExit);
    EXPECT_EQ(outcome(*afterNormalExit), "won") << "a normally ended installer left its marker";
    endProbe(*afterNormalExit);
}

TEST(SingleInstanceTest, StartSucceedsAfterTheKilledHoldersKeyFileWasCleanedAway)
{
    // A temporary-folder cleaner may delete the marker's key file while the killed holder's
    // segment lives on; the next key file often gets the same inode, and so the old segment.
    const QStringList keys = uniqueKeys("cleaned");
    const QString keyFile = QSharedMemory(keys.at(1)).nativeKey();
    std::vector<key_t> orphanedKeys;
    for (int round = 0; round < 3; ++round) {
        auto holder = startProbe(keys);
        release(*holder);
        ASSERT_EQ(outcome(*holder).toStdString(), "won") << "round " << round;
        holder->kill();
        ASSERT_TRUE(holder->waitForFinished(kWaitMs));
        orphanedKeys.push_back(ftok(QFile::encodeName(keyFile).constData(), 'Q'));
        QFile::remove(keyFile);
    }

    auto next = startProbe(keys);
    release(*next);
    EXPECT_EQ(outcome(*next), "won") << "a stale marker without its key file blocks every start";
    endProbe(*next);

    // Segments whose key file went away can no longer be reached by the guard: remove them, so
    // that test runs leave nothing behind on the machine.
    for (const key_t key : orphanedKeys) {
        const int id = shmget(key, 0, 0);
        struct shmid_ds status = {};
        if (id >= 0 && shmctl(id, IPC_STAT, &status) == 0 && status.shm_nattch == 0)
            shmctl(id, IPC_RMID, nullptr);
    }
}
