#include "platform/crash_dump.h"
#include "platform/crash_dump_text_posix.h"
#include "platform/proc_file_posix.h"
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "unknown"
#endif

namespace platform {

namespace {

using detail::DumpText;

constexpr int kCaughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalStackSize = 64 * 1024;
constexpr int kMaxFrames = 128;
// How long a second faulting thread waits for the first to finish its dump and end the process.
constexpr int kSecondFaultWaitSeconds = 10;

// Found at registration, where any call is allowed; the handler only reads them.
char gExecutablePath[4096] = "?";
char gBuildId[2 * 64 + 1] = "none";
long gUtcOffsetSeconds = 0;

// The thread that is writing the dump, 0 while none is.
std::atomic<long> gCrashingThread{0};

// /proc/self/maps at the crash, for the module of each frame. Static: the handler must not
// allocate, and the alternate stack is too small for it.
char gMaps[512 * 1024];
size_t gMapsLength = 0;

long kernelThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// ---- what registration finds out ----

void findExecutablePath()
{
    const ssize_t length = readlink("/proc/self/exe", gExecutablePath, sizeof gExecutablePath - 1);
    gExecutablePath[length > 0 ? length : 0] = '\0';
}

// The GNU build-id note of the executable, as hex: it names the exact build, so that a dump can be
// matched with the symbols of that build.
void findBuildId()
{
    const auto *headers = reinterpret_cast<const ElfW(Phdr) *>(getauxval(AT_PHDR));
    const size_t count = getauxval(AT_PHNUM);
    if (!headers || count == 0)
        return;
    uintptr_t loadBias = 0;
    for (size_t i = 0; i < count; ++i)
        if (headers[i].p_type == PT_PHDR)
            loadBias = reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
    for (size_t i = 0; i < count; ++i) {
        if (headers[i].p_type != PT_NOTE)
            continue;
        const auto *note = reinterpret_cast<const unsigned char *>(loadBias + headers[i].p_vaddr);
        const unsigned char *end = note + headers[i].p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto *header = reinterpret_cast<const ElfW(Nhdr) *>(note);
            const unsigned char *name = note + sizeof(ElfW(Nhdr));
            const unsigned char *desc = name + ((header->n_namesz + 3) & ~3u);
            if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4 && name[0] == 'G' &&
                name[1] == 'N' && name[2] == 'U' && desc + header->n_descsz <= end &&
                header->n_descsz <= 64) {
                static const char hex[] = "0123456789abcdef";
                for (size_t b = 0; b < header->n_descsz; ++b) {
                    gBuildId[2 * b] = hex[desc[b] >> 4];
                    gBuildId[2 * b + 1] = hex[desc[b] & 0xf];
                }
                gBuildId[2 * header->n_descsz] = '\0';
                return;
            }
            note = desc + ((header->n_descsz + 3) & ~3u);
        }
    }
}

// localtime_r is not async-signal-safe (it may load the zone file), so the zone's offset is taken
// once here; a daylight-saving change during the run shifts the dump's name by that hour.
void findUtcOffset()
{
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local))
        gUtcOffsetSeconds = local.tm_gmtoff;
}

_Unwind_Reason_Code ignoreFrame(_Unwind_Context *, void *)
{
    return _URC_NO_REASON;
}

// ---- what the handler writes ----

struct Frames {
    uintptr_t address[kMaxFrames];
    int count = 0;
    bool truncated = false;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context *context, void *argument)
{
    auto *frames = static_cast<Frames *>(argument);
    int beforeInstruction = 0;
    const uintptr_t address = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (address == 0)
        return _URC_END_OF_STACK;
    if (frames->count == kMaxFrames) {
        frames->truncated = true;
        return _URC_END_OF_STACK;
    }
    frames->address[frames->count++] = address;
    return _URC_NO_REASON;
}

struct Registers {
    uintptr_t pc = 0;
    uintptr_t sp = 0;
    uintptr_t fp = 0;
};

Registers registersOf(const void *context)
{
    Registers registers;
    if (!context)
        return registers;
    const auto *machine = &static_cast<const ucontext_t *>(context)->uc_mcontext;
#if defined(__x86_64__)
    registers.pc = static_cast<uintptr_t>(machine->gregs[REG_RIP]);
    registers.sp = static_cast<uintptr_t>(machine->gregs[REG_RSP]);
    registers.fp = static_cast<uintptr_t>(machine->gregs[REG_RBP]);
#elif defined(__aarch64__)
    registers.pc = static_cast<uintptr_t>(machine->pc);
    registers.sp = static_cast<uintptr_t>(machine->sp);
    registers.fp = static_cast<uintptr_t>(machine->regs[29]);
#else
    (void)machine;
#endif
    return registers;
}

void writeFrame(DumpText &out, int number, uintptr_t address)
{
    out.text("#").decimal(number).text(" ").hex(address).text(" ");
    detail::writeModuleOffset(out, gMaps, gMapsLength, address);
    out.text("\n");
}

