#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkReply;
class QUrl;

namespace platform {
struct FileHandle;
}
namespace signing {
class Sha256;
}

// Streams one reply's body into an open file as it arrives, so that memory stays flat whatever the
// package size, and tells how the transfer ended. Lives on the thread that runs the reply.
class PackageStream : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Running, Finished, WriteFailed, TransferFailed, RedirectRefused };

    // digest, when given, takes in every byte written. With hosts, every redirect must lead to
    // one of them over HTTPS (the request must leave redirects to the user).
    PackageStream(QNetworkReply *reply, platform::FileHandle *file, signing::Sha256 *digest,
                  const QStringList &hosts, QObject *parent = nullptr);

    Outcome outcome() const { return m_outcome; }
    // The detail of a TransferFailed outcome.
    QString failureDetail() const { return m_failureDetail; }

signals:
    // Forwarded from the reply until the transfer has failed; total is -1 when no length is known.
    void progress(qint64 total, qint64 received);

private:
    void onReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void onRedirected(const QUrl &target);
    void onFinished();

    QNetworkReply *m_reply;
    platform::FileHandle *m_file;
    signing::Sha256 *m_digest;
    QStringList m_hosts;
    Outcome m_outcome = Outcome::Running;
    QString m_failureDetail;
};
