/*
 * Turns a fatal signal into two crash files, a text log that grows and a binary record of the
 * latest crash, then lets the signal end the process. InstallCrashHandler does the work a signal
 * handler must not do: it copies the paths and texts, looks up the UTC offset, makes the probe
 * pipe and the alternate stack, and only then registers OnCrash. At a crash, g_state lets one
 * thread into WriteCrashFiles. Code on that path keeps to system calls and fixed buffers, because
 * the interrupted thread may hold the heap's or another library lock.
 */
#include "platform/CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kStackWords = 128;
constexpr size_t kEdxBytes = 32;
constexpr size_t kMaxParameters = 2;
// A bad access at most this far from the stack pointer, above or below it, counts as a stack
// overflow.
constexpr uintptr_t kNearStack = 64 * 1024;
constexpr size_t kAltStackSize = 128 * 1024;

struct CodeName {
    uint32_t code;
    const char* name;
};
constexpr CodeName kNames[] = {
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
};
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kStackOverflow = 0xC00000FD;

// Null for a code outside the table, such as the 0x40000015 of SIGABRT; callers then spell the
// code out in hex.
const char* KnownName(uint32_t code) {
    for (const auto& entry : kNames)
        if (entry.code == code) return entry.name;
    return nullptr;
}

// Everything the handler needs, prepared while installing. Never freed: a
// crash on another thread may be reading the previous one while it is
// replaced.
struct Prepared {
    char logPath[4096];
    char datPath[4096];
    char version[128];
    char buildTime[64];
    long utcOffset;  // seconds east of UTC when installed
};
std::atomic<const Prepared*> g_prepared{nullptr};
std::mutex g_installMutex;
std::vector<std::unique_ptr<Prepared>>* g_keep = nullptr;  // all ever prepared
// Memory whose readability is unknown is copied through this pipe: the
// kernel refuses an unreadable source with EFAULT instead of faulting us.
int g_probe[2] = {-1, -1};
// Never goes back to 0, so a process writes its crash files at most once.
std::atomic<int> g_state{0};  // 0 idle, 1 writing, 2 written
// sigaltstack applies to the calling thread alone, so this is kept per thread: a repeated install
// on one thread reuses its stack, and an install from another thread makes a new one.
thread_local bool t_altStack = false;

// Static, so the handler neither allocates nor loads the alternate stack with them. Only the
// thread that moved g_state to 1 uses them. The largest report fits: 128 stack words take 1152
// characters in the log and 512 bytes in the record.
char g_log[8192];
char g_dat[4096];

