#pragma once
// Putting an entry's new content in the place of an installed file without ever losing the last
// good copy: the content is written beside the file under a part name, checked and closed, and
// only then moved over it. A file that cannot be replaced (read-only, or a program that runs) is
// first set aside under "<name>_old", as Windows lets a running program be renamed. Every name is
// one in the folder held open, so nothing here reaches through a folder swapped for a link.

#include <cstdint>
#include <string>

#include "platform/fs.h"

namespace archive {

// True for the attributes of a file that exists and is neither a folder, a link nor a device:
// only such a file is ever replaced.
bool isPlainFile(uint32_t attributes);

// True for the attributes of a folder that is not a link.
bool isPlainFolder(uint32_t attributes);

// The name the new content of target is written under; beside it, so that the final move stays
// on one volume. "<target>.kestrova-part", or a short name made from target when that would be too
// long for one name in a folder.
std::u16string partName(const std::u16string &target);

// Creates the part file. A plain file left under that name by an interrupted run is removed
// first; anything else there (a link, a folder) makes it fail.
platform::FileHandle *createPartFile(platform::FolderHandle *folder, const std::u16string &part,
                                     uint32_t attributes, uint32_t posixMode);

// Moves the finished part file over target; when target cannot be replaced, sets it aside first.
// False when the new content could not be put in place: target and its set-aside copy are then
// as they were, and the part file is still there for the caller to discard.
bool replaceWithPart(platform::FolderHandle *folder, const std::u16string &part,
                     const std::u16string &target);

// Puts the finished part file in the place of the folder target: the folder is set aside whole as
// "<target>_old" (over an older set-aside file; a folder of that name stops it), and moved back
// when the part file cannot take its place. False when the part file is not in place.
bool replaceFolderWithPart(platform::FolderHandle *folder, const std::u16string &part,
                           const std::u16string &target);

// Deletes a file this layer created, read-only or not.
void discardFile(platform::FolderHandle *folder, const std::u16string &name);

} // namespace archive
