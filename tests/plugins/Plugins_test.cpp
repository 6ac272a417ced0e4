// The eleven plug-in libraries as the program loads them: through the
// plug-in host, switching a fake messenger over the message-window sockets.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/controller/ControllerTestSupport.h"
#include "launch/PluginHost.h"
#include "platform/PollEventLoop.h"
#include "plugins/SwitchLines.h"
#include "support/ConsoleCapture.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace pluginstest;

// One row per library with the values its plug-in must report. The three numbers describe a
// plug-in with no stored choice yet: how many statuses it offers and which of them it picks at
// connect and at return. For Miranda that is 10 statuses, index 2 at connect and index 1 at
// return.
struct Library {
    // Bare file name; Built adds the directory and the .so ending.
    const char* file;
    const char* name;
    const char* version;
    const char* messenger;  // the end of the description
    // Not unique: both MSN libraries report "MSN". The tests therefore look plug-ins up by name,
    // which differs in each row.
    const char* id;
    const char* displayName;
    int statusCount;
    int connect;
    int ret;
};

// The order of the rows doesn't matter, as each is looked up by name. Their number does: the first
// test compares it with the host's record count, so a library added to the build directory needs a
// row here as well.
const Library kLibraries[] = {
    {"qvox_miranda_plugin", "QVOX Miranda Plugin", "1.0.0.1", "Miranda", "MirandaIM", "Miranda IM", 10, 2, 1},
    {"qvox_icq4_plugin", "QVOX ICQ 4 Plugin", "1.0.0.2", "ICQ 4", "ICQ4", "ICQ 4", 5, 2, 0},
    {"qvox_aim_plugin", "QVOX AIM Plugin", "1.0.0.1", "AIM", "AIM", "AIM (english)", 2, 1, 0},
    {"qvox_trillian_plugin", "QVOX Trillian Plugin", "1.0.0.1", "Trillian", "Trillian", "Trillian", 2, 1, 0},
    {"qvox_icqlite_plugin", "QVOX ICQ Lite Plugin", "1.0.0.1", "ICQ Lite", "ICQLite", "ICQ Lite", 5, 1, 0},
    {"qvox_msn7_plugin", "QVOX MSN 7 Plugin", "1.0.0.0", "MSN 7", "MSN", "MSN", 7, 3, 0},
    {"qvox_skype_plugin", "QVOX Skype Plugin", "1.0.0.1", "Skype", "SKYPE", "Skype", 7, 4, 1},
    {"qvox_icq5_plugin", "QVOX ICQ 5 Plugin", "1.0.0.0", "ICQ 5", "ICQ5", "ICQ 5", 5, 2, 0},
    {"qvox_msn_plugin", "QVOX MSN Plugin", "1.0.0.1", "MSN", "MSN", "MSN", 7, 3, 0},
    {"qvox_icq_plugin", "QVOX ICQ Plugin", "1.0.0.1", "ICQ\nSupported Versions\n99, 2000, 2001, 2002, 2003", "ICQ",
     "ICQ", 8, 2, 0},
    {"qvox_trillianpro_plugin", "QVOX Trillian Pro Plugin", "1.0.0.1", "Trillian Pro", "TrillianPro",
     "Trillian Pro", 2, 1, 0},
};

// The left side has to be a path for the slash to join directory and file. "qvox_aim_plugin"
// becomes qvox_aim_plugin.so in the build directory.
fs::path Built(const std::string& file) { return fs::path(QVOX_PLUGIN_BUILD_DIR) / (file + ".so"); }

