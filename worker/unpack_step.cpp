#include "worker/unpack_step.h"

#include <QRegularExpression>
#include <QSet>

#include "archive/file_replacement.h"
#include "archive/zip_reader.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/update_fs.h"
#include "worker/install_switch.h"
#include "worker/kill_points.h"
#include "worker/report_texts.h"

namespace {

// Beyond the package's own bytes: a block for each file, and room for the system to breathe.
constexpr quint64 kSpaceMargin = 16u * 1024 * 1024;
constexpr quint64 kSpacePerEntry = 4096;

const char16_t *utf16(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// The first entry that did not land, as the failure report names it.
bool unreadableEntry(int index, StepFailure *failure)
{
    return stepFailed(failure, kUnpackFailed, kEntryReadFailed.arg(index + 1));
}

bool unwritableEntry(const QString &name, uint32_t result, StepFailure *failure)
{
    // Creating or writing the target points at the install folder (rights, a file in use); any
    // other result at the package's data.
    if (result == ARC_OPEN_FAILED || result == ARC_WRITE_FAILED)
        return stepFailed(failure, kInstallFileFailed, kEntryWriteFailed.arg(name));
    return stepFailed(failure, kUnpackFailed, kEntryDataFailed.arg(name));
}

struct PackageEntry {
    QString name; // as the archive layer gives it
    QString path; // relative, "/"-separated, without "." levels; empty for the folder itself
    bool folder = false;
};

struct PackageListing {
    QList<PackageEntry> entries;
    quint64 totalSize = 0;
};

// The entry's path as the journal names it, without "." levels: empty for the install folder
// itself. False for one that must not be installed.
bool relativePath(const QString &name, QString *path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QStringList levels;
    for (const QString &level : name.split(separators)) {
        if (level.isEmpty() || level == QLatin1String("."))
            continue;
        levels.append(level);
    }
    *path = levels.join(QLatin1Char('/'));
    return levels.isEmpty() || isSafeRelativePath(*path);
}

// The nearest folder of path that exists, whose volume the install folder will be on.
QString existingFolderOf(QString path)
{
    while (!path.isEmpty() && !platform::pathExists(path.toStdU16String())) {
        const int cut = path.lastIndexOf(QRegularExpression(QStringLiteral("[\\\\/].")));
        if (cut <= 0)
            return {};
        path.truncate(cut + 1);
    }
    return path;
}

// What the switch has to do for the listed entries: folders the install folder lacks, installed
// files that make way, staged files that take their place.
struct SwitchPlan {
    UpdateJournal journal;
    QSet<QString> planned;
    QString failedName;
};

bool setAsideNameFree(const QString &setAsideName)
{
    const std::u16string name = setAsideName.toStdU16String();
    const uint32_t attributes = platform::fileAttributes(name);
    return attributes == platform::kInvalidAttributes ||
           (archive::isPlainFile(attributes) && !platform::fileInUse(name));
}

bool planFolder(const UpdateFolders &folders, const QString &folder, SwitchPlan *plan)
{
    int slash = 0;
    while (slash >= 0) {
        slash = folder.indexOf(QLatin1Char('/'), slash + 1);
        const QString level = slash < 0 ? folder : folder.left(slash);
        if (plan->planned.contains(level))
            continue;
        plan->planned.insert(level);
        const uint32_t attributes =
            platform::fileAttributes((folders.install + level).toStdU16String());
        if (attributes == platform::kInvalidAttributes) {
            plan->journal.steps.append({SwitchStep::Kind::MakeFolder, level, 0});
            continue;
        }
        // Entries never reach through a link in the install folder, nor replace a file by a folder.
        if (!(attributes & platform::kAttrDirectory) || (attributes & platform::kAttrReparsePoint))
            return false;
    }
    return true;
}

bool planFile(const UpdateFolders &folders, const QString &path, SwitchPlan *plan)
{
    if (plan->planned.contains(path))
        return true;
    plan->planned.insert(path);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !planFolder(folders, path.left(slash), plan))
        return false;
    uint64_t size = 0;
    if (!platform::plainFileSize((folders.staging + path).toStdU16String(), &size))
        return false;
    const uint32_t installed = platform::fileAttributes((folders.install + path).toStdU16String());
    if (installed != platform::kInvalidAttributes) {
        if (installed &
            (platform::kAttrDirectory | platform::kAttrReparsePoint | platform::kAttrDevice))
            return false;
        // A copy that can be neither replaced nor deleted ends as "<name>_old" once the switch is
        // done, as it always has: the name must be free for it before anything changes.
        if (((installed & platform::kAttrReadOnly) ||
             platform::fileInUse((folders.install + path).toStdU16String())) &&
            !setAsideNameFree(folders.install + path + QStringLiteral("_old")))
            return false;
        plan->journal.steps.append({SwitchStep::Kind::BackUp, path, 0});
    }
    plan->journal.steps.append({SwitchStep::Kind::Place, path, static_cast<qint64>(size)});
    return true;
}

bool planSwitch(const UpdateFolders &folders, const PackageListing &listing, SwitchPlan *plan)
{
    for (const PackageEntry &entry : listing.entries) {
        const bool planned = entry.folder ? planFolder(folders, entry.path, plan)
                                          : planFile(folders, entry.path, plan);
        if (!planned) {
            plan->failedName = entry.name;
            return false;
        }
    }
    return true;
}

// After a differential update only the fetched entries are in the package file.
bool entryWanted(const std::vector<bool> &entriesToExtract, int index)
{
    return entriesToExtract.empty() ||
           (static_cast<size_t>(index) < entriesToExtract.size() && entriesToExtract[index]);
}

bool stagePackage(ZipReader *reader, const UpdateFolders &folders, int count,
                  const std::vector<bool> &entriesToExtract, const StepProgress &progress,
                  StepFailure *failure)
{
    // The archive layer refuses a folder it cannot place entries below.
    if (archiveSetBaseDir(reader, utf16(folders.staging)) != ARC_OK)
        return stepFailed(failure, kInstallPathTooLongAdvice, kInstallPathTooLong);
    ZipItemInfo info{};
    for (int index = 0; index < count; ++index) {
        if (!entryWanted(entriesToExtract, index)) {
            progress(count, index + 1);
            continue;
        }
        // Nothing of the package has reached the install folder yet: the first failure ends it.
        if (archiveGetItem(reader, index, &info) != ARC_OK)
            return unreadableEntry(index, failure);
        const uint32_t result = archiveExtractItem(reader, index, info.name);
        if (result != ARC_OK)
            return unwritableEntry(QString::fromUtf16(info.name), result, failure);
        // The disk starts on each staged file while the next one is unpacked: the flush before
        // the journal then waits for little.
        if (!(info.attributes & platform::kAttrDirectory))
            platform::startWritingToDisk(
                (folders.staging + QString::fromUtf16(info.name)).toStdU16String());
        progress(count, index + 1);
        killPoint("staging-entry");
    }
    return true;
}

bool switchStaged(const UpdateFolders &folders, UpdateJournal *journal, StepFailure *failure)
{
    int failedStep = -1;
    const SwitchOutcome outcome = runSwitch(folders, journal, &failedStep);
    if (outcome == SwitchOutcome::Finished)
        return true;
    const QString name = failedStep >= 0 ? journal->steps[failedStep].path : QString();
    // A folder the switch could not take back stays journaled; the next start returns to it.
    return stepFailed(failure, kInstallFileFailed,
                      outcome == SwitchOutcome::Undone ? kEntryWriteFailed.arg(name)
                                                       : kUpdateStuck);
}

// Closes *reader once the package is staged and sets it to null.
bool stageAndSwitch(ZipReader **reader, const QString &installPath,
                    const std::vector<bool> &entriesToExtract, const StepProgress &progress,
                    StepFailure *failure)
{
    const UpdateFolders folders(installPath);
    ZipItemInfo info{};
    archiveGetItem(*reader, -1, &info);
    const int count = info.index;

    // The whole package is read and checked for room before anything in the folder changes.
    PackageListing listing;
    for (int index = 0; index < count; ++index) {
        if (!entryWanted(entriesToExtract, index))
            continue;
        if (archiveGetItem(*reader, index, &info) != ARC_OK)
            return unreadableEntry(index, failure);
        PackageEntry entry;
        entry.name = QString::fromUtf16(info.name);
        entry.folder = info.attributes & platform::kAttrDirectory;
        if (!relativePath(entry.name, &entry.path) || (entry.path.isEmpty() && !entry.folder))
            return stepFailed(failure, kInstallFileFailed, kEntryWriteFailed.arg(entry.name));
        if (!entry.path.isEmpty())
            listing.entries.append(entry);
        listing.totalSize += info.uncompressedSize + kSpacePerEntry;
    }
    const quint64 needed = listing.totalSize + kSpaceMargin;
    uint64_t available = 0;
    const QString volumeFolder = existingFolderOf(folders.install);
    if (volumeFolder.isEmpty() ||
        (platform::volumeFreeBytes(volumeFolder.toStdU16String(), &available) &&
         available < needed)) {
        const quint64 megabytes = (needed + 1024 * 1024 - 1) / (1024 * 1024);
        return stepFailed(failure, kInstallFileFailed, kNotEnoughDiskSpace.arg(megabytes));
    }
    killPoint("room-checked");

    UpdateJournal journal;
    journal.createdFolder = !platform::pathExists(folders.install.toStdU16String());
    if (!platform::createInstallFolder(installPath.toStdU16String()))
        return stepFailed(failure, kCreateFileFailed, kCreateInstallFolderFailed);
    if (!writeJournal(folders, journal, UpdateJournal::Phase::Staging) ||
        !platform::createDirectory(folders.staging.toStdU16String())) {
        discardUpdate(folders, journal.createdFolder);
        return stepFailed(failure, kCreateFileFailed, kCreateInstallFolderFailed);
    }
    killPoint("staging-begun");
    const bool staged = stagePackage(*reader, folders, count, entriesToExtract, progress, failure);
    // The archive layer holds the folders it wrote into open until it is closed: on Windows none
    // of them could be renamed or removed before.
    archiveClose(*reader);
    *reader = nullptr;
    if (!staged) {
        discardUpdate(folders, journal.createdFolder);
        return false;
    }

    SwitchPlan plan;
    plan.journal.createdFolder = journal.createdFolder;
    if (!planSwitch(folders, listing, &plan)) {
        discardUpdate(folders, journal.createdFolder);
        return stepFailed(failure, kInstallFileFailed, kEntryWriteFailed.arg(plan.failedName));
    }
    // The staged files reach the disk before the journal that lets the next start rely on them.
    platform::flushVolume(folders.install.toStdU16String());
    if (!writeJournal(folders, plan.journal, UpdateJournal::Phase::Switching)) {
        discardUpdate(folders, journal.createdFolder);
        return stepFailed(failure, kCreateFileFailed, kWriteFileFailed);
    }
    killPoint("journal-written");
    return switchStaged(folders, &plan.journal, failure);
}

} // namespace

bool installPackage(platform::FileHandle *package, const QString &installPath,
                    const std::vector<bool> &entriesToExtract, const StepProgress &progress,
                    StepFailure *failure)
{
    // Through the handle that received the download: the file's name could since lead elsewhere.
    ZipReader *reader = archiveOpenFile(package);
    // Silence here would leave the window waiting for ever.
    if (!reader)
        return stepFailed(failure, kUnpackFailed, kPackageNotArchive);
    const bool installed =
        stageAndSwitch(&reader, installPath, entriesToExtract, progress, failure);
    // Staging closes the package as soon as it is done with it.
    if (reader)
        archiveClose(reader);
    return installed;
}
