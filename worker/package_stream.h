#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

namespace platform {
struct FileHandle;
}

// Streams one reply's body into an open file as it arrives, so that memory stays flat whatever the
// package size, and tells how the transfer ended. Lives on the thread that runs the reply.
class PackageStream : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Running, Finished, WriteFailed, TransferFailed };

    PackageStream(QNetworkReply *reply, platform::FileHandle *file, QObject *parent = nullptr);

    Outcome outcome() const { return m_outcome; }
    // The detail of a TransferFailed outcome.
    QString failureDetail() const { return m_failureDetail; }

signals:
    // Forwarded from the reply until the transfer has failed; total is -1 when no length is known.
    void progress(qint64 total, qint64 received);

private:
    void onReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void onFinished();

    QNetworkReply *m_reply;
    platform::FileHandle *m_file;
    Outcome m_outcome = Outcome::Running;
    QString m_failureDetail;
};
