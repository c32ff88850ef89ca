#include "worker/package_stream.h"

#include <QNetworkReply>
#include <QUrl>

#include "platform/fs.h"
#include "signing/sha256.h"
#include "worker/package_trust.h"
#include "worker/range_headers.h"
#include "worker/report_texts.h"
#include "worker/vendor_request.h"

PackageStream::PackageStream(QNetworkReply *reply, platform::FileHandle *file,
                             signing::Sha256 *digest, const QStringList &hosts, const Start &start,
                             QObject *parent)
    : QObject(parent), m_reply(reply), m_file(file), m_digest(digest), m_hosts(hosts),
      m_bytesInFile(start.bytesInFile), m_rangeAsked(start.rangeAsked),
      m_packageSize(start.packageSize), m_firstValidator(start.validator),
      m_claimedSize(start.claimedSize)
{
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
        return m_outcome == Outcome::Running;
    m_answerChecked = true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        m_discarding = true;
        return true;
    }
    if (status == 206)
        return acceptRange();
    m_wholePackage = true;
    m_validator = validatorOf(m_reply);
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_packageSize = length.isValid() ? length.toLongLong() : -1;
    if (m_claimedSize >= 0 && m_packageSize >= 0 && m_packageSize != m_claimedSize) {
        stop(Outcome::WrongSize);
        return false;
    }
    return m_bytesInFile == 0 || startOver();
}

bool PackageStream::acceptRange()
{
    const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
    if (!m_rangeAsked || range.first != m_bytesInFile) {
        refuse(kResumeRangeWrong);
        return false;
    }
    // A server that does not hold If-Range to the file it sent first, or whose file changed under
    // it, would splice two releases: the rest must come from the very file the first part did.
    if (validatorOf(m_reply) != m_firstValidator || range.size != m_packageSize) {
        if (startOver())
            stop(Outcome::StartOver);
        return false;
    }
    m_bodyStart = m_bytesInFile;
    return true;
}

bool PackageStream::startOver()
{
    if (platform::seekFile(m_file, 0, platform::SeekOrigin::Begin) != 0 ||
        !platform::truncateFile(m_file)) {
        stop(Outcome::WriteFailed);
        return false;
    }
    if (m_digest)
        m_digest->restart();
    m_bytesInFile = 0;
    emit startingOver(m_packageSize);
    return true;
}

void PackageStream::refuse(const QString &detail)
{
    m_failureDetail = detail;
    stop(Outcome::Refused);
}

void PackageStream::stop(Outcome outcome)
{
    m_outcome = outcome;
    m_reply->abort();
}

void PackageStream::onReadyRead()
{
    if (m_outcome != Outcome::Running || !checkAnswer())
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
        if (m_claimedSize >= 0 && m_bytesInFile + data.size() > m_claimedSize) {
            // An endless body must not fill the disk.
            stop(Outcome::WrongSize);
            return;
        }
        if (!platform::writeFile(m_file, data.constData(), static_cast<size_t>(data.size()))) {
            // A full disk must not pass for a complete package: stop the transfer here.
            stop(Outcome::WriteFailed);
            return;
        }
        m_bytesInFile += data.size();
        // While the block is still in the cache, instead of a second pass over the file.
        if (m_digest)
            m_digest->add(data.constData(), static_cast<size_t>(data.size()));
    }
}

void PackageStream::onDownloadProgress(qint64 received, qint64 total)
{
    if (m_outcome == Outcome::Running && checkAnswer() && !m_discarding)
        emit progress(total < 0 ? -1 : m_bodyStart + total, m_bodyStart + received);
}

void PackageStream::onRedirected(const QUrl &target)
{
    if (m_hosts.isEmpty() || m_outcome != Outcome::Running)
        return;
    const QUrl next = m_reply->url().resolved(target);
    if (next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        hostAllowed(next, m_hosts)) {
        emit m_reply->redirectAllowed();
        return;
    }
    stop(Outcome::RedirectRefused);
}

void PackageStream::onFinished()
{
    // Whatever is still buffered belongs to the file, and a short write there is a failure too.
    onReadyRead();
    if (m_outcome != Outcome::Running || !checkAnswer())
        return;
    m_failureDetail = transferFailure(m_reply);
    m_outcome = m_failureDetail.isEmpty() ? Outcome::Finished : Outcome::TransferFailed;
    m_dropped = m_outcome == Outcome::TransferFailed && isDroppedConnection(m_reply->error());
}
