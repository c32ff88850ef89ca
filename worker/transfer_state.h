#pragma once
// Where a download of the package stands across its attempts. One object, owned by the download and
// moved on by each answer, so that the next request knows what to ask for and the end knows why.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {
struct FileHandle;
}
namespace signing {
class Sha256;
}

struct TransferState {
    // How an answer, and in the end the download, ended.
    enum class Outcome {
        Running,
        Finished,
        WriteFailed,
        // The server said no, or answered other than asked: failureDetail says how.
        TransferFailed,
        // The connection broke off or stalled: another request may get the rest.
        Dropped,
        RedirectRefused,
        // The rest offered is of another file than the first answer's: the file and the digest
        // have begun again, and the whole package must be asked for.
        StartOver,
        // More bytes than the size the update information claims.
        WrongSize,
    };

    // The same for every attempt.
    platform::FileHandle *file = nullptr;
    signing::Sha256 *digest = nullptr; // when given, takes in every byte written
    QStringList hosts;                 // redirects must stay on these; empty: any HTTPS address
    qint64 claimedSize = -1;           // the size the update information claims, or -1

    qint64 bytesInFile = 0;   // what the file holds (its position is at its end)
    bool dataArrived = false; // the file held data at the end of an attempt
    // Of the last answer that was the whole package: what a Range request may name in If-Range
    // (its strong ETag, else its Last-Modified; empty when it had neither), and its size or -1. A
    // range is taken only with both the same.
    QByteArray validator;
    qint64 packageSize = -1;
    bool rangeAsked = false; // the current request asks for the rest from bytesInFile

    Outcome outcome = Outcome::Running;
    QString failureDetail; // of a TransferFailed or Dropped outcome
};
