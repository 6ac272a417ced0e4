// The working folder has one holder, the built qvox as the user runs it: the
// trace-route window beside the holder reads, writes and takes over nothing
// of the folder; the end lets go of the folder only after its sockets, and
// waits for a holder that never answers no longer than the start's wait; a
// lock file the user cannot open is said, and no copy runs unguarded.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramFolder.h"
#include "ProgramProcess.h"
#include "platform/FolderLock.h"
#include "support/TestSupport.h"

using apptest::Program;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

std::vector<std::string> With(std::vector<std::string> env, std::initializer_list<std::string> more) {
    env.insert(env.end(), more);
    return env;
}

// The bytes of each file in the folder and below, by path; debug.log aside,
// which the holder goes on writing.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "debug.log")
            files[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    return files;
}

// The value of the probe's line "Store <name>: <value>".
std::optional<std::string> StoreValue(const std::string& output, const std::string& name) {
    const std::string head = "Store " + name + ": ";
    const size_t at = output.find(head);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + head.size();
    return output.substr(from, output.find('\n', from) - from);
}

// A link start on home hands its link to whoever holds it: exit 0.
void HandOverLink(const std::string& home, const std::vector<std::string>& env, const std::string& link) {
    Program start({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0", "-URL:" + link}, env);
    EXPECT_EQ(start.Wait(), 0) << start.Stderr();
    EXPECT_NE(start.Stderr().find("Handed over to the running instance: " + link + "\n"), std::string::npos)
        << start.Stderr();
}

// A socket that takes every connection and never answers: a holder stuck
// in a handler. Notes when the first connection came.
class SilentHolder {
public:
    explicit SilentHolder(const std::filesystem::path& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0) return;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                if (const int taken = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); taken >= 0) {
                    std::lock_guard lock(mutex_);
                    if (accepted_.empty()) firstAt_ = apptest::Clock::now();
                    accepted_.push_back(taken);
                }
            }
        });
    }
    ~SilentHolder() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const int fd : accepted_) close(fd);
        close(fd_);
    }
    bool Listening() const { return thread_.joinable(); }
    size_t Connections() const {
        std::lock_guard lock(mutex_);
        return accepted_.size();
    }
    apptest::Clock::time_point FirstAt() const {
        std::lock_guard lock(mutex_);
        return firstAt_;
    }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<int> accepted_;
    apptest::Clock::time_point firstAt_;
};

}  // namespace

