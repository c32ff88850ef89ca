#include "worker/install_switch.h"

#include "archive/directory_path.h"
#include "archive/file_replacement.h"
#include "platform/fs.h"
#include "platform/update_fs.h"
#include "worker/kill_points.h"

namespace {

// A journal lists one line per step: a few hundred bytes for each file of a package.
constexpr size_t kMaxJournalBytes = 256u * 1024 * 1024;

std::u16string native(const QString &path)
{
    return path.toStdU16String();
}

bool exists(const QString &path)
{
    return platform::pathExists(native(path));
}

QString withSeparator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('\\')) && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('\\');
    return folder;
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// A step never reaches through a link below the folder it starts from.
bool reachesThroughLink(const QString &root, const QString &path)
{
    int slash = path.indexOf(QLatin1Char('/'));
    while (slash >= 0) {
        const uint32_t attributes = platform::fileAttributes(native(root + path.left(slash)));
        if (attributes != platform::kInvalidAttributes &&
            (attributes & platform::kAttrReparsePoint))
            return true;
        slash = path.indexOf(QLatin1Char('/'), slash + 1);
    }
    return false;
}

// Makes the root (the backup folder the first time) and the levels below it that path needs.
bool ensureFolderOf(const QString &root, const QString &path)
{
    const std::u16string rootText = native(root);
    return archive::ensureDirectoryPath(&rootText, native(parentOf(path))) ==
           archive::DirectoryState::Present;
}

// Moves a file between two of the update's folders, making the folders it needs at the target.
bool moveBetween(const QString &fromRoot, const QString &toRoot, const QString &path)
{
    if (reachesThroughLink(fromRoot, path) || reachesThroughLink(toRoot, path))
        return false;
    return ensureFolderOf(toRoot, path) &&
           platform::moveToFreeName(native(fromRoot + path), native(toRoot + path));
}

bool isPlainFolder(uint32_t attributes)
{
    return attributes != platform::kInvalidAttributes && (attributes & platform::kAttrDirectory) &&
           !(attributes & platform::kAttrReparsePoint);
}

// The staging and backup folders are the update's own: a link in their place is never moved
// through, whoever put it there.
bool ownFoldersAreReal(const UpdateFolders &folders)
{
    for (const QString *folder : {&folders.staging, &folders.backup}) {
        QString name = *folder;
        name.chop(1);
        const uint32_t attributes = platform::fileAttributes(native(name));
        if (attributes != platform::kInvalidAttributes && !isPlainFolder(attributes))
            return false;
    }
    return true;
}

// Done already when the file is at its target and gone from its source.
bool moveForward(const QString &fromRoot, const QString &toRoot, const QString &path)
{
    const bool atSource = exists(fromRoot + path);
    const bool atTarget = exists(toRoot + path);
    if (!atSource)
        return atTarget;
    return !atTarget && moveBetween(fromRoot, toRoot, path);
}

bool stepForward(const UpdateFolders &folders, const SwitchStep &step)
{
    switch (step.kind) {
    case SwitchStep::Kind::MakeFolder: {
        if (reachesThroughLink(folders.install, step.path))
            return false;
        const QString folder = folders.install + step.path;
        const uint32_t attributes = platform::fileAttributes(native(folder));
        if (attributes == platform::kInvalidAttributes)
            return platform::createDirectory(native(folder));
        return isPlainFolder(attributes);
    }
    case SwitchStep::Kind::BackUp:
        // The backup folder is the update's own: a copy there was moved by this step, and the
        // file in the install folder may since be the new one.
        if (exists(folders.backup + step.path))
            return true;
        return archive::isPlainFile(
                   platform::fileAttributes(native(folders.install + step.path))) &&
               moveBetween(folders.install, folders.backup, step.path);
    case SwitchStep::Kind::Place:
        break;
    }
    return moveForward(folders.staging, folders.install, step.path);
}

bool stepBack(const UpdateFolders &folders, const SwitchStep &step)
{
    switch (step.kind) {
    case SwitchStep::Kind::MakeFolder: {
        const QString folder = folders.install + step.path;
        // Anything someone else put there meanwhile keeps the folder.
        if (!reachesThroughLink(folders.install, step.path) &&
            isPlainFolder(platform::fileAttributes(native(folder))))
            platform::removeEmptyDirectory(native(folder));
        return true;
    }
    case SwitchStep::Kind::BackUp:
        return moveForward(folders.backup, folders.install, step.path);
    case SwitchStep::Kind::Place:
        break;
    }
    // Not placed yet when it is still staged; placed when it is in the install folder alone.
    if (exists(folders.staging + step.path) || !exists(folders.install + step.path))
        return true;
    return moveBetween(folders.install, folders.staging, step.path);
}

// With the fresh file a kill may have left while the journal was being written.
void removeJournal(const UpdateFolders &folders)
{
    platform::deleteFile(native(folders.journal));
    platform::deleteFile(native(folders.journal + QStringLiteral(".new")));
}

void appendProgress(const UpdateFolders &folders, const QByteArray &line, bool flush)
{
    // The journal's progress only speeds reading: each step tells from the disk whether it ran.
    platform::appendToFile(native(folders.journal), line.toStdString(), flush);
}

bool undoSteps(const UpdateFolders &folders, const UpdateJournal &journal, int count)
{
    appendProgress(folders, phaseLine(UpdateJournal::Phase::Undoing), true);
    for (int index = count - 1; index >= 0; --index) {
        if (!stepBack(folders, journal.steps[index]))
            return false;
        killPoint("undo-step");
    }
    return true;
}

