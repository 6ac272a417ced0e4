/*
 * Starts real programs, such as sh and sleep, to check how children are spawned, identified,
 * waited for and reaped. The helpers at the top turn a failed start into a test failure and an
 * empty ChildProcess, so the tests can go on without checking it. A process is known by its pid
 * together with its start time, since a pid can be used again. A child that has ended keeps its
 * pid until it is reaped, and several tests depend on looking before that point.
 */
#include "platform/Process.h"
#include "platform/PollEventLoop.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

using platform::ChildProcess;
using platform::ProcessHandle;
using platform::ProcessId;
using platform::SpawnProcess;
using platform::SpawnRequest;

namespace {

ChildProcess Spawn(SpawnRequest request) {
    std::string error;
    auto child = SpawnProcess(request, &error);
    EXPECT_TRUE(child) << error;
    return child ? std::move(*child) : ChildProcess();
}

ChildProcess Shell(const std::string& script, std::vector<std::string> extra = {},
                   std::string workingDir = {}) {
    // After -c and the script, sh takes the next argument as $0, so extra starts at $1.
    std::vector<std::string> args{"-c", script, "sh"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn({"/bin/sh", args, workingDir});
}

// Gives -1, which no exit code can be, when the child did not end in time or was ended by a
// signal.
int ExitCode(ChildProcess& child) {
    auto status = child.WaitForExit(10'000);
    EXPECT_TRUE(status && WIFEXITED(*status));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace

TEST(ProcessStat, StartTimeIsField22CountedFromTheLastParenthesis) {
    // In the second case the name is "a) b (c d": counting from the first closing parenthesis
    // would shift the fields and miss 99. Digits followed by a letter, as in 12a, make the value
    // invalid instead of giving 12.
    struct Case {
        std::string text;
        std::optional<uint64_t> start;
    } cases[] = {
        {"42 (sleep) S 1 42 42 0 -1 4194304 91 0 0 0 0 0 0 0 20 0 1 0 123456 5894144 231 18446744073709551615",
         123456},
        // A command name may hold blanks and parentheses.
        {"7 (a) b (c d) R 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 99 0 0", 99},
        {"7 (x) R 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0", std::nullopt},  // cut short
        {"7 (x) R 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 12a 0", std::nullopt},
        {"7 x R 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ParseStatStartTime(c.text), c.start) << c.text;
}

TEST(ProcessStat, OwnStartTimeIsReadable) {
    auto id = platform::CurrentProcessId(getpid());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->pid, getpid());
    EXPECT_GT(id->startTime, 0u);
    EXPECT_FALSE(platform::ReadProcessStartTime(0));
    EXPECT_FALSE(platform::ReadProcessStartTime(-5));
}

TEST(SpawnProcess, PassesArgumentsVerbatimWithoutAShell) {
    testsupport::TempDir dir;
    std::string out = (dir / "out").string();
    // A shell that read this text as code would create pwned and lose the quotes and the
    // backslash.
    const std::string odd = "a $(touch pwned) \"b\" 'c' ; d\\e";
    ChildProcess child = Shell("printf '%s|%s' \"$1\" \"$2\" > \"$3\"", {odd, "", out});
    EXPECT_EQ(ExitCode(child), 0);
    // Nothing follows the bar: the empty argument was passed on, or the path in out would have
    // moved up to $2.
    EXPECT_EQ(testsupport::ReadFile(out), odd + "|");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(SpawnProcess, RunsInTheWorkingFolderAndGivesTheExitCode) {
    testsupport::TempDir dir;
    ChildProcess child = Shell("pwd > where; exit 3", {}, dir.path().string());
    EXPECT_EQ(ExitCode(child), 3);
    EXPECT_EQ(testsupport::ReadFile(dir / "where"),
              std::filesystem::canonical(dir.path()).string() + "\n");
    EXPECT_GT(child.Id().startTime, 0u);
}

TEST(SpawnProcess, FailuresGiveTheSystemsMessage) {
    std::string error;
    EXPECT_FALSE(SpawnProcess({"/nonexistent/program", {}, {}}, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(SpawnProcess({"/bin/sh", {"-c", "true"}, "/nonexistent/folder"}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(SpawnProcess({"", {}, {}}, &error));
}

TEST(SpawnProcess, SearchesPathForABareNameAndInheritsNoDescriptors) {
    int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    // test gives 1 when the descriptor's entry does not exist, so an exit code of 1 means that fd
    // was not passed on.
    ChildProcess child = Spawn({"sh", {"-c", "test -e /proc/self/fd/$1", "sh", std::to_string(fd)}, {}});
    EXPECT_EQ(ExitCode(child), 1);
    close(fd);
}

TEST(SpawnProcess, AppliesThePriority) {
    ChildProcess child = Spawn({"/bin/sleep", {"30"}, {}, platform::PriorityClass::Idle});
    EXPECT_EQ(sched_getscheduler(child.Id().pid), SCHED_IDLE);
    kill(child.Id().pid, SIGKILL);
    EXPECT_TRUE(child.WaitForExit(10'000));
}

TEST(ProcessHandle, OpensOnlyTheProcessWithTheSavedStartTime) {
    ChildProcess child = Spawn({"/bin/sleep", {"30"}, {}});
    ProcessId id = child.Id();
    EXPECT_TRUE(ProcessHandle::Open(id).IsValid());
    // Same pid, other start time: this stands for a pid that a later process has taken over.
    EXPECT_FALSE(ProcessHandle::Open({id.pid, id.startTime + 1}).IsValid());
    EXPECT_FALSE(ProcessHandle::Open({0, 0}).IsValid());

    ProcessHandle handle = ProcessHandle::Open(id);
    EXPECT_FALSE(handle.WaitForEnd(0));
    EXPECT_TRUE(handle.Signal(SIGKILL));
    EXPECT_TRUE(handle.WaitForEnd(10'000));  // ended, not yet reaped
    // WaitForEnd saw the end without collecting it, so the exit status is still there for the
    // owner, who reaps the child here.
    auto status = child.WaitForExit(0);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_FALSE(ProcessHandle::Open(id).IsValid());  // reaped: gone
}

TEST(ChildProcess, ADroppedChildIsReapedOnceItEnds) {
    int pid;
    {
        ChildProcess child = Spawn({"/bin/sleep", {"30"}, {}});
        pid = child.Id().pid;
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);  // still ours: not reaped yet
    // Looks without reaping: only ReapDetachedChildren may take it.
    const auto gone = [pid] {
        siginfo_t info{};
        // WNOWAIT leaves an ended child's status in place, so the check does not change what it
        // measures; ECHILD says that the child has been reaped.
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    };
    for (int i = 0; i < 1000 && !gone(); ++i) {
        platform::ReapDetachedChildren();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone());
}

// The loop hears of a child's end without waiting for it; a watch destroyed
// first hears nothing, and a child already gone is said at once.
TEST(ChildExitWatch, SaysTheEndOnTheLoopWithoutReaping) {
    platform::PollEventLoop loop;
    ChildProcess child = Spawn({"/bin/sleep", {"30"}, {}});
    ChildProcess other = Spawn({"/bin/sleep", {"30"}, {}});
    int ended = 0, cancelled = 0;
    platform::ChildExitWatch watch(loop, child, [&] { ++ended; });
    auto early = std::make_unique<platform::ChildExitWatch>(loop, other, [&] { ++cancelled; });
    for (int i = 0; i < 5; ++i) loop.RunOnce(10);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(watch.IsWatching());

    // The early watch is dropped while its child still runs; the kill that follows must not reach
    // its callback.
    early.reset();
    ASSERT_EQ(kill(child.Id().pid, SIGKILL), 0);
    ASSERT_EQ(kill(other.Id().pid, SIGKILL), 0);
    for (int i = 0; i < 1000 && ended == 0; ++i) loop.RunOnce(10);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(watch.IsWatching());
    const auto status = child.WaitForExit(0);  // left to the child's owner
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    // Further rounds give a wrong call time to show up.
    for (int i = 0; i < 5; ++i) loop.RunOnce(10);
    EXPECT_EQ(cancelled, 0);

    int late = 0;
    // The child was reaped above, so there is no end left to wait for, yet the callback must still
    // come.
    platform::ChildExitWatch after(loop, child, [&] { ++late; });
    for (int i = 0; i < 1000 && late == 0; ++i) loop.RunOnce(10);
    EXPECT_EQ(late, 1);
}
