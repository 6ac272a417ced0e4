// The program's start-up in-process on a poll loop: the command line, the
// configuration folder, the start selection of the last list and server, and
// the master search of a Vantor list.
#include "program/QVOXProgram.h"
#include "model/ServerFilter.h"
#include "model/ServerList.h"
#include "model/ServerState.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "engine/QVOXSocket.h"
#include "foundation/settings/RegistrySettings.h"
#include "launch/GameReturn.h"
#include "master/MasterCodec.h"
#include "master/MasterMessage.h"
#include "platform/AtomicFile.h"
#include "platform/FolderLock.h"
#include "platform/PollEventLoop.h"
#include "support/FailingFlock.h"
#include "support/FakeUserInterface.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using core::CQVOXProgram;
using core::StartupOptions;
using testsupport::TempDir;

namespace {

// Runs the two parsing steps the program uses, words to parsed options and those to
// StartupOptions, without starting a program.
StartupOptions Read(std::vector<std::string> words) { return core::ReadStartupOptions(ParseProgramOptions(words)); }

}  // namespace

// Each keyword is matched without regard to case while its value keeps case and blanks, and where
// words contradict each other the later one wins.
TEST(StartupOptions, ActInTheOrderOfTheWords) {
    EXPECT_EQ(Read({"-url:qvox://a"}).url, "qvox://a");
    EXPECT_EQ(Read({"-URL:qvox://a"}).url, "qvox://a");
    EXPECT_EQ(Read({"-SL:/my lists/a.sl28"}).serverList, "/my lists/a.sl28");
    // An unset port and port 0 mean different things here: unset leaves the stored setting in
    // force, 0 asks the system for a free port. So 70000, which does not fit a port, must give no
    // value rather than a truncated one.
    struct PortCase {
        std::vector<std::string> words;
        std::optional<uint16_t> port;
    } ports[] = {
        {{"-PORT"}, 0},           // no value: the system chooses
        {{"-PORT:7200x"}, 7200},  // the leading digits
        {{"-PORT:x"}, 0},
        {{"-PORT:7200", "-PORT:7300"}, 7300},
        {{"-PORT:70000"}, std::nullopt},  // no port: the setting stands
        {{"PORT:7200"}, std::nullopt},    // not an option
    };
    // The last word names the failing row in the output; for the row with two ports it is also the
    // word that has to win.
    for (const PortCase& c : ports) EXPECT_EQ(Read(c.words).port, c.port) << c.words.back();

    // Holds three conflicts at once: TRAY after TRAYTRAFFIC leaves only tray set, CFGDIR:b
    // replaces CFGDIR:a, and the process "nope" has no digits, so waitFor keeps just 12.
    StartupOptions o =
        Read({"-TRAYTRAFFIC", "-TRAY", "-CFGDIR:a", "-CFGDIR:b", "-returnfromserver", "-WAITFORPROCESS:12",
              "-WAITFORPROCESS:nope", "-LANSERVER", "-TRACEROUTE", "-DEBUGCONSOLE"});
    EXPECT_TRUE(o.tray);
    EXPECT_FALSE(o.trayTraffic);
    EXPECT_EQ(o.configDir, "b");
    EXPECT_TRUE(o.returnFromServer && o.lanServer && o.traceRoute && o.debugConsole);
    EXPECT_EQ(o.waitFor, std::vector<pid_t>{12});
    // The same two words the other way round, which shows that order decides and not a fixed rank
    // between them.
    EXPECT_TRUE(Read({"-TRAY", "-TRAYTRAFFIC"}).trayTraffic);
}

// Uses a real child that lives for 300 ms, so the wait must block for a process that ends by
// itself and must not be satisfied by a quick look at the pid.
TEST(StartupOptions, WaitForProcessWaitsForItsEnd) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(300 * 1000);
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process; a plain return would run the remaining tests a second time in the child.
        _exit(0);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(core::WaitForProcessEnd(child));
    // The lower bound is 50 ms under the child's sleep, because start is read after the fork and
    // the child may already have slept a little by then.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // The child is collected only after the wait, since its pid may stay as a zombie until then.
    // Once collected, the pid names no process of this test and the second call has to return
    // false.
    waitpid(child, nullptr, 0);
    // Gone now: nothing to wait for.
    EXPECT_FALSE(core::WaitForProcessEnd(child));
}

// Covers two steps: finding the shipped folder from the folder of the executable, then choosing
// between that folder, the option and the current folder.
TEST(StartupConfig, TheOptionOverridesTheShippedFolder) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "prefix" / "bin");
    std::filesystem::create_directories(tmp / "prefix" / "share" / "qvox" / "cfg");
    std::filesystem::create_directories(tmp / "build" / "cfg");
    // A cfg folder right beside the executable is found first hand, as in a build tree. From
    // prefix/bin the search goes to prefix/share/qvox/cfg, and where neither exists the result is
    // an empty path, not an error.
    EXPECT_EQ(core::FindShippedConfigDir(tmp / "build"), tmp / "build" / "cfg");
    EXPECT_EQ(core::FindShippedConfigDir(tmp / "prefix" / "bin"), tmp / "prefix" / "share" / "qvox" / "cfg");
    EXPECT_EQ(core::FindShippedConfigDir(tmp / "elsewhere"), std::filesystem::path());

    // The option wins over the shipped folder, and the shipped folder over cfg in the current one.
    // A relative option is joined to the current folder, so "mine" gives /cur/mine, while an
    // absolute one is taken as it is.
    EXPECT_EQ(core::ResolveConfigDir(std::nullopt, "/shipped", "/cur"), "/shipped");
    EXPECT_EQ(core::ResolveConfigDir(std::nullopt, "", "/cur"), "/cur/cfg");
    EXPECT_EQ(core::ResolveConfigDir("mine", "/shipped", "/cur"), "/cur/mine");
    EXPECT_EQ(core::ResolveConfigDir("/abs", "/shipped", "/cur"), "/abs");
}

