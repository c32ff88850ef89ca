/*
 * Sets up a local HTTPS stub with a package to serve, runs one BKInstallThread against it and
 * turns its signals into an InstallRun that tests can query. A package is added first, which
 * writes it to the temporary folder and gives its name to the stub; runInto then starts the worker
 * with a copy of the shared settings. The reports arrive through the calling thread's event loop,
 * so a run blocks its caller while that loop keeps turning.
 */
#include "tests/worker/install_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>

#include "worker/bkinstallthread.h"

QList<Report> InstallRun::reportsWithId(int id) const
{
    QList<Report> matching;
    for (const Report &report : reports)
        if (report.id == id)
            matching.append(report);
    return matching;
}

int InstallRun::failureCount() const
{
    int count = 0;
    // A failure is a report whose code is -1. A missing or non-numeric code reads as 0 and is not
    // counted.
    for (const Report &report : reports)
        count += report.data.value(QStringLiteral("code")).toInt() == -1 ? 1 : 0;
    return count;
}

QString InstallRun::describe() const
{
    QStringList lines;
    for (const Report &report : reports) {
        // Gives one line per report, such as 3 {"code":-1,"message":"x"}. Text that was no JSON
        // object was stored as an empty object and shows as {}.
        lines.append(QString::fromUtf8(QJsonDocument(report.data).toJson(QJsonDocument::Compact))
                         .prepend(QString::number(report.id) + QLatin1Char(' ')));
    }
    if (!ended)
        lines.append(QStringLiteral("(still running)"));
    return lines.join(QLatin1Char('\n'));
}

namespace {

QStringList failureReportDifferences(const Report &report, int id, const char *message,
                                     const char *detail, DetailIs match)
{
    QStringList differences;
    if (report.id != id) {
        differences.append(
            QStringLiteral("the last report's id is %1, not %2").arg(report.id).arg(id));
    }
    const QString shown = report.data.value(QStringLiteral("message")).toString();
    if (message && shown != QString::fromUtf8(message)) {
        differences.append(QStringLiteral("its message is \"%1\", not \"%2\"")
                               .arg(shown, QString::fromUtf8(message)));
    }
    const QString error = report.data.value(QStringLiteral("error")).toString();
    // A null detail becomes an empty string here, so null and "" both take the branch that asks
    // only for some text.
    const QString expected = QString::fromUtf8(detail);
    if (expected.isEmpty()) {
        if (error.isEmpty())
            differences.append(QStringLiteral("its detail is empty"));
    } else if (match == DetailIs::Exactly && error != expected) {
        // Both values go into one arg call, so a "%2" inside the reported text is not taken for a
        // placeholder.
        differences.append(QStringLiteral("its detail is \"%1\", not \"%2\"").arg(error, expected));
    } else if (match == DetailIs::StartingWith && !error.startsWith(expected)) {
        differences.append(QStringLiteral("its detail is \"%1\", which does not start with \"%2\"")
                               .arg(error, expected));
    }
    return differences;
}

} // namespace

::testing::AssertionResult InstallRun::endsInOneFailure(int id, const char *message,
                                                        const char *detail, DetailIs match) const
{
    QStringList differences;
    if (failureCount() != 1)
        differences.append(QStringLiteral("%1 failure reports, not one").arg(failureCount()));
    // last() must not be called on an empty list. A run without reports yields two differences,
    // the count of 0 and this one.
    if (reports.isEmpty())
        differences.append(QStringLiteral("no report at all"));
    else
        differences += failureReportDifferences(reports.last(), id, message, detail, match);
    if (differences.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences.join(QStringLiteral("; ")).toStdString();
}

InstallHarness::InstallHarness()
{
    m_started = m_stub.start(QStringLiteral(KESTROVA_TEST_SERVER_CERT),
                             QStringLiteral(KESTROVA_TEST_SERVER_KEY));
    m_stub.setPackageFolder(m_temp.path());
    m_settings.resumePauseMs = 100;
    m_settings.packageTrust = PackageTrust();
}

VendorStub &InstallHarness::untrustedStub()
{
    if (!m_untrustedStub) {
        m_untrustedStub = std::make_unique<VendorStub>();
        m_untrustedStub->start(QStringLiteral(KESTROVA_TEST_UNTRUSTED_CERT),
                               QStringLiteral(KESTROVA_TEST_UNTRUSTED_KEY));
        m_untrustedStub->setPackageFolder(m_temp.path());
    }
    return *m_untrustedStub;
}

namespace {

// Must be called while a test runs, since current_test_info() is null otherwise. The same base
// name used twice in one test gives the same file name.
QString uniqueName(const QString &baseName)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QStringLiteral("%1_%2_%3")
                       .arg(QString::fromUtf8(test->test_suite_name()),
                            QString::fromUtf8(test->name()), baseName);
    // Parameterised tests have slashes in their names, which would be read as folders:
    // Names/NameInUse becomes Names_NameInUse.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

} // namespace

QString InstallHarness::addPackage(const QString &baseName, const QList<ZipEntrySpec> &entries)
{
    const QString name = uniqueName(baseName);
    EXPECT_TRUE(writeZip(m_temp.filePath(name), entries)) << "cannot write the test package";
    m_stub.setPackageName(name);
    return name;
}

QString InstallHarness::addRawPackage(const QString &baseName, const QByteArray &bytes)
{
    const QString name = uniqueName(baseName);
    // The file is closed when this function returns, which flushes the bytes before the caller can
    // start a run.
    QFile file(m_temp.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    m_stub.setPackageName(name);
    return name;
}

QString InstallHarness::downloadedPath(const QString &packageName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + packageName;
}

InstallRun InstallHarness::runInto(const QString &installPath, int transferTimeoutMs,
                                   int giveUpAfterMs)
{
    const QString updateOrigin = m_updateOrigin.isEmpty() ? m_stub.origin() : m_updateOrigin;
    const QString eventOrigin = m_eventOrigin.isEmpty() ? m_stub.origin() : m_eventOrigin;
    const auto endpoints = BKInstallThread::Endpoints::atOrigins(updateOrigin, eventOrigin);

    InstallRun result;
    // Received on this thread through a queued connection, as the window receives them.
    QObject receiver;
    auto *worker = new BKInstallThread(installPath, endpoints, nullptr);
    BKInstallThread::Settings settings = m_settings;
    settings.transferTimeoutMs = transferTimeoutMs;
    worker->setSettings(settings);
    // The receiver belongs to this thread while the signal comes from the worker's, so the lambda
    // runs here and fills result without a lock.
    QObject::connect(
        worker, &BKInstallThread::netReqFinish, &receiver, [&result](int id, const QString &data) {
            result.reports.append({id, QJsonDocument::fromJson(data.toUtf8()).object()});
        });
    worker->start();
    // Waiting this way processes events, where a plain wait() would block this thread and hold up
    // the reports.
    result.ended = QTest::qWaitFor([worker] { return worker->isFinished(); }, giveUpAfterMs);
    if (!result.ended) {
        // The test fails on this; the process must still get to its end.
        worker->terminate();
        // terminate() may return before the thread has stopped, and deleting a QThread that still
        // runs aborts the process.
        worker->wait();
    }
    // Reports emitted just before the thread finished can still be queued; they must be delivered
    // before result is returned.
    QCoreApplication::processEvents();
    delete worker;
    return result;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
