/*
 * Checks that signals become Windows-style exception codes and names, and that a real crash leaves
 * matching exception.dat and exception.log files. A crash ends its process, so CrashInChild runs
 * each crash function in a forked child while the parent waits and then reads the files. ReadDat
 * turns the binary file into a DatFile, whose values then build the pattern for the newest log
 * entry, so the two files are checked against each other. The crashes share one folder and run in
 * table order, because the log has to grow by one entry each time.
 */
#include "platform/CrashHandler.h"

#include "foundation/data/ByteReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

using platform::CrashExceptionCode;
using platform::CrashExceptionName;

namespace {

TEST(CrashHandler, SignalsMapToExceptionCodesAndNames) {
    // The signal alone does not settle the code: SIGSEGV gives 0xC0000005 for an unmapped address,
    // but 0xC00000FD for a refused access near the stack. The code in the last row has no name of
    // its own, so its name is the prefix plus the eight hex digits.
    const struct {
        int signal;
        int siCode;
        bool nearStack;
        uint32_t code;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
        {SIGSEGV, SEGV_ACCERR, true, 0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {SIGBUS, BUS_ADRALN, false, 0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
        {SIGILL, ILL_ILLOPC, false, 0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095, "EXCEPTION_INT_OVERFLOW"},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_FLTSUB, false, 0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {SIGFPE, SI_USER, false, 0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
        {SIGABRT, SI_TKILL, false, 0x40000015, "EXCEPTION_40000015"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t code = CrashExceptionCode(c.signal, c.siCode, c.nearStack);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(CrashExceptionName(code), c.name);
    }
}

#if defined(__x86_64__)

// Each byte equals its own offset, so a dump that starts at the wrong address or drops a byte
// cannot match.
alignas(32) const uint8_t kPattern[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                          0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                          0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// Each pushes a marker word, so the first stack word is known, then faults
// with chosen registers.
[[noreturn]] void ReadFaultWithReadableEdx() {
    // Writing EAX clears the upper half of RAX, so the load reads address 0x18, which is not
    // mapped, and EAX still holds 0x18 at the fault. RDX carries the full 64-bit address of
    // kPattern, so there are bytes to dump.
    asm volatile(
        "pushq $0x5A5A1234\n\t"
        "movq %0, %%rdx\n\t"
        "movl $0x18, %%eax\n\t"
        "movl (%%rax), %%ecx\n\t" ::"r"(kPattern)
        : "rax", "rcx", "rdx", "memory");
    // Reached only if the load did not fault; the child then dies of SIGABRT, which the test tells
    // apart from the expected SIGSEGV.
    std::abort();
}

[[noreturn]] void WriteFaultWithUnreadableEdx() {
    // Stores to address 0x28 while EDX holds 0x20. Neither is mapped, so the fault is a write and
    // there are no bytes at EDX to dump.
    asm volatile(
        "pushq $0x5A5A1234\n\t"
        "movl $0x20, %%edx\n\t"
        "movl $0x28, %%eax\n\t"
        "movl %%edx, (%%rax)\n\t" ::
            : "rax", "rdx", "memory");
    std::abort();
}

[[noreturn]] void DivideByZero() {
    // idivl divides EDX:EAX by its operand, so EDX has to be zero for the dividend to be 7. The
    // trap comes before a result is stored, so EAX still reads 7.
    asm volatile(
        "pushq $0x5A5A1234\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "movl $0x30, %%edx\n\t"
        "movl $7, %%eax\n\t"
        "xorl %%edx, %%edx\n\t"
        "idivl %%ecx\n\t" ::
            : "rax", "rcx", "rdx", "memory");
    std::abort();
}

[[noreturn]] void Abort() { std::abort(); }

// Runs into the guard page below the stack; the handler then needs its own.
int Recurse(int depth) {
    // Each call takes over 1 KB, so about 8,000 calls use up an 8 MB stack. Reading the volatile
    // frame after the recursive call keeps that call from being turned into a loop, which would
    // not use up the stack.
    volatile char frame[1024];
    frame[0] = char(depth);
    asm volatile("" ::: "memory");
    if (depth < 0) return 0;
    return Recurse(depth + 1) + frame[0];
}
[[noreturn]] void Overflow() {
    Recurse(0);
    std::abort();
}

// Runs crash in a child that installed the handler for folder; gives the
// signal that ended the child (0 when it did not die of one).
int CrashInChild(const std::filesystem::path& folder, void (*crash)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A crash that is meant to happen should leave no core file. The limit holds for the child
        // alone.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::string error;
        // Installed after the sanitizers' own handlers, so ours runs.
        if (!platform::InstallCrashHandler({folder, "v2.5.1", "Dec 14 2026 23:59:58"}, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            // _exit skips the exit handlers and unwritten output inherited from the parent. The
            // parent sees a normal exit, so the result is 0 and the signal check fails.
            _exit(90);
        }
        crash();
    }
    int status = 0;
    // A failed fork or wait also gives 0, which matches none of the expected signals.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The fields of exception.dat. The first three of regs are EAX, ECX and EDX, an order the log
// check relies on.
struct DatFile {
    std::string version, buildTime, name;
    uint32_t code = 0, address = 0, flags = 0;
    std::vector<uint32_t> parameters;
    uint32_t regs[7] = {};
    uint16_t cs = 0, ss = 0;
    uint32_t eip = 0, esp = 0, eflags = 0;
    std::vector<uint32_t> stack;
    std::string edxData;
};

// The order of the reads is the file format: CS comes before EIP, and SS before ESP. Gives false
// when the data ends too early or bytes are left over, which catches a field of the wrong width.
bool ReadDat(const std::string& bytes, DatFile& d) {
    ByteReader in(bytes);
    d.version = std::string(in.NulText());
    d.buildTime = std::string(in.NulText());
    d.code = in.U32LE();
    d.name = std::string(in.NulText());
    d.address = in.U32LE();
    d.flags = in.U32LE();
    const uint32_t count = in.U32LE();
    // The cap keeps a damaged count from driving a huge loop. A count of 16 is still read here,
    // but the final check allows at most 15.
    for (uint32_t i = 0; i < count && i < 16; ++i) d.parameters.push_back(in.U32LE());
    for (auto& reg : d.regs) reg = in.U32LE();
    d.cs = in.U16LE();
    d.eip = in.U32LE();
    d.ss = in.U16LE();
    d.esp = in.U32LE();
    d.eflags = in.U32LE();
    const uint32_t words = in.U32LE();
    for (uint32_t i = 0; i < words && i < 1024; ++i) d.stack.push_back(in.U32LE());
    const uint32_t edx = in.U32LE();
    if (!in.ReadBytes(edx, d.edxData)) return false;
    return !in.Overrun() && in.AtEnd() && count <= 15;
}

std::string Hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The log entries in order; each ends with an empty line.
std::vector<std::string> Entries(const std::string& log) {
    std::vector<std::string> entries;
    size_t start = 0;
    // Keeps the first newline of the pair and drops the second: "a\n\nb\n\n" gives "a\n" and
    // "b\n". An unfinished entry without its empty line is not returned, so it shows up as a
    // missing entry.
    for (size_t end; (end = log.find("\n\n", start)) != std::string::npos; start = end + 2)
        entries.push_back(log.substr(start, end + 1 - start));
    return entries;
}

TEST(CrashHandler, CrashInChildWritesBothFilesWithRegistersStackAndEdxData) {
    testsupport::TempDir dir;
    const struct {
        const char* what;
        void (*crash)();
        int signal;
        const char* name;
        size_t parameterCount;
        std::vector<uint32_t> parameters;  // checked when given
        bool setsRegisters;  // then EAX and the bytes at EDX are known
        uint32_t eax;
        bool edxReadable;
    } cases[] = {
        {"read fault", ReadFaultWithReadableEdx, SIGSEGV, "EXCEPTION_ACCESS_VIOLATION", 2, {0, 0x18}, true, 0x18, true},
        {"write fault", WriteFaultWithUnreadableEdx, SIGSEGV, "EXCEPTION_ACCESS_VIOLATION", 2, {1, 0x28}, true, 0x28, false},
        {"divide", DivideByZero, SIGFPE, "EXCEPTION_INT_DIVIDE_BY_ZERO", 0, {}, true, 7, false},
        {"abort", Abort, SIGABRT, "EXCEPTION_40000015", 0, {}, false, 0, false},
        {"stack overflow", Overflow, SIGSEGV, "EXCEPTION_STACK_OVERFLOW", 2, {}, false, 0, false},
    };
    size_t crashes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The child has to die of the original signal even though the handler ran first. Without
        // that crash the files mean nothing, so a mismatch stops the test.
        ASSERT_EQ(CrashInChild(dir.path(), c.crash), c.signal) << "the default action ends the child";
        ++crashes;

        DatFile dat;
        // The file has to hold the latest crash alone: ReadDat refuses leftover bytes, so a file
        // that grew like the log would fail here.
        ASSERT_TRUE(ReadDat(testsupport::ReadFile(dir / "exception.dat"), dat));
        EXPECT_EQ(dat.version, "v2.5.1");
        EXPECT_EQ(dat.buildTime, "Dec 14 2026 23:59:58");
        EXPECT_EQ(dat.name, c.name);
        EXPECT_EQ(CrashExceptionName(dat.code), c.name);
        EXPECT_EQ(dat.flags, 0u);
        EXPECT_EQ(dat.parameters.size(), c.parameterCount);
        if (!c.parameters.empty()) {
            EXPECT_EQ(dat.parameters, c.parameters);
        }
        // The exception address is the instruction pointer; the memory address a read or write
        // touched is in the second parameter.
        EXPECT_EQ(dat.address, dat.eip);
        // The stack pointer of an overflow may lie in unreadable memory.
        if (c.crash != Overflow) {
            // An assertion, because the first stack word is read below.
            ASSERT_EQ(dat.stack.size(), 128u);
        }
        if (c.setsRegisters) {
            EXPECT_EQ(dat.regs[0], c.eax);
            EXPECT_EQ(dat.stack[0], 0x5A5A1234u) << "first word at the stack pointer";
            const std::string pattern(reinterpret_cast<const char*>(kPattern), sizeof kPattern);
            EXPECT_EQ(dat.edxData, c.edxReadable ? pattern : "");
            if (c.edxReadable) {
                // Registers are stored as 32 bits, so just the low half of the 64-bit address can
                // be compared.
                EXPECT_EQ(dat.regs[2], uint32_t(reinterpret_cast<uintptr_t>(kPattern)));
            }
        }

        const auto entries = Entries(testsupport::ReadFile(dir / "exception.log"));
        ASSERT_EQ(entries.size(), crashes) << "the log grows by one entry per crash";
        const std::string& entry = entries.back();
        // Values known from the dat file go into the pattern literally; the others just need the
        // right number of hex digits.
        std::string expected =
            "^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + std::string(c.name) + " at " + Hex8(dat.eip) +
            "\nFlags: 00000000\n";
        if (!dat.parameters.empty())
            expected += "Parameters: " + Hex8(dat.parameters[0]) + " " + Hex8(dat.parameters[1]) + "\n";
        expected += "Register: EAX=" + Hex8(dat.regs[0]) + ", ECX=" + Hex8(dat.regs[1]) +
                    ", EDX=" + Hex8(dat.regs[2]) + ", EBX=[0-9A-F]{8}, EDI=[0-9A-F]{8}, "
                    "ESI=[0-9A-F]{8}, EBP=[0-9A-F]{8}, CS:EIP=[0-9A-F]{4}:" + Hex8(dat.eip) +
                    ", SS:ESP=[0-9A-F]{4}:" + Hex8(dat.esp) + ", EFLAGS=[0-9A-F]{8}, \n"
                    "Stack:( [0-9A-F]{8}){" + std::to_string(dat.stack.size()) + "}\n";
        if (!dat.edxData.empty()) {
            expected += "EDX Data:";
            // Takes the last two of eight hex digits: 0x1F becomes 0000001F, then 1F.
            for (const char byte : dat.edxData) expected += " " + Hex8(uint8_t(byte)).substr(6);
            expected += "\n";
        }
        expected += "Creation-Time: Dec 14 2026 23:59:58\n$";
        EXPECT_TRUE(std::regex_search(entry, std::regex(expected))) << entry << "\nexpected " << expected;
    }
    for (const char* name : {"exception.log", "exception.dat"}) {
        struct stat info {};
        ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
        // The files hold raw stack and memory contents, so just the owner may read or write them.
        // The mask drops the file type bits.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

#endif

}  // namespace