namespace {

// One program in a working folder of the test's own, on a poll loop.
class ProgramRun {
public:
    // With a hand-over socket the program holds its working folder.
    explicit ProgramRun(const std::filesystem::path& workingDir, const std::filesystem::path& handOverSocket = {}) {
        // The context gets this object's own loop and user interface, and the status callback
        // below captures this, so a ProgramRun has to stay where it was built.
        core::ProgramContext context(loop, platform::CurrentClock(), ui);
        context.workingDir = workingDir;
        context.handOverSocket = handOverSocket;
        context.shippedConfigDir = testsupport::SourceDir() / "resources" / "cfg";
        program = std::make_unique<CQVOXProgram>(context);
        program->startupStatus = [this](std::string_view text) { status.emplace_back(text); };
    }
    // Ends the program even when an assertion leaves the test early. Several tests call
    // ExitInstance themselves to look at the files afterwards, so the call here is often the
    // second one and must change nothing more.
    ~ProgramRun() {
        if (program) program->ExitInstance();
    }
    // Overrides any port in options with 0, so the system picks a free one and runs do not
    // collide. A test that must know its port beforehand calls InitInstance directly instead.
    CQVOXProgram::StartResult Start(StartupOptions options = {}) {
        options.port = 0;
        return program->InitInstance(options);
    }

    // loop and ui are declared before program and so are destroyed after it; the program is built
    // on both of them.
    platform::PollEventLoop loop;
    testsupport::FakeUserInterface ui;
    std::unique_ptr<CQVOXProgram> program;
    std::vector<std::string> status;
};

using testsupport::Host;

}  // namespace

// Builds two lists with the same two servers on disk, then starts the program once for each row of
// a table of settings and compares the list and the server that are current afterwards.
TEST(StartupSelection, SelectsTheLastListAndServerAsTheSettingsSay) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    {
        // Two lists on disk: the custom list and a copy of it.
        ProgramRun first(home);
        ASSERT_TRUE(first.Start().running) << (first.ui.messages.empty() ? "" : first.ui.messages[0].text);
        CServerController& c = first.program->Controller();
        CServerUserData known;
        known.comment = "kept";
        // The first server has no query port and no comment. The second has query port 27016 and a
        // comment, which the table below uses to find it by that port and to tell a stored entry
        // from a newly made one.
        c.AddServer(CServerEntry(first.program->StateRegistry(), Host("10.0.0.1", 27015), 0, CServerUserData()));
        c.AddServer(CServerEntry(first.program->StateRegistry(), Host("10.0.0.2", 27015), 27016, known));
        // The controller got its services complete: the console's send and
        // the socket's batching of a tick's requests.
        EXPECT_TRUE(c.GetServices().sendRcon);
        // Compared by address: the controller has to batch through this program's own socket, not
        // through some other object.
        EXPECT_EQ(c.GetServices().sendBatching, &first.program->Socket());
        first.program->ExitInstance();
        EXPECT_EQ(first.status,
                  (std::vector<std::string>{"Loading server lists ...", "Loading WONID Database ...", ""}));
    }
    // The copy becomes list 1 beside the custom list at 0. With equal contents, only the list
    // index shows which of the two was selected.
    std::filesystem::copy_file(home / "serverlist.sl28", home / "other.sl28");

    struct Case {
        const char* what;
        uint32_t selLast;
        const char* lastServer;
        const char* selList;
        bool returnFromServer;
        int list;          // the current list afterwards
        const char* host;  // the current server; null: none
        uint16_t port;
    } cases[] = {
        {"the list only", 0, "10.0.0.2:27015", "", false, 1, nullptr, 0},
        {"the last server", 1, "10.0.0.2:27015", "", false, 1, "10.0.0.2", 27015},
        {"found by its query port", 1, "10.0.0.2:27099:27016", "", false, 1, "10.0.0.2", 27015},
        {"a server the list lacks", 1, "10.9.9.9:27020", "", false, 1, "10.9.9.9", 27020},
        {"an invalid address", 1, "0.0.0.0:27015", "", false, 1, nullptr, 0},
        {"chosen list unknown", 2, "10.0.0.2:27015", "nolist.sl28", false, 0, nullptr, 0},
        {"chosen list and server", 2, "", "OTHER.SL28", false, 1, "10.0.0.1", 27015},
        {"returning from a game", 2, "10.0.0.2:27015", "nolist.sl28", true, 1, "10.0.0.2", 27015},
        {"returning, SelLastServer 0", 0, "10.0.0.2:27015", "", true, 1, "10.0.0.2", 27015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings outlive each run, so every row writes all five values again and none is
        // left over from the row before.
        CRegistrySettings::WriteString("Settings", "LastServerList", "other.sl28");
        CRegistrySettings::WriteString("Settings", "LastServer", c.lastServer);
        CRegistrySettings::WriteDword("Settings", "SelLastServer", c.selLast);
        CRegistrySettings::WriteString("Settings", "SelServerList", c.selList);
        CRegistrySettings::WriteString("Settings", "SelServer", "10.0.0.1:27015");

        // Lives for one row only. Its destructor ends the program before the next row writes its
        // settings and starts another one in the same folder.
        ProgramRun run(home);
        StartupOptions options;
        options.returnFromServer = c.returnFromServer;
        ASSERT_TRUE(run.Start(options).running);
        CServerController& controller = run.program->Controller();
        // Both files were found in the working folder without being named to the program. The
        // row's list index means nothing unless exactly these two are loaded, so the test stops
        // here otherwise.
        ASSERT_EQ(run.program->Lists().GetSize(), 2);
        EXPECT_EQ(controller.GetCurrentListIndex(), c.list);
        // "No server" is an entry that is not valid, not a null pointer, so the reference can be
        // used in either case.
        const CServerEntry& current = controller.GetCurrentServer();
        if (!c.host) {
            EXPECT_FALSE(current.IsValid()) << current.Address().Format();
            continue;
        }
        ASSERT_TRUE(current.IsValid());
        EXPECT_EQ(current.Address().endpoint, Host(c.host, c.port).endpoint);
        // A listed server comes with what the user stored for it.
        EXPECT_EQ(current.comment, std::string(c.host) == "10.0.0.2" ? "kept" : "");
    }
    // Every start counted.
    EXPECT_EQ(CRegistrySettings::ReadDword("Master Server", "Starts", 0), 1u + std::size(cases));
}

