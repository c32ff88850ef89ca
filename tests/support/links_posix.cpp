/*
 * Creates symbolic links through the file-system library and reports failure through error codes,
 * not exceptions. A name that already exists makes creation fail.
 */
#include "links.h"

bool makeFileLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    std::error_code error;
    std::filesystem::create_directory_symlink(target, link, error);
    return !error;
}

void removeLink(const std::filesystem::path &link)
{
    std::error_code ignored;
    // remove acts on the link itself; a link that is already gone is no error.
    std::filesystem::remove(link, ignored);
}
