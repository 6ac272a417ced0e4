/*
 * Identifies, signals, prioritises, starts and reaps Linux processes through /proc, pidfds and
 * posix_spawn. A pid is paired with its start time so that a reused number can be told apart, and
 * a pidfd then pins the process that was checked. SpawnProcess hands out a ChildProcess, which
 * keeps the wait status once it has reaped the child. A child dropped while it still runs moves to
 * a mutex-guarded list that the next spawn sweeps. ChildExitWatch only observes the end of a child
 * and leaves the reaping to its ChildProcess.
 */
#include "platform/Process.h"

#include <algorithm>

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "platform/AtomicFile.h"

extern char** environ;

namespace platform {
namespace {

std::string ProcPath(int pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int PidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
bool PidfdSignal(int fd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0u) == 0;
}

// Resets the caller's variable too, so a second call on the same member does nothing instead of
// closing a number that may have been handed out again.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Children whose owner went away while they ran; reaped by pid later. A pid
// stays ours until it is reaped, so waiting on it by number is safe.
std::mutex g_detachedMutex;
// Guarded by g_detachedMutex; ChildProcess::Release adds pids and ReapDetachedChildren removes
// them.
std::vector<int> g_detached;

// On failure errno still holds the reason, which SetProcessPriority needs to tell a vanished
// thread from a refusal.
bool ApplyToThread(int tid, PriorityClass priority) {
    sched_param param{};
    switch (priority) {
    case PriorityClass::Unchanged:
        return true;
    case PriorityClass::Idle:
        return ::sched_setscheduler(tid, SCHED_IDLE, &param) == 0;
    case PriorityClass::Normal:
    case PriorityClass::High:
        // The nice value counts under SCHED_OTHER, so a thread in another policy is moved there
        // first. The zeroed param is needed because that policy accepts only priority 0.
        if (::sched_getscheduler(tid) != SCHED_OTHER &&
            ::sched_setscheduler(tid, SCHED_OTHER, &param) != 0)
            return false;
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid),
                             priority == PriorityClass::High ? -10 : 0) == 0;
    case PriorityClass::Realtime:
        param.sched_priority = 1;
        return ::sched_setscheduler(tid, SCHED_RR, &param) == 0;
    }
    return false;
}

}  // namespace

std::optional<uint64_t> ParseStatStartTime(std::string_view text) {
    // "pid (comm) state ppid ..."; comm is free text, so fields are counted
    // from the last ')'. starttime is field 22, the 20th after the name.
    size_t close = text.rfind(')');
    // Example: in "12 (a) b) S 1 ..." the last ')' leads straight to the state S. The first one
    // would take "b)" for the state and shift every later field by one.
    if (close == std::string_view::npos) return std::nullopt;
    size_t pos = close + 1;
    // Counting starts at 3 because pid and name, fields 1 and 2, lie before the parenthesis. Text
    // that runs out before field 22 gives an empty field and so no result.
    for (int field = 3; field <= 22; ++field) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        if (pos == end) return std::nullopt;
        if (field == 22) {
            uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + end, value);
            // The whole field must be digits; a number with anything attached, or one too large
            // for 64 bits, is malformed.
            if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
            return value;
        }
        pos = end;
    }
    return std::nullopt;
}

std::optional<uint64_t> ReadProcessStartTime(int pid) {
    if (pid <= 0) return std::nullopt;
    // The line is a few hundred bytes; the bound only guards against surprises.
    std::string text;
    if (ReadWholeFile(ProcPath(pid, "stat"), text, 64 * 1024) != 0) return std::nullopt;
    return ParseStatStartTime(text);
}

bool IsOwnProcess(int pid) {
    if (pid <= 0) return false;
    std::string text;
    if (ReadWholeFile(ProcPath(pid, "status"), text, 64 * 1024) != 0) return false;
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    const size_t at = text.find("\nUid:");
    if (at == std::string::npos) return false;
    // Skips the five characters of "\nUid:". The newline in the search text ties the match to the
    // start of a line.
    const char* p = text.data() + at + 5;
    const char* end = text.data() + text.size();
    uid_t ids[2] = {};
    for (uid_t& id : ids) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        // from_chars stops at the tab after the number, which the next round skips. A missing
        // number fails the check instead of leaving the preset 0, which would read as root.
        auto [next, ec] = std::from_chars(p, end, id);
        if (ec != std::errc()) return false;
        p = next;
    }
    // Both must match: a setuid program started by this user has the user's real uid but another
    // effective one, and is not counted as own.
    return ids[0] == ::getuid() && ids[1] == ::getuid();
}

std::optional<ProcessId> CurrentProcessId(int pid) {
    auto start = ReadProcessStartTime(pid);
    if (!start) return std::nullopt;
    return ProcessId{pid, *start};
}

// ---- ProcessHandle

