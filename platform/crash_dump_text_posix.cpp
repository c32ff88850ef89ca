/*
 * Collects dump text in a fixed buffer that goes to the descriptor when it is full or flushed, and
 * works out what is printed there: calendar dates, signal names and the module behind an address.
 * Both module writers walk the same in-memory maps text line by line through one parser. DumpText
 * does not flush on destruction, so the caller must flush before closing the descriptor.
 */
#include "platform/crash_dump_text_posix.h"

#include "platform/crash_dump.h"

#include <csignal>
#include <unistd.h>

namespace platform::detail {

namespace {

struct CodeName {
    int signalNumber;
    int code;
    const char *name;
};

// The codes a developer meets; sent signals (code 0 or below) are the same for every signal.
const CodeName kCodeNames[] = {
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
    {SIGILL, ILL_PRVREG, "ILL_PRVREG"},    {SIGILL, ILL_COPROC, "ILL_COPROC"},
    {SIGILL, ILL_BADSTK, "ILL_BADSTK"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
    {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
};

// One parsed line of /proc/self/maps.
struct Mapping {
    uintptr_t start = 0;
    // Exclusive: the first address after the mapping.
    uintptr_t end = 0;
    bool executable = false;
    uintptr_t fileOffset = 0;
    // Points into the maps text and has no terminator of its own, so it is valid only as long as
    // that text and must be used with pathLength.
    const char *path = nullptr; // up to the line's end; null for an anonymous mapping
    size_t pathLength = 0;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Stops at the first character that is not a hex digit and returns its position; with no digits
// the value is 0 and the position is unchanged.
const char *parseHex(const char *p, const char *end, uintptr_t *value)
{
    *value = 0;
    for (; p < end && hexDigit(*p) >= 0; ++p)
        *value = *value * 16 + static_cast<uintptr_t>(hexDigit(*p));
    return p;
}

// Skips the rest of the current field and the blanks after it. When p already stands on a blank,
// only the blanks are skipped.
const char *skipField(const char *p, const char *end)
{
    while (p < end && *p != ' ' && *p != '\n')
        ++p;
    while (p < end && *p == ' ')
        ++p;
    return p;
}

// Parses the line at p into mapping; returns the start of the next line.
const char *parseMapping(const char *p, const char *end, Mapping *mapping)
{
    *mapping = Mapping();
    const char *lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n')
        ++lineEnd;
    p = parseHex(p, lineEnd, &mapping->start);
    if (p < lineEnd && *p == '-')
        p = parseHex(p + 1, lineEnd, &mapping->end);
    p = skipField(p, lineEnd);
    // Permissions look like "r-xp", so the third character tells whether code may run; the length
    // test keeps a cut-off line from being read past its end.
    mapping->executable = lineEnd - p > 2 && p[2] == 'x';
    p = skipField(p, lineEnd);
    p = parseHex(p, lineEnd, &mapping->fileOffset);
    // The first call only steps over the blank after the offset; the next two skip the device and
    // the inode with its padding.
    p = skipField(skipField(skipField(p, lineEnd), lineEnd), lineEnd); // device, inode
    if (p < lineEnd) {
        mapping->path = p;
        mapping->pathLength = static_cast<size_t>(lineEnd - p);
    }
    return lineEnd < end ? lineEnd + 1 : end;
}

void writePath(DumpText &out, const Mapping &mapping)
{
    // text() needs a terminated string, so each character is passed as a string of its own.
    char piece[2] = {0, 0};
    for (size_t i = 0; i < mapping.pathLength; ++i) {
        piece[0] = mapping.path[i];
        out.text(piece);
    }
}

} // namespace

DumpText &DumpText::put(char c)
{
    // Flushing empties the buffer even when the write fails, so the index below stays in range.
    if (m_length == sizeof m_buffer)
        flush();
    m_buffer[m_length++] = c;
    return *this;
}

DumpText &DumpText::text(const char *text)
{
    for (; text && *text; ++text)
        put(*text);
    return *this;
}

DumpText &DumpText::decimal(int64_t value)
{
    // Room for 20 digits and a sign, so the conversion cannot fail here.
    char digits[21];
    const size_t count = formatDecimal(value, 1, digits, sizeof digits);
    for (size_t i = 0; i < count; ++i)
        put(digits[i]);
    return *this;
}

DumpText &DumpText::hex(uint64_t value)
{
    static const char hexDigits[] = "0123456789abcdef";
    char digits[16];
    int count = 0;
    // Takes the lowest four bits first and prints in reverse: 47 yields 'f', then '2', written as
    // "0x2f". Zero still gives one digit.
    do {
        digits[count++] = hexDigits[value & 0xf];
        value >>= 4;
    } while (value != 0);
    put('0').put('x');
    while (count > 0)
        put(digits[--count]);
    return *this;
}

void DumpText::flush()
{
    size_t written = 0;
    // write may accept only part of the data, so it continues from where the last call stopped.
    while (written < m_length) {
        const ssize_t count = write(m_fd, m_buffer + written, m_length - written);
        if (count <= 0)
            break; // a full disk loses the rest; the process ends anyway
        written += static_cast<size_t>(count);
    }
    m_length = 0;
}

size_t textLength(const char *text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

CalendarTime calendarTimeFromUnixSeconds(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a correction: -1 becomes day -1,
    // second 86399, which is 1969-12-31 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from a day count (proleptic Gregorian, eras of 400 years).
    days += 719468;
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of its year. The
    // adjustment for negative days makes the division round down.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. For 1970-01-01 dayOfYear is 306, which gives month index 10
    // and day 1, hence January; January and February belong to the next calendar year, so 1969
    // becomes 1970.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    CalendarTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(secondOfDay / 3600);
    time.minute = static_cast<int>(secondOfDay / 60 % 60);
    time.second = static_cast<int>(secondOfDay % 60);
    time.milliseconds = 0;
    return time;
}

const char *signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

const char *signalCodeName(int signalNumber, int code)
{
    // Codes of sent signals are checked first, as they do not depend on the signal. The others are
    // matched with it, because signals reuse the same code numbers.
    switch (code) {
    case SI_USER:
        return "SI_USER";
    case SI_QUEUE:
        return "SI_QUEUE";
    case SI_TKILL:
        return "SI_TKILL";
    default:
        break;
    }
    for (const CodeName &entry : kCodeNames)
        if (entry.signalNumber == signalNumber && entry.code == code)
            return entry.name;
    return "?";
}

void writeModuleOffset(DumpText &out, const char *maps, size_t length, uintptr_t address)
{
    const char *end = maps + length;
    // The parser moves p past each line, so the loop has no step of its own.
    for (const char *p = maps; p < end;) {
        Mapping mapping;
        p = parseMapping(p, end, &mapping);
        if (address < mapping.start || address >= mapping.end || !mapping.path)
            continue;
        writePath(out, mapping);
        // With a mapping that starts at 0x401000 with file offset 0x1000, address 0x401234 is
        // written as +0x1234.
        out.text("+").hex(address - mapping.start + mapping.fileOffset);
        return;
    }
    out.text("?");
}

void writeExecutableMappings(DumpText &out, const char *maps, size_t length)
{
    const char *end = maps + length;
    for (const char *p = maps; p < end;) {
        Mapping mapping;
        p = parseMapping(p, end, &mapping);
        // Data mappings and anonymous memory are left out, which keeps the list to named code.
        if (!mapping.executable || !mapping.path)
            continue;
        out.hex(mapping.start).text("-").hex(mapping.end).text(" ").hex(mapping.fileOffset);
        out.text(" ");
        writePath(out, mapping);
        out.text("\n");
    }
}

} // namespace platform::detail
