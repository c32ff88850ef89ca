// Crashes on demand, for the crash dump tests: kestrova-crash-helper <where> <how>
//   where: main | thread | thread-with-signal-stack
//   how:   segv | abort | ill | fpe | overflow
// Before crashing it writes the id of the crashing thread into "crashing-thread.txt" in its
// current directory, so that the test can look for that thread in the dump.

#include "crash_thread.h"
#include "platform/crash_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile int gNeverReached = -1;
int *volatile gNullPointer = nullptr;
volatile int gOne = 1;
volatile int gZero = 0;

int recurseForever(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == gNeverReached)
        return 0;
    return recurseForever(depth + 1) + frame[0];
}

void noteCrashingThread()
{
    FILE *file = std::fopen("crashing-thread.txt", "w");
    if (!file)
        return;
    std::fprintf(file, "%llu\n", static_cast<unsigned long long>(platform::currentThreadId()));
    std::fclose(file);
}

bool crash(const std::string &how)
{
    noteCrashingThread();
    if (how == "segv")
        *gNullPointer = 1;
    else if (how == "abort")
        std::abort();
    else if (how == "ill")
        __builtin_trap();
    else if (how == "fpe")
        gNeverReached = gOne / gZero;
    else if (how == "overflow")
        gNeverReached = recurseForever(0);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    platform::registerCrashDumpFilter();
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s main|thread|thread-with-signal-stack segv|abort|ill|fpe|overflow\n",
                     argv[0]);
        return 2;
    }
    const std::string where = argv[1];
    const std::string how = argv[2];
    if (where == "main")
        crash(how);
    else
        runOnThread(where == "thread-with-signal-stack", [how] { crash(how); });
    std::fprintf(stderr, "crash helper: '%s' on '%s' did not crash\n", how.c_str(), where.c_str());
    return 3;
}
