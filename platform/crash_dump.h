#pragma once
// The program's only crash handling: a fault that nothing handles, on any thread, leaves a dump
// file "DumpFile-YYYYMMDD-HHMMSS.dmp" (local time of the crash) in the current directory, and the
// process ends. Nothing is shown and nothing is sent. Qt-free.
//
// Windows: a minidump written by DbgHelp from the top-level exception filter.
// POSIX: a text dump written from a handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT; the
// process then ends by the same signal.
// Under a debugger nothing is written, so that the debugger sees the fault as it happened.

#include <cstddef>
#include <cstdint>

#include "platform/fs.h"

namespace platform {

// Room for the dump file name, terminator included (MAX_PATH).
constexpr size_t kDumpFileNameCapacity = 260;

// Installs the crash handler for the whole process. The very first statement of main.
void registerCrashDumpFilter();

// Gives the calling thread its own signal stack, so that a stack overflow on it is dumped too.
// Without it a plain fault on a thread is still dumped; an overflow on a thread other than the
// first ends the process by SIGSEGV without a dump. Nothing to do on Windows.
void enableCrashDumpsOnThisThread();

// "DumpFile-%04d%02d%02d-%02d%02d%02d.dmp" for the given local time, NUL-terminated, into buffer.
// The length without the terminator, or 0 when it does not fit. Async-signal-safe.
size_t formatDumpFileName(const CalendarTime &localTime, char *buffer, size_t capacity);

// value in decimal, zero-padded to at least width digits (at most 20), into buffer without a
// terminator. The number of characters, or 0 when they do not fit. Async-signal-safe: the crash
// handler writes every number through it.
size_t formatDecimal(int64_t value, int width, char *buffer, size_t capacity);

// The id that the dump records for the calling thread (the kernel's thread id).
uint64_t currentThreadId();

} // namespace platform