// A bounded output buffer: what does not fit is dropped.
class Out {
public:
    Out(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
    void Raw(const void* data, size_t size) {
        // len_ never exceeds cap_, so the subtraction cannot wrap.
        if (size > cap_ - len_) size = cap_ - len_;
        std::memcpy(buf_ + len_, data, size);
        len_ += size;
    }
    void Text(const char* text) { Raw(text, std::strlen(text)); }
    void TextNul(const char* text) { Raw(text, std::strlen(text) + 1); }
    // Writes the lowest digits nibbles, zero-padded: Hex(0x1F, 4) gives 001F. digits must not
    // exceed 16, the size of text.
    void Hex(uint64_t value, int digits) {
        char text[16];
        for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
        Raw(text, digits);
    }
    // Two digits with a leading zero; of a larger value only the last two remain, so 7 gives 07
    // and 123 gives 23.
    void Dec2(unsigned value) {
        const char text[2] = {char('0' + value / 10 % 10), char('0' + value % 10)};
        Raw(text, 2);
    }
    void U16(uint16_t v) {
        const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
        Raw(bytes, 2);
    }
    void U32(uint32_t v) {
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Raw(bytes, 4);
    }
    const char* data() const { return buf_; }
    size_t size() const { return len_; }

private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};

void DrainProbe() {
    char scratch[64];
    // Ends when the pipe is empty, because its read end is non-blocking; on a blocking pipe this
    // loop would hang the handler.
    while (syscall(SYS_read, g_probe[0], scratch, sizeof scratch) > 0) {
    }
}

// Copies size bytes from an address that may not be readable. Raw system
// calls: the sanitizers' wrappers would check the source themselves.
bool ProbeRead(uintptr_t address, void* out, size_t size) {
    if (g_probe[0] < 0) return false;
    const long written = syscall(SYS_write, g_probe[1], reinterpret_cast<const void*>(address), size);
    // The kernel may copy the readable first part of a range and stop. Those bytes must leave the
    // pipe, or the next probe would read them as its own.
    if (written != static_cast<long>(size)) {
        if (written > 0) DrainProbe();
        return false;
    }
    return syscall(SYS_read, g_probe[0], out, size) == static_cast<long>(size);
}

// Goes on after short writes and interruptions. On another error the rest is dropped, as a
// crashing process has nobody to report to.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

struct Registers {
    uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0, edi = 0, esi = 0, ebp = 0;
    uint16_t cs = 0;
    uint32_t eip = 0;
    uint16_t ss = 0;
    uint32_t esp = 0, eflags = 0;
    uintptr_t sp = 0, dx = 0;  // full width, for reading memory
    uint64_t pageFaultError = 0;
};

Registers ReadRegisters(void* context) {
    // Everything stays 0 without a context or on other processors than x86-64. A zero sp or dx
    // then turns off the stack dump, the near-stack test and the EDX dump.
    Registers r;
#if defined(__x86_64__)
    if (context) {
        const auto& g = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
        r.eax = uint32_t(g[REG_RAX]);
        r.ecx = uint32_t(g[REG_RCX]);
        r.edx = uint32_t(g[REG_RDX]);
        r.ebx = uint32_t(g[REG_RBX]);
        r.edi = uint32_t(g[REG_RDI]);
        r.esi = uint32_t(g[REG_RSI]);
        r.ebp = uint32_t(g[REG_RBP]);
        // The report has 32-bit fields, so only the low half of each register goes in:
        // 0x5555555551A9 is logged as 555551A9.
        r.eip = uint32_t(g[REG_RIP]);
        r.esp = uint32_t(g[REG_RSP]);
        r.eflags = uint32_t(g[REG_EFL]);
        // cs in bits 0-15 of the segment word, ss in bits 48-63.
        r.cs = uint16_t(uint64_t(g[REG_CSGSFS]));
        r.ss = uint16_t(uint64_t(g[REG_CSGSFS]) >> 48);
        r.sp = uintptr_t(g[REG_RSP]);
        r.dx = uintptr_t(g[REG_RDX]);
        r.pageFaultError = uint64_t(g[REG_ERR]);
    }
#else
    (void)context;
#endif
    return r;
}

// Days since 1970-01-01 to year, month, day of the proleptic Gregorian calendar.
void CivilFromDays(long days, long& year, unsigned& month, unsigned& day) {
    // Counts from 0000-03-01 instead. With years starting in March, the leap day comes last and
    // does not shift the other months.
    days += 719468;
    // An era is 400 years or 146097 days. The adjustment makes the division round down for
    // negative days, so doe stays within 0 to 146096.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March on repeat a pattern of 153 days in five months; mp 0 is March and 11 is
    // February. For day 0, doy is 306 and mp is 10, which gives January 1.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they add one: day 0 has yoe
    // 369 in era 4, hence 1969 + 1 = 1970.
    year = static_cast<long>(yoe) + era * 400 + (month <= 2);
}

void WriteCrashFiles(const Prepared& p, int signal, siginfo_t* info, void* context) {
    // The log is appended to, while the record is truncated and holds one crash. O_NOFOLLOW makes
    // the open fail if the file name itself is a symbolic link. Both files must open, otherwise
    // nothing is written to either.
    const int log = open(p.logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log < 0) return;
    const int dat = open(p.datPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (dat < 0) {
        close(log);
        return;
    }
    // The mode given to open counts only for a file it creates; this also sets it on files that
    // already existed.
    fchmod(log, 0600);
    fchmod(dat, 0600);

    const Registers r = ReadRegisters(context);
    // A signal someone sent (kill, raise) carries no fault address.
    const bool fault = info && info->si_code > 0;
    const uintptr_t address = fault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    const bool nearStack = fault && r.sp != 0 &&
                           (address > r.sp ? address - r.sp : r.sp - address) <= kNearStack;
    const uint32_t code = CrashExceptionCode(signal, info ? info->si_code : 0, nearStack);
    const uint32_t flags = 0;

    uint32_t parameters[kMaxParameters];
    uint32_t parameterCount = 0;
    // Only memory faults have parameters: the kind of access (0 read, 1 write, 8 instruction
    // fetch) and the low half of the address. A write to 0x10 with error bits 0x6 gives 00000001
    // 00000010.
    if (fault && (code == kAccessViolation || code == kStackOverflow || code == kInPageError)) {
        // Page-fault error bits: 0x2 a write, 0x10 an instruction fetch.
        parameters[0] = (r.pageFaultError & 0x10) ? 8 : (r.pageFaultError & 0x2) ? 1 : 0;
        parameters[1] = uint32_t(address);
        parameterCount = 2;
    }

    uint32_t stack[kStackWords];
    uint32_t stackCount = 0;
    // Goes upward from the stack pointer, four bytes at a time, and stops at the first word that
    // cannot be read, so a dump near the top of the stack is just shorter.
    while (r.sp != 0 && stackCount < kStackWords &&
           ProbeRead(r.sp + 4 * stackCount, &stack[stackCount], 4))
        ++stackCount;
    uint8_t edxData[kEdxBytes];
    // All 32 bytes or none. The probe uses the full-width register, since the 32-bit edx is no
    // usable address in a 64-bit process.
    const uint32_t edxCount = r.dx != 0 && ProbeRead(r.dx, edxData, kEdxBytes) ? kEdxBytes : 0;

    char codeName[40];
    // One byte is held back for the terminator set below.
    Out name(codeName, sizeof codeName - 1);
    if (const char* known = KnownName(code)) {
        name.Text(known);
    } else {
        name.Text("EXCEPTION_");
        name.Hex(code, 8);
    }
    codeName[name.size()] = '\0';

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Uses the offset stored at install, because localtime_r may take locks and read time zone
    // files. A change to or from summer time after that does not show.
    const long local = static_cast<long>(now.tv_sec) + p.utcOffset;
    long days = local / 86400;
    long secs = local % 86400;
    // Division rounds toward zero, so a time before 1970 needs a day borrowed: -3600 becomes day
    // -1 with 82800 seconds, which is 23:00.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);

    Out text(g_log, sizeof g_log);
    text.Dec2(month);
    text.Text("/");
    text.Dec2(day);
    text.Text("/");
    text.Dec2(static_cast<unsigned>(year % 100));
    text.Text(" ");
    text.Dec2(static_cast<unsigned>(secs / 3600));
    text.Text(":");
    text.Dec2(static_cast<unsigned>(secs / 60 % 60));
    text.Text(":");
    text.Dec2(static_cast<unsigned>(secs % 60));
    text.Text(" ");
    text.Text(codeName);
    text.Text(" at ");
    text.Hex(r.eip, 8);
    text.Text("\nFlags: ");
    text.Hex(flags, 8);
    text.Text("\n");
    if (parameterCount > 0) {
        text.Text("Parameters:");
        for (uint32_t i = 0; i < parameterCount; ++i) {
            text.Text(" ");
            text.Hex(parameters[i], 8);
        }
        text.Text("\n");
    }
    const struct {
        const char* label;
        uint32_t value;
    } regs[] = {{"EAX=", r.eax}, {"ECX=", r.ecx}, {"EDX=", r.edx}, {"EBX=", r.ebx},
                {"EDI=", r.edi}, {"ESI=", r.esi}, {"EBP=", r.ebp}};
    text.Text("Register: ");
    for (const auto& reg : regs) {
        text.Text(reg.label);
        text.Hex(reg.value, 8);
        text.Text(", ");
    }
    text.Text("CS:EIP=");
    text.Hex(r.cs, 4);
    text.Text(":");
    text.Hex(r.eip, 8);
    text.Text(", SS:ESP=");
    text.Hex(r.ss, 4);
    text.Text(":");
    text.Hex(r.esp, 8);
    text.Text(", EFLAGS=");
    text.Hex(r.eflags, 8);
    text.Text(", \nStack:");
    for (uint32_t i = 0; i < stackCount; ++i) {
        text.Text(" ");
        text.Hex(stack[i], 8);
    }
    text.Text("\n");
    if (edxCount > 0) {
        text.Text("EDX Data:");
        for (uint32_t i = 0; i < edxCount; ++i) {
            text.Text(" ");
            text.Hex(edxData[i], 2);
        }
        text.Text("\n");
    }
    text.Text("Creation-Time: ");
    text.Text(p.buildTime);
    text.Text("\n\n");
    WriteAll(log, text.data(), text.size());
    close(log);

    // Integers are little-endian, texts end in a zero byte and each count precedes its array.
    // Nothing else marks where a field starts, so adding, dropping or reordering one breaks every
    // reader of the record.
    Out bin(g_dat, sizeof g_dat);
    bin.TextNul(p.version);
    bin.TextNul(p.buildTime);
    bin.U32(code);
    bin.TextNul(codeName);
    bin.U32(r.eip);
    bin.U32(flags);
    bin.U32(parameterCount);
    for (uint32_t i = 0; i < parameterCount; ++i) bin.U32(parameters[i]);
    for (const auto& reg : regs) bin.U32(reg.value);
    bin.U16(r.cs);
    bin.U32(r.eip);
    bin.U16(r.ss);
    bin.U32(r.esp);
    bin.U32(r.eflags);
    bin.U32(stackCount);
    for (uint32_t i = 0; i < stackCount; ++i) bin.U32(stack[i]);
    bin.U32(edxCount);
    bin.Raw(edxData, edxCount);
    WriteAll(dat, bin.data(), bin.size());
    close(dat);
}

// The signal's default action: it is blocked while the handler runs, so the
// raise takes effect as soon as the handler returns.
void DefaultAction(int signal) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
}

void OnCrash(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    int idle = 0;
    // The first thread here writes. The others must wait before their default action, which would
    // end the whole process and cut the files short. Once the state is 2, a crash goes straight to
    // the default action.
    if (g_state.compare_exchange_strong(idle, 1)) {
        if (const Prepared* p = g_prepared.load()) WriteCrashFiles(*p, signal, info, context);
        g_state.store(2);
    } else {
        // Another thread is writing the files: let it finish (2 s at most).
        for (int i = 0; i < 200 && g_state.load() == 1; ++i) {
            const timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    DefaultAction(signal);
    errno = savedErrno;
}

// Refuses instead of truncating: 127 characters fit into version[128], 128 do not. An embedded
// zero byte is refused because the C string would end there.
bool CopyText(char* out, size_t capacity, const std::string& text) {
    if (text.size() >= capacity || text.find('\0') != std::string::npos) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

// nearStackPointer matters for SIGSEGV only. Signal codes without a case of their own fall to the
// general code of their signal, for SIGFPE the invalid operation.
uint32_t CrashExceptionCode(int signal, int siCode, bool nearStackPointer) {
    switch (signal) {
    case SIGSEGV:
        return nearStackPointer ? kStackOverflow : kAccessViolation;
    case SIGBUS:
        return siCode == BUS_ADRALN ? 0x80000002 : kInPageError;
    case SIGILL:
        return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    case SIGABRT:
        return 0x40000015;
    default:
        return 0xC0000025;
    }
}

std::string CrashExceptionName(uint32_t code) {
    if (const char* known = KnownName(code)) return known;
    // The fallback takes 18 characters, as in EXCEPTION_40000015. Out adds no terminator, so the
    // string is built from its size.
    char text[24];
    Out out(text, sizeof text);
    out.Text("EXCEPTION_");
    out.Hex(code, 8);
    return std::string(out.data(), out.size());
}

bool InstallCrashHandler(const CrashReportSetup& setup, std::string* error) {
    std::lock_guard lock(g_installMutex);
    auto prepared = std::make_unique<Prepared>();
    // An empty folder means the working directory. A relative path is resolved when the crash
    // opens it, so it follows a later change of directory.
    const std::filesystem::path folder = setup.folder.empty() ? std::filesystem::path(".") : setup.folder;
    if (!CopyText(prepared->logPath, sizeof prepared->logPath, (folder / "exception.log").string()) ||
        !CopyText(prepared->datPath, sizeof prepared->datPath, (folder / "exception.dat").string()))
        return Fail(error, "Crash file folder name too long: " + folder.string());
    if (!CopyText(prepared->version, sizeof prepared->version, setup.version) ||
        !CopyText(prepared->buildTime, sizeof prepared->buildTime, setup.buildTime))
        return Fail(error, "Version or build time text too long");
    const time_t now = time(nullptr);
    struct tm local {};
    prepared->utcOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;

    // Made once and shared by later installs. Non-blocking, so that a probe can never hang the
    // handler.
    if (g_probe[0] < 0 && pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0)
        return Fail(error, std::string("Crash handler pipe: ") + std::strerror(errno));

    if (!t_altStack) {
        // mmap rather than the heap: a sanitizer runtime unmaps the alternate
        // stack it finds when a thread ends.
        void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return Fail(error, std::string("Crash handler stack: ") + std::strerror(errno));
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAltStackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            const int err = errno;
            munmap(memory, kAltStackSize);
            return Fail(error, std::string("Crash handler stack: ") + std::strerror(err));
        }
        t_altStack = true;
    }

    // Held through a pointer that is never deleted, so no static destructor frees the records
    // while a crash during exit may still read them.
    if (!g_keep) g_keep = new std::vector<std::unique_ptr<Prepared>>;
    g_prepared.store(prepared.get());
    g_keep->push_back(std::move(prepared));

    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow there is no room
    // left to run it on the normal one.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // With all five blocked during the handler, a fault inside it does not enter it again: the
    // kernel ends the process at once.
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals)
        if (sigaction(signal, &action, nullptr) != 0)
            return Fail(error, std::string("Crash handler: ") + std::strerror(errno));
    return true;
}

}  // namespace platform