// A library opened without the host, for the calls the host never makes.
class Opened {
public:
    // RTLD_NOW resolves the functions a library needs while it is being opened, so an unresolved
    // one makes dlopen fail here instead of at a later call. RTLD_LOCAL keeps the entry names,
    // which are the same in all the libraries, out of the lookup for libraries loaded afterwards.
    // A failed open leaves module_ null.
    explicit Opened(const std::string& file) : module_(dlopen(Built(file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    // Gives back the one reference taken by dlopen; a library that somebody else also holds open
    // stays mapped.
    ~Opened() {
        if (module_) dlclose(module_);
    }
    // A copy would close the same handle a second time.
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    // Fn is the complete pointer type, so this fetches data symbols as well as functions. The
    // result is null if the library did not open or lacks the symbol; callers check it before use
    // and must not keep it longer than this object.
    template <typename Fn>
    Fn Export(const char* name) const {
        return module_ ? reinterpret_cast<Fn>(dlsym(module_, name)) : nullptr;
    }

private:
    void* module_;
};

// Loads the built libraries into a real host for each test. The order of the members matters: the
// host is given a pointer to the loop, so the loop is declared before it and destroyed after it.
class PluginsTest : public controllertest::ControllerFixture {
protected:
    PluginsTest() {
        // The plug-ins look for message windows below $XDG_RUNTIME_DIR.
        const char* old = getenv("XDG_RUNTIME_DIR");
        // Copied before setenv runs, because the pointer from getenv may not survive a change to
        // the variable.
        if (old) savedRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        fs::create_directory(runtime / "qvox");
        // Replaces whatever mode the umask left with access for the owner alone.
        fs::permissions(runtime / "qvox", fs::perms::owner_all);
        // Comes last: the variable and the directory are in place by now, and the console member
        // is already capturing, which lets a test look for the lines printed during loading.
        host.LoadPlugins(fs::path(QVOX_PLUGIN_BUILD_DIR));
    }
    // A variable that was unset before is removed again, not left behind empty.
    ~PluginsTest() override {
        if (savedRuntime_)
            setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    // Leads from the name in the table to the host's record and so to the id that the host's calls
    // take. The pointer refers into the host's own records; it is null if no name matches. Records
    // without a name are skipped, since a string can't be compared with a null pointer.
    const CPlugin* Find(const std::string& name) {
        for (const CPlugin& p : host.Records())
            if (p.info.name && name == p.info.name) return &p;
        return nullptr;
    }
    // Starts the fake on the msgwin path below the private runtime directory. The script is JSON:
    // the windows that exist from the start, and reactions saying what happens when a window gets
    // a certain message.
    std::unique_ptr<testsupport::PythonPeer> StartMessenger(const std::string& script) {
        auto peer = std::make_unique<testsupport::PythonPeer>(
            "fake_messenger.py", std::vector<std::string>{(runtime / "qvox" / "msgwin").string(), script});
        // An ASSERT can't be used in a function that returns a value, so a failed start is merely
        // recorded here and the callers assert the port again.
        EXPECT_GT(peer->Port(), 0) << "fake messenger did not start";
        return peer;
    }
    // Stops at the first line that differs, but ends just this helper, not the calling test. Lines
    // the messenger prints after the last expected one are not read.
    static void ExpectLines(testsupport::PythonPeer& peer, const Lines& expected) {
        for (const std::string& line : expected) ASSERT_EQ(peer.ReadLine(), line);
    }
    // Runs the loop until the switcher's thread has made every call asked
    // and its reports have reached the host.
    void Settle() {
        // Checks every 5 ms whether the host is still busy. The quit is posted instead of called
        // directly, which gives work already queued on the loop its turn first.
        const platform::EventLoop::Id poll = loop.AddTimer(5, [&] {
            if (!host.IsCallingMessengers()) loop.Post([&] { loop.Quit(0); });
        });
        loop.Run();
        // Left in place, the timer would end a later run of the loop early.
        loop.RemoveTimer(poll);
    }

    testsupport::TempDir runtime;
    testsupport::ConsoleCapture console;
    platform::PollEventLoop loop;
    // The services need their constructor arguments first and the loop set afterwards, so a lambda
    // called on the spot builds them within the initializer.
    CPluginHost host{[this] {
        PluginHostServices services(controller, clock);
        services.loop = &loop;
        return services;
    }()};

private:
    // Empty means that the variable was not set at all.
    std::optional<std::string> savedRuntime_;
};

// Compares each row with what the host recorded at loading, then stores choices and reads them
// back.
TEST_F(PluginsTest, EachLibraryDescribesItselfAndItsMessenger) {
    ASSERT_EQ(host.Records().size(), std::size(kLibraries));
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.file);
        const CPlugin* plugin = Find(library.name);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(fs::path(plugin->path).filename(), std::string(library.file) + ".so");
        EXPECT_STREQ(plugin->info.version, library.version);
        // The fixed beginning plus the row's ending, such as "Provide the Standard Messenger
        // Functions for AIM". The ICQ row's ending runs over three lines.
        EXPECT_EQ(std::string(plugin->info.description),
                  std::string("Provide the Standard Messenger Functions for ") + library.messenger);
        EXPECT_STREQ(plugin->info.author, "The qvox developers");
        EXPECT_STREQ(plugin->info.webAddress, "");
        EXPECT_EQ(plugin->info.kind, 3);
        EXPECT_EQ(plugin->info.settingsEntry, nullptr);
        EXPECT_EQ(plugin->functions.Notify, nullptr);
        // Printed while the fixture's constructor loaded the libraries, before the test body
        // began.
        EXPECT_TRUE(console.Contains("[" + std::string(library.name) + "] - Plugin_Load\n"));

        // Read before anything is stored, so the two indexes checked below are the plug-in's
        // defaults.
        const auto info = host.GetMessengerInfo(plugin->id);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->id, library.id);
        EXPECT_EQ(info->displayName, library.displayName);
        EXPECT_EQ(int(info->statusNames.size()), library.statusCount);
        EXPECT_EQ(info->connectIndex, library.connect);
        EXPECT_EQ(info->returnIndex, library.ret);

        // The stored choices, once made.
        ASSERT_TRUE(host.StoreState(plugin->id, 0, 0));
        // The second argument picks the choice: 0 is the status at connect, 1 the one at return.
        ASSERT_TRUE(host.StoreState(plugin->id, 1, -1));
        const auto stored = host.GetMessengerInfo(plugin->id);
        ASSERT_TRUE(stored);
        // Neither stored value can be mistaken for a default: in the table each connect index is
        // at least 1 and each return index is 0 or 1.
        EXPECT_EQ(stored->connectIndex, 0);
        EXPECT_EQ(stored->returnIndex, -1);
    }
}

// Reads the dynamic symbol table with nm and demands exactly four names, so a helper that becomes
// visible by accident fails the test just as a missing entry does.
TEST_F(PluginsTest, OnlyTheAbiVersionAndTheThreeEntriesAreExportedAndVersionZeroIsRefused) {
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.file);
        std::string symbols;
        ASSERT_EQ(testsupport::RunProgram({"nm", "-D", "--defined-only", Built(library.file).string()}, &symbols), 0);
        std::vector<std::string> names;
        // Splits the output at the newlines. A last line without one ends at the end of the text,
        // and the next start then lies beyond it, which ends the loop.
        for (size_t at = 0, end; at < symbols.size(); at = end + 1) {
            end = symbols.find('\n', at);
            if (end == std::string::npos) end = symbols.size();
            const std::string line = symbols.substr(at, end - at);
            // The name is the last column: "0000000000001139 T QVOX_Plugin_Load" yields
            // "QVOX_Plugin_Load". Without a space, rfind gives npos, adding 1 wraps to 0, and the
            // whole line is kept.
            if (!line.empty()) names.push_back(line.substr(line.rfind(' ') + 1));
        }
        // Makes the comparison independent of the order in which nm prints.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Get_Plugin_Functions", "QVOX_Plugin_Abi_Version",
                                                   "QVOX_Plugin_Load", "QVOX_Plugin_Unload"}));

        const Opened opened(library.file);
        // A number and not a function, so it can be read before any of the library's entries is
        // called.
        const auto* abi = opened.Export<const uint32_t*>(QVOX_PLUGIN_ABI_SYMBOL);
        ASSERT_NE(abi, nullptr);
        EXPECT_EQ(*abi, uint32_t(QVOX_PLUGIN_ABI_VERSION));
        const auto load = opened.Export<QVOX_Plugin_Load_Fn>("QVOX_Plugin_Load");
        ASSERT_NE(load, nullptr);
        PluginInfo info{};
        const PluginHostCallbacks callbacks{};
        // With 0 as its first argument the load must return 0. The info starts out zeroed, so a
        // name that is still null shows that a refused load did not fill it in.
        EXPECT_EQ(load(0, QVOX_PLUGIN_HOST_VERSION, &info, &callbacks, 15), 0);
        EXPECT_EQ(info.name, nullptr);
    }
}

