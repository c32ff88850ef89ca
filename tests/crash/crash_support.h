#pragma once
// What the crash tests need from the system they run on: running the crash helper (optionally
// under a debugger) and reading the dump it leaves behind.

#include <cstdint>
#include <filesystem>
#include <string>

struct HelperEnd {
    bool ended = false;  // false: it was still running at the time limit and was killed
    std::string crash;   // the fault that ended it ("SIGSEGV", "EXCEPTION_ACCESS_VIOLATION", ...)
    int exitCode = 0;    // when it exited normally
    std::string problem; // why it could not be run as asked (for example, tracing not permitted)
};

// Runs kestrova-crash-helper <where> <how> in folder and waits for it to end.
HelperEnd runCrashHelper(const std::string &where, const std::string &how,
                         const std::filesystem::path &folder, bool underDebugger);

// How a crash of that kind ends a process here; empty when the crash handler never sees it here.
std::string expectedCrash(const std::string &how);

struct DumpFacts {
    std::string problem; // empty when the dump could be read
    std::string crash;   // as HelperEnd::crash
    uint64_t threadId = 0;
    bool reachesHelperCode = false; // the fault's stack or address lies in the helper program
};

DumpFacts readDump(const std::filesystem::path &file);

// Puts this process and its children in a zone away from UTC, where the system takes that from
// the environment, so that a dump named in UTC instead of local time shows.
void useNonUtcTimeZone();
