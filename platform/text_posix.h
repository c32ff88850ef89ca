#pragma once
// UTF-16 <-> UTF-8 at the POSIX boundary. The callers speak UTF-16 as Windows does; the kernel
// speaks bytes.

#include <string>

namespace platform::detail {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, as Windows' own conversion does.
std::string toUtf8(const std::u16string &text);
// UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
std::u16string fromUtf8(const std::string &text);
// A Windows-style path as the kernel takes it: UTF-8, every "\" turned into "/".
std::string toNativePath(const std::u16string &path);

} // namespace platform::detail
