// The plug-in host with real plug-in libraries built beside the tests:
// loading and its failures, the on/off choice, the plug-ins' own values,
// notifications (also from the answer intake) and the services to plug-ins,
// each called through the callback table a plug-in was given.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AnswerEngine.h"
#include "engine/controller/ControllerTestSupport.h"
#include "foundation/settings/RegistrySettings.h"
#include "launch/PluginHost.h"
#include "platform/PollEventLoop.h"
#include "support/ConsoleCapture.h"

namespace {

using controllertest::Host;
namespace fs = std::filesystem;

fs::path Built(const std::string& plugin) { return fs::path(QVOX_TEST_PLUGIN_DIR) / (plugin + ".so"); }

// Gives each test a host on the controller fixture, with plug-ins copied into folders below the
// settings directory. Tests that need a loop, search folders or a second run build a further host
// from the same controller and clock.
class PluginHostTest : public controllertest::ControllerFixture {
protected:
    PluginHostTest() { clock.SetNow(13'000'000'000'000); }

    // A folder of copies: {file name, built plug-in}.
    fs::path Folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        // A folder can be filled with the same file name only once per test, since copy_file
        // throws when the target exists. Working on copies lets a test rename or cut a library
        // without touching the built one.
        const fs::path dir = settings.Dir() / name;
        fs::create_directories(dir);
        for (const auto& [file, plugin] : files) fs::copy_file(Built(plugin), dir / file);
        return dir;
    }
    // Looks a plug-in up by the name it reports, not by its file name. At least one plug-in must
    // have loaded, because after a failure the first record is returned so that the test can go
    // on.
    const CPlugin& Record(const std::string& name) {
        for (const CPlugin& p : host.Records())
            if (std::string(p.info.name) == name) return p;
        ADD_FAILURE() << name << " not loaded";
        return host.Records().front();
    }
    template <typename Fn>
    Fn Export(const std::string& plugin, const char* name) {
        // Nothing checks this cast, so Fn must be exactly the type of the exported function.
        return reinterpret_cast<Fn>(dlsym(Record(plugin).module, name));
    }
    // The callback table the plug-in was given, and its id.
    const PluginHostCallbacks& Callbacks(const std::string& plugin, int& id) {
        // The plug-in hands back the table and writes its id through the pointer. Each callback
        // takes that id first, which is how the host tells the callers apart.
        return *Export<const PluginHostCallbacks* (*)(int*)>(plugin, "Test_Callbacks")(&id);
    }
    // Names each file after its plug-in and always uses the folder \"Plugins\", so call it once
    // per test. The folder stays, and a second host can load it again as a later run would.
    void Load(const std::vector<std::string>& plugins) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& p : plugins) files.push_back({p + ".so", p});
        host.LoadPlugins(Folder("Plugins", files));
    }

    // Declared before the host, so it already captures while the host is built and still does
    // while the host is destroyed.
    testsupport::ConsoleCapture console;
    CPluginHost host{PluginHostServices(controller, clock)};
};

TEST_F(PluginHostTest, LoadsEachFolderSortedByNameWithIdsFromFifteen) {
    // The files are listed out of order to show the sorting. The readme is a real library too, so
    // only its file name can keep it from being loaded.
    const fs::path dir = Folder("p", {{"B.so", "Good"}, {"A.so", "Good"}, {"C.so", "Good"}, {"readme.txt", "Good"}});
    host.LoadPlugins(dir);
    ASSERT_EQ(host.Records().size(), 3u);
    const char* names[] = {"A.so", "B.so", "C.so"};
    for (int i = 0; i < 3; ++i) {
        const CPlugin& p = host.Records()[size_t(i)];
        EXPECT_EQ(p.path, (dir / names[i]).string());
        EXPECT_EQ(p.id, 15 + i);
        EXPECT_TRUE(p.loaded);
        EXPECT_FALSE(p.IsActive());  // no "_Active" value yet
        // The load time is the clock's milliseconds less a fixed offset, in whole seconds:
        // 13,000,000,000,000 - 11,644,473,600,000 = 1,355,526,400,000, which gives 1,355,526,400.
        EXPECT_EQ(p.loadTime, (13'000'000'000'000 - 11'644'473'600'000) / 1000);
    }
    // A plug-in's log text is never a format.
    EXPECT_TRUE(console.Contains("[Good] - Plugin_Load %s\n")) << console.Text();
    // Nor more than one line, nor a terminal's escape sequence.
    int id = 0;
    Callbacks("Good", id).Log(id, "one\ntwo\x1b[31m");
    EXPECT_TRUE(console.Contains("[Good] - one\\x0Atwo\\x1B[31m\n")) << console.Text();
}

