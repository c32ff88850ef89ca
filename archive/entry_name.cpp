#include "archive/entry_name.h"

#include <string_view>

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
    for (const char16_t *marker : {u"\\..\\", u"\\../", u"/../", u"/..\\"})
        if (cutThrough(name, marker))
            return true;
    if (name.size() >= 3 && name[0] == u'.' && name[1] == u'.' && isSeparator(name[2])) {
        name.erase(0, 3);
        return true;
    }
    return false;
}

char16_t asciiUpper(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

std::u16string_view trimmedRight(std::u16string_view text, std::u16string_view units)
{
    const size_t last = text.find_last_not_of(units);
    return last == std::u16string_view::npos ? std::u16string_view() : text.substr(0, last + 1);
}

bool isDeviceName(std::u16string_view component)
{
    // Windows opens the device whatever follows the first dot, and after dropping trailing dots
    // and spaces, from the name and from the part before the dot alike.
    std::u16string_view base = trimmedRight(component, u". ");
    base = trimmedRight(base.substr(0, base.find(u'.')), u" ");
    std::u16string upper;
    for (char16_t unit : base)
        upper.push_back(asciiUpper(unit));
    static const std::u16string_view kDevices[] = {u"CON", u"PRN",    u"AUX",
                                                   u"NUL", u"CONIN$", u"CONOUT$"};
    for (std::u16string_view device : kDevices)
        if (upper == device)
            return true;
    if (upper.size() != 4 || (upper.compare(0, 3, u"COM") != 0 && upper.compare(0, 3, u"LPT") != 0))
        return false;
    // Superscript one, two and three count as port numbers too.
    const char16_t number = upper[3];
    return (number >= u'1' && number <= u'9') || number == u'\u00B9' || number == u'\u00B2' ||
           number == u'\u00B3';
}

bool isSpecialComponent(std::u16string_view component)
{
    if (component.empty())
        return false;
    if (component.back() == u'.' || component.back() == u' ')
        return true;
    for (char16_t unit : component)
        if (unit < 0x20 || std::u16string_view(u":<>\"|?*").find(unit) != std::u16string_view::npos)
            return true;
    return isDeviceName(component);
}

} // namespace

bool hasWindowsSpecialComponent(const std::u16string &name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (isSpecialComponent(std::u16string_view(name).substr(start, end - start)))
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
