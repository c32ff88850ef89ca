#pragma once
// The record an update keeps in the install folder while it changes it: every move of the switch,
// written and flushed before the first one, then the progress. The next start reads it to finish
// or undo an update that was cut off. It is input like any other: a record that does not parse,
// or names a path outside the folders it may name, is refused as a whole.
//
// Text, UTF-8, one line each:
//   kestrova-update-journal 1
//   folder created|existing          whether the update made the install folder
//   mkdir <path>                     a folder the switch makes in the install folder
//   backup <path>                    an installed file the switch moves into the backup folder
//   place <size> <path>              a staged file the switch moves into the install folder
//   end <count of the lines above>
//   phase staging|switching|undoing|finished
//   done <steps>                     progress; any number of phase and done lines follow
// Paths are relative to the folder the step names, "/"-separated.

#include <QByteArray>
#include <QList>
#include <QString>

struct SwitchStep {
    enum class Kind { MakeFolder, BackUp, Place };
    Kind kind = Kind::Place;
    QString path;
    qint64 size = 0; // Place only: the staged file's size
};

struct UpdateJournal {
    enum class Phase { Staging, Switching, Undoing, Finished };
    Phase phase = Phase::Staging;
    bool createdFolder = false;
    QList<SwitchStep> steps;
    int stepsDone = 0;
};

// The journal's text up to its first phase line, which the caller gives.
QByteArray journalText(const UpdateJournal &journal);
QByteArray phaseLine(UpdateJournal::Phase phase);
QByteArray stepsDoneLine(int steps);

// False for anything but a journal as journalText and the progress lines make it; a last line cut
// off by a kill (no line end) is not counted.
bool parseJournal(const QByteArray &text, UpdateJournal *journal);

// True for a path that stays below the folder it is joined to and is none of the update's own
// names: relative, no empty, "." or ".." level, no name Windows would take for another file.
bool isSafeRelativePath(const QString &path);

// The names an update keeps in the install folder; no entry of a package may use them.
inline const QString kStagingFolderName = QStringLiteral(".kestrova-new");
inline const QString kBackupFolderName = QStringLiteral(".kestrova-old");
inline const QString kJournalFileName = QStringLiteral(".kestrova-journal");
