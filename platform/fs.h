#pragma once
// File-system operations with Windows semantics. Qt-free, because the archive layer uses them and
// also builds without Qt.
//
// Paths are UTF-16 and Windows-style: "\" and "/" are both separators, on every system. Windows'
// plain calls stop short of MAX_PATH units; a longer path is handed to them in the "\\?\" form,
// so that a name beside a target that fits (a temporary or set-aside name) can be made too. On
// POSIX the implementation converts at the OS boundary and keeps the Windows rules the callers are
// written for: a read-only file (no write bits) cannot be created over, opened for writing, deleted
// or replaced, even by root; a running executable cannot be written, replaced or deleted but can be
// renamed.
//
// No operation here writes, moves or deletes through a link: a symbolic link, a junction or any
// other reparse point is reported as one (kAttrReparsePoint) and is never followed by a call that
// changes something.
//
// A call that fails leaves the reason in errno (POSIX) or GetLastError() (Windows) for the caller.
// Where POSIX keeps a Windows rule that its kernel lacks, the refusal sets errno itself: EACCES for
// a read-only file, ETXTBSY for a running executable, ELOOP for a link, EISDIR for a directory,
// EPERM for a device. What this layer refuses before asking the system sets nothing: a null
// handle, a time or calendar time out of range, clearReadOnly on a directory (on Windows also on a
// link), deleteOpenFile once another file has taken the name.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Windows file-attribute bits.
enum : uint32_t {
    kAttrReadOnly = 0x1,
    kAttrHidden = 0x2,
    kAttrSystem = 0x4,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    // Neither a file, a directory nor a link: a device, pipe or socket (POSIX only).
    kAttrDevice = 0x40,
    kAttrReparsePoint = 0x400,
};
// What fileAttributes() answers when nothing of that name exists (INVALID_FILE_ATTRIBUTES).
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// 100-nanosecond intervals since 1601-01-01 UTC, as a Windows FILETIME.
using FileTime = uint64_t;

