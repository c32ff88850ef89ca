#include "archive/entry_name.h"

namespace archive {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The allowed range of the second byte, which is narrower after some lead bytes so that overlong
// forms, surrogates and values above U+10FFFF are refused.
void secondByteRange(unsigned char lead, unsigned char *low, unsigned char *high)
{
    *low = 0x80;
    *high = 0xBF;
    if (lead == 0xE0)
        *low = 0xA0;
    else if (lead == 0xED)
        *high = 0x9F;
    else if (lead == 0xF0)
        *low = 0x90;
    else if (lead == 0xF4)
        *high = 0x8F;
}

int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

void appendCodePoint(std::u16string &out, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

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
    std::u16string out;
    out.reserve(size);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = in[i];
        const int length = sequenceLength(lead);
        if (length == 0) {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        if (length == 1) {
            out.push_back(lead);
            ++i;
            continue;
        }
        char32_t codePoint = lead & (0xFF >> (length + 1));
        size_t next = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++next) {
            unsigned char low = 0x80;
            unsigned char high = 0xBF;
            if (k == 1)
                secondByteRange(lead, &low, &high);
            if (next >= size || !isContinuation(in[next]) || in[next] < low || in[next] > high) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (in[next] & 0x3F);
        }
        if (!complete) {
            // The maximal subpart read so far counts as one error; the offending byte starts over.
            out.push_back(kReplacementCharacter);
            i = next;
            continue;
        }
        appendCodePoint(out, codePoint);
        i = next;
    }
    return out;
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
