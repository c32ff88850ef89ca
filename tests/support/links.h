#pragma once
// Links made the way the system makes them, for the tests that check nothing is written through
// one: symbolic links on POSIX; on Windows a symbolic link for a file and a junction for a folder,
// the kinds a program without administrator rights can make (a file link in developer mode).

#include <filesystem>

// False when the system (or Wine) cannot make that link here.
bool makeFileLink(const std::filesystem::path &link, const std::filesystem::path &target);
bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target);
