// The pieces of the POSIX dump that must be right for a developer to use it: the local date in its
// name and the module offsets that a symboliser takes.

#include "platform/crash_dump_text_posix.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// What DumpText writes, read back through a pipe.
template <typename Write> std::string written(Write write)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "pipe failed";
    {
        detail::DumpText out(pipeEnds[1]);
        write(out);
        out.flush();
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(count));
    close(pipeEnds[0]);
    return text;
}

TEST(DumpText, CalendarTimeAcrossLeapDaysAndTheEpoch)
{
    struct Case {
        int64_t seconds;
        CalendarTime time;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0, 0}},          {-1, {1969, 12, 31, 23, 59, 59, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0, 0}}, {1709251199, {2024, 2, 29, 23, 59, 59, 0}},
        {4107542400, {2100, 3, 1, 0, 0, 0, 0}}, // 2100 has no 29 February
    };
    for (const Case &c : cases) {
        const CalendarTime t = detail::calendarTimeFromUnixSeconds(c.seconds);
        const std::string where = "seconds " + std::to_string(c.seconds);
        EXPECT_EQ(t.year, c.time.year) << where;
        EXPECT_EQ(t.month, c.time.month) << where;
        EXPECT_EQ(t.day, c.time.day) << where;
        EXPECT_EQ(t.hour, c.time.hour) << where;
        EXPECT_EQ(t.minute, c.time.minute) << where;
        EXPECT_EQ(t.second, c.time.second) << where;
    }
}

TEST(DumpText, FrameAddressesBecomeModuleOffsets)
{
    // A PIE whose code segment is mapped from file offset 0x1000, a library, and anonymous memory.
    const char maps[] =
        "55d000000000-55d000001000 r--p 00000000 fd:01 42   /opt/Kestrova/installer\n"
        "55d000001000-55d000005000 r-xp 00001000 fd:01 42   /opt/Kestrova/installer\n"
        "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n"
        "7f0000100000-7f0000200000 r-xp 00028000 fd:01 77   /usr/lib/libc.so.6\n";
    struct Case {
        uintptr_t address;
        const char *expected;
    };
    const Case cases[] = {
        {0x55d000001234, "/opt/Kestrova/installer+0x1234"},
        {0x7f0000100010, "/usr/lib/libc.so.6+0x28010"},
        {0x7f0000000010, "?"}, // anonymous memory names no module
        {0x10, "?"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(written([&](detail::DumpText &out) {
                      detail::writeModuleOffset(out, maps, std::strlen(maps), c.address);
                  }),
                  c.expected);
    }
    EXPECT_EQ(written([&](detail::DumpText &out) {
                  detail::writeExecutableMappings(out, maps, std::strlen(maps));
              }),
              "0x55d000001000-0x55d000005000 0x1000 /opt/Kestrova/installer\n"
              "0x7f0000100000-0x7f0000200000 0x28000 /usr/lib/libc.so.6\n");
}

} // namespace
