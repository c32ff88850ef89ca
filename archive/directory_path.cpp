/*
 * Walks a directory path level by level, making what is missing, and hands back an open handle to
 * the innermost folder. With a root, each level is opened through its parent's handle, and a link
 * or a level that cannot be opened ends the walk; without one, the levels are created by name and
 * the full path is opened once at the end.
 */
#include "archive/directory_path.h"

#include "archive/entry_name.h"

namespace archive {

namespace {

// The caller's own path, level by level by name, as the caller named it.
void createLevels(const std::u16string &directory)
{
    if (directory.empty())
        return;
    // Parents come first: "a/b/c" makes "a", then "a/b", then "a/b/c". A separator at index 0 is
    // not cut at, since nothing would remain before it.
    const size_t lastSeparator = directory.find_last_of(u"\\/");
    if (lastSeparator != std::u16string::npos && lastSeparator != 0)
        createLevels(directory.substr(0, lastSeparator));
    if (platform::fileAttributes(directory) == platform::kInvalidAttributes)
        platform::createDirectory(directory);
}

platform::FolderHandle *openBelowRoot(const std::u16string &root, const std::u16string &directory,
                                      DirectoryState *state)
{
    if (!platform::pathExists(root))
        platform::createDirectory(root);
    platform::FolderHandle *folder = platform::openFolder(root);
    size_t start = 0;
    while (folder && start < directory.size()) {
        size_t end = start;
        while (end < directory.size() && !isSeparator(directory[end]))
            ++end;
        const std::u16string level = directory.substr(start, end - start);
        start = end + 1;
        // Doubled or trailing separators give empty levels: "a//b/" opens only "a" and "b".
        if (level.empty())
            continue;
        bool isLink = false;
        platform::FolderHandle *inner =
            level == u".." ? nullptr : platform::openSubfolder(folder, level, true, &isLink);
        // The parent must stay open until the child has been opened through it; a null child ends
        // the loop.
        platform::closeFolder(folder);
        folder = inner;
        if (isLink) {
            *state = DirectoryState::BehindLink;
            return nullptr;
        }
    }
    *state = folder ? DirectoryState::Present : DirectoryState::Missing;
    return folder;
}

} // namespace

platform::FolderHandle *openTargetFolder(const std::u16string *root,
                                         const std::u16string &directory, DirectoryState *state)
{
    if (root)
        return openBelowRoot(*root, directory, state);
    createLevels(directory);
    platform::FolderHandle *folder = platform::openFolder(directory);
    *state = folder ? DirectoryState::Present : DirectoryState::Missing;
    return folder;
}

DirectoryState ensureDirectoryPath(const std::u16string *root, const std::u16string &directory)
{
    DirectoryState state = DirectoryState::Missing;
    platform::closeFolder(openTargetFolder(root, directory, &state));
    return state;
}

} // namespace archive
