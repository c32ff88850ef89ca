#include "archive/entry_name.h"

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

bool cutOnce(std::u16string &name)
{
    if (name.size() >= 2 && name[1] == u':') {
        name.erase(0, 2);
        return true;
    }
    if (!name.empty() && isSeparator(name[0])) {
        name.erase(0, 1);
        return true;
    }
    for (const char16_t *marker : {u"\\..\\", u"\\../", u"/../", u"/..\\"}) {
        if (cutThrough(name, marker))
            return true;
    }
    if (name.size() >= 3 && name[0] == u'.' && name[1] == u'.' && isSeparator(name[2])) {
        name.erase(0, 3);
        return true;
    }
    return false;
}

} // namespace

std::u16string decodeEntryName(const char *bytes, size_t size)
{
    return platform::utf16FromUtf8(bytes, size);
}

std::u16string sanitiseEntryName(std::u16string name)
{
    while (cutOnce(name)) {
    }
    return name;
}

bool isAbsolutePath(const std::u16string &path)
{
    if (path.empty())
        return false;
    return isSeparator(path[0]) || (path.size() >= 2 && path[1] == u':');
}

} // namespace archive
