#pragma once

#include <QString>
#include <QThread>
#include <QUrl>
#include <vector>

#include "worker/package_trust.h"

namespace platform {
struct FileHandle;
}
struct ZipReader;
struct UpdateFolders;
struct UpdateJournal;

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

    BKInstallThread(const QString &installPath, QObject *parent);
    BKInstallThread(const QString &installPath, const Endpoints &endpoints, QObject *parent);

    // A transfer in which no data moves for this long ends as a network error; 60 s unless set.
    // Only before start().
    void setTransferTimeout(int msecs);
    // The install event is given up after this long, moving or not; 15 s unless set. Only before
    // start().
    void setEventDeadline(int msecs);
    // Before asking again for the rest of a dropped download: this long, then twice and four times
    // as long; 1 s unless set. Only before start().
    void setResumePause(int msecs);
    // The key that packages must be signed with and the hosts they may come from; the build
    // settings' unless set. Only before start().
    void setPackageTrust(const PackageTrust &trust);
    // The release installed last on this machine, as its record says; a release statement of a
    // lower one is refused. 0 (none recorded) unless set. Only before start().
    void setInstalledRelease(qint64 release);

signals:
    void netReqFinish(int id, const QString &data);

protected:
    void run() override;

private:
    QString requestUpdateInfo();
    bool downloadPackage(const QString &zipUrl);
    bool unpackPackage();
    // Closes *reader once the package is staged and sets it to null.
    bool stageAndSwitch(ZipReader **reader);
    bool stagePackage(ZipReader *reader, const UpdateFolders &folders, int count);
    bool switchStaged(const UpdateFolders &folders, UpdateJournal *journal);
    bool recoverInstallFolder();
    void reportInstallEvent();

    // Fetches only the entries that the install folder lacks, when it holds an earlier install and
    // the host serves ranges; NotTried leaves an empty package file for the full download.
    enum class DifferentialResult { Fetched, Failed, NotTried };
    DifferentialResult fetchChangedEntries(const QString &zipUrl);

    bool createPackageFile(const QString &fileName);
    bool judgeDownload(qint64 receivedSize, const QByteArray &receivedSha256);
    void discardPackageFile();
    // The one way a step tells the window that the install has failed.
    void reportFailure(int id, const QString &message, const QString &detail);

    QString m_strPackagePath;
    QString m_strInstallPath;
    Endpoints m_endpoints;
    int m_nTransferTimeoutMs = 60000;
    int m_nEventDeadlineMs = 15000;
    int m_nResumePauseMs = 1000;
    PackageTrust m_packageTrust;
    qint64 m_nInstalledRelease = 0;
    // Set by the update information for the download to be held against.
    PackageClaims m_packageClaims;
    // The package file, open from its first byte until it is deleted, so that nothing can change
    // what is unpacked between the download and the unpacking.
    platform::FileHandle *m_pPackageFile = nullptr;
    // Parallel to the package's entries: those the unpack step extracts; empty: all of them.
    std::vector<bool> m_entriesToExtract;
};
