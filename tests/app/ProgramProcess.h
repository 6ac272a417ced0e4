#pragma once
// The built qvox run as a child on the offscreen platform, its stderr on a
// pipe; killed if a test leaves it running.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace apptest {

using Clock = std::chrono::steady_clock;

// A process's resident memory (kB) and its CPU time (ms, all threads), from
// /proc; -1 when it cannot be read.
inline long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long kb = -1;
    for (std::string line; std::getline(status, line);)
        if (sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) break;
    return kb;
}
inline double CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    double user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return (user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

class Program {
public:
    // executable: qvox, or a program built from its main().
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const char* executable = QVOX_EXECUTABLE) {
        // A variable of env replaces the inherited one (the first wins).
        auto overridden = [&env](const char* e) {
            for (const std::string& mine : env)
                if (size_t eq = mine.find('='); eq != std::string::npos && strncmp(e, mine.c_str(), eq + 1) == 0)
                    return true;
            return false;
        };
        std::vector<std::string> envStrings;
        if (!overridden("QT_QPA_PLATFORM=")) envStrings.emplace_back("QT_QPA_PLATFORM=offscreen");
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "QVOX_HOME=", 10) != 0 && strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && !overridden(*e))
                envStrings.emplace_back(*e);
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<std::string> argStrings{executable};
        argStrings.insert(argStrings.end(), args.begin(), args.end());

        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        // The quit signals as a desktop starts it, whatever this process ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t quitSignals;
        sigemptyset(&quitSignals);
        for (int quit : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitSignals, quit);
        posix_spawnattr_setsigdefault(&attributes, &quitSignals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        int rc = posix_spawn(&pid_, executable, &actions, &attributes, Pointers(argStrings).data(),
                             Pointers(envStrings).data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        err_ = fds[0];
        if (rc != 0) throw std::runtime_error("posix_spawn failed");
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(err_);
    }

    void Signal(int signal) { kill(pid_, signal); }
    pid_t Pid() const { return pid_; }
    // Whether the program has not ended yet (it is left for Wait to collect).
    bool Running() {
        if (pid_ <= 0) return false;
        siginfo_t info{};
        return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // The exit status, or -1 after 60 s (the program is then killed).
    int Wait() {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return -1;
            Drain(50);
        }
        pid_ = -1;
        Drain(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& Stderr() const { return stderr_; }
    // Takes what the program wrote to stderr within timeoutMs, so that a
    // test busy elsewhere never leaves it blocked on a full pipe.
    void Pump(int timeoutMs) { Drain(timeoutMs); }
    // Waits (up to 60 s) until the program has written text to stderr, count times.
    bool WaitForStderr(const std::string& text, size_t count = 1) {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        size_t seen = 0, from = 0;
        for (;;) {
            for (size_t at; seen < count && (at = stderr_.find(text, from)) != std::string::npos; from = at + text.size())
                ++seen;
            if (seen >= count) return true;
            // A match still coming starts in the last bytes.
            from = std::max(from, stderr_.size() - std::min(stderr_.size(), text.size() - 1));
            if (Clock::now() > deadline) return false;
            Drain(50);
        }
    }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (auto& s : strings) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    }
    void Drain(int timeoutMs) {
        pollfd p{err_, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, timeoutMs) > 0) {
            ssize_t n = read(err_, buf, sizeof buf);
            if (n <= 0) break;
            stderr_.append(buf, size_t(n));
            timeoutMs = 0;
        }
    }

    pid_t pid_ = -1;
    int err_ = -1;
    std::string stderr_;
};

}  // namespace apptest
