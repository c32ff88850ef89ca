#pragma once
// A file created new as the download creates the package, for the tests that need one open and
// leave whether its name was in use to the tests of createNewFile itself.

#include <string>

#include "platform/fs.h"

inline platform::FileHandle *openNewFile(const std::u16string &path)
{
    bool nameTaken = false;
    return platform::createNewFile(path, &nameTaken);
}
