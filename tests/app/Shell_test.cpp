// Starts the built qvox on the offscreen platform and ends it with a signal.
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// A running qvox with its stderr on a pipe.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> envStrings{"QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "QVOX_HOME=", 10) != 0 && strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
                envStrings.emplace_back(*e);
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<std::string> argStrings{QVOX_EXECUTABLE};
        argStrings.insert(argStrings.end(), args.begin(), args.end());

        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        int rc = posix_spawn(&pid_, QVOX_EXECUTABLE, &actions, nullptr, Pointers(argStrings).data(),
                             Pointers(envStrings).data());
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
    // Waits (up to 60 s) until the program has written text to stderr.
    bool WaitForStderr(const std::string& text) {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        while (stderr_.find(text) == std::string::npos) {
            if (Clock::now() > deadline) return false;
            Drain(50);
        }
        return true;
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

// Waits (up to 60 s; sanitizer builds start slowly) until file holds text.
bool WaitForText(const std::filesystem::path& file, const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (ReadFile(file).find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// "MM/DD/YY HH:MM:SS: " followed by message.
bool IsStampedLine(const std::string& line, const std::string& message) {
    const std::string shape = "00/00/00 00:00:00: ";
    if (line.size() != shape.size() + message.size() || line.substr(shape.size()) != message) return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
    return true;
}

}  // namespace

TEST(Shell, StartsAndEndsCleanlyOnASignal) {
    struct Case {
        const char* what;
        int signal;
        bool byEnvironment;  // QVOX_HOME instead of -PATH:
        bool console;
    } cases[] = {
        {"SIGTERM, -PATH:", SIGTERM, false, false},
        {"SIGINT, -DEBUGCONSOLE", SIGINT, false, true},
        {"SIGTERM, $QVOX_HOME", SIGTERM, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::filesystem::path home = tmp / "not yet there";
        std::vector<std::string> args, env;
        (c.byEnvironment ? env : args).push_back((c.byEnvironment ? "QVOX_HOME=" : "-PATH:") + home.string());
        if (c.console) args.push_back("-debugconsole");

        Program qvox(args, env);
        std::filesystem::path log = home / "debug.log";
        ASSERT_TRUE(WaitForText(log, "QVOX Start\n")) << "no start line in " << log;
        qvox.Signal(c.signal);
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();

        std::string text = ReadFile(log);
        EXPECT_TRUE(IsStampedLine(text.substr(0, 30), "QVOX Start\n")) << text;
        EXPECT_TRUE(IsStampedLine(text.substr(30), "QVOX End\n")) << text;
        bool traced = qvox.Stderr().find("Working folder " + home.string()) != std::string::npos;
        EXPECT_EQ(traced, c.console) << qvox.Stderr();
    }
}

TEST(Shell, AFifoInPlaceOfTheDebugLogDoesNotHoldTheStart) {
    TempDir tmp;
    std::filesystem::path home = tmp / "home";
    std::filesystem::create_directories(home);
    ASSERT_EQ(mkfifo((home / "debug.log").c_str(), 0600), 0);
    Program qvox({"-PATH:" + home.string(), "-debugconsole"}, {});
    // The start reaches the loop and the signal ends it; the log went to
    // stderr only.
    // (Quit signals are held from the first line of main on, so an early one
    // is not lost.)
    // Signalled once main runs (a sanitizer build under load starts slowly).
    ASSERT_TRUE(qvox.WaitForStderr("Cannot open " + (home / "debug.log").string())) << qvox.Stderr();
    qvox.Signal(SIGTERM);
    EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
}
