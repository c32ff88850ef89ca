#pragma once
// The switch of a staged update: moving installed files into the backup folder and staged files
// into their place, one journaled step at a time, and undoing or finishing that from the journal,
// in the same run or at the next start. Every step is a rename on the install folder's volume and
// can be run again: what it finds on the disk says whether it has been done.

#include <QString>

#include "worker/update_journal.h"

// Where a staged update keeps what it needs: inside the install folder, so on its volume.
struct UpdateFolders {
    explicit UpdateFolders(const QString &installFolder);
    QString install; // each folder ends in a separator
    QString staging;
    QString backup;
    QString journal;
};

enum class SwitchOutcome {
    Finished, // the new release is in place, nothing of the update is left
    Undone,   // the folder is as it was before the update
    Stuck,    // a step could be neither finished nor undone: the journal stays for the next start
};

// Writes the journal, flushed, with the phase as its first progress line.
bool writeJournal(const UpdateFolders &folders, const UpdateJournal &journal,
                  UpdateJournal::Phase phase);

// Runs every step of a written journal; when one fails, undoes those before it. *failedStep
// is the step that failed, or -1.
SwitchOutcome runSwitch(const UpdateFolders &folders, UpdateJournal *journal, int *failedStep);

// Removes what a staging left (staging, backup, journal) and the install folder when the update
// made it and it is empty again.
void discardUpdate(const UpdateFolders &folders, bool createdFolder);

enum class RecoveryOutcome {
    NothingFound,
    LeftoversRemoved, // staging or a cleanup was cut off: what it left is gone
    Finished,         // a switch was cut off and has been finished
    Undone,           // a switch was cut off and has been undone
    Damaged,          // the journal does not parse: it is left as it is, the folder untouched
    Stuck,            // the switch could be neither finished nor undone yet (a file held)
};

// What the installer does first for the folder it installs to: an interrupted switch is finished
// when every new file is staged, otherwise undone, and leftovers are removed.
RecoveryOutcome recoverInstallFolder(const QString &installFolder);
