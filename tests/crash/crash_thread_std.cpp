/*
 * Runs the job on a std::thread, after any signal stack request made there, and joins it.
 */
#include "crash_thread.h"
#include "platform/crash_dump.h"

#include <thread>

void runOnThread(bool withSignalStack, const std::function<void()> &job)
{
    std::thread thread([withSignalStack, job] {
        if (withSignalStack)
            platform::enableCrashDumpsOnThisThread();
        job();
    });
    thread.join();
}
