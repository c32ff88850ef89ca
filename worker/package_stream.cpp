#include "worker/package_stream.h"

#include <QNetworkReply>
#include <QUrl>

#include "platform/fs.h"
#include "signing/sha256.h"
#include "worker/package_trust.h"
#include "worker/vendor_request.h"

PackageStream::PackageStream(QNetworkReply *reply, platform::FileHandle *file,
                             signing::Sha256 *digest, const QStringList &hosts, QObject *parent)
    : QObject(parent), m_reply(reply), m_file(file), m_digest(digest), m_hosts(hosts)
{
    connect(reply, &QNetworkReply::readyRead, this, &PackageStream::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &PackageStream::onDownloadProgress);
    connect(reply, &QNetworkReply::redirected, this, &PackageStream::onRedirected);
    connect(reply, &QNetworkReply::finished, this, &PackageStream::onFinished);
}

void PackageStream::onReadyRead()
{
    if (m_outcome != Outcome::Running) {
        return;
    }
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
        if (!platform::writeFile(m_file, data.constData(), static_cast<size_t>(data.size()))) {
            // A full disk must not pass for a complete package: stop the transfer here.
            m_outcome = Outcome::WriteFailed;
            m_reply->abort();
            return;
        }
        // While the block is still in the cache, instead of a second pass over the file.
        if (m_digest) {
            m_digest->add(data.constData(), static_cast<size_t>(data.size()));
        }
    }
}

void PackageStream::onDownloadProgress(qint64 received, qint64 total)
{
    if (m_outcome == Outcome::Running) {
        emit progress(total, received);
    }
}

void PackageStream::onRedirected(const QUrl &target)
{
    if (m_hosts.isEmpty() || m_outcome != Outcome::Running) {
        return;
    }
    const QUrl next = m_reply->url().resolved(target);
    if (next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        hostAllowed(next, m_hosts)) {
        emit m_reply->redirectAllowed();
        return;
    }
    m_outcome = Outcome::RedirectRefused;
    m_reply->abort();
}

void PackageStream::onFinished()
{
    // Whatever is still buffered belongs to the file, and a short write there is a failure too.
    onReadyRead();
    if (m_outcome != Outcome::Running) {
        return;
    }
    m_failureDetail = transferFailure(m_reply);
    m_outcome = m_failureDetail.isEmpty() ? Outcome::Finished : Outcome::TransferFailed;
}
