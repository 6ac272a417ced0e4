/*
 * Checks process listing, the naming of programs run through Wine, and process priorities with
 * their stored form. The tests start a real sleep process as a known subject and kill it at the
 * end.
 */
#include "foundation/files/Processes.h"

#include "foundation/data/Archive.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

TEST(EnumRunningProcesses, ReportsEveryProcessWithItsProgram) {
    auto child = platform::SpawnProcess({"/bin/sleep", {"30"}, {}});
    ASSERT_TRUE(child);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // /bin/sleep may be a symbolic link, while the listing reports the resolved file.
    std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    bool foundSelf = false, foundChild = false;
    EXPECT_TRUE(EnumRunningProcesses([&](const RunningProcess& p) {
        if (p.id.pid == getpid()) foundSelf = p.path == self;
        if (p.id == child->Id()) foundChild = p.path == sleep;
        return true;
    }));
    EXPECT_TRUE(foundSelf);
    EXPECT_TRUE(foundChild);

    // Returning false stops the listing early, which still counts as success: the second call
    // yields 2 < 2, so no third one follows.
    int calls = 0;
    EXPECT_TRUE(EnumRunningProcesses([&](const RunningProcess&) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);

    // The list starts with an entry that has to be replaced, not added to.
    std::vector<RunningProcess> list{{{1, 1}, "stale"}};
    EXPECT_TRUE(GetProcessList(list));
    EXPECT_NE(list[0].path, "stale");
    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                            [&](const RunningProcess& p) { return p.id == child->Id(); }));
    kill(child->Id().pid, SIGKILL);
}

TEST(EnumRunningProcesses, AWineLoaderNamesTheProgramOnItsCommandLine) {
    using namespace std::string_view_literals;
    // The views keep the embedded zero bytes that separate arguments. Drive Z: becomes the root
    // with forward slashes, while other drives stay as written. In the second case the first
    // argument is the loader itself, so the .exe after it is used.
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
    // Neither Unchanged nor a refused kind may have touched the nice value.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), nice);

    // Raising needs privileges: either it happened or it was refused.
    if (CProcessPriority(CProcessPriority::High).Apply(pid))
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), -10);
    else
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), nice);

    EXPECT_TRUE(CProcessPriority(CProcessPriority::Idle).Apply(pid));
    // Idle is applied as a scheduling policy, so the policy is checked and not the nice value.
    EXPECT_EQ(sched_getscheduler(pid), SCHED_IDLE);
    EXPECT_EQ(CProcessPriority(4).GetClass(), platform::PriorityClass::Realtime);
    EXPECT_EQ(CProcessPriority(9).GetClass(), platform::PriorityClass::Unchanged);
    kill(pid, SIGKILL);
}

TEST(CProcessPriority, StoresItsKindAsFourBytes) {
    ArchiveWriter writer;
    Archive out(writer);
    CProcessPriority(CProcessPriority::High).Serialize(out);
    // High is 3, stored low byte first; the explicit length keeps the zero bytes.
    EXPECT_EQ(writer.Bytes(), std::string("\x03\0\0\0", 4));

    // Six bytes hold one whole value, 7, and half of another, so the second read has to throw.
    ArchiveReader reader(std::string_view("\x07\0\0\0\x02\0", 6));
    Archive in(reader);
    CProcessPriority priority;
    priority.Serialize(in);
    EXPECT_EQ(priority.GetKind(), 7);  // kept as stored; Apply refuses it
    EXPECT_THROW(priority.Serialize(in), ArchiveError);
}