// Calls the library directly in order to supply a write callback that fails; StoreState has to
// pass that failure on as 0.
TEST_F(PluginsTest, ARefusedWriteIsReported) {
    const Opened opened("qvox_skype_plugin");
    const auto load = opened.Export<QVOX_Plugin_Load_Fn>("QVOX_Plugin_Load");
    const auto functions = opened.Export<Get_Plugin_Functions_Fn>("Get_Plugin_Functions");
    ASSERT_TRUE(load && functions);
    PluginHostCallbacks callbacks{};
    callbacks.Log = [](int, const char*) {};
    callbacks.WriteDword = [](int, const char*, uint32_t) { return 5; };  // access denied
    PluginInfo info{};
    ASSERT_EQ(load(3, QVOX_PLUGIN_HOST_VERSION, &info, &callbacks, 15), 1);
    PluginFunctions table{};
    ASSERT_EQ(functions(&table), 1);
    EXPECT_EQ(table.StoreState(0, 2), 0);
    // Changes the struct after the load. The library must see the new function for the next store
    // to return 1, so it works on the caller's struct, which has to stay alive as long as the
    // library may call back.
    callbacks.WriteDword = [](int, const char*, uint32_t) { return 0; };
    EXPECT_EQ(table.StoreState(0, 2), 1);
}

