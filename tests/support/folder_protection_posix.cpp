/*
 * Formats the permission bits that lstat reports as four octal digits, so a folder with mode 0755
 * reads "0755".
 */
#include "folder_protection.h"

#include <cstdio>
#include <sys/stat.h>

std::string folderProtection(const std::filesystem::path &folder)
{
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return {};
    char octal[8];
    std::snprintf(octal, sizeof(octal), "%04o", unsigned(status.st_mode & 07777));
    return octal;
}

std::string installFolderProtection()
{
    return "0755";
}
