#pragma once
// Entry names come from the network: they are decoded and cut down here before any of them is
// joined to a folder.

#include <cstddef>
#include <string>

namespace archive {

// UTF-8 to UTF-16 whatever the entry's flags claim; every ill-formed sequence (its maximal
// subpart) becomes one U+FFFD, as MultiByteToWideChar does.
std::u16string decodeEntryName(const char *bytes, size_t size);

// Cuts drive prefixes, leading separators and ".." segments from the front until none is left, so
// that the name stays below whatever folder it is joined to, and drops every "." component, which
// Windows resolves to the folder it stands in ("./bin/a.dll" and "bin/./a.dll" are "bin/a.dll").
std::u16string sanitiseEntryName(std::u16string name);

// True when a component of the name is one that Windows does not keep as a file of its own
// (platform::isNameWindowsWouldNotKeep: a device name, a trailing dot or space, ':', a wildcard, a
// control character). Such a name is refused, never written.
bool hasWindowsSpecialComponent(const std::u16string &name);

// A path counts as absolute when it starts with a separator or a drive prefix ("x:").
bool isAbsolutePath(const std::u16string &path);

inline bool isSeparator(char16_t unit)
{
    return unit == u'\\' || unit == u'/';
}

} // namespace archive