TEST_F(PluginHostTest, FailedLoadsAreReportedAndOnlyReachedLoadsUseIds) {
    const fs::path dir =
        Folder("p", {{"1.so", "NoExport"}, {"2.so", "Refusing"}, {"3.so", "Good"}, {"4.so", "Good"}});
    // Ten bytes are less than an ELF header, so opening the library fails. Such a failure gets the
    // \"doesn't exist\" message even though the file is there.
    fs::resize_file(dir / "4.so", 10);  // not a library any more
    host.LoadPlugins(dir);
    ASSERT_EQ(host.Records().size(), 1u);
    // The library without an export used no id, the refusing one used 15.
    EXPECT_EQ(host.Records()[0].id, 16);
    // The id spent on the refusing plug-in is not given to the next one, and looking it up finds
    // nothing.
    EXPECT_EQ(host.FindPlugin(15), nullptr);
    for (const std::string& line : {"Error[" + (dir / "1.so").string() + "] DLL main function doesn't exist\n",
                                   "Error[" + (dir / "2.so").string() + "] could not load\n",
                                   "Error[" + (dir / "4.so").string() + "] doesn't exist\n"})
        EXPECT_TRUE(console.Contains(line)) << line << console.Text();
}

TEST_F(PluginHostTest, ALibraryWithoutTheAbiVersionOrWithAnotherIsRefusedBeforeItsLoadRuns) {
    // Cleared first, so that a value from before cannot pass for a load that ran. The environment
    // belongs to the process, so it can be asked even when the refused library is no longer open.
    unsetenv("QVOX_TEST_ABI_PLUGIN_LOADED");
    const fs::path dir = Folder("p", {{"1.so", "NoAbi"}, {"2.so", "OtherAbi"}, {"3.so", "Good"}});
    host.LoadPlugins(dir);
    ASSERT_EQ(host.Records().size(), 1u);
    EXPECT_EQ(std::string(host.Records()[0].info.name), "Good");
    EXPECT_EQ(host.Records()[0].id, 15) << "the refused libraries used no id";
    EXPECT_EQ(getenv("QVOX_TEST_ABI_PLUGIN_LOADED"), nullptr) << "a refused library's function ran";
    for (const std::string& line :
         {"Error[" + (dir / "1.so").string() + "] has no plug-in ABI version\n",
          "Error[" + (dir / "2.so").string() + "] is built for plug-in ABI 99, not " +
              std::to_string(QVOX_PLUGIN_ABI_VERSION) + "\n"})
        EXPECT_TRUE(console.Contains(line)) << line << console.Text();
}

TEST_F(PluginHostTest, TheUserFolderIsSearchedOnlyWhenTheSettingAsksForIt) {
    const fs::path own = Folder("own", {{"A.so", "Good"}});
    const fs::path user = Folder("user", {{"B.so", "Notify"}});
    PluginHostServices services(controller, clock);
    services.folders = {own};
    services.userFolder = user;
    struct Case {
        std::optional<uint32_t> stored;  // nothing: no value
        size_t loaded;
    };
    // The unset case must come first, since the others write the value and nothing removes it.
    // Only 1 switches the user folder on; 2 counts as off, like 0.
    for (const Case c : {Case{std::nullopt, 1}, Case{0, 1}, Case{2, 1}, Case{1, 2}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "unset");
        if (c.stored) {
            ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "PluginsFromUserFolder", *c.stored));
        }
        EXPECT_EQ(CPluginHost::UserFolderWanted(), c.loaded == 2);
        CPluginHost again{services};
        again.LoadPlugins();
        ASSERT_EQ(again.Records().size(), c.loaded);
        // The program's own folder comes before the user's, so its plug-in is the first record in
        // both outcomes.
        EXPECT_EQ(again.Records()[0].path, (own / "A.so").string());
    }
    // The last case left a 1 stored, so this has to overwrite a value that was on.
    ASSERT_TRUE(CPluginHost::SetUserFolderWanted(false));
    EXPECT_FALSE(CPluginHost::UserFolderWanted());
}

