#include "worker/bkinstallthread.h"
#include "worker/package_download.h"
#include "worker/package_file_name.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"
#include "worker/sha256_bytes.h"

bool BKInstallThread::downloadPackage(const QString &zipUrl)
{
    const QString fileName = packageFileName(zipUrl);
    if (fileName.isEmpty()) {
        // Such a name would put the file outside the installer's folder, or nowhere.
        reportFailure(REPORT_DOWNLOAD, kCreateFileFailed, kWriteFileFailed);
        return false;
    }
    if (!createPackageFile(fileName)) {
        reportFailure(REPORT_DOWNLOAD, kCreateFileFailed, kWriteFileFailed);
        return false;
    }
    switch (fetchChangedEntries(zipUrl)) {
    case DifferentialResult::Fetched:
        return true;
    case DifferentialResult::Failed:
        return false;
    case DifferentialResult::NotTried:
        break;
    }

    const bool claimed = !m_packageClaims.sha256.isEmpty();
    signing::Sha256 digest;
    PackageDownload::Settings settings;
    settings.transferTimeoutMs = m_nTransferTimeoutMs;
    settings.firstPauseMs = m_nResumePauseMs;
    settings.hosts = m_packageTrust.hosts;
    settings.claimedSize = m_packageClaims.size;
    PackageDownload download(zipUrl, m_pPackageFile, claimed ? &digest : nullptr, settings);
    // The download lives on this thread, so the reports leave from here, in order.
    connect(&download, &PackageDownload::progress, &download,
            [this](qint64 total, qint64 received) {
                emit netReqFinish(REPORT_DOWNLOAD, progressReport(total, received));
            });
    switch (download.run()) {
    case PackageDownload::Outcome::Finished:
        return judgeDownload(download.bytesInFile(), claimed ? digestBytes(digest) : QByteArray());
    case PackageDownload::Outcome::TransferFailed:
    case PackageDownload::Outcome::Dropped:
    // Neither ends a download; were one to, the transfer failed.
    case PackageDownload::Outcome::Running:
    case PackageDownload::Outcome::StartOver:
        reportFailure(REPORT_DOWNLOAD, kDownloadFailed, download.failureDetail());
        return false;
    case PackageDownload::Outcome::RedirectRefused:
        // Not the network's fault: the address came from the vendor's side and led elsewhere.
        reportFailure(REPORT_DOWNLOAD, kPackageRedirectRefused, kPackageRedirectNotAllowed);
        return false;
    case PackageDownload::Outcome::WrongSize:
        reportFailure(REPORT_DOWNLOAD, kPackageDamaged, kPackageSizeMismatch);
        return false;
    case PackageDownload::Outcome::WriteFailed:
        break;
    }
    reportFailure(REPORT_DOWNLOAD, kCreateFileFailed, kWriteFileFailed);
    return false;
}

bool BKInstallThread::judgeDownload(qint64 receivedSize, const QByteArray &receivedSha256)
{
    switch (judgePackage(m_packageClaims, receivedSize, receivedSha256)) {
    case PackageVerdict::Genuine:
        return true;
    case PackageVerdict::WrongSize:
        reportFailure(REPORT_DOWNLOAD, kPackageDamaged, kPackageSizeMismatch);
        return false;
    case PackageVerdict::Damaged:
        reportFailure(REPORT_DOWNLOAD, kPackageDamaged, kPackageDigestMismatch);
        return false;
    }
    return false;
}