// Checks the two moments at which filters reach the disk: right after an Add, with the loop never
// run, and at exit for a change the list was not told about.
TEST(StartupSelection, SavedFiltersAreWrittenAfterAnEditAndAtExit) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    // Reads the filters back through a new list object, so the result is what the folder holds and
    // not what the running program has in memory.
    auto stored = [&] {
        CServerFilterList back;
        back.Load(home);
        return back.Filters();
    };
    ProgramRun run(home);
    ASSERT_TRUE(run.Start().running);
    CServerFilter filter;
    filter.name = "full servers";
    run.program->FilterList().Add(filter);
    ASSERT_EQ(stored().size(), 1u);
    // Edits the stored filter directly through Filters(), bypassing Add. Only the write at exit
    // can bring the 80 to the disk.
    run.program->FilterList().Filters()[0].maxPing = 80;
    run.program->ExitInstance();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].maxPing, 80);
}

// Puts something unusable in place of the custom list, starts the program twice and changes the
// list each time. The user must be told, whatever could be read is shown, and neither the file nor
// its backup may change.
TEST(StartupSelection, AnUnreadableCustomListIsSaidAndNeverWrittenOver) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    const std::filesystem::path file = home / "serverlist.sl28";
    const std::filesystem::path backup = home / "serverlist.sl28.backup";
    std::string empty, good;
    {
        ProgramRun first(home);
        ASSERT_TRUE(first.Start().running);
        first.program->ExitInstance();
        // The file of a list without servers, kept as raw bytes so that its entry count can be
        // altered below.
        empty = testsupport::ReadFile(file);
    }
    {
        ProgramRun first(home);
        ASSERT_TRUE(first.Start().running);
        for (const char* ip : {"10.0.0.1", "10.0.0.2"})
            first.program->Controller().AddServer(
                CServerEntry(first.program->StateRegistry(), Host(ip, 27015), 0, CServerUserData()));
        first.program->ExitInstance();
        good = testsupport::ReadFile(file);
        // Proves that the two servers were really written; otherwise the damaged copies made from
        // good would test nothing.
        ASSERT_GT(good.size(), empty.size());
    }
    // The version is the first four bytes, lowest byte first: 29 becomes 1D 00 00 00, and
    // 0xFFFFFFFF sets all four to FF. The rest of the file stays valid, so the version alone must
    // cause the refusal.
    auto withVersion = [&](uint32_t v) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(v >> (8 * i));
        return bytes;
    };
    std::string noise(4096, '\0');
    // A fixed seed gives the same 4096 bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : noise) c = char(random());
    // The entry count stands last in a list without entries.
    std::string countAbove = empty;
    // Lowest byte first, 60 EA reads as 0xEA60, which is 60000 entries, while no record follows. A
    // loader that believed the count would read past the end.
    countAbove[countAbove.size() - 2] = char(0x60);
    countAbove[countAbove.size() - 1] = char(0xEA);
    // Returns a function that writes content only when its row is reached. The inner lambda copies
    // content, because the parameter is gone once this outer call returns.
    auto bytes = [&](std::string content) { return [&, content] { testsupport::WriteFile(file, content); }; };

    // What stands in the list's place, and how many servers the start finds
    // without a backup.
    struct Case {
        // make puts the damaged item at file and relies on nothing being there. servers is what
        // the start shows without a backup: the cut list still yields the one record before the
        // cut, and the list with a byte too many yields both.
        const char* what;
        std::function<void()> make;
        size_t servers;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, 0},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }, 0},
        {"a 2 GB sparse file",
         [&] {
             // Made empty first and then extended, so it takes hardly any disk space. The size is
             // 2 to the power 31, one more than a signed 32-bit number holds, which is also why
             // the shift is done in uintmax_t.
             testsupport::WriteFile(file, "");
             std::filesystem::resize_file(file, uintmax_t(2) << 30);
         },
         0},
        {"version 0", bytes(withVersion(0)), 0},
        {"version 29", bytes(withVersion(29)), 0},
        {"version 2^32-1", bytes(withVersion(0xFFFFFFFFu)), 0},
        {"random bytes", bytes(noise), 0},
        // The servers before the cut are shown.
        {"a cut last record", bytes(good.substr(0, good.size() - 5)), 1},
        {"a count above the bytes", bytes(countAbove), 0},
        {"bytes after the last record", bytes(good + "x"), 2},
    };
    // Describes a path without following links or opening special files; reading the FIFO would
    // block and reading through the link to /dev/zero would never end. Contents are included below
    // 1 MiB only, so the sparse file is compared by type and size. A missing path has a type of
    // its own, so a backup that appears later is noticed too.
    auto snapshot = [](const std::filesystem::path& p) {
        const auto status = std::filesystem::symlink_status(p);
        std::string text = std::to_string(int(status.type()));
        if (status.type() == std::filesystem::file_type::regular) {
            text += ":" + std::to_string(std::filesystem::file_size(p));
            if (std::filesystem::file_size(p) < (1u << 20)) text += ":" + testsupport::ReadFile(p);
        }
        return text;
    };
    for (const Case& c : cases) {
        // Alone, and beside a good backup, which then loads but changes
        // nothing either.
        for (const bool withBackup : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (withBackup ? " with a backup" : ""));
            // remove takes away the link itself, not its target, and does not mind a missing file,
            // so each pass begins with both names free.
            std::filesystem::remove(file);
            std::filesystem::remove(backup);
            c.make();
            if (withBackup) testsupport::WriteFile(backup, good);
            const std::string before = snapshot(file);
            const std::string backupBefore = snapshot(backup);
            // The second start has to find the same state and say the same thing, which shows that
            // the first one neither repaired nor replaced anything.
            for (int start = 0; start < 2; ++start) {
                ProgramRun run(home);
                ASSERT_TRUE(run.Start().running);
                // Must stop the test when it fails, since the next line reads the first message.
                ASSERT_FALSE(run.ui.messages.empty());
                const std::string& said = run.ui.messages[0].text;
                EXPECT_NE(said.find("Cannot open file 'serverlist.sl28'"), std::string::npos) << said;
                EXPECT_NE(said.find("changes to this list are not saved"), std::string::npos) << said;
                // List 0 is the custom list. With the backup both good servers appear, whatever
                // state the main file is in.
                EXPECT_EQ(run.program->Lists().GetAt(0)->Size(), withBackup ? 2u : c.servers);
                // Gives the list an unsaved change, so the exit has a reason to write and the
                // comparison after it means something.
                run.program->Controller().AddServer(
                    CServerEntry(run.program->StateRegistry(), Host("10.0.0.9", 27015), 0, CServerUserData()));
                run.program->ExitInstance();
                EXPECT_EQ(snapshot(file), before);
                EXPECT_EQ(snapshot(backup), backupBefore);
            }
        }
    }
}

