#include "worker/package_download.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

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
    : m_url(url, QUrl::TolerantMode), m_settings(settings)
{
    m_state.file = file;
    m_state.digest = digest;
    m_state.hosts = settings.hosts;
    m_state.claimedSize = settings.claimedSize;
}

PackageDownload::Outcome PackageDownload::run()
{
    QNetworkAccessManager manager;
    for (int retries = 0;; ++retries) {
        fetchOnce(manager);
        if (!mayTryAgain(retries))
            return m_state.outcome;
        // A start-over asks again at once; a dropped connection after a pause that grows.
        if (m_state.outcome == Outcome::Dropped)
            pauseWorker(m_settings.firstPauseMs << retries);
    }
}

QNetworkRequest PackageDownload::nextRequest()
{
    QNetworkRequest request = vendorRequest(m_url, m_settings.transferTimeoutMs);
    // Byte positions must be those of the package itself, not of a compressed form of it.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_state.hosts.isEmpty()) {
        // Each hop is weighed against the hosts before it is followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
    }
    // Without a validator and a size the rest could not be told from that of another package.
    m_state.rangeAsked =
        m_state.bytesInFile > 0 && !m_state.validator.isEmpty() && m_state.packageSize >= 0;
    if (m_state.rangeAsked) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_state.bytesInFile) + '-');
        request.setRawHeader("If-Range", m_state.validator);
    }
    return request;
}

// One request, its answer streamed into the file; m_state tells how it ended.
void PackageDownload::fetchOnce(QNetworkAccessManager &manager)
{
    ReplyHolder reply(manager.get(nextRequest()));
    // Without a limit the network layer keeps reading ahead of a slower disk into memory; with it,
    // it waits for the file to catch up, and memory stays flat whatever the package size.
    reply->setReadBufferSize(kReadAheadBytes);
    {
        PackageStream stream(reply.get(), m_state);
        connect(&stream, &PackageStream::progress, this, &PackageDownload::onProgress);
        connect(&stream, &PackageStream::startingOver, this, &PackageDownload::onStartingOver);
        waitForReply(reply.get());
    }
    m_state.dataArrived = m_state.dataArrived || m_state.bytesInFile > 0;
    // The rest is asked of where the redirects led, not of the first address again.
    m_url = reply->url();
}

// The one place that decides, once an answer has ended, whether another request follows.
bool PackageDownload::mayTryAgain(int retries)
{
    const bool attemptsLeft = retries < kMaxRetries;
    switch (m_state.outcome) {
    case Outcome::StartOver:
        if (attemptsLeft)
            return true;
        m_state.outcome = Outcome::TransferFailed;
        m_state.failureDetail = kResumeRangeWrong;
        return false;
    case Outcome::Dropped:
        // A connection that never carried data leaves nothing to resume from.
        return m_state.dataArrived && attemptsLeft;
    case Outcome::Running:
    case Outcome::Finished:
    case Outcome::WriteFailed:
    case Outcome::TransferFailed:
    case Outcome::RedirectRefused:
    case Outcome::WrongSize:
        return false;
    }
    return false;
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