// Today's rule for a file that cannot be replaced, kept for the old copy that cannot be deleted
// (read-only, or a program that runs): it stays as "<name>_old", read-only taken off, so that it
// does not block the next update; an older copy there gives way.
void setAsideOldCopy(const QString &kept, const QString &installed)
{
    const std::u16string setAsideName = native(installed + QStringLiteral("_old"));
    const uint32_t older = platform::fileAttributes(setAsideName);
    if (older != platform::kInvalidAttributes && !archive::isPlainFile(older))
        return;
    platform::clearReadOnly(setAsideName);
    if (platform::moveFileReplacing(native(kept), setAsideName))
        platform::clearReadOnly(setAsideName);
}

void finishSwitch(const UpdateFolders &folders, const UpdateJournal &journal)
{
    appendProgress(folders, phaseLine(UpdateJournal::Phase::Finished), true);
    killPoint("finish-begun");
    for (const SwitchStep &step : journal.steps) {
        if (step.kind != SwitchStep::Kind::BackUp)
            continue;
        const QString kept = folders.backup + step.path;
        if (exists(kept) && !platform::deleteFile(native(kept)))
            setAsideOldCopy(kept, folders.install + step.path);
    }
    platform::removeTree(native(folders.backup));
    killPoint("backup-removed");
    platform::removeTree(native(folders.staging));
    killPoint("staging-removed");
    removeJournal(folders);
}

// Every new file is where the switch can take it from, or already in place, at its size.
bool everyNewFileStaged(const UpdateFolders &folders, const UpdateJournal &journal)
{
    for (const SwitchStep &step : journal.steps) {
        if (step.kind != SwitchStep::Kind::Place)
            continue;
        uint64_t size = 0;
        const QString staged = folders.staging + step.path;
        const QString where = exists(staged) ? staged : folders.install + step.path;
        if (!platform::plainFileSize(native(where), &size) ||
            size != static_cast<uint64_t>(step.size))
            return false;
    }
    return true;
}

SwitchOutcome undoAndDiscard(const UpdateFolders &folders, const UpdateJournal &journal, int count)
{
    if (!ownFoldersAreReal(folders) || !undoSteps(folders, journal, count))
        return SwitchOutcome::Stuck;
    discardUpdate(folders, journal.createdFolder);
    return SwitchOutcome::Undone;
}

} // namespace

UpdateFolders::UpdateFolders(const QString &installFolder)
    : install(withSeparator(installFolder)), staging(install + kStagingFolderName + '\\'),
      backup(install + kBackupFolderName + '\\'), journal(install + kJournalFileName)
{
}

bool writeJournal(const UpdateFolders &folders, const UpdateJournal &journal,
                  UpdateJournal::Phase phase)
{
    const QByteArray text = journalText(journal) + phaseLine(phase);
    return platform::writeFileDurably(native(folders.journal), text.toStdString());
}

SwitchOutcome runSwitch(const UpdateFolders &folders, UpdateJournal *journal, int *failedStep)
{
    *failedStep = -1;
    if (!ownFoldersAreReal(folders)) {
        *failedStep = 0;
        return SwitchOutcome::Stuck;
    }
    for (int index = 0; index < journal->steps.size(); ++index) {
        if (!stepForward(folders, journal->steps[index])) {
            *failedStep = index;
            return undoAndDiscard(folders, *journal, index + 1);
        }
        journal->stepsDone = index + 1;
        appendProgress(folders, stepsDoneLine(index + 1), false);
        killPoint("switch-step");
    }
    finishSwitch(folders, *journal);
    return SwitchOutcome::Finished;
}

void discardUpdate(const UpdateFolders &folders, bool createdFolder)
{
    platform::removeTree(native(folders.staging));
    platform::removeTree(native(folders.backup));
    removeJournal(folders);
    if (createdFolder)
        platform::removeEmptyDirectory(native(folders.install));
}

RecoveryOutcome recoverInstallFolder(const QString &installFolder)
{
    const UpdateFolders folders(installFolder);
    if (!exists(folders.journal)) {
        // Staging cut off before its journal was written, or a cleanup after it was deleted.
        if (!exists(folders.staging) && !exists(folders.backup) &&
            !exists(folders.journal + QStringLiteral(".new")))
            return RecoveryOutcome::NothingFound;
        discardUpdate(folders, false);
        return RecoveryOutcome::LeftoversRemoved;
    }
    std::string text;
    UpdateJournal journal;
    if (!platform::readWholeFile(native(folders.journal), kMaxJournalBytes, &text) ||
        !parseJournal(QByteArray::fromStdString(text), &journal))
        return RecoveryOutcome::Damaged;
    switch (journal.phase) {
    case UpdateJournal::Phase::Staging:
        discardUpdate(folders, journal.createdFolder);
        return RecoveryOutcome::LeftoversRemoved;
    case UpdateJournal::Phase::Finished:
        finishSwitch(folders, journal);
        return RecoveryOutcome::Finished;
    case UpdateJournal::Phase::Switching:
        if (everyNewFileStaged(folders, journal)) {
            int failedStep = -1;
            const SwitchOutcome outcome = runSwitch(folders, &journal, &failedStep);
            if (outcome == SwitchOutcome::Finished)
                return RecoveryOutcome::Finished;
            return outcome == SwitchOutcome::Undone ? RecoveryOutcome::Undone
                                                    : RecoveryOutcome::Stuck;
        }
        break;
    case UpdateJournal::Phase::Undoing:
        break;
    }
    return undoAndDiscard(folders, journal, static_cast<int>(journal.steps.size())) ==
                   SwitchOutcome::Undone
               ? RecoveryOutcome::Undone
               : RecoveryOutcome::Stuck;
}
