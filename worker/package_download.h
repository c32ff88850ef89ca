#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "worker/transfer_state.h"

class QNetworkAccessManager;
class QNetworkRequest;

// Downloads the package into its open file. When the connection breaks off or stalls after data has
// arrived, it asks again for the rest (Range with If-Range), a few times with growing pauses; a
// server that will not resume sends the whole package again, which then starts over in the same
// file. Runs on the worker thread and blocks it, each request in a local event loop.
class PackageDownload : public QObject {
    Q_OBJECT
public:
    using Outcome = TransferState::Outcome;

    struct Settings {
        int transferTimeoutMs = 60000;
        int firstPauseMs = 1000; // doubled before each further attempt
        QStringList hosts;       // redirects must stay on these; empty: any HTTPS address
        qint64 claimedSize = -1; // the package's size as the update information claims it
    };

    // digest, when given, holds the digest of the file's bytes at the end, also after a start-over.
    PackageDownload(const QString &url, platform::FileHandle *file, signing::Sha256 *digest,
                    const Settings &settings);

    // Finished, WriteFailed, TransferFailed, Dropped (once too often, or before any data came),
    // RedirectRefused or WrongSize.
    Outcome run();
    // The detail of a TransferFailed or Dropped outcome.
    QString failureDetail() const { return m_state.failureDetail; }
    // What the file holds at the end.
    qint64 bytesInFile() const { return m_state.bytesInFile; }

signals:
    // received never goes back, but for the one step back to 0 when the download starts over.
    void progress(qint64 total, qint64 received);

private:
    QNetworkRequest nextRequest();
    void fetchOnce(QNetworkAccessManager &manager);
    bool mayTryAgain(int retries);
    void onProgress(qint64 total, qint64 received);
    void onStartingOver(qint64 total);

    QUrl m_url;
    Settings m_settings;
    TransferState m_state;
    qint64 m_reported = 0;
};
