#include "worker/package_stream.h"

#include <QNetworkReply>
#include <QUrl>

#include "platform/fs.h"
#include "signing/sha256.h"
#include "worker/package_trust.h"
#include "worker/range_headers.h"
#include "worker/report_texts.h"
#include "worker/vendor_request.h"

PackageStream::PackageStream(QNetworkReply *reply, TransferState &state, QObject *parent)
    : QObject(parent), m_reply(reply), m_state(state)
{
    m_state.outcome = Outcome::Running;
    m_state.failureDetail.clear();
    connect(reply, &QNetworkReply::readyRead, this, &PackageStream::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &PackageStream::onDownloadProgress);
    connect(reply, &QNetworkReply::redirected, this, &PackageStream::onRedirected);
    connect(reply, &QNetworkReply::finished, this, &PackageStream::onFinished);
}

// Weighs the answer's status and headers, once, before any of its body is taken; true while the
// body is still to be read.
bool PackageStream::checkAnswer()
{
    if (m_answerChecked)
        return m_state.outcome == Outcome::Running;
    m_answerChecked = true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        m_discarding = true;
        return true;
    }
    if (status == 206)
        return acceptRange();
    m_state.validator = validatorOf(m_reply);
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_state.packageSize = length.isValid() ? length.toLongLong() : -1;
    if (m_state.claimedSize >= 0 && m_state.packageSize >= 0 &&
        m_state.packageSize != m_state.claimedSize) {
        stop(Outcome::WrongSize);
        return false;
    }
    return m_state.bytesInFile == 0 || startOver();
}

bool PackageStream::acceptRange()
{
    const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
    if (!m_state.rangeAsked || range.first != m_state.bytesInFile) {
        refuse(kResumeRangeWrong);
        return false;
    }
    // A server that does not hold If-Range to the file it sent first, or whose file changed under
    // it, would splice two releases: the rest must come from the very file the first part did.
    if (validatorOf(m_reply) != m_state.validator || range.size != m_state.packageSize) {
        if (startOver())
            stop(Outcome::StartOver);
        return false;
    }
    m_bodyStart = m_state.bytesInFile;
    return true;
}

bool PackageStream::startOver()
{
    if (platform::seekFile(m_state.file, 0, platform::SeekOrigin::Begin) != 0 ||
        !platform::truncateFile(m_state.file)) {
        stop(Outcome::WriteFailed);
        return false;
    }
    if (m_state.digest)
        m_state.digest->restart();
    m_state.bytesInFile = 0;
    emit startingOver(m_state.packageSize);
    return true;
}

void PackageStream::refuse(const QString &detail)
{
    m_state.failureDetail = detail;
    stop(Outcome::TransferFailed);
}

void PackageStream::stop(Outcome outcome)
{
    m_state.outcome = outcome;
    m_reply->abort();
}

void PackageStream::onReadyRead()
{
    if (m_state.outcome != Outcome::Running || !checkAnswer())
        return;
    // Asking for exactly what is buffered lets the reply hand over its own block instead of a copy
    // whenever it holds just one, which it does while the file keeps up with the network; readAll()
    // copies every byte, and grows its array past the data before it learns that nothing is left.
    for (qint64 buffered = m_reply->bytesAvailable(); buffered > 0;
         buffered = m_reply->bytesAvailable()) {
        const QByteArray data = m_reply->read(buffered);
        if (data.isEmpty()) {
            // A reply that reports data it cannot give would otherwise spin here for ever.
            return;
        }
        if (m_discarding)
            continue;
        if (m_state.claimedSize >= 0 && m_state.bytesInFile + data.size() > m_state.claimedSize) {
            // An endless body must not fill the disk.
            stop(Outcome::WrongSize);
            return;
        }
        if (!platform::writeFile(m_state.file, data.constData(),
                                 static_cast<size_t>(data.size()))) {
            // A full disk must not pass for a complete package: stop the transfer here.
            stop(Outcome::WriteFailed);
            return;
        }
        m_state.bytesInFile += data.size();
        // While the block is still in the cache, instead of a second pass over the file.
        if (m_state.digest)
            m_state.digest->add(data.constData(), static_cast<size_t>(data.size()));
    }
}

void PackageStream::onDownloadProgress(qint64 received, qint64 total)
{
    if (m_state.outcome == Outcome::Running && checkAnswer() && !m_discarding)
        emit progress(total < 0 ? -1 : m_bodyStart + total, m_bodyStart + received);
}

void PackageStream::onRedirected(const QUrl &target)
{
    if (m_state.hosts.isEmpty() || m_state.outcome != Outcome::Running)
        return;
    if (isPackageAddressAllowed(m_reply->url().resolved(target), m_state.hosts)) {
        emit m_reply->redirectAllowed();
        return;
    }
    stop(Outcome::RedirectRefused);
}

void PackageStream::onFinished()
{
    // Whatever is still buffered belongs to the file, and a short write there is a failure too.
    onReadyRead();
    if (m_state.outcome != Outcome::Running || !checkAnswer())
        return;
    m_state.failureDetail = transferFailure(m_reply);
    if (m_state.failureDetail.isEmpty())
        m_state.outcome = Outcome::Finished;
    else if (isDroppedConnection(m_reply->error()))
        m_state.outcome = Outcome::Dropped;
    else
        m_state.outcome = Outcome::TransferFailed;
}
