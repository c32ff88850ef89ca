#include "archive/directory_path.h"

#include "platform/fs.h"

namespace archive {

namespace {

DirectoryState ensureLevels(const std::u16string *root, const std::u16string &directory)
{
    if (directory.empty())
        return DirectoryState::Present;
    const size_t lastSeparator = directory.find_last_of(u"\\/");
    if (lastSeparator != std::u16string::npos && lastSeparator != 0) {
        const DirectoryState outer = ensureLevels(root, directory.substr(0, lastSeparator));
        if (outer == DirectoryState::BehindLink)
            return outer;
    }
    const std::u16string path = root ? *root + directory : directory;
    const uint32_t attributes = platform::fileAttributes(path);
    if (attributes == platform::kInvalidAttributes)
        return platform::createDirectory(path) ? DirectoryState::Present : DirectoryState::Missing;
    if (root && (attributes & platform::kAttrReparsePoint))
        return DirectoryState::BehindLink;
    return DirectoryState::Present;
}

} // namespace

DirectoryState ensureDirectoryPath(const std::u16string *root, const std::u16string &directory)
{
    bool rootExists = true;
    if (root && !platform::pathExists(*root))
        rootExists = platform::createDirectory(*root);
    const DirectoryState levels = ensureLevels(root, directory);
    if (directory.empty() && !rootExists)
        return DirectoryState::Missing;
    return levels;
}

} // namespace archive
