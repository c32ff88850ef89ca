// A crash on any thread leaves one dump file named after the local time, describing the thread
// that crashed, and the process still ends by the fault.

#include "crash_support.h"
#include "platform/crash_dump.h"
#include "temp_folder.h"

#include <cstdint>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace {

// where and how go to the crash helper as its two arguments and also make up the test's name;
// story is only text for people to read.
struct CrashCase {
    const char *where;
    const char *how;
    const char *story;
};

// Each pair of where and how must stay unique, because the test names are built from these two
// alone and googletest refuses duplicates.
const CrashCase kCrashCases[] = {
    {"main", "segv", "a null write on the GUI thread"},
    {"thread", "segv", "a null write on the worker thread"},
    {"main", "abort", "abort() on the GUI thread"},
    {"thread", "fpe", "an integer division by zero on the worker thread"},
    {"main", "ill", "an illegal instruction on the GUI thread"},
    {"main", "overflow", "a stack overflow on the GUI thread"},
    {"thread-with-signal-stack", "overflow",
     "a stack overflow on a worker with its own signal stack"},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// CrashCase; without it a parameter would print as raw bytes.
void PrintTo(const CrashCase &c, std::ostream *out)
{
    *out << c.story;
}

// Returns every dump, so that a second one shows as well as a missing one. The prefix test leaves
// out crashing-thread.txt, which the helper writes into the same folder.
std::vector<std::filesystem::path> dumpFilesIn(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> dumps;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("DumpFile-", 0) == 0)
            dumps.push_back(entry.path());
    return dumps;
}

