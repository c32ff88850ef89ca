#pragma once
// The per-entry table of a package (worker/entry_table.h) and the digest of its central
// directory, read from the package file the way an installer reads the package on its host: the
// directory from the tail, each entry from its span, checked against its record.

#include <QByteArray>
#include <QString>

#include "worker/entry_table.h"

enum class EntryTableResult {
    Made,
    // The package is no zip that a differential update takes (no readable directory from its
    // tail, encrypted entries, methods other than stored and deflated): installers download it
    // whole.
    NotDifferential,
    Unreadable, // the file cannot be read
    Damaged,    // an entry's content is not what its record says; detail names it
};

EntryTableResult entryTableOfPackage(const QString &packagePath, QByteArray *directorySha256,
                                     EntryTable *table, QString *detail);