void writeStack(DumpText &out, const Registers &registers)
{
    Frames frames;
    _Unwind_Backtrace(collectFrame, &frames);
    // The unwinder starts in this handler; the faulting code begins at the frame of the fault's pc.
    int first = 0;
    for (int i = 0; i < frames.count; ++i) {
        if (frames.address[i] == registers.pc) {
            first = i;
            break;
        }
    }
    out.text("stack of the faulting thread:\n");
    if (registers.pc != 0 && (frames.count == 0 || frames.address[first] != registers.pc)) {
        // The unwinder lost the faulting frame (no unwind data there, or a wild pc): the pc
        // first, then everything it did find.
        out.text("fault ").hex(registers.pc).text(" ");
        detail::writeModuleOffset(out, gMaps, gMapsLength, registers.pc);
        out.text("\n");
    }
    for (int i = first; i < frames.count; ++i)
        writeFrame(out, i - first, frames.address[i]);
    if (frames.truncated)
        out.text("(deeper frames not written)\n");
}

void writeDump(int signalNumber, const siginfo_t *info, const void *context)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char name[kDumpFileNameCapacity];
    if (formatDumpFileName(detail::calendarTimeFromUnixSeconds(now.tv_sec + gUtcOffsetSeconds),
                           name, sizeof name) == 0)
        return;
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    gMapsLength = detail::readProcFile("/proc/self/maps", gMaps, sizeof gMaps);
    char threadName[64];
    detail::readProcFile("/proc/thread-self/comm", threadName, sizeof threadName);
    const Registers registers = registersOf(context);

    DumpText out(fd);
    out.text("Kestrova crash dump\n");
    out.text("signal: ").decimal(signalNumber).text(" ").text(detail::signalName(signalNumber));
    out.text("\ncode: ").decimal(info ? info->si_code : 0).text(" ");
    out.text(info ? detail::signalCodeName(signalNumber, info->si_code) : "?").text("\n");
    if (info && info->si_code > 0)
        out.text("fault address: ").hex(reinterpret_cast<uintptr_t>(info->si_addr)).text("\n");
    else if (info)
        out.text("sent by process: ").decimal(info->si_pid).text("\n");
    out.text("process: ").decimal(getpid()).text("\n");
    out.text("thread: ").decimal(kernelThreadId()).text(" ").text(threadName);
    if (threadName[0] == '\0' || threadName[detail::textLength(threadName) - 1] != '\n')
        out.text("\n");
    out.text("executable: ").text(gExecutablePath).text("\n");
    out.text("build id: ").text(gBuildId).text("\n");
    out.text("version: ").text(KESTROVA_VERSION).text("\n");
    out.text("registers: pc ").hex(registers.pc).text(" sp ").hex(registers.sp);
    out.text(" fp ").hex(registers.fp).text("\n");
    // What is known so far reaches the file even if walking a damaged stack faults again.
    out.flush();
    writeStack(out, registers);
    out.text("modules:\n");
    detail::writeExecutableMappings(out, gMaps, gMapsLength);
    out.flush();
    close(fd);
}

// Lets the signal take its default course: the process ends by it. Inside the handler the signal
// is blocked, so the raised one is delivered as the handler returns; a fault would also recur.
void endBySignal(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    raise(signalNumber);
}

void onCrashSignal(int signalNumber, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const long self = kernelThreadId();
    long writer = 0;
    if (!gCrashingThread.compare_exchange_strong(writer, self) && writer != self) {
        // Another thread is writing the dump and will end the process.
        const struct timespec second = {1, 0};
        for (int i = 0; i < kSecondFaultWaitSeconds; ++i)
            nanosleep(&second, nullptr);
    } else if (writer == 0 && !isDebuggerPresent()) {
        writeDump(signalNumber, info, context);
    }
    // writer == self: a fault while writing the dump; give the dump up.
    endBySignal(signalNumber);
    errno = savedErrno;
}

struct ThreadSignalStack {
    void *memory = nullptr;
    size_t size = 0;
    ~ThreadSignalStack()
    {
        if (!memory)
            return;
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(memory, size);
    }
};

thread_local ThreadSignalStack tThreadSignalStack;

} // namespace

void enableCrashDumpsOnThisThread()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const long minimum = sysconf(_SC_SIGSTKSZ);
    const size_t size = std::max(kSignalStackSize, minimum > 0 ? static_cast<size_t>(minimum) : 0);
    void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    tThreadSignalStack.memory = memory;
    tThreadSignalStack.size = size;
}

void registerCrashDumpFilter()
{
    findExecutablePath();
    findBuildId();
    findUtcOffset();
    // The first unwind loads and resolves what unwinding needs, so that the handler does not.
    _Unwind_Backtrace(ignoreFrame, nullptr);
    enableCrashDumpsOnThisThread();

    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kCaughtSignals)
        sigaction(signalNumber, &action, nullptr);
}

uint64_t currentThreadId()
{
    return static_cast<uint64_t>(kernelThreadId());
}

} // namespace platform
