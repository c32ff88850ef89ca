#pragma once
// File times of an entry: the central record's DOS date and time, replaced where the local header
// carries an extended-timestamp ("UT") block.

#include <cstddef>
#include <cstdint>

#include "platform/fs.h"

namespace archive {

struct EntryTimes {
    platform::FileTime access = 0;
    platform::FileTime creation = 0;
    platform::FileTime write = 0;
};

// The calendar time packed in a DOS date (high 16 bits) and time (low 16 bits), as local time.
platform::CalendarTime calendarFromDosDateTime(uint32_t dosDateTime);

// The DOS date and time read as local time, in UTC. A packed value that is no valid calendar time
// (month 0, second 60 and the like) counts as 1980-01-01 00:00:00.
platform::FileTime fileTimeFromDosDateTime(uint32_t dosDateTime);

// Replaces the times that the first "UT" block of a local extra field carries.
void applyExtendedTimestamp(const unsigned char *extraField, size_t size, EntryTimes *times);

} // namespace archive
