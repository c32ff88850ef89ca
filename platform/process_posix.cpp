#include "platform/proc_file_posix.h"
#include "platform/process.h"
#include "platform/text.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool equalsIgnoringAsciiCase(const std::u16string &a, const char *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i];
        char y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != static_cast<char16_t>(y))
            return false;
    }
    return i == a.size() && !b[i];
}

// The value of an environment variable, or false when it is not defined. Windows' own
// variables have no POSIX counterpart; ProgramFiles is the one the installer relies on.
bool lookUpVariable(const std::u16string &name, std::u16string *value)
{
    if (name.empty())
        return false;
    if (const char *text = getenv(utf8FromUtf16(name).c_str())) {
        *value = utf16FromUtf8(text, std::strlen(text));
        return true;
    }
    if (equalsIgnoringAsciiCase(name, "ProgramFiles")) {
        *value = u"/opt";
        return true;
    }
    return false;
}

// Async-signal-safe search for a line label in a buffer: the crash handler calls in here.
const char *findLabel(const char *begin, const char *end, const char *label, size_t labelLength)
{
    for (const char *p = begin; p + labelLength <= end; ++p) {
        if (p != begin && p[-1] != '\n')
            continue;
        size_t i = 0;
        while (i < labelLength && p[i] == label[i])
            ++i;
        if (i == labelLength)
            return p + labelLength;
    }
    return nullptr;
}

} // namespace

std::u16string expandEnvironmentStrings(const std::u16string &text)
{
    std::u16string result;
    size_t position = 0;
    while (position < text.size()) {
        const size_t open = text.find(u'%', position);
        if (open == std::u16string::npos) {
            result.append(text, position, std::u16string::npos);
            break;
        }
        result.append(text, position, open - position);
        const size_t close = text.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            result.append(text, open, std::u16string::npos);
            break;
        }
        std::u16string value;
        if (lookUpVariable(text.substr(open + 1, close - open - 1), &value))
            result += value;
        else
            result.append(text, open, close - open + 1);
        position = close + 1;
    }
    return result;
}

bool isDebuggerPresent()
{
    // A stack buffer and no allocation: this runs inside signal handlers.
    char buffer[4096];
    const size_t length = detail::readProcFile("/proc/self/status", buffer, sizeof buffer);

    static const char label[] = "TracerPid:";
    const char *end = buffer + length;
    const char *p = findLabel(buffer, end, label, sizeof label - 1);
    if (!p)
        return false;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p < end && *p >= '1' && *p <= '9';
}

} // namespace platform
