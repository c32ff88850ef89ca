#pragma once
// Creating the folders an entry needs, one level at a time.

#include <string>

namespace archive {

// Creates root (one level) when it is given and missing, then every missing level of directory
// below it, outermost first. A level that cannot be made is not an error here: the file creation
// that follows fails instead. Anything already of a level's name counts as existing. True when the
// innermost level exists at the end.
bool ensureDirectoryPath(const std::u16string *root, const std::u16string &directory);

} // namespace archive
