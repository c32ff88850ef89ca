#pragma once
// Runs the real install worker against a real HTTPS stand-in on 127.0.0.1 and collects what the
// window would have received.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/zip_package_fixture.h"
#include "tools/vendor-stub/vendor_stub.h"
#include "worker/bkinstallthread.h"

struct Report {
    int id = 0;
    QJsonObject data;
};

// How a failure's detail is held to the expected text.
enum class DetailIs { Exactly, StartingWith };

struct InstallRun {
    QList<Report> reports;
    bool ended = false; // false: the worker was still running when the test gave up on it

    QList<Report> reportsWithId(int id) const;
    int failureCount() const;
    // "id code message | error" for every report, for assertion messages.
    QString describe() const;
    // Exactly one failure, and it is the last report: the error box the window shows before it
    // closes. A null message is not compared; a null or empty detail stands for any text at all
    // (the network layer's own words). The result names every difference; the caller adds the
    // described reports.
    ::testing::AssertionResult endsInOneFailure(int id, const char *message, const char *detail,
                                                DetailIs match = DetailIs::Exactly) const;
};

class InstallHarness {
public:
    InstallHarness();

    VendorStub &stub() { return m_stub; }
    // A second stand-in whose certificate nobody trusts, started on first use.
    VendorStub &untrustedStub();
    bool started() const { return m_started; }

    // Writes the zip into the packages folder and lets the update information point to it. The
    // name is made unique to this test, since every test process downloads into the same folder.
    QString addPackage(const QString &baseName, const QList<ZipEntrySpec> &entries);
    // Copies raw bytes as a package (for packages that are no zip).
    QString addRawPackage(const QString &baseName, const QByteArray &bytes);
    // Where the download lands: the folder of the running test program.
    static QString downloadedPath(const QString &packageName);

    // A fresh install folder below the test's temporary folder, ending in a separator as the
    // window hands it over.
    QString installPath() const { return m_temp.path() + QStringLiteral("/Kestrova/"); }
    QString tempPath() const { return m_temp.path(); }

    // Point the worker's update-information or install-event request at another origin.
    void setUpdateOrigin(const QString &origin) { m_updateOrigin = origin; }
    void setEventOrigin(const QString &origin) { m_eventOrigin = origin; }
    // How long the worker waits for the install event at most.
    void setEventDeadline(int msecs) { m_settings.eventDeadlineMs = msecs; }
    // The first pause before a dropped download is taken up again; short, so that faults show
    // quickly.
    void setResumePause(int msecs) { m_settings.resumePauseMs = msecs; }
    // The signing key and download hosts the worker holds packages to; none unless set.
    void setPackageTrust(const PackageTrust &trust) { m_settings.packageTrust = trust; }
    // The release installed on this machine as its record says; none unless set.
    void setInstalledRelease(qint64 release) { m_settings.installedRelease = release; }

    InstallRun run(int transferTimeoutMs = 60000)
    {
        return runInto(installPath(), transferTimeoutMs);
    }
    InstallRun runInto(const QString &installPath, int transferTimeoutMs = 60000,
                       int giveUpAfterMs = 30000);

private:
    QTemporaryDir m_temp;
    VendorStub m_stub;
    std::unique_ptr<VendorStub> m_untrustedStub;
    bool m_started = false;
    QString m_updateOrigin;
    QString m_eventOrigin;
    // Every run's but for the transfer timeout, which each run gives.
    BKInstallThread::Settings m_settings;
};

QByteArray readAll(const QString &path);