// Gathers four lists of different origin beside the custom one, deletes them all and checks the
// folder by file name. A deleted list may survive only under a .deleted name, and files outside
// the working folder must not be touched.
TEST(StartupSelection, ADeletedListNeverComesBack) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    const std::filesystem::path elsewhere = settings.Dir() / "elsewhere";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(elsewhere);
    // A list on disk from an earlier run (an older version and its backup),
    // and another program's favourites.
    {
        ProgramRun first(home);
        ASSERT_TRUE(first.Start().running);
        first.program->Controller().AddServer(
            CServerEntry(first.program->StateRegistry(), Host("10.0.0.1", 27015), 0, CServerUserData()));
        first.program->ExitInstance();
    }
    // The list opened from the .sl27 name ends up as two files, loaded.sl28.deleted and
    // loaded.sl27.deleted, so a deletion has to deal with the old name as well as the current one.
    // A leftover .sl27.backup would show up among the names too.
    std::filesystem::copy_file(home / "serverlist.sl28", home / "loaded.sl27");
    std::filesystem::copy_file(home / "serverlist.sl28", home / "loaded.sl27.backup");
    std::filesystem::copy_file(home / "serverlist.sl28", elsewhere / "copied.sl28");
    testsupport::WriteFile(elsewhere / "favsvrs.dat",
                           "{\r\n\t\"server\"\r\n\t{\r\n\t\t\"address\" \"10.0.0.5\"\r\n\t\t\"port\" \"27015\"\r\n"
                           "\t\t\"name\" \"five\"\r\n\t}\r\n}\r\n");
    // Takes any file with ".sl" anywhere in its name, so backups and .deleted files are included.
    // The set makes the comparison independent of the order in which the folder is read.
    auto names = [&] {
        std::set<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(home))
            if (e.path().filename().string().find(".sl") != std::string::npos)
                all.insert(e.path().filename().string());
        return all;
    };
    {
        ProgramRun run(home);
        ASSERT_TRUE(run.Start().running);
        CAllServerLists& lists = run.program->Lists();
        // The custom list and loaded.sl27; the folder elsewhere is not searched. The lists added
        // below therefore get the indexes 2, 3 and 4.
        ASSERT_EQ(lists.GetSize(), 2);
        // Made in this run, the way the new-list command makes it.
        const std::string made = "made.sl28";
        const std::string madeName = "Made";
        // LoadList returns the index of the list, and a negative number when it fails.
        ASSERT_GE(lists.LoadList({(home / made).string()}, &made, &madeName, true, false, CServerList::kNative), 0);
        // Imported and converted to a list file of the program's folder.
        const int imported = lists.LoadList({(elsewhere / "favsvrs.dat").string()}, nullptr, nullptr, false, false,
                                            CServerList::kFavsvrs);
        ASSERT_GE(imported, 0);
        // From here the list is saved to the working folder in the native format although it was
        // read from favsvrs.dat. Deleting it must act on the saved file and leave the one it was
        // imported from alone.
        lists.GetAt(imported)->saveFile = (home / "favsvrs.dat.sl28").string();
        lists.GetAt(imported)->saveType = CServerList::kNative;
        lists.GetAt(imported)->filesExist = true;
        // Opened from elsewhere and copied into the folder.
        const int copied =
            lists.LoadList({(elsewhere / "copied.sl28").string()}, nullptr, nullptr, false, false, CServerList::kNative);
        ASSERT_GE(copied, 0);
        lists.GetAt(copied)->saveFile = (home / "copied.sl28").string();
        ASSERT_EQ(lists.GetSize(), 5);
        // Writes the three new lists, so that deleting them later concerns real files and not just
        // entries in memory.
        for (CServerList* list : {lists.GetAt(2), lists.GetAt(3), lists.GetAt(4)}) ASSERT_TRUE(list->Save());

        // Answers yes to the question that each deletion asks; the answer still has to be
        // delivered by DeliverAnswers.
        run.ui.defaultAnswer = core::MessageAnswer::Yes;
        // Index 1 is right each time, because a deletion moves the following lists down by one:
        // five lists become four, three, two and at last the custom list alone.
        for (int i = 0; i < 4; ++i) {
            bool deleted = false;
            run.program->Controller().DeleteServerList(1, [&](bool gone) { deleted = gone; });
            // Runs the callback that sets deleted. It must happen within this pass, since the
            // callback refers to a variable that ends with it.
            run.ui.DeliverAnswers();
            ASSERT_TRUE(deleted) << i;
        }
        ASSERT_EQ(lists.GetSize(), 1);
        // The exit is the last chance for a deleted list to be written again, so the folder is
        // examined only after it.
        run.program->ExitInstance();
    }
    // Each kept aside once; the other program's file and the one the copy
    // came from stay as they were (and the custom list, unchanged, too).
    EXPECT_EQ(names(), (std::set<std::string>{"serverlist.sl28", "loaded.sl28.deleted",
                                              "loaded.sl27.deleted", "made.sl28.deleted", "favsvrs.dat.sl28.deleted",
                                              "copied.sl28.deleted"}));
    // Both sources lie outside the working folder and must still exist under their own names.
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "favsvrs.dat"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "copied.sl28"));
    ProgramRun again(home);
    ASSERT_TRUE(again.Start().running);
    EXPECT_EQ(again.program->Lists().GetSize(), 1);
}

