#include "platform/fs.h"
#include "platform/fs_posix.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace platform {

namespace {

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The range SystemTimeToFileTime accepts.
bool isValidCalendarTime(const CalendarTime &time)
{
    return time.year >= 1601 && time.year <= 30827 && time.month >= 1 && time.month <= 12 &&
           time.day >= 1 && time.day <= daysInMonth(time.year, time.month) && time.hour >= 0 &&
           time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59 && time.milliseconds >= 0 && time.milliseconds <= 999;
}

// Days from 1601-01-01 in the proleptic Gregorian calendar.
int64_t daysSince1601(int year, int month, int day)
{
    int64_t days = 0;
    const int64_t yearsBefore = year - 1601;
    days += yearsBefore * 365 + yearsBefore / 4 - yearsBefore / 100 + yearsBefore / 400;
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    return days + day - 1;
}

// The zone's offset from UTC now, in seconds east, which is what LocalFileTimeToFileTime applies
// to every time whatever its date.
long currentUtcOffsetSeconds()
{
    // tzset() looks at the zone file on every call, and an archive converts a time for nearly
    // every entry. The offset learnt is reused within the same second while TZ reads the same, so
    // a new TZ is seen at once and a replaced zone file within a second.
    struct RecentOffset {
        bool valid = false;
        time_t second = 0;
        bool hadZoneVariable = false;
        std::string zoneVariable;
        long offset = 0;
    };
    thread_local RecentOffset recent;
    const time_t now = time(nullptr);
    const char *zoneVariable = getenv("TZ");
    if (recent.valid && recent.second == now &&
        recent.hadZoneVariable == (zoneVariable != nullptr) &&
        (!zoneVariable || recent.zoneVariable == zoneVariable))
        return recent.offset;
    tzset();
    struct tm local {};
    if (!localtime_r(&now, &local)) {
        recent.valid = false;
        return 0;
    }
    recent.valid = true;
    recent.second = now;
    recent.hadZoneVariable = zoneVariable != nullptr;
    recent.zoneVariable = zoneVariable ? zoneVariable : "";
    recent.offset = local.tm_gmtoff;
    return local.tm_gmtoff;
}

} // namespace

bool detail::fileTimeToTimespec(FileTime time, struct timespec *out)
{
    if (time > static_cast<FileTime>(INT64_MAX))
        return false;
    const int64_t sinceEpoch =
        static_cast<int64_t>(time) - static_cast<int64_t>(kUnixEpochAsFileTime);
    int64_t seconds = sinceEpoch / kFileTimeTicksPerSecond;
    int64_t remainder = sinceEpoch % kFileTimeTicksPerSecond;
    if (remainder < 0) {
        remainder += kFileTimeTicksPerSecond;
        --seconds;
    }
    out->tv_sec = static_cast<time_t>(seconds);
    out->tv_nsec = static_cast<long>(remainder * 100);
    return true;
}

FileTime detail::timespecToFileTime(const struct timespec &time)
{
    if (time.tv_sec < -kUnixEpochInSecondsSince1601)
        return 0;
    const int64_t seconds = time.tv_sec + kUnixEpochInSecondsSince1601;
    return static_cast<FileTime>(seconds * kFileTimeTicksPerSecond + time.tv_nsec / 100);
}

bool localCalendarTimeToFileTime(const CalendarTime &local, FileTime *utc)
{
    if (!utc || !isValidCalendarTime(local))
        return false;
    const int64_t seconds = daysSince1601(local.year, local.month, local.day) * 86400 +
                            local.hour * 3600 + local.minute * 60 + local.second;
    const int64_t localTime =
        seconds * kFileTimeTicksPerSecond + int64_t{local.milliseconds} * 10000;
    const int64_t utcTime =
        localTime - int64_t{currentUtcOffsetSeconds()} * kFileTimeTicksPerSecond;
    if (utcTime < 0)
        return false;
    *utc = static_cast<FileTime>(utcTime);
    return true;
}

} // namespace platform