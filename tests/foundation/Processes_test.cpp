#include "foundation/files/Processes.h"

#include "foundation/data/Archive.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using platform::ChildProcess;
using platform::ProcessId;
using Clock = std::chrono::steady_clock;

namespace {

// A shell child that has run the set-up part of script (its traps) once it
// is returned.
ChildProcess StartShell(const testsupport::TempDir& dir, const std::string& setup,
                        const std::string& body) {
    std::string ready = (dir / "ready").string();
    std::string error;
    auto child = platform::SpawnProcess(
        {"/bin/sh", {"-c", setup + "; : > \"$1\"; " + body, "sh", ready}, {}}, &error);
    EXPECT_TRUE(child) << error;
    if (!child) return {};
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(std::filesystem::exists(ready));
    return std::move(*child);
}

bool EndedBySignal(ChildProcess& child, int signal) {
    auto status = child.WaitForExit(10'000);
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

TEST(CloseProcess, AProcessThatEndsSoonAfterTheRequestIsNotKilled) {
    testsupport::TempDir dir;
    ChildProcess child =
        StartShell(dir, "trap 'sleep 0.3; exit 0' TERM", "while :; do sleep 0.05; done");
    auto start = Clock::now();
    EXPECT_TRUE(CloseProcess(child.Id(), 5000));
    long long spent = MsSince(start);
    // Returns once the child is gone, well before the wait runs out.
    EXPECT_GE(spent, 250);
    EXPECT_LT(spent, 2500);
    auto status = child.WaitForExit(0);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(CloseProcess, AProcessThatIgnoresTheRequestIsKilledAfterTheWait) {
    testsupport::TempDir dir;
    ChildProcess child = StartShell(dir, "trap '' TERM", "exec sleep 30");
    auto start = Clock::now();
    EXPECT_TRUE(CloseProcess(child.Id(), 300));
    EXPECT_GE(MsSince(start), 300);
    EXPECT_TRUE(EndedBySignal(child, SIGKILL));
}

TEST(CloseProcess, WithoutWaitItOnlyAsks) {
    testsupport::TempDir dir;
    ChildProcess child = StartShell(dir, ":", "exec sleep 30");
    EXPECT_TRUE(CloseProcess(child.Id(), 0));
    EXPECT_TRUE(EndedBySignal(child, SIGTERM));
    // Gone (and reaped): nothing to ask any more.
    EXPECT_FALSE(CloseProcess(child.Id(), 0));
    EXPECT_FALSE(CloseProcess(child.Id(), 100));
}

TEST(CloseProcess, AStaleIdWithAnotherStartTimeIsLeftAlone) {
    testsupport::TempDir dir;
    ChildProcess child = StartShell(dir, ":", "exec sleep 30");
    ProcessId stale{child.Id().pid, child.Id().startTime - 1};
    EXPECT_FALSE(CloseProcess(stale, 0));
    EXPECT_FALSE(CloseProcess(stale, 200));
    EXPECT_FALSE(child.WaitForExit(100));  // still running
    kill(child.Id().pid, SIGKILL);
    EXPECT_TRUE(EndedBySignal(child, SIGKILL));
}

TEST(EnumRunningProcesses, ReportsEveryProcessWithItsProgram) {
    auto child = platform::SpawnProcess({"/bin/sleep", {"30"}, {}});
    ASSERT_TRUE(child);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    bool foundSelf = false, foundChild = false;
    EXPECT_TRUE(EnumRunningProcesses([&](const RunningProcess& p) {
        if (p.id.pid == getpid()) foundSelf = p.path == self;
        if (p.id == child->Id()) foundChild = p.path == sleep;
        return true;
    }));
    EXPECT_TRUE(foundSelf);
    EXPECT_TRUE(foundChild);

    int calls = 0;
    EXPECT_TRUE(EnumRunningProcesses([&](const RunningProcess&) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);

    std::vector<RunningProcess> list{{{1, 1}, "stale"}};
    EXPECT_TRUE(GetProcessList(list));
    EXPECT_NE(list[0].path, "stale");
    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                            [&](const RunningProcess& p) { return p.id == child->Id(); }));
    kill(child->Id().pid, SIGKILL);
}

TEST(EnumRunningProcesses, AWineLoaderNamesTheProgramOnItsCommandLine) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view exe, cmdline;
        std::optional<std::string> program;
    } cases[] = {
        {"/usr/lib/wine/wine64-preloader", "Z:\\home\\ann\\Game\\Game.exe\0-console\0"sv,
         "/home/ann/Game/Game.exe"},
        {"/usr/bin/wine-preloader", "/usr/lib/wine/wine\0C:\\Games\\hl.exe\0"sv, "C:\\Games\\hl.exe"},
        {"/opt/wine/bin/wine", "z:/opt/x.exe"sv, "/opt/x.exe"},
        {"/usr/lib/wine/wine64", "wine64\0\0"sv, std::nullopt},
        {"/usr/lib/wine/wine64", ""sv, std::nullopt},
        {"/usr/bin/sleep", "sleep\0" "10\0"sv, std::nullopt},
        {"/usr/bin/winecfg", "winecfg\0"sv, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WineProgramPath(c.exe, c.cmdline), c.program) << c.exe;
}

TEST(CProcessPriority, AppliesTheKindsItKnows) {
    auto child = platform::SpawnProcess({"/bin/sleep", {"30"}, {}});
    ASSERT_TRUE(child);
    int pid = child->Id().pid;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));

    EXPECT_TRUE(CProcessPriority(CProcessPriority::Unchanged).Apply(pid));
    EXPECT_EQ(sched_getscheduler(pid), SCHED_OTHER);
    for (int kind : {7, -1, 5}) EXPECT_FALSE(CProcessPriority(kind).Apply(pid)) << kind;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), nice);

    // Raising needs privileges: either it happened or it was refused.
    if (CProcessPriority(CProcessPriority::High).Apply(pid))
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), -10);
    else
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), nice);

    EXPECT_TRUE(CProcessPriority(CProcessPriority::Idle).Apply(pid));
    EXPECT_EQ(sched_getscheduler(pid), SCHED_IDLE);
    EXPECT_EQ(CProcessPriority(4).GetClass(), platform::PriorityClass::Realtime);
    EXPECT_EQ(CProcessPriority(9).GetClass(), platform::PriorityClass::Unchanged);
    kill(pid, SIGKILL);
}

TEST(CProcessPriority, StoresItsKindAsFourBytes) {
    ArchiveWriter writer;
    Archive out(writer);
    CProcessPriority(CProcessPriority::High).Serialize(out);
    EXPECT_EQ(writer.Bytes(), std::string("\x03\0\0\0", 4));

    ArchiveReader reader(std::string_view("\x07\0\0\0\x02\0", 6));
    Archive in(reader);
    CProcessPriority priority;
    priority.Serialize(in);
    EXPECT_EQ(priority.GetKind(), 7);  // kept as stored; Apply refuses it
    EXPECT_THROW(priority.Serialize(in), ArchiveError);
}