// No fake messenger is started, so each switch ends at the search for its window. The away text is
// an easily found phrase, which lets the test prove that it reaches neither the console nor the
// debug log.
TEST_F(PluginsTest, WithoutAMessengerEachLibraryLogsAndFails) {
    const fs::path logFile = runtime / "debug.log";
    ASSERT_TRUE(g_DebugLog.Open(logFile.string()));
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.file);
        const CPlugin* plugin = Find(library.name);
        ASSERT_NE(plugin, nullptr);
        // Called on the record itself and not through the host's queue, so the message is there as
        // soon as the call returns. Find hands out const records; FindPlugin gives one that can be
        // called.
        EXPECT_FALSE(host.FindPlugin(plugin->id)->ApplyState(0, "password: hunter2", true));
        EXPECT_TRUE(console.Contains("[" + std::string(library.name) + "] - " + library.displayName +
                                     ": no messenger window found\n"))
            << console.Text();
    }
    EXPECT_FALSE(console.Contains("hunter2"));
    // The log is a global that outlives the test, while its file lies in the fixture's temporary
    // directory. It is closed before the file is read.
    g_DebugLog.Close();
    // The user's debug log has them too, one line each.
    const std::string log = testsupport::ReadFile(logFile);
    for (const Library& library : kLibraries)
        EXPECT_NE(log.find("[" + std::string(library.name) + "] - " + library.displayName +
                           ": no messenger window found\n"),
                  std::string::npos)
            << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
}


