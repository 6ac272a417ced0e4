#pragma once
// Crash files: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT the handler
// appends an entry to "exception.log" and replaces "exception.dat" in the
// working folder (both mode 0600: they hold raw stack words), then lets the
// signal's default action end the process.
//
// How to call: InstallCrashHandler({folder, version, buildTime}) as early as
// possible in main (the current folder until the working folder is known),
// and again once it is; every call re-aims the handler. The handler runs on an
// alternate stack of the installing thread (so a stack overflow on that thread
// is caught) and makes only async-signal-safe calls: every text it needs is
// prepared here.
//
// Signals are reported in the exception codes the stored crash files use
// (flags always 0; parameters only for a fault the kernel reported):
//   SIGSEGV                      0xC0000005 access violation, parameters
//                                {0 read / 1 write / 8 execute, address};
//                                0xC00000FD stack overflow when the address
//                                lies within 64 KiB of the stack pointer
//   SIGBUS  BUS_ADRALN           0x80000002 datatype misalignment
//   SIGBUS  otherwise            0xC0000006 in-page error, {0, address}
//   SIGILL  ILL_PRVOPC/PRVREG    0xC0000096 privileged instruction
//   SIGILL  otherwise            0xC000001D illegal instruction
//   SIGFPE  FPE_INTDIV/INTOVF    0xC0000094 / 0xC0000095
//   SIGFPE  FLTDIV/OVF/UND/RES/INV/SUB  0xC000008E/91/93/8F/90/8C
//   SIGABRT                      0x40000015 (fatal application exit)
// Registers are the x86-64 ones of the signal context, each written as its
// low 32 bits (EAX = low half of RAX, ..., EIP of RIP, ESP of RSP; CS and SS
// from the context's segment word); other architectures write zeros.
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

struct CrashReportSetup {
    std::filesystem::path folder;  // where the two files go
    std::string version;           // "v1.2.3"
    std::string buildTime;         // "Mmm dd yyyy hh:mm:ss"
};

// False, with the reason in *error, when a handler or the alternate stack
// cannot be set up (a re-aim that fails keeps the previous setup).
bool InstallCrashHandler(const CrashReportSetup& setup, std::string* error = nullptr);

// The code above for a signal and its si_code (nearStackPointer: the fault
// address lies within 64 KiB of the stack pointer), and the name the log
// gives a code ("EXCEPTION_%08X" when it has none).
uint32_t CrashExceptionCode(int signal, int siCode, bool nearStackPointer);
std::string CrashExceptionName(uint32_t code);

}  // namespace platform
