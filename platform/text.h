#pragma once
// Text conversion as the system does it. Qt-free.

#include <cstddef>
#include <string>

namespace platform {

// UTF-8 bytes to UTF-16, as MultiByteToWideChar with CP_UTF8 and no flags: every ill-formed
// sequence (its maximal subpart) becomes one U+FFFD.
std::u16string utf16FromUtf8(const char *bytes, size_t size);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, as WideCharToMultiByte does.
std::string utf8FromUtf16(const std::u16string &text);

} // namespace platform
