#include <QDir>
#include <QNetworkAccessManager>

#include "platform/fs.h"
#include "platform/system.h"
#include "worker/bkinstallthread.h"
#include "worker/capped_get.h"
#include "worker/differential_fetch.h"
#include "worker/report_payloads.h"
#include "worker/report_texts.h"
#include "worker/sha256_bytes.h"
#include "worker/vendor_request.h"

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

bool BKInstallThread::obtainEntryTable(EntryTable *table)
{
    QByteArray text = m_entryTableText;
    if (text.isEmpty() && m_entryTableUrl.isValid()) {
        // The same rules as for the package itself: verified HTTPS, the vendor's hosts, redirects
        // included, and a size cap, since the table's address comes from the network too.
        if (!isPackageAddressAllowed(m_entryTableUrl, m_packageTrust.hosts))
            return false;
        QNetworkAccessManager manager;
        const CappedBody file =
            getCapped(&manager, vendorRequest(m_entryTableUrl, m_nTransferTimeoutMs),
                      kEntryTableMaxBytes, m_packageTrust.hosts);
        if (!file.ok())
            return false;
        text = file.body;
    }
    // A table that is not the one the statement names (a stale copy on a cache, a host's
    // tampering) is not read at all.
    return !text.isEmpty() && sha256Of(text) == m_packageClaims.entryTableSha256 &&
           parseEntryTable(text, table);
}

BKInstallThread::DifferentialResult BKInstallThread::fetchChangedEntries(const QString &zipUrl)
{
    m_entriesToExtract.clear();
    if (!holdsEarlierInstall(m_strInstallPath))
        return DifferentialResult::NotTried;
    // With a key every unpacked byte must be vouched for by the vendor's signature: the signed
    // statement names the central directory and the per-entry table of content digests, and
    // without both only the signed package as a whole can be. A table that is missing, too large
    // or not the one named costs the full download, which the package's signed digest still
    // guards; it is never a reason to install less checked content.
    const bool keySet = !m_packageTrust.publicKey.isEmpty();
    EntryTable table;
    if (keySet && (m_packageClaims.directorySha256.isEmpty() ||
                   m_packageClaims.entryTableSha256.isEmpty() || !obtainEntryTable(&table)))
        return DifferentialResult::NotTried;

    DifferentialFetch::Settings settings;
    settings.transferTimeoutMs = m_nTransferTimeoutMs;
    settings.firstPauseMs = m_nResumePauseMs;
    settings.hosts = m_packageTrust.hosts;
    if (m_packageClaims.size > 0)
        settings.expectedSize = m_packageClaims.size;
    if (keySet) {
        settings.directorySha256 = m_packageClaims.directorySha256;
        settings.entryTable = std::move(table);
        settings.checkDigests = true;
    }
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
