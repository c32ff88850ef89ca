/*
 * Converts between the program's 64-bit FileTime and the two-part Win32 FILETIME, and turns a
 * local calendar time into UTC by having the system validate and shift it.
 */
#include "platform/fs.h"
#include "platform/fs_win32.h"

#include <windows.h>

namespace platform {

FILETIME detail::toFileTime(FileTime time)
{
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(time);
    result.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return result;
}

FileTime detail::fromFileTime(const FILETIME &time)
{
    // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool localCalendarTimeToFileTime(const CalendarTime &local, FileTime *utc)
{
    if (!utc)
        return false;
    SYSTEMTIME calendar;
    // These casts can wrap: year 67560 becomes 2024 here, so the range check below must look at
    // the original fields.
    calendar.wYear = static_cast<WORD>(local.year);
    calendar.wMonth = static_cast<WORD>(local.month);
    calendar.wDayOfWeek = 0;
    calendar.wDay = static_cast<WORD>(local.day);
    calendar.wHour = static_cast<WORD>(local.hour);
    calendar.wMinute = static_cast<WORD>(local.minute);
    calendar.wSecond = static_cast<WORD>(local.second);
    calendar.wMilliseconds = static_cast<WORD>(local.milliseconds);
    // SystemTimeToFileTime checks the fields; values that do not fit a WORD must not wrap into
    // valid ones on the way.
    if (local.year < 0 || local.year > 0xFFFF || local.month < 0 || local.day < 0 ||
        local.hour < 0 || local.minute < 0 || local.second < 0 || local.milliseconds < 0 ||
        local.month > 0xFFFF || local.day > 0xFFFF || local.hour > 0xFFFF ||
        local.minute > 0xFFFF || local.second > 0xFFFF || local.milliseconds > 0xFFFF)
        return false;
    FILETIME localFileTime;
    FILETIME utcFileTime;
    // The shift uses today's zone offset, so a July time converted in winter gets the winter one.
    // The output is written only once both calls succeed.
    if (!SystemTimeToFileTime(&calendar, &localFileTime) ||
        !LocalFileTimeToFileTime(&localFileTime, &utcFileTime))
        return false;
    *utc = detail::fromFileTime(utcFileTime);
    return true;
}

} // namespace platform
