#include "archive/entry_name.h"

#include <string_view>

#include "platform/fs_names.h"
#include "platform/text.h"

namespace archive {

namespace {

// Removes everything up to and including the first occurrence of marker; false when absent.
bool cutThrough(std::u16string &name, const char16_t *marker)
{
    const size_t at = name.find(marker);
    if (at == std::u16string::npos)
        return false;
    name.erase(0, at + std::char_traits<char16_t>::length(marker));
    return true;
}

// Removes one part that could lead out of the base folder: a drive, a leading separator, or
// everything up to a ".." component; false when none is left.
bool cutEscapePart(std::u16string &name)
{
    if (name.size() >= 2 && name[1] == u':') {
        name.erase(0, 2);
        return true;
    }
    if (!name.empty() && isSeparator(name[0])) {
        name.erase(0, 1);
        return true;
    }
    for (const char16_t *marker : {u"\\..\\", u"\\../", u"/../", u"/..\\"})
        if (cutThrough(name, marker))
            return true;
    if (name.size() >= 3 && name[0] == u'.' && name[1] == u'.' && isSeparator(name[2])) {
        name.erase(0, 3);
        return true;
    }
    return false;
}

bool isDotComponent(const std::u16string &name, size_t start, size_t end)
{
    return end - start == 1 && name[start] == u'.';
}

// Windows resolves a "." component to the folder it stands in: dropping it, with the separator
// after it (or, at the end, before it), names the same file. "./" alone is the base folder.
bool dropDotComponents(std::u16string &name)
{
    bool dropped = false;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (!isDotComponent(name, start, end)) {
            start = end + 1;
            continue;
        }
        dropped = true;
        if (end < name.size())
            name.erase(start, end - start + 1);
        else
            name.erase(start > 0 ? start - 1 : start);
    }
    return dropped;
}

} // namespace

bool hasWindowsSpecialComponent(const std::u16string &name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (platform::isNameWindowsWouldNotKeep(
                std::u16string_view(name).substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

std::u16string decodeEntryName(const char *bytes, size_t size)
{
    return platform::utf16FromUtf8(bytes, size);
}

std::u16string sanitiseEntryName(std::u16string name)
{
    // A cut can bring a "." component to the front ("x:./y"), and dropping one can bring a cut's
    // pattern together ("./../y"): both go on until neither applies.
    for (;;) {
        while (cutEscapePart(name)) {
        }
        if (!dropDotComponents(name))
            return name;
    }
}

bool isAbsolutePath(const std::u16string &path)
{
    if (path.empty())
        return false;
    return isSeparator(path[0]) || (path.size() >= 2 && path[1] == u':');
}

} // namespace archive