// Started before the holder, the trace-route window would take the user's
// hand-over socket; ending after the holder saved a filter, it would write
// the filters it read at its start over the holder's.
TEST(FolderHolderProcess, TheTraceRouteWindowBesideTheHolderTouchesNothingOfTheFolder) {
    TempDir tmp;
    const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
    const std::string home = (tmp / "home").string();
    Program trace({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0", "-TRACEROUTE"}, env);
    ASSERT_TRUE(trace.WaitForStderr("Start-up took")) << trace.Stderr();

    Program holder({"-PATH:" + home, "-DEBUGCONSOLE", "-PORT:0"},
                   With(env, {"QVOX_PROBE_STORES=change", "QVOX_PROBE_STORE_NAMES=filters"}), QVOX_WINDOW_PROBE);
    ASSERT_TRUE(holder.WaitForStderr("Stores done\n")) << holder.Stderr();
    HandOverLink(home, env, "qvox://127.0.0.1:27961");
    EXPECT_TRUE(holder.WaitForStderr("Handed over: qvox://127.0.0.1:27961\n")) << holder.Stderr();

    const auto before = FolderFiles(home);
    ASSERT_TRUE(before.count("filter.dat")) << "the holder saved no filter";
    trace.Signal(SIGTERM);
    EXPECT_EQ(trace.Wait(), 0) << trace.Stderr();
    EXPECT_EQ(FolderFiles(home), before);
    EXPECT_TRUE(holder.Running());

    holder.Signal(SIGTERM);
    EXPECT_EQ(holder.Wait(), 0) << holder.Stderr();
    EXPECT_TRUE(apptest::ListHolds(home, "serverlist.sl28", "127.0.0.1", 27961));
    Program again({"-PATH:" + home, "-PORT:0"},
                  With(env, {"QVOX_PROBE_STORES=report", "QVOX_PROBE_STORE_NAMES=filters", "QVOX_PROBE=close"}),
                  QVOX_WINDOW_PROBE);
    EXPECT_EQ(again.Wait(), 0) << again.Stderr();
    const std::optional<std::string> saved = StoreValue(holder.Stderr(), "filters");
    ASSERT_TRUE(saved.has_value()) << holder.Stderr();
    EXPECT_NE(saved->find("Probe filter"), std::string::npos) << *saved;
    EXPECT_EQ(StoreValue(again.Stderr(), "filters"), saved) << again.Stderr();
}

// The end's box about a file it could not save waits for the user: a start
// meanwhile holds the folder with both sockets of its own, and a link opened
// then reaches it.
TEST(FolderHolderProcess, AStartWhileTheEndsBoxWaitsHoldsTheFolderWithItsSockets) {
    TempDir tmp;
    const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
    const std::filesystem::path home = tmp / "home";
    Program ending({"-PATH:" + home.string(), "-PORT:0"},
                   With(env, {"QVOX_PROBE_WAIT=" + (tmp / "go").string(), "QVOX_PROBE=close",
                              "QVOX_PROBE_END_WAIT=" + (tmp / "box closed").string()}),
                   QVOX_WINDOW_PROBE);
    ASSERT_TRUE(ending.WaitForStderr("Waiting\n")) << ending.Stderr();
    // No rename replaces a folder, whoever runs the program.
    std::filesystem::remove(home / "wonid.db5");
    std::filesystem::create_directories(home / "wonid.db5" / "in the way");
    testsupport::WriteFile(tmp / "go", "");
    ASSERT_TRUE(ending.WaitForStderr("Box ")) << ending.Stderr();
    std::filesystem::remove_all(home / "wonid.db5");

    Program next({"-PATH:" + home.string(), "-DEBUGCONSOLE", "-PORT:0"}, env);
    ASSERT_TRUE(next.WaitForStderr("Start-up took")) << next.Stderr();
    const std::filesystem::path note = platform::FolderLock::ReadNote(home);
    EXPECT_EQ(note.parent_path(), tmp / "run" / "qvox") << "the lock file names no socket";
    EXPECT_TRUE(std::filesystem::exists(note));
    HandOverLink(home.string(), env, "qvox://127.0.0.1:27961");
    EXPECT_TRUE(next.WaitForStderr("Handed over: qvox://127.0.0.1:27961\n")) << next.Stderr();

    testsupport::WriteFile(tmp / "box closed", "");
    EXPECT_EQ(ending.Wait(), 0) << ending.Stderr();
    EXPECT_TRUE(next.Running());
    next.Signal(SIGTERM);
    EXPECT_EQ(next.Wait(), 0) << next.Stderr();
    EXPECT_TRUE(apptest::ListHolds(home, "serverlist.sl28", "127.0.0.1", 27961));
}

// The lock file names a socket whose holder takes the start and never
// answers: the start gives up after its wait of 3 s, not after each try's.
TEST(FolderHolderProcess, AHolderThatNeverAnswersIsWaitedForOnlyTheStartsWait) {
    TempDir tmp;
    const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
    const std::filesystem::path home = tmp / "home";
    std::filesystem::create_directories(home);
    SilentHolder silent(tmp / "silent.sock");
    ASSERT_TRUE(silent.Listening());
    platform::FolderLock lock;
    ASSERT_EQ(lock.Take(home), platform::FolderLock::Result::Held);
    ASSERT_TRUE(lock.SetNote((tmp / "silent.sock").string()));

    Program refused({"-PATH:" + home.string(), "-DEBUGCONSOLE", "-PORT:0"}, env);
    ASSERT_TRUE(refused.WaitForStderr("is in use by another copy of QVOX")) << refused.Stderr();
    const auto waited = apptest::Clock::now() - silent.FirstAt();
    refused.Signal(SIGTERM);
    EXPECT_EQ(refused.Wait(), 1) << refused.Stderr();
    ASSERT_GE(silent.Connections(), 1u);
    // About 3 s; each try waiting its own 10 s took more than 10.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    RecordProperty("waited_ms", std::to_string(ms));
    EXPECT_LT(ms, 8000);
    EXPECT_EQ(refused.Stderr().find("UDP port"), std::string::npos) << refused.Stderr();
}

// A lock file this user cannot open (a run as root left one of its own) is
// no folder without locks: the start says so, naming the file and the
// reason, and ends before it loads or saves anything. Root opens any file,
// so a test run as root runs the program without the capabilities that
// pass over a file's mode.
TEST(FolderHolderProcess, ALockFileTheUserCannotOpenIsSaidAndNoCopyRuns) {
    TempDir tmp;
    const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
    const std::filesystem::path home = tmp / "home";
    std::filesystem::create_directories(home);
    const std::filesystem::path lockFile = home / platform::FolderLock::kFileName;
    testsupport::WriteFile(lockFile, "");
    std::filesystem::permissions(lockFile, std::filesystem::perms::none);

    std::vector<std::string> args{"-PATH:" + home.string(), "-DEBUGCONSOLE", "-PORT:0"};
    const char* executable = QVOX_EXECUTABLE;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is absent (Debian package util-linux)";
        args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", QVOX_EXECUTABLE});
        executable = "/usr/bin/setpriv";
    }
    Program refused(args, env, executable);
    const std::string said = "qvox: The lock file of the working folder cannot be used: " + lockFile.string() +
                             ": Permission denied\n";
    ASSERT_TRUE(refused.WaitForStderr(said)) << refused.Stderr();
    // The box waits for the user; the signal closes it.
    refused.Signal(SIGTERM);
    EXPECT_EQ(refused.Wait(), 1) << refused.Stderr();
    EXPECT_EQ(refused.Stderr().find("UDP port"), std::string::npos) << refused.Stderr();
    EXPECT_FALSE(std::filesystem::exists(home / "serverlist.sl28"));
    EXPECT_EQ(ReadFile(lockFile), "");
}