TEST_F(PluginHostTest, EarlierFoldersWinAndOnlyAbsoluteFoldersAreSearched) {
    const fs::path first = Folder("first", {{"A.so", "Good"}});
    const fs::path second = Folder("second", {{"A.so", "Notify"}, {"B.so", "Notify"}});
    // The folder exists and holds a library that could be loaded, so its absence from the records
    // comes from the relative path alone.
    const fs::path relative = fs::relative(Folder("relative", {{"R.so", "Registry"}}));
    ASSERT_TRUE(relative.is_relative());
    // The file name decides between folders, not the plug-in inside: the second A.so is passed
    // over although it is a different plug-in, while B.so still loads from there.
    host.LoadPlugins({relative, first, second});
    ASSERT_EQ(host.Records().size(), 2u);
    EXPECT_EQ(host.Records()[0].path, (first / "A.so").string());
    EXPECT_EQ(host.Records()[1].path, (second / "B.so").string());

    // Two places are derived from the program's directory: \"plugins\" inside it, and
    // \"lib/qvox/plugins\" beside it under the same parent.
    EXPECT_EQ(CPluginHost::DefaultFolders("/opt/qvox/bin"),
              (std::vector<fs::path>{"/opt/qvox/bin/plugins", "/opt/qvox/lib/qvox/plugins"}));
    EXPECT_EQ(CPluginHost::UserFolder("/home/u/.local/share/qvox"), "/home/u/.local/share/qvox/Plugins");
}

TEST_F(PluginHostTest, ActiveChoiceIsStoredAsDword) {
    Load({"Good"});
    const int id = host.Records()[0].id;
    host.SetPluginActive(id, true);
    EXPECT_TRUE(host.Records()[0].IsActive());
    CRegistryKey key;
    ASSERT_TRUE(key.Open(platform::RegRoot::CurrentUser, "Software\\QVOX\\Plugins", platform::kKeyAllAccess));
    platform::RegValue value;
    ASSERT_EQ(key.QueryValue("Good_Active", value), platform::kRegOk);
    // A dword is kept as four bytes with the lowest first, so 1 is a one and three zeros; the
    // length is given because the literal contains zeros.
    EXPECT_EQ(value, (platform::RegValue{platform::kRegDword, std::string("\1\0\0\0", 4)}));
    host.SetPluginActive(99, true);  // names no plug-in: nothing

    // Another run reads it; any other number reads as off.
    struct Case {
        uint32_t stored;
        bool active;
    };
    // Written straight to the key, past the host, so that a number the host would not store itself
    // can be tried. A fresh host then reads it while loading.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{0, false}}) {
        ASSERT_TRUE(key.SetValue("Good_Active", platform::kRegDword, &c.stored, 4));
        CPluginHost again{PluginHostServices(controller, clock)};
        again.LoadPlugins(settings.Dir() / "Plugins");
        ASSERT_EQ(again.Records().size(), 1u);
        EXPECT_EQ(again.Records()[0].IsActive(), c.active) << c.stored;
    }
}

TEST_F(PluginHostTest, OwnValuesThroughTheCallbacks) {
    Load({"Good", "Registry"});
    int id = 0;
    const PluginHostCallbacks& cb = Callbacks("Registry", id);
    // Results seen here: 0 for success, 13 for a value that is missing or of the wrong kind, -1
    // for an id never given out or a plug-in without a key, and 234 for a buffer that is too
    // small.
    uint32_t number = 0;
    EXPECT_EQ(cb.ReadDword(id, "Loads", &number), 0);  // the plug-in counted its load
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(cb.ReadDword(id, "Greeting", &number), 13);  // a text
    EXPECT_EQ(cb.ReadDword(id, "Missing", &number), 13);
    EXPECT_EQ(cb.ReadDword(3, "Loads", &number), -1);     // never given out
    EXPECT_EQ(cb.WriteDword(3, "Loads", 1), -1);
    EXPECT_EQ(cb.WriteString(3, "x", "Loads"), -1);
    // Good never wrote a value: its key does not exist.
    EXPECT_EQ(cb.ReadDword(Record("Good").id, "Loads", &number), -1);

    ASSERT_EQ(cb.WriteString(id, "123456789", "Ten"), 0);
    char buffer[16] = {};
    // The size is both input and output: room in the buffer before the call, bytes needed after
    // it. Nine characters and the closing zero make 10, so 4 is too small, and the 10 that comes
    // back tells the caller what to provide.
    uint32_t size = 4;
    EXPECT_EQ(cb.ReadString(id, "Ten", buffer, &size), 234);
    EXPECT_EQ(size, 10u);
    size = sizeof buffer;
    EXPECT_EQ(cb.ReadString(id, "Ten", buffer, &size), 0);
    EXPECT_STREQ(buffer, "123456789");
    EXPECT_EQ(size, 10u);
    size = 0;
    EXPECT_EQ(cb.ReadString(id, "Ten", nullptr, &size), 0);  // asks the size
    EXPECT_EQ(size, 10u);

    CRegistryKey key;
    ASSERT_TRUE(key.Open(platform::RegRoot::CurrentUser, "Software\\QVOX\\Plugins\\Registry", platform::kKeyAllAccess));
    // A list of texts must end with a zero for its last text and one more for the list. \"Multi\"
    // lacks the second and \"Open\" has no closing zero at all; both are refused, so a plug-in
    // never gets text without an end.
    key.SetValue("Multi", platform::kRegMultiSz, "a\0b\0", 4);
    key.SetValue("MultiOk", platform::kRegMultiSz, "a\0b\0\0", 5);
    key.SetValue("Open", platform::kRegSz, "abc", 3);
    struct Case {
        const char* name;
        int result;
    };
    for (const Case c : {Case{"Multi", 13}, Case{"MultiOk", 0}, Case{"Open", 13}, Case{"Loads", 13},
                         Case{"Missing", 13}}) {
        // Set again for each case, because the call before may have changed it.
        size = sizeof buffer;
        EXPECT_EQ(cb.ReadString(id, c.name, buffer, &size), c.result) << c.name;
    }
}