namespace {

// The temporary files of unfinished saves in dir.
int UnfinishedSaves(const std::filesystem::path& dir) {
    int count = 0;
    // Looks at dir itself and not at folders below it; each matching name adds one, as the check
    // yields a bool.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        count += platform::IsTempFileName(e.path().filename().string());
    return count;
}

}  // namespace

// Writers killed mid-save: each file holds the last save that completed, and
// the next start clears what the killed saves left.
TEST(StartupSelection, SavesKilledMidWayKeepTheLastSaveAndTheStartClearsTheirRest) {
    // Runs twenty rounds. In each, a forked child saves a list and a setting over and over and
    // reports each finished pair through a pipe, the parent kills it, and then both files are read
    // back and compared with the last report. At the end a normal start must clear the leftovers
    // and load the full list.
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    const std::filesystem::path config = settings.SettingsFile().parent_path();
    std::filesystem::create_directories(home);
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    // Makes a list bound to the services the caller passes. Callers declare registry and services
    // before the list, so the list is destroyed first.
    auto listIn = [&](CServerStateRegistry& registry, ServerListServices& services) {
        services.workDir = home;
        auto list = std::make_unique<CServerList>(services);
        list->loadFile = list->saveFile = "serverlist.sl28";
        list->loadType = list->saveType = CServerList::kNative;
        return list;
    };
    constexpr int kBase = 20000;  // makes every save take a while
    {
        CServerStateRegistry registry(context);
        ServerListServices services(registry);
        auto list = listIn(registry, services);
        for (int i = 0; i < kBase; ++i) {
            CEndpoint e;
            e.SetIpHostOrder(0x0A000000u + uint32_t(i));
            e.port = 27015;
            CHostAddress a;
            a.SetEndpoint(e);
            list->AddServer(CServerEntry(registry, a, 0, CServerUserData()));
        }
        ASSERT_TRUE(list->Save());
    }
    // Returns how many servers were added beyond the base, so 20003 entries give 3, and -1 when
    // the file does not load. It builds a new registry and list each time, so nothing in memory
    // can hide a bad file.
    auto serversOnDisk = [&](const char* name) {
        CServerStateRegistry registry(context);
        ServerListServices services(registry);
        auto list = listIn(registry, services);
        list->loadFile = name;
        return list->Load().empty() ? int(list->Size()) - kBase : -1;
    };

    std::mt19937 random(99);
    int saved = 0;  // the saves that completed over all rounds
    for (int round = 0; round < 20; ++round) {
        // The child writes the number of each completed save into this pipe. The numbers stay
        // readable after the child is killed, which is how the parent learns of saves it had not
        // yet read about.
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child works on its own copy of memory. It leaves only through _exit or the kill, so
        // it never runs the rest of the test.
        if (pid == 0) {
            close(report[0]);
            CServerStateRegistry registry(context);
            ServerListServices services(registry);
            auto list = listIn(registry, services);
            if (!list->Load().empty()) _exit(1);
            // Number i keeps list and setting in step: the loaded list has kBase + saved servers,
            // each pass adds one with port i, and after save i the list holds kBase + i servers
            // and the setting holds i.
            for (int i = saved + 1;; ++i) {
                list->AddServer(CServerEntry(registry, Host("10.200.0.1", uint16_t(i)), 0, CServerUserData()));
                // Written before the list, and the report follows both. A kill in between can thus
                // leave the setting one ahead of the last report, but never behind it.
                CRegistrySettings::WriteDword("Test", "Saves", uint32_t(i));
                if (!list->Save()) _exit(1);
                if (write(report[1], &i, sizeof i) != sizeof i) _exit(1);
            }
        }
        // The parent has to give up its copy of the write end; otherwise the reading loop after
        // the kill would wait forever instead of reaching the end of the pipe.
        close(report[1]);
        // After the first report, at a random moment, or once a save is
        // under way.
        int last = saved;
        int n = 0;
        // Blocks until the child has loaded the list and finished one save, so every round makes
        // progress. A child that failed closes the pipe and the short read ends the test.
        ASSERT_EQ(read(report[0], &n, sizeof n), ssize_t(sizeof n));
        last = n;
        if (round % 2) {
            // Killed saves of earlier rounds may have left files, so the wait looks for a change
            // in the count and not for a count above zero.
            const int before = UnfinishedSaves(home);
            // Spins without sleeping, so that the kill falls while the temporary file still
            // exists. The limit on passes ends the wait if no such file is ever seen.
            for (int wait = 0; wait < 200'000 && UnfinishedSaves(home) == before; ++wait) {
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        }
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up its save.
        kill(pid, SIGKILL);
        // Once the child is collected it can write no more, so the files read below are final and
        // the pipe has no writer left.
        waitpid(pid, nullptr, 0);
        while (read(report[0], &n, sizeof n) == ssize_t(sizeof n)) last = n;
        close(report[0]);

        // The list and the setting hold the last completed save, or the one
        // that completed just before the kill and was not yet told.
        const int onDisk = serversOnDisk("serverlist.sl28");
        EXPECT_TRUE(onDisk == last || onDisk == last + 1) << "round " << round << ": " << onDisk << " " << last;
        // The previous version has to stay loadable with at least the base servers, even when the
        // kill fell while the files were being exchanged.
        EXPECT_GE(serversOnDisk("serverlist.sl28.backup"), 0) << "round " << round;
        const uint32_t setting = CRegistrySettings::ReadDword("Test", "Saves", 0);
        EXPECT_TRUE(setting == uint32_t(last) || setting == uint32_t(last + 1)) << "round " << round;
        // Taken from the disk and not from last, because a save that finished untold still counts
        // and the next child goes on from it. The max keeps a failed load, -1, from shifting the
        // numbering.
        saved = std::max(onDisk, 0);
    }
    // Without at least one leftover, the cleaning checked below would prove nothing. List saves
    // leave theirs in home, settings saves in config.
    const int left = UnfinishedSaves(home) + UnfinishedSaves(config);
    EXPECT_GT(left, 0) << "no writer was caught in the middle of a save";

    ProgramRun run(home);
    ASSERT_TRUE(run.Start().running);
    EXPECT_EQ(UnfinishedSaves(home), 0);
    EXPECT_EQ(UnfinishedSaves(config), 0);
    // Clearing the leftovers must not cost any servers: the start loads the base and all the saves
    // that completed over the rounds.
    EXPECT_EQ(run.program->Lists().GetAt(0)->Size(), size_t(kBase + saved));
}

// A configuration folder that does not exist must stop the start before the socket opens and
// before any list is written, with one message and exit code 1.
TEST(StartupSelection, AFailedConfigurationEndsStartUpAndWritesNoList) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    ProgramRun run(home);
    StartupOptions options;
    options.configDir = (settings.Dir() / "none").string();
    CQVOXProgram::StartResult result = run.Start(options);
    EXPECT_FALSE(result.running);
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(run.ui.messages.size(), 1u);
    // rfind with position 0 matches only at the start of the text, so the message must begin with
    // these words; what follows them is left open.
    EXPECT_EQ(run.ui.messages[0].text.rfind("Could not load config files in " + *options.configDir, 0), 0u)
        << run.ui.messages[0].text;
    // Port 0 shows that the socket was never opened.
    EXPECT_EQ(run.program->Socket().GetUDPPort(), 0);
    // The exit also runs after a failed start, and there it must not save a list that was never
    // loaded.
    run.program->ExitInstance();
    EXPECT_FALSE(std::filesystem::exists(home / "serverlist.sl28"));
}

