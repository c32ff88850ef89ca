// The single-instance guard across real processes: a race of starters, a start after the holder
// was killed, and starts beside what another user planted.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kWaitMs = 10000;

// Keys of this test run only, so that an installer running on the machine is left alone.
class ProbeKeys {
public:
    explicit ProbeKeys(const char *testName)
    {
        const QString base = QStringLiteral("kestrova.test.%1.%2.")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QLatin1String(testName));
        m_keys = QStringList{base + QStringLiteral("lock"), base + QStringLiteral("marker")};
    }
    // The guard keeps its file for the next start; test runs leave nothing behind.
    ~ProbeKeys() { QFile::remove(lockFile()); }
    ProbeKeys(const ProbeKeys &) = delete;
    ProbeKeys &operator=(const ProbeKeys &) = delete;

    const QStringList &list() const { return m_keys; }
    // The file that the guard locks on this system.
    QString lockFile() const
    {
        return QDir::tempPath() + QStringLiteral("/kestrova-") + m_keys.at(1) +
               QStringLiteral(".lock");
    }

private:
    QStringList m_keys;
};

std::unique_ptr<QProcess> startProbe(const ProbeKeys &keys)
{
    auto probe = std::make_unique<QProcess>();
    probe->start(QStringLiteral(KESTROVA_SINGLE_INSTANCE_PROBE), keys.list());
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

// A probe on its own: let go as soon as it runs, with no other probe to race.
std::unique_ptr<QProcess> startReleasedProbe(const ProbeKeys &keys)
{
    auto probe = startProbe(keys);
    release(*probe);
    return probe;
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
    const ProbeKeys keys("race");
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
    const ProbeKeys keys("killed");
    auto holder = startReleasedProbe(keys);
    ASSERT_EQ(outcome(*holder), "won");

    auto refused = startReleasedProbe(keys);
    EXPECT_EQ(outcome(*refused), "lost") << "a second installer started beside a live one";
    endProbe(*refused);

    holder->kill(); // SIGKILL: the holder cannot clean up its marker
    ASSERT_TRUE(holder->waitForFinished(kWaitMs));

    auto next = startReleasedProbe(keys);
    EXPECT_EQ(outcome(*next), "won") << "the killed installer's marker blocks every later start";

    auto afterNext = startReleasedProbe(keys);
    EXPECT_EQ(outcome(*afterNext), "lost") << "the new holder's marker was cleared as stale";
    endProbe(*afterNext);
    endProbe(*next);

    auto afterNormalExit = startReleasedProbe(keys);
    EXPECT_EQ(outcome(*afterNormalExit), "won") << "a normally ended installer left its marker";
    endProbe(*afterNormalExit);
}

TEST(SingleInstanceTest, StartSucceedsAfterTheKilledHoldersLockFileWasCleanedAway)
{
    // A temporary-folder cleaner may delete the file a killed holder had locked.
    const ProbeKeys keys("cleaned");
    auto holder = startReleasedProbe(keys);
    ASSERT_EQ(outcome(*holder), "won");
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(kWaitMs));
    ASSERT_TRUE(QFile::remove(keys.lockFile()));

    auto next = startReleasedProbe(keys);
    EXPECT_EQ(outcome(*next), "won") << "a start after the cleaner was refused";
    auto second = startReleasedProbe(keys);
    EXPECT_EQ(outcome(*second), "lost") << "the file made anew does not keep a second start out";
    endProbe(*second);
    endProbe(*next);
}

TEST(SingleInstanceTest, WhatIsPlantedUnderTheLockFilesNameNeverHangsTheStart)
{
    // The temporary folder is shared: any user may put something there first. A FIFO would keep
    // a plain open waiting for a writer, before any window is shown.
    const struct {
        const char *name;
        bool (*plant)(const QString &path);
    } cases[] = {
        {"fifo",
         [](const QString &path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
         }},
        {"folder", [](const QString &path) { return QDir().mkdir(path); }},
    };
    for (const auto &c : cases) {
        const ProbeKeys keys(c.name);
        ASSERT_TRUE(c.plant(keys.lockFile())) << c.name;
        auto probe = startReleasedProbe(keys);
        EXPECT_EQ(outcome(*probe), "lost") << "the start hung or ran beside a planted " << c.name;
        endProbe(*probe);
        QDir().rmdir(keys.lockFile());
    }
}
