#include "platform/process.h"
#include "platform/text_win32.h"

#include <windows.h>

namespace platform {

std::u16string expandEnvironmentStrings(const std::u16string &text)
{
    const wchar_t *source = detail::wide(text);
    // The size needed can change between the two calls when another thread sets a variable.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD needed = ExpandEnvironmentStringsW(source, nullptr, 0);
        if (needed == 0)
            return std::u16string();
        std::u16string expanded(needed, u'\0');
        const DWORD written =
            ExpandEnvironmentStringsW(source, detail::wideBuffer(expanded), needed);
        if (written == 0)
            return std::u16string();
        if (written <= needed) {
            expanded.resize(written - 1); // without the terminator
            return expanded;
        }
    }
    return std::u16string();
}

bool isDebuggerPresent()
{
    return IsDebuggerPresent() != 0;
}

} // namespace platform
