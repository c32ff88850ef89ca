#pragma once
// Paths at the POSIX boundary. The callers speak UTF-16 with Windows separators, as Windows does;
// the kernel speaks bytes.

#include <string>

namespace platform::detail {

// A Windows-style path as the kernel takes it: UTF-8 (utf8FromUtf16), every "\" turned into "/".
std::string toNativePath(const std::u16string &path);

} // namespace platform::detail
