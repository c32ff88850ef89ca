/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and builds kernel paths on top of
 * that. A decoding loop takes a code point from the input, puts U+FFFD in place of ill-formed
 * input and passes the result to the append helper of the other encoding; ASCII bytes skip the
 * helper on the way to UTF-16. Bad input is never reported as an error, so a caller cannot tell a
 * replaced character from a U+FFFD that was already there.
 */
#include "platform/text_posix.h"
#include "platform/text.h"

#include <cstdint>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to U+10FFFF that is no surrogate; utf8FromUtf16 replaces lone surrogates
// first. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string &out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The 20 bits left after the subtraction are split in two halves: U+1F600 leaves 0xF600,
        // which gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Length of the sequence a lead byte announces, or 0 for a byte that cannot lead one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The second byte's range depends on the lead byte, which rules out overlong forms, surrogates
// and code points above U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return second >= 0x80 && second <= 0xBF;
    }
}

} // namespace

std::string utf8FromUtf16(const std::u16string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Reverses the split in appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
            // is U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf16FromUtf8(const char *bytes, size_t size)
{
    std::u16string out;
    // Enough for any input: one to three bytes give at most one unit, and four bytes give at most
    // two.
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = sequenceLength(lead);
        if (length == 1) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // A maximal ill-formed prefix becomes one U+FFFD and decoding resumes after it.
        int taken = 1;
        bool complete = false;
        char32_t c = 0;
        if (length > 0) {
            // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for
            // three and 0x07 for four.
            c = lead & (0xFF >> (length + 1));
            while (taken < length && i + taken < size) {
                const auto next = static_cast<unsigned char>(bytes[i + taken]);
                const bool fits = taken == 1 ? secondByteFits(lead, next) : (next & 0xC0) == 0x80;
                if (!fits)
                    break;
                c = (c << 6) | (next & 0x3F);
                ++taken;
            }
            complete = taken == length;
        }
        appendUtf16(out, complete ? c : kReplacement);
        // The byte that did not fit is not counted, so it is read again as a lead: E2 82 41 gives
        // one U+FFFD and then "A".
        i += taken;
    }
    return out;
}

namespace detail {

std::string toNativePath(const std::u16string &path)
{
    // Replacing after the conversion is sound because multi-byte UTF-8 sequences hold only bytes
    // from 0x80 up, so a "\" byte is a real backslash.
    std::string native = utf8FromUtf16(path);
    for (char &c : native)
        if (c == '\\')
            c = '/';
    return native;
}

} // namespace detail

} // namespace platform
