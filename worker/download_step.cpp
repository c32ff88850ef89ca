#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "signing/sha256.h"
#include "worker/bkinstallthread.h"
#include "worker/package_file_name.h"
#include "worker/package_stream.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"
#include "worker/vendor_request.h"

namespace {

constexpr qint64 kReadAheadBytes = 1024 * 1024;

QByteArray digestOf(const signing::Sha256 &digest)
{
    signing::Sha256Digest bytes{};
    if (!digest.digest(&bytes)) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
}

} // namespace

bool BKInstallThread::downloadPackage(const QString &zipUrl)
{
    const QString writeFailed =
        failureReport(QString::fromUtf8(kCreateFileFailed), QString::fromUtf8(kWriteFileFailed));
    const QString fileName = packageFileName(zipUrl);
    if (fileName.isEmpty()) {
        // Such a name would put the file outside the installer's folder, or nowhere.
        emit netReqFinish(REPORT_DOWNLOAD, writeFailed);
        return false;
    }
    if (!createPackageFile(fileName)) {
        emit netReqFinish(REPORT_DOWNLOAD, writeFailed);
        return false;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request = vendorRequest(zipUrl, m_nTransferTimeoutMs);
    if (!m_packageTrust.hosts.isEmpty()) {
        // Each hop is weighed against the hosts before it is followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
    }
    QNetworkReply *reply = manager.get(request);
    // Without a limit the network layer keeps reading ahead of a slower disk into memory; with it,
    // it waits for the file to catch up, and memory stays flat whatever the package size.
    reply->setReadBufferSize(kReadAheadBytes);
    const bool claimed = !m_packageClaims.sha256.isEmpty();
    signing::Sha256 digest;
    PackageStream stream(reply, m_pPackageFile, claimed ? &digest : nullptr, m_packageTrust.hosts);
    // The stream lives on this thread, so the reports leave from here, in order.
    connect(&stream, &PackageStream::progress, &stream, [this](qint64 total, qint64 received) {
        emit netReqFinish(REPORT_DOWNLOAD, progressReport(total, received));
    });
    QEventLoop loop;
    connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    loop.exec();

    switch (stream.outcome()) {
    case PackageStream::Outcome::Finished:
        return judgeDownload(claimed ? digestOf(digest) : QByteArray());
    case PackageStream::Outcome::TransferFailed:
        emit netReqFinish(REPORT_DOWNLOAD, failureReport(QString::fromUtf8(kDownloadFailed),
                                                         stream.failureDetail()));
        return false;
    case PackageStream::Outcome::RedirectRefused:
        emit netReqFinish(REPORT_DOWNLOAD,
                          failureReport(QString::fromUtf8(kDownloadFailed),
                                        QString::fromUtf8(kPackageRedirectNotAllowed)));
        return false;
    default:
        emit netReqFinish(REPORT_DOWNLOAD, writeFailed);
        return false;
    }
}

bool BKInstallThread::judgeDownload(const QByteArray &receivedSha256)
{
    switch (judgePackage(m_packageClaims, m_packageTrust, receivedSha256)) {
    case PackageVerdict::Genuine:
        return true;
    case PackageVerdict::Damaged:
        emit netReqFinish(REPORT_DOWNLOAD,
                          failureReport(QString::fromUtf8(kPackageDamaged),
                                        QString::fromUtf8(kPackageDigestMismatch)));
        return false;
    case PackageVerdict::NotSignedByVendor:
        emit netReqFinish(REPORT_DOWNLOAD,
                          failureReport(QString::fromUtf8(kPackageForged),
                                        QString::fromUtf8(kPackageSignatureInvalid)));
        return false;
    }
    return false;
}
