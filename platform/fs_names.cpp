#include "platform/fs_names.h"

namespace platform {

namespace {

char16_t asciiUpper(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

std::u16string_view trimmedRight(std::u16string_view text, std::u16string_view units)
{
    const size_t last = text.find_last_not_of(units);
    return last == std::u16string_view::npos ? std::u16string_view() : text.substr(0, last + 1);
}

bool isPortNumber(char16_t unit)
{
    // Superscript one, two and three count as port numbers too.
    return (unit >= u'0' && unit <= u'9') || unit == u'\u00B9' || unit == u'\u00B2' ||
           unit == u'\u00B3';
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
    return upper.size() == 4 &&
           (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0) &&
           isPortNumber(upper[3]);
}

char16_t upcased(char16_t unit)
{
    if (unit < 0x80)
        return asciiUpper(unit);
    if ((unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) ||
        (unit >= 0x3B1 && unit <= 0x3CB && unit != 0x3C2) || (unit >= 0x430 && unit <= 0x44F) ||
        (unit >= 0xFF41 && unit <= 0xFF5A))
        return static_cast<char16_t>(unit - 0x20);
    if (unit == 0xFF)
        return 0x178;
    if (unit == 0x3C2) // final sigma
        return 0x3A3;
    if (unit >= 0x450 && unit <= 0x45F)
        return static_cast<char16_t>(unit - 0x50);
    // Latin Extended-A and Cyrillic's extra letters pair capital and small letter side by side.
    const bool oddPairs = (unit >= 0x100 && unit <= 0x137) || (unit >= 0x14A && unit <= 0x177) ||
                          (unit >= 0x460 && unit <= 0x481) || (unit >= 0x48A && unit <= 0x4BF) ||
                          (unit >= 0x4D0 && unit <= 0x52F);
    // Dotless i has no capital of its own there.
    if (oddPairs && (unit & 1) && unit != 0x131)
        return static_cast<char16_t>(unit - 1);
    const bool evenPairs = (unit >= 0x139 && unit <= 0x148) || (unit >= 0x179 && unit <= 0x17E) ||
                           (unit >= 0x4C1 && unit <= 0x4CE);
    if (evenPairs && !(unit & 1))
        return static_cast<char16_t>(unit - 1);
    return unit;
}

} // namespace

bool isNameWindowsWouldNotKeep(std::u16string_view component)
{
    if (component.empty())
        return false;
    if (component.back() == u'.' || component.back() == u' ')
        return true;
    for (char16_t unit : component)
        if (unit < 0x20 ||
            std::u16string_view(u"\\/:*?\"<>|").find(unit) != std::u16string_view::npos)
            return true;
    return isDeviceName(component);
}

std::u16string windowsNameKey(std::u16string_view name)
{
    std::u16string key(name);
    for (char16_t &unit : key)
        unit = upcased(unit);
    return key;
}

} // namespace platform
