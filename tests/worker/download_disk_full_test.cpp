// A package that cannot be written whole (a full disk) must not pass for a downloaded one.

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/worker/expected_texts.h"
#include "tests/worker/install_harness.h"
#include "worker/bkinstallthread.h"

namespace {

// Makes every file write beyond the limit fail with EFBIG, as a full disk fails it, for as long as
// it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
};

TEST(DiskFull, EndsTheDownloadWithAWriteFailureAndInstallsNothing)
{
    InstallHarness harness;
    ASSERT_TRUE(harness.started());
    const QString package =
        harness.addPackage(QStringLiteral("big.zip"),
                           {{QStringLiteral("Ostrelle.exe"), incompressibleBytes(2 * 1024 * 1024)},
                            {QStringLiteral("data/"), {}}});

    InstallRun run;
    {
        FileSizeLimit limit(256 * 1024);
        ASSERT_TRUE(limit.active());
        run = harness.run();
    }
    const std::string reports = run.describe().toStdString();
    ASSERT_TRUE(run.ended) << reports;
    EXPECT_TRUE(run.endsInOneFailure(REPORT_DOWNLOAD, expected_text::kCreateFailed,
                                     expected_text::kWriteFailed))
        << "a cut-off package went on to be unpacked:\n"
        << reports;
    EXPECT_TRUE(run.reportsWithId(REPORT_UNPACK).isEmpty()) << reports;
    EXPECT_FALSE(QFile::exists(harness.installPath() + QStringLiteral("Ostrelle.exe")));
    EXPECT_FALSE(QFile::exists(InstallHarness::downloadedPath(package)))
        << "the cut-off package was left next to the installer";
}

} // namespace