// A calendar time as SYSTEMTIME holds it.
struct CalendarTime {
    int year = 1601;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

struct FileHandle;

enum class SeekOrigin { Begin, Current, End };

// Opens an existing file for reading, shared for reading (OPEN_EXISTING). Null on failure.
FileHandle *openFileForReading(const std::u16string &path);
// Creates a file, or truncates and replaces an existing one (CREATE_ALWAYS, no sharing), for
// writing. Fails on an existing read-only file, on a running executable and on a link. attributes
// are the Windows bits the file is to carry; on POSIX read-only takes effect at closeFile, after
// content and times, and posixMode (0 = the default 0666 less umask) gives the permission bits,
// masked to 0755 either way: neither group nor others may ever write a file made here.
FileHandle *createFileForWriting(const std::u16string &path, uint32_t attributes,
                                 uint32_t posixMode = 0);
// The same for a name that must be new (CREATE_NEW): fails when anything has that name, a link or
// a dangling link included, so that nothing behind a link is ever created.
FileHandle *createNewFileForWriting(const std::u16string &path, uint32_t attributes,
                                    uint32_t posixMode = 0);
// Creates a file that did not exist, open for reading and writing (CREATE_NEW), so that nothing
// someone else put under that name is ever opened, followed or truncated: never an existing file,
// never a link (POSIX: O_EXCL | O_NOFOLLOW, mode 0600). While the handle is open, nobody else may
// write, rename or delete the file (Windows). Null on failure; *nameTaken then says whether the
// name was in use, the one failure that another name avoids.
FileHandle *createNewFile(const std::u16string &path, bool *nameTaken);
// Reads up to size bytes: the count read (0 at the end), or -1 on error.
int64_t readFile(FileHandle *file, void *buffer, size_t size);
// Writes all of data, or fails.
bool writeFile(FileHandle *file, const void *data, size_t size);
// The new position from the file's start, or -1.
int64_t seekFile(FileHandle *file, int64_t offset, SeekOrigin origin);
// Ends the file at the current position (SetEndOfFile): whatever lay beyond it is gone.
bool truncateFile(FileHandle *file);
// Lets the file leave unwritten stretches unallocated, so that bytes written far beyond its end
// take no disk space for the gap (a sparse file). POSIX files are sparse by nature: nothing to do.
bool markSparse(FileHandle *file);
// Sets the times given (any pointer may be null). POSIX has no settable creation time: ignored
// there.
bool setFileTimes(FileHandle *file, const FileTime *creation, const FileTime *access,
                  const FileTime *write);
// Closes the handle (null is allowed and fails).
bool closeFile(FileHandle *file);
// Deletes the file that a createNewFile handle has open, then closes the handle. path is the name
// it was created under: a file that has taken that name since is left alone.
bool deleteOpenFile(FileHandle *file, const std::u16string &path);

// The Windows attribute bits of whatever has that name, or kInvalidAttributes. A link answers for
// itself (kAttrReparsePoint), never for what it points to.
uint32_t fileAttributes(const std::u16string &path);
// True when anything of that name exists.
bool pathExists(const std::u16string &path);
// Last-access and last-write times of a file; either pointer may be null.
bool fileTimes(const std::u16string &path, FileTime *access, FileTime *write);
// Creates one directory level (CreateDirectoryW).
bool createDirectory(const std::u16string &path);
// Creates the folder at path and every missing folder above it (a trailing separator allowed):
// true when it is there afterwards, an existing one or a link the caller named included. A folder
// made here outside %ProgramFiles% gets the protection that Program Files passes on, so that a
// folder the elevated installer made cannot be written by others: Administrators and SYSTEM full
// control, Users read and execute, inherited by what is made inside (Windows); mode 0755 whatever
// the umask (POSIX). Below %ProgramFiles% a new folder inherits from there. An existing folder
// keeps its own protection.
bool createInstallFolder(const std::u16string &path);
// Deletes a file (DeleteFileW): fails on a read-only file and on a running executable. A link is
// deleted itself.
bool deleteFile(const std::u16string &path);
// Moves a file, replacing an existing destination (MoveFileExW with MOVEFILE_REPLACE_EXISTING).
// Fails when the destination is read-only or a running executable. A link is moved or replaced
// itself.
bool moveFileReplacing(const std::u16string &from, const std::u16string &to);
// Takes the read-only attribute off a file, so that it can be deleted or replaced again. Fails on
// a link, which is left alone, and on a directory.
bool clearReadOnly(const std::u16string &path);
// A folder held open, to create, replace and delete files in by name: whatever is done through it
// happens in that folder, whatever becomes of the path that led there meanwhile (a folder swapped
// for a link). On Windows the folder and those above it that were opened on the way cannot be
// renamed or deleted while it is open.
struct FolderHandle;
// Opens the folder at path as it stands, a link there followed (the caller named it). Null on
// failure.
FolderHandle *openFolder(const std::u16string &path);
// Opens the folder name (one component) in parent, first creating it when create is set and the
// name is free. Never a link or anything but a folder: null then, *isLink telling a link.
FolderHandle *openSubfolder(FolderHandle *parent, const std::u16string &name, bool create,
                            bool *isLink);
// Closes the handle (null is allowed).
void closeFolder(FolderHandle *folder);
// createNewFileForWriting, fileAttributes, deleteFile, moveFileReplacing and clearReadOnly for
// names (one component each) in folder, with the same rules.
FileHandle *createNewFileIn(FolderHandle *folder, const std::u16string &name, uint32_t attributes,
                            uint32_t posixMode = 0);
uint32_t fileAttributesIn(FolderHandle *folder, const std::u16string &name);
bool deleteFileIn(FolderHandle *folder, const std::u16string &name);
bool moveFileReplacingIn(FolderHandle *folder, const std::u16string &from,
                         const std::u16string &to);
bool clearReadOnlyIn(FolderHandle *folder, const std::u16string &name);

// The process's current directory.
std::u16string currentDirectory();

// Local calendar time to UTC, as SystemTimeToFileTime + LocalFileTimeToFileTime do it: with the
// zone's current offset, not the offset in force at that date. False for an invalid calendar time.
bool localCalendarTimeToFileTime(const CalendarTime &local, FileTime *utc);

// FILETIME's unit is 100 ns.
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// 1970-01-01 UTC, where POSIX time starts, in seconds after 1601-01-01 UTC and as a FILETIME.
constexpr int64_t kUnixEpochInSecondsSince1601 = 11644473600ll;
constexpr FileTime kUnixEpochAsFileTime =
    static_cast<FileTime>(kUnixEpochInSecondsSince1601 * kFileTimeTicksPerSecond);

// Seconds since 1970-01-01 UTC as a FILETIME.
constexpr FileTime fileTimeFromUnixSeconds(int64_t seconds)
{
    return static_cast<FileTime>((seconds + kUnixEpochInSecondsSince1601) *
                                 kFileTimeTicksPerSecond);
}

} // namespace platform
