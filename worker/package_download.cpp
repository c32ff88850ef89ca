#include "worker/package_download.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "worker/package_stream.h"
#include "worker/reply_wait.h"
#include "worker/report_texts.h"
#include "worker/vendor_request.h"

namespace {

constexpr qint64 kReadAheadBytes = 1024 * 1024;
constexpr int kMaxRetries = 3;

} // namespace

PackageDownload::PackageDownload(const QString &url, platform::FileHandle *file,
                                 signing::Sha256 *digest, const Settings &settings)
    : m_url(url, QUrl::TolerantMode), m_file(file), m_digest(digest), m_settings(settings)
{
}

PackageDownload::Outcome PackageDownload::run()
{
    QNetworkAccessManager manager;
    bool dataArrived = false;
    for (int retries = 0;; ++retries) {
        QNetworkRequest request = vendorRequest(m_url.toString(), m_settings.transferTimeoutMs);
        // Byte positions must be those of the package itself, not of a compressed form of it.
        request.setRawHeader("Accept-Encoding", "identity");
        if (!m_settings.hosts.isEmpty()) {
            // Each hop is weighed against the hosts before it is followed.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::UserVerifiedRedirectPolicy);
        }
        // Without a validator and a size the rest could not be told from that of another package.
        const bool resuming = m_bytesInFile > 0 && !m_validator.isEmpty() && m_packageSize >= 0;
        if (resuming) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(m_bytesInFile) + '-');
            request.setRawHeader("If-Range", m_validator);
        }
        ReplyHolder reply(manager.get(request));
        // Without a limit the network layer keeps reading ahead of a slower disk into memory; with
        // it, it waits for the file to catch up, and memory stays flat whatever the package size.
        reply->setReadBufferSize(kReadAheadBytes);
        PackageStream::Outcome outcome;
        bool dropped = false;
        {
            PackageStream stream(
                reply.get(), m_file, m_digest, m_settings.hosts,
                {m_bytesInFile, resuming, m_validator, m_packageSize, m_settings.claimedSize});
            connect(&stream, &PackageStream::progress, this, &PackageDownload::onProgress);
            connect(&stream, &PackageStream::startingOver, this, &PackageDownload::onStartingOver);
            waitForReply(reply.get());

            outcome = stream.outcome();
            dropped = stream.dropped();
            m_failureDetail = stream.failureDetail();
            dataArrived = dataArrived || stream.bytesInFile() > 0;
            m_bytesInFile = stream.bytesInFile();
            if (stream.wholePackage()) {
                m_validator = stream.validator();
                m_packageSize = stream.packageSize();
            }
        }
        // The rest is asked of where the redirects led, not of the first address again.
        m_url = reply->url();
        reply.reset();

        switch (outcome) {
        case PackageStream::Outcome::Finished:
            return Outcome::Finished;
        case PackageStream::Outcome::WriteFailed:
            return Outcome::WriteFailed;
        case PackageStream::Outcome::RedirectRefused:
            return Outcome::RedirectRefused;
        case PackageStream::Outcome::Refused:
            return Outcome::TransferFailed;
        case PackageStream::Outcome::WrongSize:
            return Outcome::WrongSize;
        case PackageStream::Outcome::StartOver:
            if (retries == kMaxRetries) {
                m_failureDetail = kResumeRangeWrong;
                return Outcome::TransferFailed;
            }
            continue;
        default:
            break;
        }
        if (!dropped || !dataArrived || retries == kMaxRetries)
            return Outcome::TransferFailed;
        pause(m_settings.firstPauseMs << retries);
    }
}

void PackageDownload::onProgress(qint64 total, qint64 received)
{
    // Bytes that reached the network layer but not the file before a drop are asked for again;
    // the bar stays where it was until the new answer has passed them.
    m_reported = qMax(m_reported, received);
    emit progress(total, m_reported);
}

void PackageDownload::onStartingOver(qint64 total)
{
    // Shown at once, so that the bar goes back once instead of standing still until the new
    // answer passes where the old one broke off.
    m_reported = 0;
    emit progress(total, 0);
}

void PackageDownload::pause(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}
