#pragma once
// The pieces of the POSIX crash dump's text. Everything here is async-signal-safe: no allocation,
// no locks, no stdio, only write(2) on a descriptor the caller opened.

#include <cstddef>
#include <cstdint>

#include "platform/fs.h"

namespace platform::detail {

// Buffered text output to a file descriptor.
class DumpText {
public:
    explicit DumpText(int fd) : m_fd(fd) {}
    DumpText &text(const char *text);
    DumpText &decimal(int64_t value);
    // "0x" and lower-case hex digits, no padding.
    DumpText &hex(uint64_t value);
    void flush();

private:
    DumpText &put(char c);
    int m_fd;
    char m_buffer[1024];
    size_t m_length = 0;
};

size_t textLength(const char *text);

// Seconds since 1970-01-01 (already shifted into local time) as a calendar time.
CalendarTime calendarTimeFromUnixSeconds(int64_t seconds);

// "SIGSEGV" and the like; "?" for a signal the handler does not catch.
const char *signalName(int signalNumber);
// "SEGV_MAPERR" and the like, "SI_USER"/"SI_TKILL" for sent signals; "?" when unknown.
const char *signalCodeName(int signalNumber, int code);

// Writes "<path>+0x<offset>" for the mapping of /proc/self/maps text that holds address, where the
// offset is relative to the module's load base (what a symboliser takes), or "?" when none does.
void writeModuleOffset(DumpText &out, const char *maps, size_t length, uintptr_t address);
// Writes one line "<start>-<end> <file offset> <path>" per executable file mapping.
void writeExecutableMappings(DumpText &out, const char *maps, size_t length);

} // namespace platform::detail
