/*
 * Converts between UTF-8 and UTF-16 with the Windows API, calling it once to measure and once to
 * fill a string of exactly that size.
 */
#include "platform/text_win32.h"
#include "platform/text.h"

#include <climits>
#include <windows.h>

namespace platform {

std::u16string utf16FromUtf8(const char *bytes, size_t size)
{
    // The API takes its length as an int and treats zero as an error, so both cases end here with
    // an empty result. The explicit length also means that no terminator is counted or written.
    if (size == 0 || size > static_cast<size_t>(INT_MAX))
        return std::u16string();
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
    if (length <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), detail::wideBuffer(out), length);
    return out;
}

std::string utf8FromUtf16(const std::u16string &text)
{
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return std::string();
    const wchar_t *source = detail::wide(text);
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, source, size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, source, size, &out[0], length, nullptr, nullptr);
    return out;
}

} // namespace platform
