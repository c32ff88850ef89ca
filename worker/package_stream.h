#pragma once

#include <QObject>

#include "worker/transfer_state.h"

class QNetworkReply;
class QUrl;

// Streams one reply's body into the package file as it arrives, so that memory stays flat whatever
// the package size, and moves the download's state on: what the file holds, the whole package's
// validator and size, and how this answer ended. The file receives nothing but the package's bytes
// in order: the rest asked for by a Range request when the answer starts where the file ends, the
// whole package from its first byte when the answer is the whole package, never an error page.
// Lives on the thread that runs the reply.
class PackageStream : public QObject {
    Q_OBJECT
public:
    using Outcome = TransferState::Outcome;

    // state must outlive the stream. With state's hosts, every redirect must lead to one of them
    // over HTTPS (the request must leave redirects to the user).
    PackageStream(QNetworkReply *reply, TransferState &state, QObject *parent = nullptr);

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
    TransferState &m_state;
    // Where this answer's body lies in the package.
    qint64 m_bodyStart = 0;
    bool m_answerChecked = false;
    // An error page: read and dropped, while the network layer ends the reply with its error.
    bool m_discarding = false;
};
