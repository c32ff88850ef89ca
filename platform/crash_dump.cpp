#include "platform/crash_dump.h"

namespace platform {

namespace {

// Appends value in decimal, zero-padded to width digits; false when it does not fit. No library
// call, because the signal handler formats the name.
bool appendNumber(int value, int width, char *buffer, size_t capacity, size_t *length)
{
    char digits[16];
    int count = 0;
    const bool negative = value < 0;
    unsigned magnitude =
        negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count < width)
        digits[count++] = '0';
    if (negative)
        digits[count++] = '-';
    if (*length + static_cast<size_t>(count) >= capacity)
        return false;
    while (count > 0)
        buffer[(*length)++] = digits[--count];
    return true;
}

bool appendText(const char *text, char *buffer, size_t capacity, size_t *length)
{
    for (; *text; ++text) {
        if (*length + 1 >= capacity)
            return false;
        buffer[(*length)++] = *text;
    }
    return true;
}

} // namespace

size_t formatDumpFileName(const CalendarTime &localTime, char *buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    size_t length = 0;
    const bool fits = appendText("DumpFile-", buffer, capacity, &length) &&
                      appendNumber(localTime.year, 4, buffer, capacity, &length) &&
                      appendNumber(localTime.month, 2, buffer, capacity, &length) &&
                      appendNumber(localTime.day, 2, buffer, capacity, &length) &&
                      appendText("-", buffer, capacity, &length) &&
                      appendNumber(localTime.hour, 2, buffer, capacity, &length) &&
                      appendNumber(localTime.minute, 2, buffer, capacity, &length) &&
                      appendNumber(localTime.second, 2, buffer, capacity, &length) &&
                      appendText(".dmp", buffer, capacity, &length);
    buffer[fits ? length : 0] = '\0';
    return fits ? length : 0;
}

} // namespace platform
