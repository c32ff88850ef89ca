#include "platform/crash_dump.h"

#include <windows.h>

#include <dbghelp.h>

namespace platform {

namespace {

using MiniDumpWriteDumpFunction = BOOL(WINAPI *)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                                 PMINIDUMP_EXCEPTION_INFORMATION,
                                                 PMINIDUMP_USER_STREAM_INFORMATION,
                                                 PMINIDUMP_CALLBACK_INFORMATION);

struct DumpRequest {
    EXCEPTION_POINTERS *exception;
    DWORD threadId; // the thread that raised the exception
};

void writeDump(const DumpRequest &request)
{
    // Loaded only now, so that a healthy run never maps it.
    HMODULE dumpLibrary = LoadLibraryExW(L"DbgHelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dumpLibrary)
        return;
    const auto writeDumpFile = reinterpret_cast<MiniDumpWriteDumpFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(dumpLibrary, "MiniDumpWriteDump")));
    if (!writeDumpFile) {
        FreeLibrary(dumpLibrary);
        return;
    }

    SYSTEMTIME localTime;
    GetLocalTime(&localTime);
    CalendarTime time;
    time.year = localTime.wYear;
    time.month = localTime.wMonth;
    time.day = localTime.wDay;
    time.hour = localTime.wHour;
    time.minute = localTime.wMinute;
    time.second = localTime.wSecond;
    time.milliseconds = localTime.wMilliseconds;
    // The name is ASCII, the same in every code page.
    char fileName[kDumpFileNameCapacity];
    const HANDLE file =
        formatDumpFileName(time, fileName, sizeof fileName) == 0
            ? INVALID_HANDLE_VALUE
            : CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FreeLibrary(dumpLibrary);
        return;
    }

    MINIDUMP_EXCEPTION_INFORMATION information;
    information.ThreadId = request.threadId;
    information.ExceptionPointers = request.exception;
    information.ClientPointers = FALSE;
    writeDumpFile(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
                  request.exception ? &information : nullptr, nullptr, nullptr);

    CloseHandle(file);
    FreeLibrary(dumpLibrary);
}

DWORD WINAPI writeDumpOnThisThread(void *request)
{
    writeDump(*static_cast<const DumpRequest *>(request));
    return 0;
}

// When no dump can be written the process still ends here, without resuming the faulting code and
// without the system's crash dialog: the user sees the same thing either way.
LONG WINAPI crashDumpFilter(EXCEPTION_POINTERS *exception)
{
    // A debugger must see the exception as it happened.
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;

    const DumpRequest request{exception, GetCurrentThreadId()};
    if (exception && exception->ExceptionRecord &&
        exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        // What is left of an overflowed stack cannot hold DbgHelp's work: a fresh thread writes
        // the dump of this one.
        HANDLE writer = CreateThread(nullptr, 0, writeDumpOnThisThread,
                                     const_cast<DumpRequest *>(&request), 0, nullptr);
        if (writer) {
            WaitForSingleObject(writer, INFINITE);
            CloseHandle(writer);
        }
        // Nor can the way back to the system's handler be trusted on it (Wine resumes the
        // faulting code): the process ends here, with the exception's code as its exit code.
        TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    } else {
        writeDump(request);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void registerCrashDumpFilter()
{
    SetUnhandledExceptionFilter(crashDumpFilter);
}

void enableCrashDumpsOnThisThread() {}

uint64_t currentThreadId()
{
    return GetCurrentThreadId();
}

} // namespace platform
