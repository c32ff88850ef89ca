/*
 * Starts the crash helper with CreateProcessW, waits for it directly or as its debugger, and reads
 * the binary minidump it leaves. runCrashHelper() turns the exit code into a fault name, and
 * readDump() walks the stream directory for the exception and the module list. Both name faults
 * through exceptionName(), whose strings must match those of expectedCrash(). Reads of numbers
 * from the dump go through readAt(), which checks the bounds, so a truncated file ends the walk
 * early.
 */
#include "crash_support.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr DWORD kTimeLimitMilliseconds = 60000;

std::wstring helperPath()
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps the folder with its trailing separator. Without any separator npos + 1 wraps to 0,
    // which leaves the bare file name.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"kestrova-crash-helper.exe";
}

// Widens each char by itself, which is right for ASCII only; the callers pass the plain words for
// where and how.
std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

std::string exceptionName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_STACK_OVERFLOW:
        return "EXCEPTION_STACK_OVERFLOW";
    default: {
        char text[16];
        // A code without a name here still gives a comparable text of eight hex digits, such as
        // 0xC0000005 for the value 0xC0000005.
        std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    }
}

// As a debugger that hands every exception back to the process: the process's own handling, and
// in the end the system's, decide what happens.
bool debugUntilExit(DWORD timeLimit)
{
    const DWORD start = GetTickCount();
    bool sawLoaderBreakpoint = false;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    while (GetTickCount() - start < timeLimit) {
        DEBUG_EVENT event;
        // Waits in short slices so that a silent process cannot hold the loop past the time limit.
        if (!WaitForDebugEvent(&event, 100))
            continue;
        DWORD verdict = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case EXCEPTION_DEBUG_EVENT:
            // Windows raises one breakpoint in a debugged process while it starts up. Handing that
            // one back as unhandled would end the helper before its crash, so only the first is
            // swallowed.
            if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT &&
                !sawLoaderBreakpoint)
                sawLoaderBreakpoint = true;
            else
                verdict = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger owns the file handles that come with these events and has to close them
            // itself.
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        default:
            break;
        }
        // The process finishes exiting only after this event has been continued, so the result is
        // returned after that call.
        const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, verdict);
        if (exited)
            return true;
    }
    return false;
}

template <typename T> bool readAt(const std::vector<char> &file, uint64_t offset, T *value)
{
    // The first test keeps the subtraction from wrapping. With 100 bytes, a 4-byte read at offset
    // 96 passes and one at 98 fails, leaving the value as it was.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    std::memcpy(value, file.data() + offset, sizeof(T));
    return true;
}

// Minidump stream types.
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kExceptionStream = 6;

std::wstring moduleName(const std::vector<char> &file, uint32_t rva)
{
    uint32_t bytes = 0;
    // A minidump string is a length in bytes followed by UTF-16 text. The 4ull makes the sum 64
    // bits wide, so a large rva cannot wrap past the check.
    if (!readAt(file, rva, &bytes) || rva + 4ull + bytes > file.size())
        return L"";
    std::wstring name(bytes / 2, L'\0');
    std::memcpy(&name[0], file.data() + rva + 4, bytes / 2 * 2);
    return name;
}

bool endsWithIgnoringCase(std::wstring text, std::wstring tail)
{
    // Without this test the start position below would wrap for a text shorter than the tail.
    if (text.size() < tail.size())
        return false;
    for (wchar_t &c : text)
        c = static_cast<wchar_t>(towlower(c));
    for (wchar_t &c : tail)
        c = static_cast<wchar_t>(towlower(c));
    return text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

HelperEnd runCrashHelper(const std::string &where, const std::string &how,
                         const std::filesystem::path &folder, bool underDebugger)
{
    HelperEnd end;
    const std::wstring helper = helperPath();
    // CreateProcessW may write into the command line, so it needs a buffer of its own. The quotes
    // keep a helper path with spaces in one piece.
    std::wstring commandLine = L"\"" + helper + L"\" " + widen(where) + L" " + widen(how);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(helper.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        underDebugger ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr,
                        folder.wstring().c_str(), &startup, &process)) {
        end.problem = "the crash helper could not be started";
        return end;
    }
    const bool ended = underDebugger ? debugUntilExit(kTimeLimitMilliseconds)
                                     : WaitForSingleObject(process.hProcess,
                                                           kTimeLimitMilliseconds) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
    } else {
        // After debugging, the process may still be on its way out, and its exit code would read
        // as STILL_ACTIVE; without a debugger this returns at once.
        WaitForSingleObject(process.hProcess, kTimeLimitMilliseconds);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        end.ended = true;
        // A process ended by an exception exits with its code, an NTSTATUS error value.
        if (code >= 0xC0000000u)
            end.crash = exceptionName(code);
        else
            end.exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return end;
}