// The local time a dump name states, as seconds since the epoch; -1 when the name is malformed.
time_t timeNamedBy(const std::string &name)
{
    static const std::regex pattern(R"(DumpFile-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})\.dmp)");
    std::smatch match;
    if (!std::regex_match(name, match, pattern))
        return -1;
    std::tm local{};
    // tm counts years from 1900 and months from 0: DumpFile-20240305-140709.dmp gives tm_year 124
    // and tm_mon 2.
    local.tm_year = std::stoi(match[1]) - 1900;
    local.tm_mon = std::stoi(match[2]) - 1;
    local.tm_mday = std::stoi(match[3]);
    local.tm_hour = std::stoi(match[4]);
    local.tm_min = std::stoi(match[5]);
    local.tm_sec = std::stoi(match[6]);
    // Lets mktime work out whether summer time applied; the 0 left by the initialiser would claim
    // that it did not, which can shift the result by an hour.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Reads back the id that the helper wrote just before crashing; a missing file or one without a
// number gives 0.
uint64_t crashingThreadNotedIn(const std::filesystem::path &folder)
{
    std::ifstream in(folder / "crashing-thread.txt");
    uint64_t id = 0;
    in >> id;
    return id;
}

class CrashDumpTest : public ::testing::TestWithParam<CrashCase> {
protected:
    // Must run before the first helper starts, since the helper inherits its environment from this
    // process and timeNamedBy() converts with this process's zone.
    static void SetUpTestSuite() { useNonUtcTimeZone(); }
};

TEST_P(CrashDumpTest, LeavesOneDumpOfTheCrashedThreadAndEndsByTheFault)
{
    const CrashCase &c = GetParam();
    // Depends on the platform: abort gives SIGABRT on POSIX but an empty string on Windows, where
    // the case is skipped before anything runs.
    const std::string expected = expectedCrash(c.how);
    if (expected.empty())
        GTEST_SKIP() << c.how << " raises nothing that a crash handler sees on this system";

    TempFolder folder;
    const time_t before = std::time(nullptr);
    const HelperEnd end = runCrashHelper(c.where, c.how, folder.path(), false);
    const time_t after = std::time(nullptr);

    ASSERT_TRUE(end.ended) << c.story << ": the crashed installer hung instead of ending";
    EXPECT_EQ(end.crash, expected) << c.story << ": the installer did not end by its fault";

    const auto dumps = dumpFilesIn(folder.path());
    // Fatal, because dumps[0] is read next.
    ASSERT_EQ(dumps.size(), 1u) << c.story
                                << ": no single dump file was left in the current folder";
    const std::string name = dumps[0].filename().string();
    const time_t named = timeNamedBy(name);
    ASSERT_NE(named, -1) << c.story << ": malformed dump name " << name;
    // The name holds whole seconds only, so two seconds of slack are allowed on either side. With
    // the zone eight hours from UTC, a name in UTC would be 28800 seconds off and fail.
    EXPECT_TRUE(named >= before - 2 && named <= after + 2)
        << c.story << ": the dump " << name << " is not named after the local time of the crash";

    const DumpFacts facts = readDump(dumps[0]);
    ASSERT_EQ(facts.problem, "") << c.story;
    EXPECT_EQ(facts.crash, expected) << c.story << ": the dump names the wrong fault";
    EXPECT_EQ(facts.threadId, crashingThreadNotedIn(folder.path()))
        << c.story << ": the dump does not describe the thread that crashed";
    EXPECT_TRUE(facts.reachesHelperCode)
        << c.story << ": the dump does not lead back to the code that crashed";
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashDumpTest, ::testing::ValuesIn(kCrashCases),
                         [](const ::testing::TestParamInfo<CrashCase> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // last case becomes thread_with_signal_stack_overflow.
                             std::string name =
                                 std::string(info.param.where) + "_" + info.param.how;
                             for (char &ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(CrashDumpUnderDebugger, WritesNothingAndLeavesTheFaultToTheDebugger)
{
    TempFolder folder;
    const HelperEnd end = runCrashHelper("main", "segv", folder.path(), true);
    if (!end.problem.empty())
        GTEST_SKIP() << end.problem;
    ASSERT_TRUE(end.ended) << "the crashed installer hung under the debugger";
    EXPECT_EQ(end.crash, expectedCrash("segv")) << "the debugger did not get the fault to the end";
    EXPECT_TRUE(dumpFilesIn(folder.path()).empty()) << "a dump was written under a debugger";
}

// Every number of a dump goes through this one writer: its edges are the dump's.
TEST(DumpDecimal, WritesEveryInt64PaddedAndRefusesWhatDoesNotFit)
{
    struct Case {
        int64_t value;
        // The least number of digits, not counting the sign: -7 at width 3 becomes -007.
        int width;
        // Needs no room for a terminator: INT64_MAX fits in 19 characters, while INT64_MIN needs
        // 20 with its sign and is refused at 19.
        size_t capacity;
        const char *text; // empty: refused
    };
    const Case cases[] = {
        {0, 1, 8, "0"},
        {7, 4, 8, "0007"},
        {-7, 3, 8, "-007"},
        {INT64_MAX, 1, 19, "9223372036854775807"},
        {INT64_MIN, 1, 20, "-9223372036854775808"},
        {INT64_MIN, 1, 19, ""},
        {12345, 2, 4, ""},
    };
    for (const Case &c : cases) {
        char buffer[32] = {};
        const size_t length = platform::formatDecimal(c.value, c.width, buffer, c.capacity);
        EXPECT_EQ(std::string(buffer, length), c.text) << c.value << " in " << c.capacity;
    }
}

TEST(DumpFileName, HasFourDigitYearAndZeroPaddedFields)
{
    struct Case {
        platform::CalendarTime time;
        const char *name;
    };
    // The last field is not part of the name, as the case with 999 shows, and a year below 1000 is
    // padded to four digits.
    const Case cases[] = {
        {{2024, 3, 5, 14, 7, 9, 0}, "DumpFile-20240305-140709.dmp"},
        {{2024, 2, 1, 9, 5, 3, 999}, "DumpFile-20240201-090503.dmp"},
        {{987, 12, 31, 23, 59, 59, 0}, "DumpFile-09871231-235959.dmp"},
    };
    for (const Case &c : cases) {
        char buffer[platform::kDumpFileNameCapacity];
        EXPECT_EQ(platform::formatDumpFileName(c.time, buffer, sizeof buffer),
                  std::string(c.name).size())
            << c.name;
        EXPECT_STREQ(buffer, c.name);
    }
}

TEST(DumpFileName, RefusesABufferTooSmallInsteadOfCuttingTheName)
{
    const platform::CalendarTime time{2024, 3, 5, 14, 7, 9, 0};
    const std::string name = "DumpFile-20240305-140709.dmp";
    // The name has 28 characters, so 29 bytes hold it with its terminator and 28 are one too few.
    char exact[29];
    EXPECT_EQ(platform::formatDumpFileName(time, exact, name.size() + 1), name.size());
    EXPECT_STREQ(exact, name.c_str());
    char tooSmall[28];
    EXPECT_EQ(platform::formatDumpFileName(time, tooSmall, sizeof tooSmall), 0u);
    EXPECT_STREQ(tooSmall, "") << "a cut name would put the dump under a wrong file name";
}

} // namespace
