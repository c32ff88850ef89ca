// Attribute bits and file times as the installed files are to carry them.

#include <gtest/gtest.h>

#include <string>

#include "archive/entry_attributes.h"
#include "archive/entry_times.h"
#include "zip_archive_fixture.h"

namespace {

// One central-directory input and the two values expected from it. The high byte of versionMadeBy
// is the host system: 0x031E means host 3, unix. A posixMode of 0 means that no mode is to be
// applied.
struct AttributeCase {
    const char *label;
    uint16_t versionMadeBy;
    uint32_t external;
    uint32_t attributes;
    uint32_t posixMode;
};

TEST(EntryAttributes, DerivedFromHostAndExternalAttributes)
{
    // Unix hosts keep the mode in the upper 16 bits of the external attributes. 0100444 has no
    // owner write bit, so read-only 0x01 joins archive 0x20 to give 0x21; a directory adds 0x10.
    // In the Macintosh row, 0x4080 is octal 040200, a directory its owner can write, hence 0x30.
    // DOS-like hosts keep only the bits in 0x37.
    const AttributeCase cases[] = {
        {"unix 100644", 0x031E, 0100644u << 16, 0x20, 0644},
        {"unix 100444", 0x031E, 0100444u << 16, 0x21, 0444},
        {"unix 100755", 0x0314, 0100755u << 16, 0x20, 0755},
        {"unix setuid is dropped", 0x0314, 0104755u << 16, 0x20, 0755},
        {"unix directory 040755", 0x0314, (040755u << 16) | 0x10, 0x30, 0},
        {"unix symbolic link", 0x0314, 0120777u << 16, 0x20, 0},
        {"unix without a mode", 0x0314, 0, 0x21, 0},
        {"dos 0x21", 0x0014, 0x21, 0x21, 0},
        {"dos 0x16", 0x0014, 0x16, 0x16, 0},
        {"dos bits beyond the five are dropped", 0x0014, 0xFFFFFFFF, 0x37, 0},
        {"ntfs host 11", 0x0B14, 0x03, 0x03, 0},
        {"vfat host 14", 0x0E14, 0x10, 0x10, 0},
        {"os/2 host 6 reads as unix", 0x0614, 0x21, 0x21, 0},
        {"macintosh host 19 reads as unix", 0x1314, 0x40800000, 0x30, 0},
    };
    for (const AttributeCase &c : cases) {
        EXPECT_EQ(archive::attributesFromExternal(c.versionMadeBy, c.external), c.attributes)
            << c.label;
        EXPECT_EQ(archive::posixModeFromExternal(c.versionMadeBy, c.external), c.posixMode)
            << c.label;
    }
}

TEST(EntryTimes, DosDateAndTimeUnpackAsCalendarTime)
{
    const platform::CalendarTime time = archive::calendarFromDosDateTime(fixture::kSomeDosDateTime);
    EXPECT_EQ(time.year, 2021);
    EXPECT_EQ(time.month, 6);
    EXPECT_EQ(time.day, 15);
    EXPECT_EQ(time.hour, 12);
    EXPECT_EQ(time.minute, 30);
    // DOS time counts seconds in steps of two, so only even values can be expected here.
    EXPECT_EQ(time.second, 44);
    EXPECT_EQ(time.milliseconds, 0);
}

TEST(EntryTimes, InvalidDosDateFallsBackTo1980)
{
    // The conversion goes through local time, so the expected value is computed on the machine
    // running the test instead of being written as a constant.
    platform::CalendarTime dosEpoch;
    dosEpoch.year = 1980;
    platform::FileTime expected = 0;
    ASSERT_TRUE(platform::localCalendarTimeToFileTime(dosEpoch, &expected));
    // The packed fields are years since 1980 from bit 25, month from bit 21, day from bit 16, and
    // seconds halved in the lowest five bits. 41 therefore gives 2021, and 31 in the next value
    // gives second 62.
    const uint32_t monthZero = (41u << 25) | (0u << 21) | (15u << 16);
    const uint32_t second62 = (41u << 25) | (6u << 21) | (15u << 16) | 31u;
    const uint32_t february30 = (41u << 25) | (2u << 21) | (30u << 16);
    for (uint32_t invalid : {monthZero, second62, february30, 0u})
        EXPECT_EQ(archive::fileTimeFromDosDateTime(invalid), expected) << std::hex << invalid;

    // A valid date must not take the fallback; without this check, a function that returned 1980
    // for everything would pass.
    platform::FileTime valid = 0;
    ASSERT_TRUE(platform::localCalendarTimeToFileTime(
        archive::calendarFromDosDateTime(fixture::kSomeDosDateTime), &valid));
    EXPECT_EQ(archive::fileTimeFromDosDateTime(fixture::kSomeDosDateTime), valid);
}

archive::EntryTimes parse(const std::string &extra)
{
    archive::EntryTimes times;
    // 7 stands for the time already set from the DOS fields: a member that still holds 7
    // afterwards was not touched.
    times.access = times.creation = times.write = 7;
    archive::applyExtendedTimestamp(reinterpret_cast<const unsigned char *>(extra.data()),
                                    extra.size(), &times);
    return times;
}

constexpr int32_t kWrite = 1600000000;
constexpr int32_t kAccess = 1600000100;
constexpr int32_t kCreation = 1600000200;

TEST(EntryTimes, ExtendedTimestampReplacesTheTimesItCarries)
{
    // Flag bits 0, 1 and 2 announce write, access and creation time, and the values follow in that
    // order.
    const archive::EntryTimes both = parse(fixture::timestampBlock(0x03, {kWrite, kAccess}));
    EXPECT_EQ(both.write, platform::fileTimeFromUnixSeconds(kWrite));
    EXPECT_EQ(both.access, platform::fileTimeFromUnixSeconds(kAccess));
    EXPECT_EQ(both.creation, 7u) << "creation time must stay the DOS time";

    const archive::EntryTimes all =
        parse(fixture::timestampBlock(0x07, {kWrite, kAccess, kCreation}));
    EXPECT_EQ(all.creation, platform::fileTimeFromUnixSeconds(kCreation));

    // With only bit 1 set, the access time is the first value in the block, so a reader must go by
    // the flags and not by fixed offsets.
    const archive::EntryTimes accessOnly = parse(fixture::timestampBlock(0x02, {kAccess}));
    EXPECT_EQ(accessOnly.access, platform::fileTimeFromUnixSeconds(kAccess));
    EXPECT_EQ(accessOnly.write, 7u);

    // Seconds are signed: -86400 is one day before 1970, and 86400 times 10,000,000 ticks of 100
    // ns is the 864000000000 subtracted below.
    const archive::EntryTimes beforeEpoch = parse(fixture::timestampBlock(0x01, {-86400}));
    EXPECT_EQ(beforeEpoch.write, platform::kUnixEpochAsFileTime - 864000000000ull);
}

TEST(EntryTimes, OtherBlocksAreSteppedOver)
{
    // 300 is 0x012C, so a reader using only the low size byte would step 44 bytes and land inside
    // the padding. Of the two timestamp blocks, the first one counts.
    const std::string extra = fixture::paddingBlock(0x7875, 300) +
                              fixture::timestampBlock(0x01, {kWrite}) +
                              fixture::timestampBlock(0x01, {kAccess});
    const archive::EntryTimes times = parse(extra);
    EXPECT_EQ(times.write, platform::fileTimeFromUnixSeconds(kWrite))
        << "the block after a 300-byte block was missed, or a later one was taken";
}

TEST(EntryTimes, ValuesBeyondTheFieldAreNotRead)
{
    // Flags promise three values, the field holds one and a half.
    std::string extra = fixture::timestampBlock(0x07, {kWrite, kAccess});
    // This leaves the access time two of its four bytes, while the write time before it is still
    // whole and must be used.
    extra.resize(extra.size() - 2);
    const archive::EntryTimes times = parse(extra);
    EXPECT_EQ(times.write, platform::fileTimeFromUnixSeconds(kWrite));
    EXPECT_EQ(times.access, 7u);
    EXPECT_EQ(times.creation, 7u);

    // A "UT" inside another block's data is no block of its own; nor is a field too short for one.
    EXPECT_EQ(
        parse(std::string("\x01\x00\xFF\xFF", 4) + fixture::timestampBlock(0x01, {kWrite})).write,
        7u);
    // Three bytes cannot hold a block header, which takes two for the ID and two for the size.
    EXPECT_EQ(parse("UT\x01").write, 7u);
    EXPECT_EQ(parse("").write, 7u);
}

} // namespace
