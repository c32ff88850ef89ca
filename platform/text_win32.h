#pragma once
// Text at the Windows boundary. Windows' wide characters are UTF-16 units, the same as char16_t:
// the callers' UTF-16 strings pass as they are.

#include <string>

namespace platform::detail {

inline const wchar_t *wide(const std::u16string &text)
{
    return reinterpret_cast<const wchar_t *>(text.c_str());
}

// The string's own characters, for a call that fills them in.
inline wchar_t *wideBuffer(std::u16string &text)
{
    return reinterpret_cast<wchar_t *>(&text[0]);
}

} // namespace platform::detail