TEST_F(PluginHostTest, PluginListPortAndMessengerFunctions) {
    Load({"Good", "Notify"});
    const std::vector<PluginListEntry> entries = host.Plugins();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Good");
    EXPECT_EQ(entries[0].author, "qvox tests");
    EXPECT_FALSE(entries[0].hasSettings);
    const int good = entries[0].id;
    const int notify = entries[1].id;

    // Good offers the messenger functions and Notify does not. A plug-in without them and an
    // unknown id both give an empty result.
    const auto info = host.GetMessengerInfo(good);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->displayName, "Test Messenger");
    EXPECT_EQ(info->statusNames, (std::vector<std::string>{"Online", "Away"}));
    EXPECT_EQ(info->connectIndex, 1);
    EXPECT_FALSE(host.GetMessengerInfo(notify));
    EXPECT_FALSE(host.GetMessengerInfo(99));

    EXPECT_TRUE(host.StoreState(good, 1, 4));
    // Asks the plug-in itself what it was given, so the test does not rest on the host's own
    // report that the call went through.
    EXPECT_EQ(Export<int (*)()>("Good", "Test_Stored")(), 104);
    EXPECT_FALSE(host.StoreState(notify, 1, 4));
    EXPECT_TRUE(host.FindPlugin(good)->ApplyState(1, nullptr, false));
    EXPECT_FALSE(host.FindPlugin(notify)->ApplyState(1, nullptr, false));
}