// Runs each library against a fake messenger and compares the lines that the fake prints with the
// expected sequence.
TEST_F(PluginsTest, EachLibrarySwitchesItsMessengerOverTheSockets) {
    struct Case {
        const char* name;
        const char* script;
        // Stored as the connect choice before the switch; it is an index into the messenger's
        // statuses.
        int status;
        const char* awayText;
        bool hide;
        Lines expected;
    };
    // In the Miranda case the command 40073 to window 1 makes the fake create dialog 2 and its
    // edit field 3. The switcher then sends the text to 3, confirms on 2 and hides 1. In the MSN
    // case the main window likewise appears only after the last key reaches the hidden window.
    const Case cases[] = {
        {"QVOX Miranda Plugin",
         R"({"windows": [{"id": 1, "class": "Miranda", "title": "Miranda IM"}],
             "reactions": [{"window": 1, "message": 273, "wparam": 40073,
                            "create": [{"id": 2, "class": "#32770", "title": "Change Away Message"},
                                       {"id": 3, "parent": 2, "class": "Edit"}]}]})",
         2, "playing", true, {"send 1 273 40073 0", "send 3 12 0 text:playing", "send 2 273 1 0", "show 1 0"}},
        {"QVOX ICQ 4 Plugin",
         R"({"windows": [{"id": 1, "class": "ICQ", "title": "Lite Session Window"},
                         {"id": 2, "class": "#32770", "title": "ICQ - 1"}]})",
         0, nullptr, true, {"send 2 273 14636 0", "show 2 0"}},
        {"QVOX AIM Plugin",
         R"({"windows": [{"id": 1, "class": "_Oscar_StatusNotify"}, {"id": 2, "class": "_AIM_Idle_Alarm"},
                         {"id": 3, "class": "#32770", "title": "Buddy List"}]})",
         1, "away", false, {"send 1 273 20003 0", "send 3 273 24003 0"}},
        {"QVOX Trillian Plugin",
         R"({"windows": [{"id": 1, "class": "icoCTactTrilly", "title": "Trillian"},
                         {"id": 2, "parent": 1, "class": "Holder", "title": "iconholder"}]})",
         0, nullptr, true, Join({TwentyCommands(2), {"show 1 2"}})},
        {"QVOX ICQ Lite Plugin",
         R"({"windows": [{"id": 1, "class": "ICQ", "title": "Lite Session Window"},
                         {"id": 2, "class": "#32770", "title": "ICQ Lite"}]})",
         1, "away", false, {"send 2 273 14637 0"}},
        {"QVOX MSN 7 Plugin", R"({"windows": [{"id": 1, "class": "MSNHiddenWindowClass"}]})", 2, nullptr, false,
         Join({{"post 1 273 101 0"}, Repeat("post 1 256 38 0", 6), {"post 1 256 39 0"}, Repeat("post 1 256 40 0", 2),
               {"post 1 256 13 0"}})},
        {"QVOX Skype Plugin",
         R"({"windows": [{"id": 1, "class": "SkypeWindowClass"}, {"id": 2, "class": "TPUtilWindow"},
                         {"id": 3, "class": "tSkMainForm.UnicodeClass"}]})",
         3, nullptr, true, {"post 2 273 161 0", "post 3 16 0 0"}},
        {"QVOX ICQ 5 Plugin",
         R"({"windows": [{"id": 1, "class": "ICQ", "title": "ICQ Lite Edition"},
                         {"id": 2, "class": "#32770", "title": "ICQ - 5"}]})",
         4, nullptr, false, {"send 2 273 14642 0"}},
        {"QVOX MSN Plugin",
         R"({"windows": [{"id": 1, "class": "HiddenWindowClass"}],
             "reactions": [{"window": 1, "message": 256, "wparam": 13,
                            "create": [{"id": 2, "class": "MSNMain", "title": "Windows Messenger"}]}]})",
         3, nullptr, false,
         {"post 1 273 101 0", "post 1 256 38 0", "post 1 256 38 0", "post 1 256 13 0", "send 2 273 40170 0",
          "send 2 273 40003 0"}},
        {"QVOX ICQ Plugin",
         R"({"windows": [{"id": 1, "class": "ICQ", "title": "ICQMsgAPI Window"},
                         {"id": 2, "class": "#32770", "title": "ICQ 2003"}]})",
         7, nullptr, false, {"send 2 273 7221 0"}},
        {"QVOX Trillian Pro Plugin",
         R"({"windows": [{"id": 1, "class": "trillian", "title": "Trillian"},
                         {"id": 2, "class": "#32770", "title": "Add Away Message"},
                         {"id": 3, "parent": 2, "class": "Button", "control": 1046},
                         {"id": 4, "parent": 2, "class": "Edit", "control": 1043},
                         {"id": 5, "parent": 2, "class": "Button", "control": 1047}]})",
         1, "in a game", false,
         {"send 1 273 40019 0", "send 3 241 0 0", "send 4 12 0 text:in a game", "send 2 273 1047 win:5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CPlugin* record = Find(c.name);
        ASSERT_NE(record, nullptr);
        CPlugin& plugin = *host.FindPlugin(record->id);
        // Held for one iteration, so that each case brings its own set of windows.
        const auto messenger = StartMessenger(c.script);
        ASSERT_GT(messenger->Port(), 0);

        // A return status of -1 leaves the messenger alone: the first line
        // the fake prints is the joining sequence's.
        ASSERT_TRUE(host.StoreState(plugin.id, 1, -1));
        ASSERT_TRUE(host.StoreState(plugin.id, 0, c.status));
        // Stored choices travel to the plug-in behind the host's queued switches. The calls below
        // go straight to the plug-in, so the queue has to be empty first.
        Settle();
        // Having nothing to do is answered with false, the same result as a messenger that isn't
        // running.
        EXPECT_FALSE(plugin.ApplyState(1, nullptr, false));
        EXPECT_TRUE(plugin.ApplyState(0, c.awayText, c.hide));
        ExpectLines(*messenger, c.expected);
    }
}

