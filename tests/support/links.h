#pragma once
// Links made the way the system makes them, for the tests that check nothing is written through
// one: symbolic links on POSIX; on Windows a symbolic link for a file and a junction for a folder,
// the kinds a program without administrator rights can make (a file link in developer mode).

#include <filesystem>

// False when the system cannot make that link here. Wine makes neither kind: under Wine a folder
// link is a Unix link to the folder, which Wine shows as a reparse point, and a file link is not
// made at all, since Wine shows a Unix link to a file as the file itself.
bool makeFileLink(const std::filesystem::path &link, const std::filesystem::path &target);
bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target);
// Removes the link itself, never what it points to (the file-system library's remove_all follows
// a folder link on Windows).
void removeLink(const std::filesystem::path &link);