// A host with a loop, as the program has, and a messenger plug-in whose
// switch waits until the test lets it go.
class HangingPluginTest : public PluginHostTest {
protected:
    HangingPluginTest() {
        // The host made by the base class has no loop. This second one has, and it is held by
        // pointer so that a test can destroy it while the plug-in is still busy.
        PluginHostServices services(controller, clock);
        services.loop = &loop;
        running = std::make_unique<CPluginHost>(services);
        running->LoadPlugins(Folder("Plugins", {{"Hanging.so", "Hanging"}}));
        const CPlugin& record = running->Records().at(0);
        id = record.id;
        running->SetPluginActive(id, true);
        // A handle of our own keeps the library for the test's last calls.
        module = dlopen(record.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        wait = Bind<QvoxBool (*)(QvoxBool)>("Test_Wait");
        inside = Bind<QvoxBool (*)()>("Test_Inside");
        release = Bind<void (*)()>("Test_Release");
        writeResult = Bind<int (*)()>("Test_WriteResult");
        notified = Bind<const char* (*)(QvoxBool*)>("Test_Notified");
        notifications = Bind<int (*)(int)>("Test_Notifications");
    }
    // The order matters: let the plug-in go, wait until its call has ended, drop the host, and
    // only then give up the library handle. Closing it earlier could unmap code that a thread is
    // still running.
    ~HangingPluginTest() override {
        release();
        wait(0);
        running.reset();
        dlclose(module);
    }
    template <typename Fn>
    Fn Bind(const char* name) {
        return reinterpret_cast<Fn>(dlsym(module, name));
    }
    // Runs the loop until what was posted so far has run.
    void RunPosted() {
        // The quit request is queued behind everything posted before it, so the loop runs those
        // calls first and then returns.
        loop.Post([&] { loop.Quit(0); });
        loop.Run();
    }

    // Declared before the host that is given its address, so the loop outlives the host.
    platform::PollEventLoop loop;
    std::unique_ptr<CPluginHost> running;
    int id = 0;
    void* module = nullptr;
    // Blocks until the plug-in's switch has been entered (1) or left (0), and is true once that
    // has happened.
    QvoxBool (*wait)(QvoxBool entered) = nullptr;
    QvoxBool (*inside)() = nullptr;
    void (*release)() = nullptr;
    int (*writeResult)() = nullptr;
    // Gives the last datagram heard as its code and text, empty when there was none, and sets the
    // flag when it was heard on the thread that loaded the plug-in.
    const char* (*notified)(QvoxBool* onLoader) = nullptr;
    int (*notifications)(int code) = nullptr;
};

// Closing the program while a messenger never answers: the host goes at
// once, the plug-in's call ends on its own later, its library still loaded,
// and nothing it or the queued calls do reaches the host or the loop.
TEST_F(HangingPluginTest, ClosingDoesNotWaitForAPlugInThatDoesNotReturn) {
    bool ended = false;
    // The first call will hang inside the plug-in and the second has to queue behind it, so
    // closing is tried with one call running and one waiting. Neither may report its end
    // afterwards.
    running->ApplyMessengerStates(0, nullptr, false, [&] { ended = true; });
    running->ApplyMessengerStates(1, nullptr, false, [&] { ended = true; });
    ASSERT_TRUE(wait(1));
    running.reset();
    // Had the host waited, the plug-in would have given up after its ten seconds.
    EXPECT_TRUE(inside());

    release();
    ASSERT_TRUE(wait(0));
    // Once let go, the plug-in tries to write a value through its table. The host has gone, so the
    // answer is that its id is unknown, and nothing is touched.
    EXPECT_EQ(writeResult(), QVOX_PLUGIN_UNKNOWN_ID);
    EXPECT_FALSE(console.Contains("switched after all"));
    // Runs whatever might have been posted to the loop in the meantime; without this, a late
    // callback would go unnoticed.
    RunPosted();
    EXPECT_FALSE(ended);
}

// A messenger plug-in hears notifications on the switcher's thread too, after
// the switch asked before, with a copy of the datagram.
TEST_F(HangingPluginTest, AMessengerIsNotifiedOnTheSwitchersThread) {
    running->ApplyMessengerStates(0, nullptr, false);
    ASSERT_TRUE(wait(1));
    std::string bytes = "\xff\xff\xff\xffstatusResponse";
    PluginDatagram datagram{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    running->NotifyPlugins(QVOX_NOTIFY_DATAGRAM_RECEIVED, &datagram);
    // The sender's buffer is overwritten as soon as the call returns. Had the host kept only the
    // pointer, the plug-in would later read a row of x.
    bytes.assign(bytes.size(), 'x');
    QvoxBool onLoader = 1;
    // The plug-in is still held in its switch, so the notice has to wait and nothing has been
    // heard yet.
    EXPECT_STREQ(notified(&onLoader), "");

    release();
    bool settled = false;
    // This switch is queued behind the notice, so by the time its callback runs the plug-in has
    // heard the datagram.
    running->ApplyMessengerStates(1, nullptr, false, [&] {
        settled = true;
        loop.Quit(0);
    });
    loop.Run();
    ASSERT_TRUE(settled);
    EXPECT_STREQ(notified(&onLoader), "7 \xff\xff\xff\xffstatusResponse");
    EXPECT_FALSE(onLoader);
    // The same write as in the closing test, but with the host still there: it succeeds.
    EXPECT_EQ(writeResult(), 0);
    EXPECT_TRUE(console.Contains("[Hanging] - switched after all"));
}

// A messenger that holds the switcher while the servers answer: only the
// newest datagrams wait for it, the rest are counted and traced thinned, and
// once it is let go it hears those and the notice of another kind.
TEST_F(HangingPluginTest, NotificationsWaitingForAHeldMessengerAreBounded) {
    running->ApplyMessengerStates(0, nullptr, false);
    ASSERT_TRUE(wait(1));
    // Sent before the flood, so it is the oldest notice waiting. It must survive because the limit
    // counts each kind of notice separately.
    running->NotifyPlugins(QVOX_NOTIFY_MAIN_WINDOW_SHOWN, nullptr);
    constexpr int kDatagrams = 100'000;
    const std::string payload(1400, 'd');
    for (int i = 0; i < kDatagrams; ++i) {
        // The running number in front tells the datagrams apart, so the end of the test can see
        // which ones were kept.
        const std::string bytes = std::to_string(i) + payload;
        PluginDatagram datagram{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        running->NotifyPlugins(QVOX_NOTIFY_DATAGRAM_RECEIVED, &datagram);
    }
    constexpr size_t kKept = CMessengerSwitcher::kMaxNoticesPerKind;
    // The window notice and the kept datagrams are counted; the switch now running inside the
    // plug-in is not.
    EXPECT_EQ(running->MessengerCallsQueued(), 1 + kKept);
    EXPECT_EQ(running->MessengerNotificationsDropped(), kDatagrams - kKept);
    const std::string trace = console.Text();
    // The first drop and the 10,000th are traced, the second is not, so a flood cannot fill the
    // console. The line break in each text keeps \"busy: 2\" from matching a longer number.
    EXPECT_NE(trace.find("Plug-in notifications dropped while a messenger was busy: 1\n"), std::string::npos);
    EXPECT_NE(trace.find("busy: 10000\n"), std::string::npos);
    EXPECT_EQ(trace.find("busy: 2\n"), std::string::npos);

    release();
    bool settled = false;
    running->ApplyMessengerStates(1, nullptr, false, [&] {
        settled = true;
        loop.Quit(0);
    });
    loop.Run();
    ASSERT_TRUE(settled);
    EXPECT_EQ(notifications(QVOX_NOTIFY_MAIN_WINDOW_SHOWN), 1);
    EXPECT_EQ(notifications(QVOX_NOTIFY_DATAGRAM_RECEIVED), int(kKept));
    QvoxBool onLoader = 1;
    // The last datagram heard is number 99,999, the newest: when the queue is full the older ones
    // give way.
    EXPECT_EQ(notified(&onLoader), "7 " + std::to_string(kDatagrams - 1) + payload);
    EXPECT_EQ(running->MessengerCallsQueued(), 0u);
}

TEST_F(PluginHostTest, NotificationsReachOnlyPluginsOfferingThem) {
    Load({"Good", "Notify"});
    auto notifications = Export<int (*)(int*, int*)>("Notify", "Test_Notifications");
    int code = 0;
    int firstByte = 0;
    host.NotifyPlugins(QVOX_NOTIFY_MAIN_WINDOW_SHOWN, nullptr);  // Good offers none and is skipped
    EXPECT_EQ(notifications(&code, &firstByte), 1);
    EXPECT_EQ(code, 1);

    // Datagrams through the program's intake: each before parsing, then the
    // one nobody understood.
    games.defs[GameKind::Q3].QuerySteps[0] = {GameQueryProtocol::Q3, QueryPortCondition::None};
    CAnswerEngine engine{controller, sender, context, clock};
    // The engine reaches plug-ins only through this pointer; it must be set before data arrives
    // for the notices to be sent.
    engine.Services().plugins = &host;
    controller.GetCurrentServerList().AddServer(Answering("10.0.0.5", 27960, GameKind::Q3));
    const std::string answer = "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Arena\n";
    controller.ReceiveData(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(),
                           Host("10.0.0.5", 27960).endpoint);
    // The counter runs on from the window notice: 1 before, 2 now. An answer that is understood
    // gives a single notice, code 7.
    EXPECT_EQ(notifications(&code, &firstByte), 2);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(firstByte, 0xff);
    const std::string junk = "Zjunk";
    controller.ReceiveData(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(),
                           Host("10.0.0.5", 27960).endpoint);
    // Junk adds two: code 7 on arrival and then code 8 when nothing could parse it. Only the last
    // code is kept, so 8 is what shows.
    EXPECT_EQ(notifications(&code, &firstByte), 4);
    EXPECT_EQ(code, 8);
    EXPECT_EQ(firstByte, 'Z');
}

// Loads one plug-in and calls the host through its table with its id, just as the plug-in would.
class PluginServicesTest : public PluginHostTest {
protected:
    PluginServicesTest() {
        Load({"Services"});
        cb = &Callbacks("Services", id);
    }
    CServerList& List(int i) { return controller.GetServerList(i); }

    int id = 0;
    const PluginHostCallbacks* cb = nullptr;
};

TEST_F(PluginServicesTest, ColumnsAreNumberedWhenAPlayerListIsSetUp) {
    ASSERT_EQ(host.PlayerColumns().size(), 2u);
    EXPECT_EQ(host.PlayerColumns()[0].columnId, 0);
    // Until now the columns carry id 0. Setting up a player list numbers them from 30 in the order
    // they were requested, and the plug-in's keys, titles and widths are kept.
    const std::vector<PluginColumnRequest>& columns = host.SetUpPlayerColumns();
    EXPECT_EQ(columns[0].key, "PluginKdr");
    EXPECT_EQ(columns[0].title, "K/D");
    EXPECT_EQ(columns[0].width, 40);
    EXPECT_EQ(columns[0].alignment, 2);
    EXPECT_EQ(columns[0].columnId, 30);
    EXPECT_EQ(columns[1].title, "Country");
    EXPECT_EQ(columns[1].columnId, 31);
}

TEST_F(PluginServicesTest, AddServerTakesOnlyAddressesWithPortsAndNeverLooksUpNames) {
    // Stays in force to the end of the test and fails it on any lookup, so the host name added
    // last must be stored without being resolved.
    ScopedHostResolver noLookups([](std::string_view name) -> uint32_t {
        ADD_FAILURE() << "looked up " << name;
        return kIpNone;
    });
    cb->AddServer(id, 1, "10.0.0.5:27015");
    cb->AddServer(id, 1, "10.0.0.6");
    cb->AddServer(id, 1, "0.0.0.0:27015");
    cb->AddServer(id, 1, "");
    cb->AddServer(id, 99, "10.0.0.7:27015");
    cb->AddServer(id, -1, "10.0.0.7:27015");
    ASSERT_EQ(List(1).Size(), 1u);
    EXPECT_EQ(List(1).At(0).Address().endpoint, Host("10.0.0.5", 27015).endpoint);
    EXPECT_EQ(List(0).Size(), 0u);

    // A name waits in the list for the resolver.
    cb->AddServer(id, 1, "game.example.invalid:27016");
    ASSERT_EQ(List(1).Size(), 2u);
    EXPECT_TRUE(List(1).At(1).IsAwaitingLookup());
    EXPECT_EQ(List(1).At(1).Address().host, "game.example.invalid");
}

TEST_F(PluginServicesTest, ServerInfoDescribesTheServerAsItLastAnswered) {
    // One server that never answered and one with a full state, so that filling the record for the
    // second and later emptying it again can both be seen.
    CServerEntry quiet(registry, Host("10.0.0.1", 27015), 0, CServerUserData());
    CServerEntry busy = Answering("10.0.0.2", 27015, GameKind::HL);
    // This reference stays tied to the listed server: the list's copy of the entry shares the
    // state, so a change made through it after AddServer is seen there too.
    CServerState& s = busy.State();
    s.info.name = "Busy";
    s.info.map = "de_dust";
    s.info.gameDir = "cstrike";
    s.info.description = "Counter-Strike";
    s.info.serverType = 1;  // listen
    s.info.os = 2;
    s.info.players = 1;
    s.info.maxPlayers = 16;
    s.info.password = 1;
    s.rules.Add("mp_timelimit", "30");
    s.rules.Add("sv_gravity", "800");
    s.rules.Add("mp_timelimit", "45");
    CPlayerInfo alice;
    alice.name = "Alice";
    alice.number = 3;
    alice.frags = 12;
    alice.ping = 48;
    alice.team = std::string_view("CT");
    alice.time = 95;
    s.players.push_back(alice);
    List(0).AddServer(quiet);
    List(0).AddServer(busy);

    const PluginServerInfo* info = cb->GetServerInfo(id, 0, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ruleCount, 0u);
    EXPECT_EQ(info->playerRecordCount, 0u);
    // Texts that are not known are empty and not null, the reserved ones included, so a plug-in
    // can read them without a check.
    for (const char* text : {info->name, info->map, info->description, info->gameDir, info->reserved4, info->reserved21})
        EXPECT_STREQ(text, "");
    EXPECT_EQ(info->serverType, 0);
    EXPECT_EQ(info->playerCount, 0);
    EXPECT_EQ(info->maxPlayers, 0);
    EXPECT_EQ(info->password, 0);

    // The host keeps one record and fills it anew on each call. A plug-in that needs a server's
    // data for longer has to copy it before asking for the next one.
    EXPECT_EQ(cb->GetServerInfo(id, 0, 1), info);  // the same record, refilled
    EXPECT_STREQ(info->name, "Busy");
    EXPECT_STREQ(info->map, "de_dust");
    EXPECT_STREQ(info->gameDir, "cstrike");
    EXPECT_STREQ(info->description, "Counter-Strike");
    // The numbering differs from the program's own: listen is 1 in the state and 2 here, dedicated
    // is 2 there and 1 here, and 0 stands for a server that has not answered.
    EXPECT_EQ(info->serverType, 2);
    EXPECT_EQ(info->os, 2);
    EXPECT_EQ(info->maxPlayers, 16);
    EXPECT_EQ(info->password, 1);
    ASSERT_EQ(info->ruleCount, 2u);  // a repeated name keeps its first value
    EXPECT_STREQ(info->rules[0].name, "mp_timelimit");
    EXPECT_STREQ(info->rules[0].value, "30");
    EXPECT_STREQ(info->rules[1].name, "sv_gravity");
    ASSERT_EQ(info->playerRecordCount, 1u);
    const PluginPlayer& player = info->players[0];
    ASSERT_EQ(player.attributeCount, 10u);
    struct Attribute {
        const char* name;
        int id;
        int number;
        const char* text;  // null: a number
    };
    // Attributes come in a fixed order that is not the order of their ids: GlobalID has id 5 but
    // stands last. Values the player never got show their defaults, such as 0 deaths, an empty
    // model and slot 255.
    const Attribute expected[] = {{"ID", 1, 3, nullptr},     {"Name", 2, 0, "Alice"},   {"Kills", 3, 12, nullptr},
                                  {"Deaths", 4, 0, nullptr}, {"Ping", 6, 48, nullptr},  {"Team", 7, 0, "CT"},
                                  {"Model", 8, 0, ""},       {"Slot", 9, 255, nullptr}, {"Time", 10, 95, nullptr},
                                  {"GlobalID", 5, 0, nullptr}};
    for (size_t i = 0; i < 10; ++i) {
        const PluginPlayerAttribute& a = player.attributes[i];
        const Attribute& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(a.name, e.name);
        EXPECT_EQ(a.id, e.id);
        // Only its kind is checked: it is marked as text, and the number in the table is not
        // compared.
        if (std::string(e.name) == "GlobalID") {
            EXPECT_EQ(a.isText, 1);
            continue;
        }
        EXPECT_EQ(a.isText, e.text ? 1 : 0);
        if (e.text) {
            EXPECT_STREQ(a.text, e.text);
        } else {
            EXPECT_EQ(a.number, e.number);
        }
    }

    // The current server; dedicated; a second call replaces the first's contents.
    s.info.serverType = 2;
    controller.SetCurrentServer(List(0).At(1), 0, nullptr);
    const PluginServerInfo* first = cb->GetCurrentServerInfo(id);
    EXPECT_EQ(first->serverType, 1);
    controller.SetCurrentServer(List(0).At(0), 0, nullptr);
    // The current server has a reused record as well, so the pointer from the first call now shows
    // the quiet server, with no rules left over from the busy one.
    EXPECT_EQ(cb->GetCurrentServerInfo(id), first);
    EXPECT_STREQ(first->name, "");
    EXPECT_EQ(first->ruleCount, 0u);

    // Positions and lists that do not exist.
    EXPECT_EQ(cb->GetServerInfo(id, 0, 2), nullptr);
    // Both ends of the range are tried, for the position and for the list; each gives null, which
    // a plug-in has to test for.
    EXPECT_EQ(cb->GetServerInfo(id, 0, -1), nullptr);
    EXPECT_EQ(cb->GetServerInfo(id, 99, 0), nullptr);
    EXPECT_EQ(cb->GetServerInfo(id, -1, 0), nullptr);
}

TEST_F(PluginServicesTest, ListsAreDescribedAndClearedWithoutQuestions) {
    for (uint16_t port : {27015, 27016, 27017}) List(1).AddServer(Answering("10.0.0.9", port, GameKind::HL));
    List(0).AddServer(Answering("10.0.0.8", 27015, GameKind::HL));
    EXPECT_EQ(cb->GetServerListCount(id), 2);
    const PluginServerListInfo* list = cb->GetServerListInfo(id, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "Second");
    EXPECT_EQ(list->serverCount, 3);
    EXPECT_EQ(list->listIndex, 1);
    EXPECT_EQ(cb->GetServerListInfo(id, 99), nullptr);
    EXPECT_EQ(cb->GetServerListInfo(id, -1), nullptr);
    controller.SelectServerList(1);
    // The same list as before, but asked for as the current one: its count and index are given
    // while the name stays empty.
    list = cb->GetCurrentServerListInfo(id);
    EXPECT_STREQ(list->name, "");
    EXPECT_EQ(list->serverCount, 3);
    EXPECT_EQ(list->listIndex, 1);

    // Removes port 27016 at position 1. The servers behind it move up, so 27017 is now found
    // there, and positions a plug-in noted earlier no longer hold.
    cb->DeleteServer(id, 1, 1);
    ASSERT_EQ(List(1).Size(), 2u);
    EXPECT_EQ(List(1).At(1).Address().endpoint.port, 27017);
    // A position past the end or an unknown list is passed over without any effect on the lists
    // that do exist.
    cb->DeleteServer(id, 1, 5);
    cb->DeleteServer(id, 99, 0);
    cb->ClearServerList(id, 99);
    EXPECT_EQ(List(1).Size(), 2u);
    List(1).AddServer(Answering("10.0.0.9", 27018, GameKind::HL));
    cb->ClearServerList(id, 1);
    EXPECT_EQ(List(1).Size(), 0u);
    EXPECT_EQ(List(0).Size(), 1u);
    // Neither deleting nor clearing on behalf of a plug-in may put a question to the user; the
    // fake interface would have recorded one.
    EXPECT_TRUE(ui.questions.empty());
}

}  // namespace
