#pragma once
// What the Windows file operations share across their files: the handles, long paths, links and
// file times in the system's form.

#include <string>
#include <vector>

#include <windows.h>

#include "platform/fs.h"

namespace platform {

struct FileHandle {
    HANDLE handle;
};

// The folder's path, and handles of it and of every folder opened on the way to it: none of them
// shares delete access, so none can be renamed, deleted or swapped for a link while they are open,
// and the path keeps naming this folder.
struct FolderHandle {
    std::u16string path;
    std::vector<HANDLE> held;
};

namespace detail {

// The path as it stands when it is short enough, else in the "\\?\" form, which takes up to
// 32,767 units but no "/" separators, "." or ".." components or relative paths.
std::u16string extendedPath(const std::u16string &path);
bool isReparsePoint(const std::u16string &path);

FILETIME toFileTime(FileTime time);
FileTime fromFileTime(const FILETIME &time);

} // namespace detail

} // namespace platform
