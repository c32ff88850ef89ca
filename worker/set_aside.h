#pragma once

#include <QString>

// Moves the file that an entry could not be written over to "<entry path>_old", so that the entry
// can be written again under its own name. A running program can be renamed though not overwritten.
// An older set-aside copy is deleted first (10 attempts); the move is tried even when that fails,
// since replacing may still succeed.
void moveAside(const QString &installPath, const QString &entryName);