ProcessHandle::~ProcessHandle() { CloseFd(fd_); }

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_), id_(other.id_) {
    // The descriptor has one owner; left in place, it would be closed by both destructors.
    other.fd_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        CloseFd(fd_);
        fd_ = other.fd_;
        id_ = other.id_;
        other.fd_ = -1;
    }
    return *this;
}

ProcessHandle ProcessHandle::Open(const ProcessId& id) {
    ProcessHandle handle;
    if (id.pid <= 0) return handle;
    // From here the descriptor refers to one fixed process, whatever later happens to the number.
    // Each failure path below must close it, since handle does not own it yet.
    int fd = PidfdOpen(id.pid);
    if (fd < 0) return handle;
    // Checked after opening: if the pid was reused in between, the start time
    // read here is the newcomer's and does not match.
    auto start = ReadProcessStartTime(id.pid);
    if (!start || *start != id.startTime) {
        ::close(fd);
        return handle;
    }
    handle.fd_ = fd;
    handle.id_ = id;
    return handle;
}

bool ProcessHandle::Signal(int signal) const {
    return fd_ >= 0 && PidfdSignal(fd_, signal);
}

bool ProcessHandle::WaitForEnd(int timeoutMs) const {
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, timeoutMs);
    // An interrupted wait reports "not ended", so the caller may simply ask again. Other poll
    // errors mean that the process can't be watched and count as ended.
    if (n < 0) return errno != EINTR;
    return n > 0;
}

// ---- priority

bool SetProcessPriority(int pid, PriorityClass priority) {
    if (priority == PriorityClass::Unchanged) return true;
    if (pid <= 0) return false;
    // Linux schedules threads: every thread of the process gets the class.
    bool ok = true;
    bool any = false;
    if (DIR* dir = ::opendir(ProcPath(pid, "task").c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            int tid = 0;
            const char* name = entry->d_name;
            auto [ptr, ec] = std::from_chars(name, name + std::strlen(name), tid);
            // Skips "." and "..", which are not numbers. Testing *ptr is fine because d_name ends
            // in a null byte.
            if (ec != std::errc() || *ptr != '\0' || tid <= 0) continue;
            any = true;
            // A thread that ended meanwhile is no refusal.
            if (!ApplyToThread(tid, priority) && errno != ESRCH) ok = false;
        }
        ::closedir(dir);
    }
    // No thread was listed, for instance because the process is gone or /proc can't be read.
    // Trying the pid itself lets the system's answer decide the result.
    if (!any) return ApplyToThread(pid, priority);
    return ok;
}

// ---- ChildProcess

ChildProcess::~ChildProcess() { Release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(other.id_), fd_(other.fd_), status_(other.status_) {
    // With pid 0 the moved-from object's Release neither waits nor puts the pid on the detached
    // list.
    other.id_ = {};
    other.fd_ = -1;
    other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is reaped or detached first; overwriting id_ would lose the only
        // record of its pid.
        Release();
        id_ = other.id_;
        fd_ = other.fd_;
        status_ = other.status_;
        other.id_ = {};
        other.fd_ = -1;
        other.status_.reset();
    }
    return *this;
}

void ChildProcess::Release() {
    // WaitForExit(0) reaps a child that has already ended, so only one still running goes on the
    // list. A known status means that the pid was reaped and may belong to someone else by now.
    if (id_.pid > 0 && !status_ && !WaitForExit(0)) {
        std::lock_guard lock(g_detachedMutex);
        g_detached.push_back(id_.pid);
    }
    CloseFd(fd_);
    id_ = {};
    status_.reset();
}

