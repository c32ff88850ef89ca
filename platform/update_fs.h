#pragma once
// File-system operations a staged update needs beyond fs.h: room on a volume, moves to a name that
// must be free, removing what an update left, and getting what it wrote onto the disk before it
// relies on it. Qt-free. Paths as in fs.h; nothing here follows a link.

#include <cstdint>
#include <string>

namespace platform {

// The bytes this process may still write on the volume that holds path (an existing folder).
bool volumeFreeBytes(const std::u16string &path, uint64_t *bytes);

// Moves a file, link or folder to a name nothing has (MoveFileExW without
// MOVEFILE_REPLACE_EXISTING; POSIX renameat2 with RENAME_NOREPLACE). A link is moved itself. Both
// names on one volume. A running program may be moved; a file another program holds open without
// sharing deletion may not (Windows).
bool moveToFreeName(const std::u16string &from, const std::u16string &to);

// Removes an empty folder (RemoveDirectoryW); a link is never followed.
bool removeEmptyDirectory(const std::u16string &path);

// Removes whatever has that name: a file (read-only or not), a link (itself, never what it points
// to) or a folder with everything below it. True when nothing of that name is left.
bool removeTree(const std::u16string &path);

// The size of a plain file; false for a folder, a link or nothing.
bool plainFileSize(const std::u16string &path, uint64_t *size);

// True when a program holds the file so that it can be neither replaced nor deleted: a program
// that runs from it, or (Windows) one that has it open without sharing writes.
bool fileInUse(const std::u16string &path);

// Writes text as the whole content of path so that a power cut leaves either the former content
// or the new one: a fresh file beside it is written, flushed to disk, moved over path, and the
// folder flushed.
bool writeFileDurably(const std::u16string &path, const std::string &text);

// Appends to an existing file (never through a link). flush also takes the file's content to the
// disk (fsync, FlushFileBuffers); without it the text still outlives the process.
bool appendToFile(const std::u16string &path, const std::string &text, bool flush);

// Reads a whole file of at most maxBytes; false when it is larger, missing, a link or unreadable.
bool readWholeFile(const std::u16string &path, size_t maxBytes, std::string *text);

// Has the system start writing a file's content to the disk without waiting for it (POSIX
// sync_file_range), so that flushVolume later waits for little; nothing to do on Windows.
void startWritingToDisk(const std::u16string &path);

// Takes every file written on the volume that holds path to the disk (POSIX syncfs; Windows
// flushes the volume, which the elevated installer may).
bool flushVolume(const std::u16string &path);

} // namespace platform