// The options page reads the messengers while switches run: it gets the
// host's copies, the choices it stores reach the plug-ins after the switches
// asked before them, and the copies end as the plug-ins report them.
TEST_F(PluginsTest, MessengerInfoIsReadAndStoredWhileSwitchesRun) {
    std::vector<int> ids;
    for (const CPlugin& plugin : host.Records()) {
        // Both tests that switch through ApplyMessengerStates activate their plug-ins first; those
        // that call ApplyState on a record don't need to.
        host.SetPluginActive(plugin.id, true);
        ids.push_back(plugin.id);
    }
    int switched = 0;
    // Even rounds ask for the join's switch, odd ones for the return's. The loop does not run in
    // between, so the checks in here see what the host knows without having processed any report.
    for (int round = 0; round < 8; ++round) {
        // No messenger runs: each switch looks for its windows and gives up.
        host.ApplyMessengerStates(round % 2, nullptr, false, [&] { ++switched; });
        for (int id : ids) {
            const auto info = host.GetMessengerInfo(id);
            ASSERT_TRUE(info);
            // Round 0 still shows each library's own default. From then on the value is the one
            // stored a round earlier: round 3 reads 2 and then stores 3.
            if (round > 0) {
                EXPECT_EQ(info->connectIndex, round - 1);
            }
            ASSERT_TRUE(host.StoreState(id, 0, round));
            EXPECT_EQ(host.GetMessengerInfo(id)->connectIndex, round);
        }
    }
    // The callbacks hold the counter by reference, so all eight must have run before the test
    // returns.
    Settle();
    EXPECT_EQ(switched, 8);
    for (int id : ids) {
        const auto info = host.GetMessengerInfo(id);
        ASSERT_TRUE(info);
        // The choice stored in the last round, number 7, wins over any older value still on its
        // way back from a plug-in.
        EXPECT_EQ(info->connectIndex, 7);
        EXPECT_EQ(host.FindPlugin(id)->refreshesPending, 0);
    }
}

// A messenger that takes the request and never answers holds each switch
// for the message windows' time-out. The join's and the return's switches,
// asked from timer handlers as the launcher asks them, run off the loop in
// their order: no step of the loop waits for them.
TEST_F(PluginsTest, AStoppedMessengerNeverHoldsTheLoop) {
    const CPlugin* record = Find("QVOX ICQ 5 Plugin");
    ASSERT_NE(record, nullptr);
    const int id = record->id;
    host.SetPluginActive(id, true);
    // Both choices name a real status. A return choice of -1 would send nothing, and there would
    // be no second request to wait for.
    ASSERT_TRUE(host.StoreState(id, 0, 4));
    ASSERT_TRUE(host.StoreState(id, 1, 0));
    const auto messenger = StartMessenger(
        R"({"windows": [{"id": 1, "class": "ICQ", "title": "ICQ Lite Edition"},
                        {"id": 2, "class": "#32770", "title": "ICQ - 5"}],
            "reactions": [{"window": 2, "never": true}]})");
    ASSERT_GT(messenger->Port(), 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration longest{};
    // Times one handler and keeps the longest. The completion callbacks run later than the handler
    // that asked for them, so each is wrapped and timed on its own.
    const auto step = [&](const std::function<void()>& body) {
        const Clock::time_point start = Clock::now();
        body();
        longest = std::max(longest, Clock::now() - start);
    };
    std::vector<std::string> ended;
    platform::EventLoop::Id join = 0, guard = 0;
    // Removes itself on its first run and so fires once. The id is declared ahead of the lambda
    // and assigned before the loop starts, so the handler reads a valid one.
    join = loop.AddTimer(10, [&] {
        step([&] {
            loop.RemoveTimer(join);
            host.ApplyMessengerStates(0, "in a game", false, [&] { step([&] { ended.push_back("join"); }); });
            // Still busy right after asking: the request was handed over, not carried out in this
            // handler. The return's switch is then asked while the join's is unfinished.
            EXPECT_TRUE(host.IsCallingMessengers());
            host.ApplyMessengerStates(1, nullptr, false, [&] {
                step([&] {
                    ended.push_back("return");
                    loop.Quit(0);
                });
            });
        });
    });
    // Ends a run that hangs after 30 seconds with code 1, which the check on Run turns into a
    // failure.
    guard = loop.AddTimer(30'000, [&] { loop.Quit(1); });
    EXPECT_EQ(loop.Run(), 0);
    loop.RemoveTimer(guard);
    EXPECT_EQ(ended, (std::vector<std::string>{"join", "return"}));
    EXPECT_FALSE(host.IsCallingMessengers());
    const auto longestMs = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    // Keeps the measured time in the test report, also when the limit is met.
    RecordProperty("longest_step_ms", int(longestMs));
    EXPECT_LT(longestMs, 50);
    // The messenger got the join's request, then the return's.
    EXPECT_EQ(messenger->ReadLine(), "send 2 273 14642 0");
    // Just the beginning is compared; the command number belonging to the return's status is not
    // this test's concern.
    EXPECT_TRUE(messenger->ReadLine().starts_with("send 2 273 "));
}

}  // namespace
