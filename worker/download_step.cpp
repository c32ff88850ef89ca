/*
 * Creates the package file, then fills it by the cheaper way first: fetchChangedEntries, and
 * downloadWhole only when that answers NotTried and so leaves the file empty. Both write through
 * the one handle in *package and report through the same progress callback. A whole download ends
 * in judgeDownload, which holds its size and digest to the claims. A file filled entry by entry is
 * not put to that judgement, since it need not hold the whole package.
 */
#include "worker/download_step.h"

#include "worker/differential_step.h"
#include "worker/package_download.h"
#include "worker/package_file_name.h"
#include "worker/report_texts.h"
#include "worker/sha256_bytes.h"

namespace {

// Both refusals carry the same message; only the detail tells a wrong size from a wrong digest.
bool judgeDownload(const PackageClaims &claims, qint64 receivedSize,
                   const QByteArray &receivedSha256, StepFailure *failure)
{
    switch (judgePackage(claims, receivedSize, receivedSha256)) {
    case PackageVerdict::Genuine:
        return true;
    case PackageVerdict::WrongSize:
        return stepFailed(failure, kPackageDamaged, kPackageSizeMismatch);
    case PackageVerdict::Damaged:
        return stepFailed(failure, kPackageDamaged, kPackageDigestMismatch);
    }
    // Each listed verdict has returned by now, so any other value counts as a refusal.
    return false;
}

bool downloadWhole(const UpdateInfo &info, const InstallSettings &settings,
                   const StepProgress &progress, platform::FileHandle *file, StepFailure *failure)
{
    // Without a claimed digest nothing is hashed: the download gets a null pointer and
    // judgePackage an empty digest.
    const bool claimed = !info.claims.sha256.isEmpty();
    signing::Sha256 digest;
    PackageDownload::Settings downloadSettings;
    downloadSettings.transferTimeoutMs = settings.transferTimeoutMs;
    downloadSettings.firstPauseMs = settings.resumePauseMs;
    downloadSettings.hosts = settings.packageTrust.hosts;
    downloadSettings.claimedSize = info.claims.size;
    // The digest is declared before the download that is given its address, so it is destroyed
    // after it.
    PackageDownload download(info.zipUrl, file, claimed ? &digest : nullptr, downloadSettings);
    // The download lives on this thread, so the reports leave from here, in order.
    QObject::connect(&download, &PackageDownload::progress, &download, progress);
    switch (download.run()) {
    case PackageDownload::Outcome::Finished:
        return judgeDownload(info.claims, download.bytesInFile(),
                             claimed ? digestBytes(digest) : QByteArray(), failure);
    case PackageDownload::Outcome::TransferFailed:
    case PackageDownload::Outcome::Dropped:
    // Neither ends a download; were one to, the transfer failed.
    case PackageDownload::Outcome::Running:
    case PackageDownload::Outcome::StartOver:
        return stepFailed(failure, kDownloadFailed, download.failureDetail());
    case PackageDownload::Outcome::RedirectRefused:
        // Not the network's fault: the address came from the vendor's side and led elsewhere.
        return stepFailed(failure, kPackageRedirectRefused, kPackageRedirectNotAllowed);
    case PackageDownload::Outcome::WrongSize:
        return stepFailed(failure, kPackageDamaged, kPackageSizeMismatch);
    case PackageDownload::Outcome::WriteFailed:
        break;
    }
    // A write failure leaves the switch and is reported like a file that could not be created.
    return stepFailed(failure, kCreateFileFailed, kWriteFileFailed);
}

} // namespace

bool fetchPackage(const UpdateInfo &info, const QString &installPath,
                  const InstallSettings &settings, const StepProgress &progress,
                  PackageFile *package, std::vector<bool> *entriesToExtract, StepFailure *failure)
{
    // No name: the address's would put the file outside the installer's folder, or nowhere.
    const QString fileName = packageFileName(info.zipUrl);
    // The name is tested first, so an empty one creates no file.
    if (fileName.isEmpty() || !createPackageFile(fileName, package))
        return stepFailed(failure, kCreateFileFailed, kWriteFileFailed);
    switch (fetchChangedEntries(info, installPath, settings, progress, package->handle,
                                entriesToExtract, failure)) {
    case DifferentialResult::Fetched:
        return true;
    case DifferentialResult::Failed:
        // fetchChangedEntries has filled *failure already, and the whole package is not tried
        // after it.
        return false;
    case DifferentialResult::NotTried:
        break;
    }
    // fetchChangedEntries cleared *entriesToExtract before anything else, and empty means every
    // entry, which fits a whole package.
    return downloadWhole(info, settings, progress, package->handle, failure);
}
