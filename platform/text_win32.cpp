#include "platform/text.h"

#include <climits>
#include <windows.h>

namespace platform {

std::u16string utf16FromUtf8(const char *bytes, size_t size)
{
    if (size == 0 || size > static_cast<size_t>(INT_MAX))
        return std::u16string();
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
    if (length <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size),
                        reinterpret_cast<wchar_t *>(&out[0]), length);
    return out;
}

} // namespace platform
