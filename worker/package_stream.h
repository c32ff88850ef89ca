#pragma once

#include <QByteArray>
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

// Streams one reply's body into the package file as it arrives, so that memory stays flat whatever
// the package size, and tells how the transfer ended. The file receives nothing but the package's
// bytes in order: the rest asked for by a Range request when the answer starts where the file
// ends, the whole package from its first byte when the answer is the whole package, never an error
// page. Lives on the thread that runs the reply.
class PackageStream : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Running,
        Finished,
        WriteFailed,
        TransferFailed,
        RedirectRefused,
        Refused,
        // The rest offered is of another file than the first answer's: the file and the digest
        // have begun again, and the whole package must be asked for.
        StartOver,
        // More bytes than the size the update information claims.
        WrongSize,
    };

    // Where the transfer stands when this answer begins.
    struct Start {
        qint64 bytesInFile = 0;  // what the file holds already (its position is at its end)
        bool rangeAsked = false; // the request asked for the rest from there
        // Of the earlier answer that was the whole package: its validator and size. A range is
        // taken only with both the same.
        QByteArray validator;
        qint64 packageSize = -1;
        qint64 claimedSize = -1; // the size the update information claims, or -1
    };

    // digest, when given, takes in every byte written. With hosts, every redirect must lead to one
    // of them over HTTPS (the request must leave redirects to the user).
    PackageStream(QNetworkReply *reply, platform::FileHandle *file, signing::Sha256 *digest,
                  const QStringList &hosts, const Start &start, QObject *parent = nullptr);

    Outcome outcome() const { return m_outcome; }
    // The detail of a TransferFailed or Refused outcome.
    QString failureDetail() const { return m_failureDetail; }
    // TransferFailed because the connection broke off or stalled, not because the server said no.
    bool dropped() const { return m_dropped; }
    qint64 bytesInFile() const { return m_bytesInFile; }
    // Set when the answer was the whole package: what a Range request may name in If-Range (its
    // strong ETag, else its Last-Modified; empty when it had neither), and its size or -1.
    bool wholePackage() const { return m_wholePackage; }
    QByteArray validator() const { return m_validator; }
    qint64 packageSize() const { return m_packageSize; }

signals:
    // Of the whole package: received counts every byte in the file; total is -1 while unknown.
    void progress(qint64 total, qint64 received);
    // The answer is the whole package after all: the file and the digest begin again.
    void startingOver(qint64 total);

private:
    bool checkAnswer();
    bool acceptRange();
    bool startOver();
    void stop(Outcome outcome);
    void refuse(const QString &detail);
    void onReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void onRedirected(const QUrl &target);
    void onFinished();

    QNetworkReply *m_reply;
    platform::FileHandle *m_file;
    signing::Sha256 *m_digest;
    QStringList m_hosts;
    qint64 m_bytesInFile;
    bool m_rangeAsked;
    qint64 m_packageSize;
    QByteArray m_firstValidator;
    qint64 m_claimedSize;
    // Where this answer's body lies in the package.
    qint64 m_bodyStart = 0;
    bool m_answerChecked = false;
    // An error page: read and dropped, while the network layer ends the reply with its error.
    bool m_discarding = false;
    bool m_wholePackage = false;
    QByteArray m_validator;
    Outcome m_outcome = Outcome::Running;
    QString m_failureDetail;
    bool m_dropped = false;
};
