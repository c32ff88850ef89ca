#pragma once

#include <QString>
#include <QThread>
#include <QUrl>
#include <vector>

#include "worker/install_step.h"
#include "worker/package_file.h"
#include "worker/update_info_step.h"

// Report identifiers: the id of netReqFinish.
constexpr int REPORT_UPDATE_INFO = 1001;
constexpr int REPORT_DOWNLOAD = 1002;
constexpr int REPORT_UNPACK = 1003;
constexpr int REPORT_FINISHED = 1004;

// Installs the client on its own thread: update information, package download, unpacking into the
// install folder, install event. Everything it has to say travels through netReqFinish, whose data
// is the text of a JSON object (progress, failure or finished report).
class BKInstallThread : public QThread {
    Q_OBJECT
public:
    // Where the worker talks to; the vendor's by default (build settings).
    struct Endpoints {
        QUrl updateInfo;
        QUrl installEvent;
        // The fixed paths of the two endpoints below the given origins ("https://host[:port]").
        static Endpoints atOrigins(const QString &updateOrigin, const QString &eventOrigin);
        static Endpoints fromBuildSettings();
    };

    // How the worker runs: transfer and event limits, the pause before a dropped download is taken
    // up again, the package trust (the build settings' by default), the installed release.
    using Settings = InstallSettings;

    BKInstallThread(const QString &installPath, QObject *parent);
    BKInstallThread(const QString &installPath, const Endpoints &endpoints, QObject *parent);

    // Only before start(); the defaults of Settings unless set.
    void setSettings(const Settings &settings);

signals:
    void netReqFinish(int id, const QString &data);

protected:
    void run() override;

private:
    // The steps, in order; each reports its own failure and says whether the install goes on.
    bool recoverInstallFolder();
    bool requestUpdateInfo();
    bool downloadPackage();
    bool unpackPackage();
    void reportInstallEvent();

    // The one way a step tells the window that the install has failed.
    void reportFailure(int id, const StepFailure &failure);
    // Tells the window how far a step has got, as reports of that id.
    StepProgress progressReports(int id);

    QString m_strInstallPath;
    Endpoints m_endpoints;
    Settings m_settings;
    // What the download is held to and where a differential update finds its table.
    UpdateInfo m_updateInfo;
    PackageFile m_package;
    // Parallel to the package's entries: those the unpack step extracts; empty: all of them.
    std::vector<bool> m_entriesToExtract;
};
