/*
 * Starts the crash helper as a child process, watches how it ends and reads the text dump it
 * leaves. runCrashHelper() forks; the child changes folder, asks to be traced if wanted and
 * becomes the helper, while the parent polls until the child has ended or the time limit passes.
 * The tests compare faults as plain strings, so the names given for the end of the process, by
 * expectedCrash() and in the dump must be spelled alike.
 */
#include "crash_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);
// After fork the child can report a refusal only through its exit code; this one differs from 126
// and 127 below and from the helper's own 2 and 3.
constexpr int kTracingRefused = 125;

std::string helperPath()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator, which is why one byte was kept free; a failure returns -1 and
    // leaves an empty string.
    self[length > 0 ? length : 0] = '\0';
    return (std::filesystem::path(self).parent_path() / "kestrova-crash-helper").string();
}

} // namespace

HelperEnd runCrashHelper(const std::string &where, const std::string &how,
                         const std::filesystem::path &folder, bool underDebugger)
{
    // The strings and the argument array are built before fork, so that the child allocates
    // nothing between fork and exec.
    const std::string helper = helperPath();
    const std::string folderText = folder.string();
    std::vector<char *> arguments = {const_cast<char *>(helper.c_str()),
                                     const_cast<char *>(where.c_str()),
                                     const_cast<char *>(how.c_str()), nullptr};
    HelperEnd end;
    const pid_t child = fork();
    if (child < 0) {
        end.problem = "fork failed";
        return end;
    }
    if (child == 0) {
        if (chdir(folderText.c_str()) != 0)
            _exit(126);
        if (underDebugger && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(kTracingRefused);
        execv(helper.c_str(), arguments.data());
        _exit(127);
    }

    // As a debugger that passes every signal on: only the stop after exec is not the child's.
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int status = 0;
    while (true) {
        // WNOHANG keeps the wait from blocking, so the time limit can be checked. Stops are
        // reported here only for a traced child, so the same loop serves both ways of running.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child && WIFSTOPPED(status)) {
            const int signal = WSTOPSIG(status);
            // A SIGTRAP passed on would kill the helper before its main() ran; a SIGSEGV must be
            // passed on, or the helper would never receive its own fault.
            ptrace(PTRACE_CONT, child, nullptr, signal == SIGTRAP ? 0 : signal);
            continue;
        }
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child so that no zombie stays behind; ended remains false.
            waitpid(child, &status, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end.ended = true;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        end.crash = signal == SIGSEGV   ? "SIGSEGV"
                    : signal == SIGBUS  ? "SIGBUS"
                    : signal == SIGILL  ? "SIGILL"
                    : signal == SIGFPE  ? "SIGFPE"
                    : signal == SIGABRT ? "SIGABRT"
                                        : "signal " + std::to_string(signal);
    } else {
        end.exitCode = WEXITSTATUS(status);
        if (underDebugger && end.exitCode == kTracingRefused)
            end.problem = "this system does not let a process be traced";
    }
    return end;
}

std::string expectedCrash(const std::string &how)
{
    if (how == "segv" || how == "overflow")
        return "SIGSEGV";
    if (how == "abort")
        return "SIGABRT";
    if (how == "ill")
        return "SIGILL";
    if (how == "fpe")
        return "SIGFPE";
    return "";
}

DumpFacts readDump(const std::filesystem::path &file)
{
    DumpFacts facts;
    std::ifstream in(file);
    std::string line;
    bool inStack = false;
    bool sawHeader = false;
    // Module lines can name the helper too, so its name counts only between the stack heading and
    // the modules heading. A file that cannot be opened yields no lines and is reported as having
    // no header.
    while (std::getline(in, line))
        if (line == "Kestrova crash dump")
            sawHeader = true;
        else if (line.rfind("signal: ", 0) == 0)
            facts.crash = line.substr(line.rfind(' ') + 1);
        else if (line.rfind("thread: ", 0) == 0)
            facts.threadId = std::strtoull(line.c_str() + 8, nullptr, 10);
        else if (line == "stack of the faulting thread:")
            inStack = true;
        else if (line == "modules:")
            inStack = false;
        else if (inStack && line.find("/kestrova-crash-helper+0x") != std::string::npos)
            facts.reachesHelperCode = true;
    if (!sawHeader)
        facts.problem = "not a crash dump: " + file.string();
    return facts;
}

// Helpers started later inherit the variable, while tzset() applies it to this process's own time
// conversions. POSIX counts the offset westward, hence the minus sign for a zone in the east.
void useNonUtcTimeZone()
{
    // Eight hours east of UTC, spelled without the zone database.
    setenv("TZ", "UTC-8", 1);
    tzset();
}