// The working folder is held by a lock file in it. A holder that cannot be
// reached ends the start with a word naming the folder; a folder without
// locks is held by its hand-over socket alone, as far as that goes; a lock
// that fails otherwise ends the start with a word naming the file.
TEST(StartupSelection, AHeldFolderEndsTheStartAndAFolderWithoutLocksStillRuns) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    const std::filesystem::path run = settings.Dir() / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(run);
    {
        platform::FolderLock other;
        // A second lock object in the same process is enough to stand for another program, because
        // flock locks belong to the open file and not to the process.
        ASSERT_EQ(other.Take(home), platform::FolderLock::Result::Held);
        // The note names a socket on which nobody listens. The start therefore cannot hand its
        // request over to the holder and has to report the folder as in use.
        ASSERT_TRUE(other.SetNote((run / "gone.sock").string()));
        ProgramRun held(home, run / "user.sock");
        const CQVOXProgram::StartResult result = held.Start();
        EXPECT_FALSE(result.running);
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_EQ(held.ui.messages.size(), 1u);
        EXPECT_EQ(held.ui.messages[0].text.rfind("The working folder " + home.string() + " is in use by another copy", 0),
                  0u)
            << held.ui.messages[0].text;
        EXPECT_EQ(held.program->Socket().GetUDPPort(), 0);
        held.program->ExitInstance();
        EXPECT_FALSE(std::filesystem::exists(home / "serverlist.sl28"));
    }
    // These three errors mean that the file system or the kernel offers no locks, so the start
    // goes on without one.
    for (const int err : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(err);
        // Declared before the program, so the failure stays in force until the program has been
        // destroyed as well.
        testsupport::FlockFailing noLocks(err);
        ProgramRun first(home, run / "user.sock");
        EXPECT_TRUE(first.Start().running);
        // The name of this socket depends on both the run folder and the working folder. It is
        // what marks the folder as held when there is no lock.
        EXPECT_TRUE(std::filesystem::exists(FolderHandOverSocketPath(run, home)));
        first.program->ExitInstance();
        EXPECT_TRUE(std::filesystem::exists(home / "serverlist.sl28"));
    }
    // Removes the list saved by the runs above, so that its absence after the refused start means
    // something.
    std::filesystem::remove(home / "serverlist.sl28");
    {
        // An I/O error does not mean that locks are unsupported, so the start is refused and not
        // even the hand-over socket may be made.
        testsupport::FlockFailing failing(EIO);
        ProgramRun refused(home, run / "user.sock");
        const CQVOXProgram::StartResult result = refused.Start();
        EXPECT_FALSE(result.running);
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_EQ(refused.ui.messages.size(), 1u);
        EXPECT_EQ(refused.ui.messages[0].text.rfind("The lock file of the working folder cannot be used: " +
                                                        (home / platform::FolderLock::kFileName).string() + ": " +
                                                        strerror(EIO),
                                                    0),
                  0u)
            << refused.ui.messages[0].text;
        EXPECT_FALSE(std::filesystem::exists(FolderHandOverSocketPath(run, home)));
        refused.program->ExitInstance();
        EXPECT_FALSE(std::filesystem::exists(home / "serverlist.sl28"));
    }
    // Let go at the end, the folder is taken by the next start.
    ProgramRun next(home, run / "user.sock");
    EXPECT_TRUE(next.Start().running);
    platform::FolderLock other;
    // The running program now holds the folder, so another attempt finds it taken. That also shows
    // that the earlier failures left no lock behind.
    EXPECT_EQ(other.Take(home), platform::FolderLock::Result::HeldElsewhere);
}

// The interface the application uses and the program's connection object have to be the same
// connection, so each step acts on one and looks at the other. The program itself is not started
// here.
TEST(ProgramMaster, TheApplicationSeesTheAccountConnection) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    ProgramRun run(home);
    core::IMasterServerPort& port = run.program->App().Master();
    master::CMasterServerConnectionNew& connection = run.program->MasterConnection();
    EXPECT_FALSE(port.IsConnectionOpen());
    port.SendKeepAlive();
    // Sent through the port while the connection is closed, the message waits as 8 bytes in the
    // buffer of the connection, which proves that the port forwards to it.
    EXPECT_EQ(connection.SendBuffer().size(), 8u);
    ASSERT_TRUE(connection.Init());
    EXPECT_TRUE(port.IsConnectionOpen());
    EXPECT_EQ(port.GetUsersOnline(), 0u);
    // The exit closes it.
    run.program->ExitInstance();
    EXPECT_FALSE(port.IsConnectionOpen());
}

