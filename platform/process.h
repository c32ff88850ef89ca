#pragma once
// Process-wide services that the Qt-free core needs. Qt-free.

#include <string>

namespace platform {

// "%NAME%" replaced from the environment; undefined names are left as they stand
// (ExpandEnvironmentStringsW). A failed expansion gives an empty text, never the unexpanded one: a
// default install path must not begin with "%ProgramFiles%". On POSIX, ProgramFiles is "/opt" when
// the environment lacks it.
std::u16string expandEnvironmentStrings(const std::u16string &text);

// True when a debugger is attached to this process.
bool isDebuggerPresent();

} // namespace platform
