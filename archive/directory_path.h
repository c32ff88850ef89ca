#pragma once
// Creating the folders an entry needs, one level at a time.

#include <string>

namespace archive {

enum class DirectoryState {
    Present,    // the innermost level exists
    Missing,    // a level could not be made; the file creation that follows fails instead
    BehindLink, // a level below the root is a link: nothing was made there or below it
};

// Creates root (one level) when it is given and missing, then every missing level of directory
// below it, outermost first. Anything already of a level's name counts as existing, except a link
// when a root is given: an entry must not reach through a link out of the folder it is unpacked
// into. The root itself may be a link; so may the levels of a path without a root, which the
// caller named itself.
DirectoryState ensureDirectoryPath(const std::u16string *root, const std::u16string &directory);

} // namespace archive
