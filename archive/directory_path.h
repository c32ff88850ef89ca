#pragma once
// Opening the folder an entry goes into, creating the levels that are missing, one at a time.

#include <string>

#include "platform/fs.h"

namespace archive {

enum class DirectoryState {
    Present,    // the innermost level exists
    Missing,    // a level could not be made or opened
    BehindLink, // a level below the root is a link: nothing was made there or below it
};

// With a root: creates root (one level) when missing and opens it as it stands (it may be a
// link); then opens every level of directory through the level above it, creating the missing
// ones, never through a link and never above the root (a ".." level is refused). Without a root,
// directory is the caller's own path: its missing levels are created and it is opened as it stands.
// Null unless *state is Present. The handle keeps every file made through it in that folder,
// whatever is swapped for a link on the way there afterwards.
platform::FolderHandle *openTargetFolder(const std::u16string *root,
                                         const std::u16string &directory, DirectoryState *state);

// The same for a folder entry: the folder is made and closed again.
DirectoryState ensureDirectoryPath(const std::u16string *root, const std::u16string &directory);

} // namespace archive
