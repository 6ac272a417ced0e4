/*
 * Runs a child program with its stdin and stdout on pipes, trades lines with it and reaps it at
 * the end. PythonPeer builds on that: its constructor takes the script's first line as the port,
 * so its ReadLine starts at the second line.
 */
#include "support/PeerProcess.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace testsupport {

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the test's pipe ends out of the child. Otherwise the peer would hold the
    // write end of its own stdin and never see it close. The dup2 actions below give it
    // descriptors 0 and 1 without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers go into the strings of argv, which must not change until the spawn returns.
    std::vector<char*> cargv;
    for (auto& arg : argv) cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    pid_t pid = -1;
    // After a failed spawn pid_ stays -1, but the pipe ends are still kept and the destructor
    // closes them.
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed here, the peer's exit reaches ReadLine as end of file.
    toPeer_ = in[1];
    fromPeer_ = out[0];
}

PeerProcess::~PeerProcess() {
    // Closing stdin is the peer's cue to end, so it comes before the waiting.
    if (toPeer_ >= 0) ::close(toPeer_);
    if (fromPeer_ >= 0) ::close(fromPeer_);
    // A pid of -1 would make kill signal every process it may.
    if (pid_ <= 0) return;
    // A second for the peer to end on its own, three after SIGTERM, then
    // SIGKILL: a peer stuck on a half-closed client must not hang the test.
    const auto exited = [this](int tries) {
        for (int i = 0; i < tries; ++i) {
            // A match also reaps the child, so its pid must not be signalled afterwards.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    if (exited(100)) return;
    ::kill(pid_, SIGTERM);
    if (exited(300)) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool PeerProcess::WriteLine(const std::string& text) {
    const std::string line = text + "\n";
    // A partial write counts as failure.
    return toPeer_ != -1 && write(toPeer_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::string PeerProcess::ReadLine(int timeoutMs) {
    // One deadline covers the whole line, however many reads it takes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read may bring several lines: of "5000\nready\n" this call returns "5000" and the
        // next "ready", without polling. An unfinished line stays in pending_ for a later call.
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fromPeer_ < 0 || left.count() <= 0) return {};
        pollfd p{fromPeer_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char buffer[256];
        ssize_t n = ::read(fromPeer_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

PythonPeer::PythonPeer(const std::string& script, const std::vector<std::string>& args)
    : process_(QVOX_PYTHON3, [&] {
          std::vector<std::string> all{(SourceDir() / "tests" / "peers" / script).string()};
          all.insert(all.end(), args.begin(), args.end());
          return all;
      }()) {
    if (!process_.IsRunning()) return;
    firstLine_ = process_.ReadLine();
    try {
        // stoi stops at the first character after the number, so "5000 5001" gives 5000. An empty
        // line, as after a timeout, throws and leaves port 0.
        port_ = std::stoi(firstLine_);
    } catch (const std::exception&) {
        port_ = 0;
    }
}

}  // namespace testsupport