std::optional<int> ChildProcess::WaitForExit(int timeoutMs) {
    // A reaped child must not be waited for again, so the stored status answers every later call.
    // An empty object gives nothing.
    if (status_ || id_.pid <= 0) return status_;
    auto reap = [this](int flags) {
        int status = 0;
        pid_t r;
        // With WNOHANG a result of 0 means still running and leaves status_ empty.
        do r = ::waitpid(id_.pid, &status, flags);
        while (r < 0 && errno == EINTR);
        if (r == id_.pid)
            status_ = status;
        else if (r < 0)
            status_ = 0;  // reaped elsewhere: ended, status unknown
        return status_.has_value();
    };
    // Without a pidfd and without a limit, a blocking waitpid does the whole job.
    if (timeoutMs < 0 && fd_ < 0) {
        reap(0);
        return status_;
    }
    if (fd_ >= 0 && timeoutMs != 0) {
        pollfd p{fd_, POLLIN, 0};
        int n;
        do n = ::poll(&p, 1, timeoutMs);
        while (n < 0 && errno == EINTR);
        // Zero is a timeout. Otherwise the pidfd is readable or poll failed, and the non-blocking
        // reap at the end settles which.
        if (n == 0) return std::nullopt;
    } else if (fd_ < 0) {
        // No pidfd: look every 10 ms.
        for (int waited = 0; !reap(WNOHANG); waited += 10) {
            if (waited >= timeoutMs) return std::nullopt;
            ::usleep(10'000);
        }
        return status_;
    }
    // Reached with a pidfd, either after poll or directly when timeoutMs is 0.
    reap(WNOHANG);
    return status_;
}

std::optional<ChildProcess> SpawnProcess(const SpawnRequest& request, std::string* error) {
    ReapDetachedChildren();
    auto fail = [error](int code) -> std::optional<ChildProcess> {
        if (error) *error = std::strerror(code);
        return std::nullopt;
    };
    if (request.program.empty()) return fail(ENOENT);

    std::string program = request.program;
    bool hasSlash = program.find('/') != std::string::npos;
    // The child changes folder before exec; a relative path means the
    // caller's folder, as it would without a working folder.
    if (hasSlash && program[0] != '/' && !request.workingDir.empty()) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) program = std::string(cwd) + "/" + program;
    }

    // The pointers refer to strings in request, which outlives the spawn call. argv[0] stays as
    // the caller wrote it, even when the path was made absolute.
    std::vector<char*> argv;
    argv.reserve(request.args.size() + 2);
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_init(&actions);
    sigset_t none, all;
    // Signal mask and ignored signals would otherwise pass through exec. The child starts with
    // nothing blocked and with default actions.
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    if (!request.workingDir.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, request.workingDir.c_str());
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> extraEnv;
    std::vector<char*> envp;
    char** env = environ;
    if (!request.environment.empty()) {
        // Filled completely before the pointers below are taken; a later push_back could move the
        // strings and leave envp dangling.
        for (const auto& [name, value] : request.environment) extraEnv.push_back(name + "=" + value);
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            const bool replaced = std::any_of(request.environment.begin(), request.environment.end(),
                                              [&](const auto& v) {
                                                  // The '=' must follow the name directly: setting
                                                  // PATH replaces "PATH=/bin" but keeps "PATHEXT=x".
                                                  // The size test comes first so that the index stays
                                                  // inside the entry.
                                                  return entry.size() > v.first.size() && entry.starts_with(v.first) &&
                                                         entry[v.first.size()] == '=';
                                              });
            if (!replaced) envp.push_back(*e);
        }
        for (std::string& e : extraEnv) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = 0;
    int rc = hasSlash ? ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env)
                      : ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) return fail(rc);

    ChildProcess child;
    child.id_.pid = pid;
    // The child is not reaped before we wait, so its pid and stat stay valid.
    child.id_.startTime = ReadProcessStartTime(pid).value_or(0);
    // May be -1 where pidfds are unavailable; WaitForExit and ChildExitWatch then fall back to
    // looking at intervals.
    child.fd_ = PidfdOpen(pid);
    SetProcessPriority(pid, request.priority);
    return child;
}

void ReapDetachedChildren() {
    std::lock_guard lock(g_detachedMutex);
    // A running child gives 0 and stays listed. ECHILD means that there is nothing left to reap,
    // so that entry goes as well.
    std::erase_if(g_detached, [](int pid) {
        int status;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

ChildExitWatch::ChildExitWatch(EventLoop& loop, const ChildProcess& child, std::function<void()> ended)
    : loop_(loop), pid_(child.id_.pid), ended_(std::move(ended)) {
    // An own duplicate keeps the watch working after the ChildProcess has closed its descriptor.
    if (child.fd_ >= 0) fd_ = ::fcntl(child.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd_ >= 0) watch_ = loop_.WatchFd(fd_, EventLoop::Readable, [this](unsigned) { Check(); });
    // A child that ended already is said on the loop too, never from here.
    if (watch_ == 0) timer_ = loop_.AddTimer(100, [this] { Check(); });
}

ChildExitWatch::~ChildExitWatch() { Stop(); }

void ChildExitWatch::Stop() {
    // The loop lets go of the descriptor before it is closed, so it never watches a number that
    // has been reused. Cleared members make a second Stop harmless.
    if (watch_ != 0) loop_.Unwatch(watch_);
    if (timer_ != 0) loop_.RemoveTimer(timer_);
    watch_ = timer_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ChildExitWatch::Check() {
    if (!IsWatching()) return;
    siginfo_t info{};
    // WNOWAIT leaves the child to its ChildProcess; ECHILD means it was
    // reaped already, so it has ended too.
    const int r = pid_ > 0 ? ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) : -1;
    // waitid succeeds with si_pid 0 while the child still runs, which is the usual outcome of a
    // timer tick.
    if (r == 0 && info.si_pid == 0) return;
    Stop();
    // The callback may destroy this watch: nothing of it is used afterwards.
    auto ended = std::move(ended_);
    if (ended) ended();
}

}  // namespace platform
