/*
 * Builds the dump's file name and the decimal numbers in it using only the caller's buffer and the
 * stack. The name is assembled left to right by helpers that share one running length and stop at
 * the first piece that does not fit. Each helper keeps one byte free, so the terminator always has
 * a place.
 */
#include "platform/crash_dump.h"

namespace platform {

size_t formatDecimal(int64_t value, int width, char *buffer, size_t capacity)
{
    // Twenty digits hold any 64-bit magnitude, one more the sign.
    char digits[21];
    int count = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the lowest value defined: its magnitude, 2^63, does
    // not fit in int64_t.
    uint64_t magnitude =
        negative ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Digits are stored lowest first, so padding goes at the end: 7 with width 2 becomes "70" here
    // and "07" once reversed. The limit of 20 leaves the last slot for the sign.
    while (count < width && count < 20)
        digits[count++] = '0';
    if (negative)
        digits[count++] = '-';
    if (static_cast<size_t>(count) > capacity)
        return 0;
    for (int i = 0; i < count; ++i)
        buffer[i] = digits[count - 1 - i];
    return static_cast<size_t>(count);
}

namespace {

// Appends value in decimal, zero-padded to width digits, leaving room for the terminator; false
// when it does not fit.
bool appendNumber(int value, int width, char *buffer, size_t capacity, size_t *length)
{
    // Cannot wrap below zero: every append leaves length at most capacity - 1.
    const size_t written = formatDecimal(value, width, buffer + *length, capacity - *length - 1);
    *length += written;
    return written != 0;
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
    // A partial name is never left behind: on failure the buffer holds an empty string.
    buffer[fits ? length : 0] = '\0';
    return fits ? length : 0;
}

} // namespace platform