namespace {

// Stands in for the plugin host and records what the program calls and when, so the test can check
// the order of the start.
class RecordingPlugins : public core::IProgramPlugins {
public:
    explicit RecordingPlugins(const CQVOXProgram& program) : program_(program) {}
    void LoadPlugins() override {
        ++loads;
        // Must be read during the call itself; after the start the lists are loaded in any case.
        listsLoadedAtLoad = program_.ListsLoaded();
    }
    void NotifyPlugins(int code, void* data) override { notices.emplace_back(code, data); }
    void Notify(int, std::string_view) override {}

    int loads = 0;
    // Starts as true, the wrong answer, so the test cannot pass if LoadPlugins is never called.
    bool listsLoadedAtLoad = true;
    std::vector<std::pair<int, void*>> notices;

private:
    const CQVOXProgram& program_;
};

}  // namespace

// The plugins have to be loaded before the lists, reachable for incoming datagrams while the
// program runs, and detached at exit.
TEST(ProgramPlugins, LoadedBeforeTheListsAndToldWhenTheWindowShows) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    ProgramRun run(home);
    RecordingPlugins plugins(*run.program);
    // Set before the start, because LoadPlugins is called during it. The host is declared after
    // run and so is destroyed first, which is why the test ends the program itself further down.
    run.program->SetPlugins(&plugins);
    ASSERT_TRUE(run.Start().running);
    EXPECT_EQ(plugins.loads, 1);
    EXPECT_FALSE(plugins.listsLoadedAtLoad);
    EXPECT_EQ(run.program->Answers().Services().plugins, &plugins);
    // The start alone sends no notice; the first one comes with MainWindowShown.
    EXPECT_TRUE(plugins.notices.empty());
    run.program->MainWindowShown();
    EXPECT_EQ(plugins.notices, (std::vector<std::pair<int, void*>>{{1, nullptr}}));
    // Datagrams after the exit no longer reach the host.
    run.program->ExitInstance();
    EXPECT_EQ(run.program->Answers().Services().plugins, nullptr);
}

