#include "worker/differential_step.h"

#include <QDir>
#include <QNetworkAccessManager>

#include "platform/fs.h"
#include "platform/system.h"
#include "worker/capped_get.h"
#include "worker/differential_fetch.h"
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

// The vendor's per-entry table that the signed statement names, from the update information or
// its file; false when there is none that the statement vouches for.
bool obtainEntryTable(const UpdateInfo &info, const InstallSettings &settings, EntryTable *table)
{
    const QStringList &hosts = settings.packageTrust.hosts;
    QByteArray text = info.entryTableText;
    if (text.isEmpty() && info.entryTableUrl.isValid()) {
        // The same rules as for the package itself: verified HTTPS, the vendor's hosts, redirects
        // included, and a size cap, since the table's address comes from the network too.
        if (!isPackageAddressAllowed(info.entryTableUrl, hosts))
            return false;
        QNetworkAccessManager manager;
        const CappedBody file =
            getCapped(&manager, vendorRequest(info.entryTableUrl, settings.transferTimeoutMs),
                      kEntryTableMaxBytes, hosts);
        if (!file.ok())
            return false;
        text = file.body;
    }
    // A table that is not the one the statement names (a stale copy on a cache, a host's
    // tampering) is not read at all.
    return !text.isEmpty() && sha256Of(text) == info.claims.entryTableSha256 &&
           parseEntryTable(text, table);
}

} // namespace

DifferentialResult fetchChangedEntries(const UpdateInfo &info, const QString &installPath,
                                       const InstallSettings &settings,
                                       const StepProgress &progress, platform::FileHandle *package,
                                       std::vector<bool> *entriesToExtract, StepFailure *failure)
{
    entriesToExtract->clear();
    if (!holdsEarlierInstall(installPath))
        return DifferentialResult::NotTried;
    // With a key every unpacked byte must be vouched for by the vendor's signature: the signed
    // statement names the central directory and the per-entry table of content digests, and
    // without both only the signed package as a whole can be. A table that is missing, too large
    // or not the one named costs the full download, which the package's signed digest still
    // guards; it is never a reason to install less checked content.
    const PackageClaims &claims = info.claims;
    const bool keySet = !settings.packageTrust.publicKey.isEmpty();
    EntryTable table;
    if (keySet && (claims.directorySha256.isEmpty() || claims.entryTableSha256.isEmpty() ||
                   !obtainEntryTable(info, settings, &table)))
        return DifferentialResult::NotTried;

    DifferentialFetch::Settings fetchSettings;
    fetchSettings.transferTimeoutMs = settings.transferTimeoutMs;
    fetchSettings.firstPauseMs = settings.resumePauseMs;
    fetchSettings.hosts = settings.packageTrust.hosts;
    if (claims.size > 0)
        fetchSettings.expectedSize = claims.size;
    if (keySet) {
        fetchSettings.directorySha256 = claims.directorySha256;
        fetchSettings.entryTable = std::move(table);
        fetchSettings.checkDigests = true;
    }
    QString installFolder = platform::nativePath(installPath);
    if (!installFolder.endsWith(QLatin1Char('/')) && !installFolder.endsWith(QLatin1Char('\\')))
        installFolder += QLatin1Char('/');
    DifferentialFetch fetch(info.zipUrl, installFolder, package, fetchSettings);
    QObject::connect(&fetch, &DifferentialFetch::progress, &fetch, progress);
    switch (fetch.run()) {
    case DifferentialFetch::Outcome::Fetched:
        *entriesToExtract = fetch.entriesToExtract();
        return DifferentialResult::Fetched;
    case DifferentialFetch::Outcome::FullDownload:
        if (emptyPackageFile(package))
            return DifferentialResult::NotTried;
        break;
    case DifferentialFetch::Outcome::TransferFailed:
        *failure = {kDownloadFailed, fetch.failureDetail()};
        return DifferentialResult::Failed;
    case DifferentialFetch::Outcome::Damaged:
        *failure = {kPackageDamaged, fetch.failureDetail()};
        return DifferentialResult::Failed;
    case DifferentialFetch::Outcome::WriteFailed:
        break;
    }
    *failure = {kCreateFileFailed, kWriteFileFailed};
    return DifferentialResult::Failed;
}