std::string expectedCrash(const std::string &how)
{
    if (how == "segv")
        return "EXCEPTION_ACCESS_VIOLATION";
    if (how == "ill")
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    if (how == "fpe")
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    if (how == "overflow")
        return "EXCEPTION_STACK_OVERFLOW";
    return ""; // abort() ends the process through the C runtime, not by an exception
}

DumpFacts readDump(const std::filesystem::path &path)
{
    DumpFacts facts;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // The minidump header is 32 bytes long, so the two reads from it below cannot fail.
    if (file.size() < 32 || std::memcmp(file.data(), "MDMP", 4) != 0) {
        facts.problem = "not a minidump (no \"MDMP\" signature): " + path.string();
        return facts;
    }
    uint32_t streamCount = 0;
    uint32_t directory = 0;
    readAt(file, 8, &streamCount);
    readAt(file, 12, &directory);

    uint64_t exceptionAddress = 0;
    bool sawException = false;
    std::vector<std::pair<uint64_t, uint64_t>> helperRanges;
    for (uint32_t i = 0; i < streamCount; ++i) {
        uint32_t type = 0, size = 0, rva = 0;
        // Directory entries are 12 bytes: type, size and rva. With the directory at 32, entry 2
        // starts at 56.
        const uint64_t entry = directory + 12ull * i;
        if (!readAt(file, entry, &type) || !readAt(file, entry + 4, &size) ||
            !readAt(file, entry + 8, &rva))
            break;
        if (type == kExceptionStream) {
            uint32_t threadId = 0, code = 0;
            // The stream holds the thread id, 4 bytes of padding and then the exception record at
            // 8, with the code first and the fault address 16 bytes in.
            sawException = readAt(file, rva, &threadId) && readAt(file, rva + 8, &code) &&
                           readAt(file, rva + 8 + 16, &exceptionAddress);
            facts.threadId = threadId;
            facts.crash = exceptionName(code);
        } else if (type == kModuleListStream) {
            uint32_t moduleCount = 0;
            readAt(file, rva, &moduleCount);
            for (uint32_t m = 0; m < moduleCount; ++m) {
                const uint64_t module = rva + 4ull + 108ull * m; // MINIDUMP_MODULE is 108 bytes
                uint64_t base = 0;
                uint32_t imageSize = 0, nameRva = 0;
                if (!readAt(file, module, &base) || !readAt(file, module + 8, &imageSize) ||
                    !readAt(file, module + 20, &nameRva))
                    break;
                // Only collected here, because the exception stream may come after the module
                // list; the address is compared once the walk is over.
                if (endsWithIgnoringCase(moduleName(file, nameRva), L"kestrova-crash-helper.exe"))
                    helperRanges.emplace_back(base, base + imageSize);
            }
        }
    }
    if (!sawException)
        facts.problem = "the minidump holds no exception stream: " + path.string();
    for (const auto &range : helperRanges) {
        // The end is exclusive: a module at 0x10000 of size 0x2000 holds 0x11FFF but not 0x12000.
        facts.reachesHelperCode |=
            exceptionAddress >= range.first && exceptionAddress < range.second;
    }
    return facts;
}

void useNonUtcTimeZone()
{
    // The dump takes the system's zone (GetLocalTime); a TZ variable would only move this
    // process's C runtime away from it.
}
