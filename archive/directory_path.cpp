#include "archive/directory_path.h"

#include "platform/fs.h"

namespace archive {

namespace {

bool ensureLevels(const std::u16string *root, const std::u16string &directory)
{
    if (directory.empty())
        return true;
    const size_t lastSeparator = directory.find_last_of(u"\\/");
    if (lastSeparator != std::u16string::npos && lastSeparator != 0)
        ensureLevels(root, directory.substr(0, lastSeparator));
    const std::u16string path = root ? *root + directory : directory;
    return platform::pathExists(path) || platform::createDirectory(path);
}

} // namespace

bool ensureDirectoryPath(const std::u16string *root, const std::u16string &directory)
{
    bool rootExists = true;
    if (root && !platform::pathExists(*root))
        rootExists = platform::createDirectory(*root);
    const bool levelsExist = ensureLevels(root, directory);
    return directory.empty() ? rootExists : levelsExist;
}

} // namespace archive
