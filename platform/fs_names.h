#pragma once
// Windows' rules for file names, in one place for every name the installer writes: the package's
// own file name and the names of the entries it unpacks. Pure functions, the same on every
// system, so that the POSIX build refuses and merges exactly what Windows would.

#include <string>
#include <string_view>

namespace platform {

// True when Windows would not keep a file of this name (one path component) as itself: a device
// it reserves (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 and COM/LPT with a superscript 1, 2 or 3,
// CONIN$, CONOUT$; in any case, with or without an extension), a name ending in a dot or a space
// (Windows drops them and reaches another file), or one holding a control character or one of
// \ / : * ? " < > | (a separator, a stream of another file, a wildcard). The empty name is not
// refused here.
bool isNameWindowsWouldNotKeep(std::u16string_view component);

// The name as Windows compares it: two names with the same key are one file. Letters of the
// scripts packages use (Latin, Greek, Cyrillic, full-width Latin) are upper-cased as the file
// system's case table has them; every other unit stays as it is.
std::u16string windowsNameKey(std::u16string_view name);

} // namespace platform
