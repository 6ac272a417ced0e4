#pragma once
// Processes on Linux: identities that survive pid reuse, priority classes, and
// starting programs from an argument vector (posix_spawn, never a shell).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EventLoop.h"

namespace platform {

// A process id together with the process's start time (clock ticks after
// boot, /proc/<pid>/stat field 22). A pid alone may name an unrelated process
// once the original has ended; the pair does not.
struct ProcessId {
    int pid = 0;
    uint64_t startTime = 0;

    bool operator==(const ProcessId&) const = default;
};

// Start time of a running (or not yet reaped) process; nothing when there is
// no such process or its stat cannot be read.
std::optional<uint64_t> ReadProcessStartTime(int pid);
// Whether the process runs as this program's user (real and effective uid).
bool IsOwnProcess(int pid);
// The identity of the process that holds pid now.
std::optional<ProcessId> CurrentProcessId(int pid);

// Parses the text of /proc/<pid>/stat: start time, or nothing when malformed.
// The command name in parentheses may hold blanks and parentheses itself.
std::optional<uint64_t> ParseStatStartTime(std::string_view statText);

// A verified reference to a process (a pidfd): opening checks the saved start
// time, so signals never reach a process that merely reused the pid.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Invalid when the process is gone, its start time differs from the saved
    // one, or the system refuses.
    static ProcessHandle Open(const ProcessId& id);

    bool IsValid() const { return fd_ >= 0; }
    const ProcessId& Id() const { return id_; }

    // Sends a signal; false when it could not be delivered.
    bool Signal(int signal) const;
    // Waits at most timeoutMs for the process to end (an unreaped child that
    // has ended counts as ended). True when it has ended or can no longer be
    // watched.
    bool WaitForEnd(int timeoutMs) const;

private:
    int fd_ = -1;
    ProcessId id_;
};

// Priority classes of started programs.
enum class PriorityClass { Unchanged, Idle, Normal, High, Realtime };

// Sets the scheduling of every thread of the process: Idle is SCHED_IDLE,
// Normal SCHED_OTHER at nice 0, High SCHED_OTHER at nice -10, Realtime
// SCHED_RR at priority 1. False when the system refuses (raising priority
// needs CAP_SYS_NICE or a matching RLIMIT_NICE / RLIMIT_RTPRIO).
bool SetProcessPriority(int pid, PriorityClass priority);

struct SpawnRequest {
    // The executable; a name without '/' is searched in $PATH, a relative path
    // is taken from the caller's current directory.
    std::string program;
    // argv[1...]; argv[0] is program.
    std::vector<std::string> args;
    // The child's working folder; empty keeps the caller's.
    std::string workingDir;
    PriorityClass priority = PriorityClass::Unchanged;
    // Variables set for the child over the caller's environment.
    std::vector<std::pair<std::string, std::string>> environment{};
};

// A program this process started. The object owns the child: it reaps it
// when it has ended, and a child still running when the object goes away is
// reaped later by ReapDetachedChildren (called on every spawn), so no zombie
// stays behind for long.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsValid() const { return id_.pid > 0; }
    const ProcessId& Id() const { return id_; }

    // Waits at most timeoutMs (-1 = no limit) for the child to end and reaps
    // it. The wait status (as waitpid gives it) once ended, else nothing.
    std::optional<int> WaitForExit(int timeoutMs);
    bool HasExited() { return WaitForExit(0).has_value(); }

private:
    friend std::optional<ChildProcess> SpawnProcess(const SpawnRequest&, std::string*);
    friend class ChildExitWatch;
    void Release();

    ProcessId id_;
    int fd_ = -1;
    std::optional<int> status_;
};

// Starts a program in a new session with the caller's environment, default
// signal handling and only the standard descriptors inherited. A refused
// priority does not fail the start. On failure the error text (the system's
// message) goes to *error when given.
std::optional<ChildProcess> SpawnProcess(const SpawnRequest& request, std::string* error = nullptr);

// Reaps children whose ChildProcess was dropped while they still ran.
void ReapDetachedChildren();

// Calls ended once, on loop, when a child has ended, so nothing waits for it
// on the loop. The child is not reaped: its ChildProcess still gives the
// status. Destroying the watch first cancels it; the child may go first.
// Watches a duplicate of the child's pidfd, else looks every 100 ms.
class ChildExitWatch {
public:
    ChildExitWatch(EventLoop& loop, const ChildProcess& child, std::function<void()> ended);
    ~ChildExitWatch();
    ChildExitWatch(const ChildExitWatch&) = delete;
    ChildExitWatch& operator=(const ChildExitWatch&) = delete;

    bool IsWatching() const { return watch_ != 0 || timer_ != 0; }

private:
    void Check();
    void Stop();

    EventLoop& loop_;
    int pid_;
    int fd_ = -1;
    EventLoop::Id watch_ = 0;
    EventLoop::Id timer_ = 0;
    std::function<void()> ended_;
};

}  // namespace platform
