#pragma once
// What protects a folder, as text that two folders can be compared by: its access list in the
// system's text form on Windows, its permission bits in octal on POSIX.

#include <filesystem>
#include <string>

// Empty when it cannot be read.
std::string folderProtection(const std::filesystem::path &folder);
// What a folder the installer makes outside Program Files is to carry, in the same form.
std::string installFolderProtection();