// Sends the same notice three times from the master's own address and expects a single message,
// with the program still running afterwards.
TEST(ProgramMaster, AnOutdatedNoticeIsToldOnceAndTheRunGoesOn) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    // The master is a socket of the test's own, known from the stored address.
    const int master = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free port, and getsockname below reads which one it was.
    sockaddr_in address = CEndpoint(htonl(INADDR_LOOPBACK), 0).ToSockAddr();
    ASSERT_EQ(bind(master, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(master, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // This setting holds the address in host order, while CEndpoint takes it in network order,
    // hence htonl there and none here. The values must be stored before the start to make the
    // program take this socket for its master.
    CRegistrySettings::WriteDword("Master Server", "IP", INADDR_LOOPBACK);
    CRegistrySettings::WriteDword("Master Server", "UdpPort", ntohs(address.sin_port));

    ProgramRun run(home);
    StartupOptions options;
    // Calls InitInstance directly below, since ProgramRun::Start would replace this port with 0.
    options.port = testsupport::FreeLoopbackPort();
    ASSERT_TRUE(run.program->InitInstance(options).running);
    // Two bytes, four once scrambled: the length of the liveness probe. Anyone
    // who can send from the master's address can send it, so it ends nothing.
    std::string outdated("\xff\x00", 2);
    ASSERT_TRUE(master::ScrambleMessage(outdated));
    const sockaddr_in to = CEndpoint(htonl(INADDR_LOOPBACK), run.program->Socket().GetUDPPort()).ToSockAddr();
    // The loop is not running yet, so all three datagrams wait in the program's socket and are
    // handled once it runs. Closing the sender does not take them back.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sendto(master, outdated.data(), outdated.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(outdated.size()));
    close(master);
    // The run goes on until the test ends it, once the notice was shown.
    run.loop.AddTimer(200, [&run] {
        if (!run.ui.messages.empty()) run.loop.Quit(7);
    });
    // A limit of 60 s with its own exit code, so a missing notice ends as a failed comparison and
    // not as a hang.
    run.loop.AddTimer(60'000, [&run] { run.loop.Quit(99); });
    // The code tells who ended the loop: 7 is the timer that saw the message, 99 the time limit.
    // Any other value would mean that the program quit by itself.
    EXPECT_EQ(run.loop.Run(), 7);
    ASSERT_EQ(run.ui.messages.size(), 1u);
    EXPECT_EQ(run.ui.messages[0].text, "Your version is outdated");
    EXPECT_EQ(run.ui.messages[0].caption, "Please update your QVOX version");
    EXPECT_EQ(run.ui.messages[0].icon, core::MessageIcon::Error);
    run.program->ExitInstance();
}

// Two starts carry the same option, but only the first may find the stored join; the log must show
// one return, not two.
TEST(ProgramReturn, StartedForTheReturnTheStoredJoinIsAppliedOnce) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    CConnectInfo joined;
    // Times here are in milliseconds, so the join lies 59 seconds in the past.
    joined.startTime = platform::CurrentClock().NowMs1601() - 59000;
    ASSERT_TRUE(joined.Store());
    // The program closed itself for the game and is started twice with the option.
    for (int start = 0; start < 2; ++start) {
        ProgramRun run(home);
        GameReturnContext context{run.loop, platform::CurrentClock()};
        context.workingDir = home;
        CGameReturn returns(std::move(context));
        run.program->SetGameReturn(&returns);
        StartupOptions options;
        options.returnFromServer = true;
        ASSERT_TRUE(run.Start(options).running);
    }
    const std::string log = testsupport::ReadFile(home / "connect.log");
    const size_t first = log.find("Return: ");
    ASSERT_NE(first, std::string::npos);
    // Searches on from just behind the first match; finding nothing there proves that the second
    // start applied no join.
    EXPECT_EQ(log.find("Return: ", first + 1), std::string::npos) << log;
}

// At rest the started program's 100 ms duties ride on the timers' rest tick,
// the current server's queries included (a tick runs the sub-steps due since
// the last), and a refresh gets its 10 ms steps at once and gives them back
// when it ends.
TEST(ProgramTimers, AtRestNoHundredMillisecondTickIsArmed) {
    // Every row expects the rest tick, with and without a current server and with and without a
    // window. The two rows with a window go on to the refresh.
    const struct {
        const char* what;
        core::WindowState window;
        const char* lastServer;
        int armedMs;
    } cases[] = {
        {"no current server", core::WindowState::Normal, "", CTimerService::kRestTickMs},
        {"a current server, no window to show it", core::WindowState::NoWindow, "127.0.0.1:27999",
         CTimerService::kRestTickMs},
        {"a current server shown", core::WindowState::Normal, "127.0.0.1:27999", CTimerService::kRestTickMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::IsolatedSettings settings;
        const std::filesystem::path home = settings.Dir() / "home";
        std::filesystem::create_directories(home);
        CRegistrySettings::WriteString("Settings", "LastServerList", "serverlist.sl28");
        // No list holds this address. With SelLastServer at 1 it still becomes the current server,
        // which gives the timers a server to query.
        CRegistrySettings::WriteString("Settings", "LastServer", c.lastServer);
        CRegistrySettings::WriteDword("Settings", "SelLastServer", 1);
        ProgramRun run(home);
        // Set before the start, so the program already finds this window state when it arms its
        // timers.
        run.ui.windowState = c.window;
        ASSERT_TRUE(run.Start().running);
        CServerController& controller = run.program->Controller();
        EXPECT_EQ(controller.GetCurrentServer().IsValid(), *c.lastServer != 0);
        CTimerService& timers = run.program->Timers();
        timers.OnTimer();  // the first step finds no pass to run
        EXPECT_EQ(timers.ArmedMs(), c.armedMs);
        if (c.window == core::WindowState::NoWindow) continue;

        controller.ToggleRefresh();
        // No tick has run since the refresh was requested, so the request itself must have armed
        // the fast tick; waiting for the next rest tick would delay the start of the refresh.
        EXPECT_EQ(timers.ArmedMs(), CTimerService::kFastTickMs);
        timers.OnTimer();  // the pass over the empty list ends in its first step
        EXPECT_FALSE(controller.GetCurrentServerList().refreshRequested);
        timers.OnTimer();
        // The fast tick is given back one step after the pass has ended, hence the second OnTimer
        // before this check.
        EXPECT_EQ(timers.ArmedMs(), c.armedMs);
    }
}

// Runs two searches against a scripted master over TCP. The first is refused and must leave the
// list alone, the second succeeds and must replace its contents.
TEST(ProgramMasterSearch, RefreshingAVantorListTakesTheMastersServersOrShowsItsError) {
    testsupport::IsolatedSettings settings;
    const std::filesystem::path home = settings.Dir() / "home";
    std::filesystem::create_directories(home);
    testsupport::PythonPeer master("master_peer.py");
    ASSERT_NE(master.Port(), 0) << "master_peer.py did not start";
    // Sends one JSON line and reads until the peer says "ok"; an empty line or an error counts as
    // failure. An ASSERT in a lambda only leaves the lambda, so the calls to refresh are wrapped
    // in ASSERT_NO_FATAL_FAILURE to end the test.
    auto command = [&](const std::string& json) {
        ASSERT_TRUE(master.WriteLine(json));
        for (std::string line = master.ReadLine(); line != "ok"; line = master.ReadLine())
            ASSERT_FALSE(line.empty() || line.starts_with("error")) << line;
    };
    // Stored before the start, so that the search connects to the port the peer chose.
    CRegistrySettings::WriteDword("Master Server", "TcpPort", uint32_t(master.Port()));

    ProgramRun run(home);
    ASSERT_TRUE(run.Start().running);
    run.program->MasterDatagrams().SetEndpoints(CEndpoint(htonl(INADDR_LOOPBACK), 12400), {});
    const int index = run.program->Lists().AddTempList();
    CServerList& list = *run.program->Lists().GetAt(index);
    list.listType = CServerList::kVantor;
    // This server is in neither reply, so it shows both outcomes: it has to survive the refused
    // search and disappear with the successful one.
    list.AddServer(CServerEntry(run.program->StateRegistry(), Host("10.0.0.9", 27960), 0, CServerUserData()));
    CServerController& controller = run.program->Controller();
    controller.SelectServerList(index);
    // Gives the peer its reply before the refresh starts, then turns the loop in steps of up to 50
    // ms, at most 1200 times or about 60 s. CanRefresh has to hold on both calls, so a refused
    // search must not start the waiting time.
    auto refresh = [&](const std::string& body, const std::function<bool()>& finished) {
        command(R"({"list_reply": ")" + testsupport::ToHex(body) + R"("})");
        ASSERT_TRUE(list.CanRefresh());
        list.StartRefresh();
        for (int i = 0; i < 1200 && !finished(); ++i) run.loop.RunOnce(50);
        ASSERT_TRUE(finished());
    };

    // The s suffix keeps the final zero byte in the string: 1 byte in front, 17 of text and the
    // zero make 19. A plain literal would be cut at the zero.
    const std::string refused = "\x01Too many searches\0"s;
    ASSERT_NO_FATAL_FAILURE(refresh(refused, [&] {
        return !run.ui.statusTexts.empty() && run.ui.statusTexts.back() == "Too many searches";
    }));
    EXPECT_EQ(list.Size(), 1u) << "a failed search leaves the list as it was";

    master::MasterWriter records(0);
    for (uint32_t ip : {0x0A000101u, 0x0A000102u})
        records.U32(ip).U16(27960).U16(27960).Text("Q3").Text("found").U32(2).U32(8).Byte(0).Text("q3dm6").Text("")
            .Text("").U16(3);
    ASSERT_NO_FATAL_FAILURE(refresh(records.Message(), [&] { return !run.program->ListDownload().IsBusy(); }));
    ASSERT_EQ(list.Size(), 2u) << "the master's servers replace the list's";
    // The servers keep the order of the reply.
    EXPECT_EQ(list.At(0).Address().endpoint, Host("10.0.1.1", 27960).endpoint);
    EXPECT_EQ(list.At(1).State().info.name, "found");
    EXPECT_FALSE(list.CanRefresh()) << "a minute passes before the next search";
}
