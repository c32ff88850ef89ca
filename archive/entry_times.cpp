/*
 * Decodes an entry's times from two encodings. A packed DOS date and time is unpacked into a
 * calendar time and converted from local time; a "UT" extra block holds Unix seconds.
 * applyExtendedTimestamp overwrites only the times that block carries, so whatever EntryTimes held
 * before stays for the others.
 */
#include "archive/entry_times.h"

namespace archive {

namespace {

uint16_t readLittleEndian16(const unsigned char *bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

int32_t readLittleEndianSigned32(const unsigned char *bytes)
{
    const uint32_t value =
        static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return static_cast<int32_t>(value);
}

enum : unsigned char {
    kHasWriteTime = 0x1,
    kHasAccessTime = 0x2,
    kHasCreationTime = 0x4,
};

} // namespace

platform::CalendarTime calendarFromDosDateTime(uint32_t dosDateTime)
{
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFF;
    platform::CalendarTime calendar;
    // Date 0x5A21 gives 45 + 1980 = 2025, month 1, day 1.
    calendar.year = 1980 + static_cast<int>(date >> 9);
    calendar.month = static_cast<int>((date >> 5) & 0xF);
    calendar.day = static_cast<int>(date & 0x1F);
    calendar.hour = static_cast<int>(time >> 11);
    calendar.minute = static_cast<int>((time >> 5) & 0x3F);
    // Stored in steps of two: 29 means 58, while 30 gives 60, no valid second.
    calendar.second = static_cast<int>(2 * (time & 0x1F));
    calendar.milliseconds = 0;
    return calendar;
}

platform::FileTime fileTimeFromDosDateTime(uint32_t dosDateTime)
{
    platform::FileTime utc = 0;
    if (platform::localCalendarTimeToFileTime(calendarFromDosDateTime(dosDateTime), &utc))
        return utc;
    platform::CalendarTime dosEpoch;
    dosEpoch.year = 1980;
    if (platform::localCalendarTimeToFileTime(dosEpoch, &utc))
        return utc;
    return 0;
}

void applyExtendedTimestamp(const unsigned char *extraField, size_t size, EntryTimes *times)
{
    size_t offset = 0;
    // The flags byte at offset + 4 must lie inside the field too.
    while (offset + 4 < size) {
        if (extraField[offset] != 'U' || extraField[offset + 1] != 'T') {
            // Skips the four header bytes and the block's data: length 8 advances by 12.
            offset += 4 + readLittleEndian16(extraField + offset + 2);
            continue;
        }
        const unsigned char flags = extraField[offset + 4];
        size_t value = offset + 5;
        platform::FileTime *const targets[] = {&times->write, &times->access, &times->creation};
        const unsigned char bits[] = {kHasWriteTime, kHasAccessTime, kHasCreationTime};
        for (int k = 0; k < 3; ++k) {
            if (!(flags & bits[k]))
                continue;
            // Present times are packed without gaps: flags 0x5 put write at offset + 5 and
            // creation at offset + 9. A cut-off block keeps the times already stored.
            if (value + 4 > size)
                return;
            *targets[k] =
                platform::fileTimeFromUnixSeconds(readLittleEndianSigned32(extraField + value));
            value += 4;
        }
        return;
    }
}

} // namespace archive
