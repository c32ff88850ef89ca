#include <QDir>

#include "platform/fs.h"
#include "platform/system.h"
#include "worker/bkinstallthread.h"
#include "worker/differential_fetch.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"

namespace {

// Only an install folder that already holds files can spare any of the package.
bool holdsEarlierInstall(const QString &installPath)
{
    const QDir folder(platform::nativePath(installPath));
    return folder.exists() &&
           !folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

bool emptyPackageFile(platform::FileHandle *file)
{
    return platform::seekFile(file, 0, platform::SeekOrigin::Begin) == 0 &&
           platform::truncateFile(file);
}

} // namespace

BKInstallThread::DifferentialResult BKInstallThread::fetchChangedEntries(const QString &zipUrl)
{
    m_entriesToExtract.clear();
    // With a key every unpacked byte must be vouched for by the vendor's signature; until the
    // signed release statement names the directory and each entry's digest, only the signed
    // package as a whole can be.
    if (!m_packageTrust.publicKey.isEmpty() || !holdsEarlierInstall(m_strInstallPath))
        return DifferentialResult::NotTried;

    DifferentialFetch::Settings settings;
    settings.transferTimeoutMs = m_nTransferTimeoutMs;
    settings.firstPauseMs = m_nResumePauseMs;
    settings.hosts = m_packageTrust.hosts;
    if (m_packageClaims.size > 0)
        settings.expectedSize = m_packageClaims.size;
    QString installFolder = platform::nativePath(m_strInstallPath);
    if (!installFolder.endsWith(QLatin1Char('/')) && !installFolder.endsWith(QLatin1Char('\\')))
        installFolder += QLatin1Char('/');
    DifferentialFetch fetch(zipUrl, installFolder, m_pPackageFile, settings);
    connect(&fetch, &DifferentialFetch::progress, &fetch, [this](qint64 total, qint64 received) {
        emit netReqFinish(REPORT_DOWNLOAD, progressReport(total, received));
    });
    switch (fetch.run()) {
    case DifferentialFetch::Outcome::Fetched:
        m_entriesToExtract = fetch.entriesToExtract();
        return DifferentialResult::Fetched;
    case DifferentialFetch::Outcome::FullDownload:
        if (emptyPackageFile(m_pPackageFile))
            return DifferentialResult::NotTried;
        break;
    case DifferentialFetch::Outcome::TransferFailed:
        reportFailure(REPORT_DOWNLOAD, kDownloadFailed, fetch.failureDetail());
        return DifferentialResult::Failed;
    case DifferentialFetch::Outcome::Damaged:
        reportFailure(REPORT_DOWNLOAD, kPackageDamaged, fetch.failureDetail());
        return DifferentialResult::Failed;
    case DifferentialFetch::Outcome::WriteFailed:
        break;
    }
    reportFailure(REPORT_DOWNLOAD, kCreateFileFailed, kWriteFileFailed);
    return DifferentialResult::Failed;
}
