// The main frame's rules without widgets: traffic texts, the stored
// placement, the tray machine, the periodic player-list request, and
// opening server links and list files on a real controller and lists.
#include "views/FrameRules.h"

#include <gtest/gtest.h>

#include "model/ForeignLists.h"
#include "model/ServerChange.h"
#include "program/commands/AppFixture.h"
#include "support/PlayerEdit.h"
#include "rcon/RconTypes.h"

namespace {

using namespace apptest;
using frame::CFrameOpeners;
using frame::CTrayMachine;
using frame::ITrayWindow;
using frame::PlacementRect;
using frame::WindowPlacement;

// The unit changes at 1000, but the division is by 1024, so 1000 shows as 0.98 KBytes/s. There is
// no larger unit: 1048576 / 1024 stays 1024.00 KBytes/s.
TEST(FrameRules, ByteRates) {
    CTranslator translator;
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator scoped(translator);
    const std::pair<int, const char*> cases[] = {
        {0, "0 Bytes/s"}, {999, "999 Bytes/s"}, {1000, "0.98 KBytes/s"}, {2048, "2.00 KBytes/s"},
        {1048576, "1024.00 KBytes/s"}};
    for (const auto& [rate, text] : cases) EXPECT_EQ(frame::FormatByteRate(rate), text) << rate;
}

TEST(FrameRules, PlacementBytesRoundTripAndOtherLengthsAreIgnored) {
    testsupport::IsolatedSettings settings;
    const WindowPlacement p = WindowPlacement::FromWindow({10, 20, 810, 620}, WindowPlacement::kShowMaximized);
    const std::string bytes = p.ToBytes();
    ASSERT_EQ(bytes.size(), 44u);
    // The layout is that of the Win32 WINDOWPLACEMENT, in little-endian 32-bit fields: the length
    // 44 (0x2C), the flags, then the show command 3 for maximised. The explicit length 12 is
    // needed because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x2C\0\0\0\x01\0\0\0\x03\0\0\0", 12));
    EXPECT_EQ(bytes.substr(12, 4), "\xFF\xFF\xFF\xFF");  // the desktop places the minimised window
    frame::StorePlacement(p);
    ASSERT_TRUE(frame::ReadStoredPlacement());
    EXPECT_EQ(*frame::ReadStoredPlacement(), p);
    EXPECT_EQ(frame::ReadStoredPlacement()->ShowState(), WindowPlacement::kShowMaximized);

    // An empty value and the two lengths right beside 44. The appended "x" supplies the 45th byte,
    // and substr cuts the shorter ones.
    for (size_t length : {size_t(0), size_t(43), size_t(45)}) {
        const std::string other = (bytes + "x").substr(0, length);
        CRegistrySettings::WriteBinary("View", "MainframePlacement", other.data(), other.size());
        EXPECT_FALSE(frame::ReadStoredPlacement()) << length;
    }
    WindowPlacement odd = p;
    // A show command outside the known states stays in the field, but ShowState reads it as
    // normal.
    odd.showCmd = 7;
    EXPECT_EQ(odd.ShowState(), WindowPlacement::kShowNormal);
}

TEST(FrameRules, APlacementIsFittedToItsScreenOrCentredOnThePrimary) {
    const PlacementRect primary{0, 0, 1920, 1080};
    const std::vector<PlacementRect> screens{primary, {1920, 0, 3840, 1080}};
    const PlacementRect onSecond{2000, 100, 2800, 700};
    // A window that lies wholly on one screen keeps its place, on the second screen too.
    EXPECT_EQ(frame::PlaceOnScreens(onSecond, screens, primary), onSecond);
    // Larger than the screen it opens on (stored on a larger one): as large
    // as that screen; across two screens, moved into the one it covers most.
    EXPECT_EQ(frame::PlaceOnScreens({300, 150, 2300, 1550}, {{0, 0, 640, 400}}, {0, 0, 640, 400}),
              (PlacementRect{0, 0, 640, 400}));
    // The window is 1000 x 700 and has 220 of its width on the first screen and 780 on the second,
    // so the second wins. Its left edge moves to 1920, and its top to 1080 - 700 = 380 so that the
    // bottom fits.
    EXPECT_EQ(frame::PlaceOnScreens({1700, 500, 2700, 1200}, screens, primary), (PlacementRect{1920, 380, 2920, 1080}));
    // On no screen at all, the 800 x 600 window keeps its size and is centred on the primary:
    // (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
    EXPECT_EQ(frame::PlaceOnScreens({5000, 100, 5800, 700}, screens, primary), (PlacementRect{560, 240, 1360, 840}));
    // Off every screen and too large as well: 8000 x 3000 is first cut to the primary's size,
    // which leaves nothing to centre.
    EXPECT_EQ(frame::PlaceOnScreens({-9000, 0, -1000, 3000}, screens, primary), (PlacementRect{0, 0, 1920, 1080}));
}

TEST(FrameRules, ADamagedStoredPlacementStillOpensWithinTheScreen) {
    testsupport::IsolatedSettings settings;
    const PlacementRect primary{0, 0, 1920, 1080};
    const std::vector<PlacementRect> screens{primary, {1920, 0, 3840, 1080}};
    // The width from kMin to kMax is 4294967295, which a 32-bit int cannot hold, so sizes and
    // overlaps must be computed in a wider type for these cases to pass.
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    const struct {
        // Each edge pair is fitted by itself: a rectangle too wide but 600 high keeps its top and
        // height and loses just the extra width. Where both screens are covered equally, the
        // result is on the first.
        PlacementRect stored, placed;
    } cases[] = {
        // Wider or taller than 2^31: as large as the screen it covers most.
        {{kMin, 100, kMax, 700}, {0, 100, 1920, 700}},
        {{100, kMin, 900, kMax}, {100, 0, 900, 1080}},
        {{kMin, kMin, kMax, kMax}, {0, 0, 1920, 1080}},
        {{0, 0, kMax, kMax}, {0, 0, 1920, 1080}},
        // On no screen, far out: the primary's size at most, centred there.
        {{kMin, kMin, kMin + 800, kMin + 600}, {560, 240, 1360, 840}},
        {{kMax - 800, 0, kMax, kMax}, {560, 0, 1360, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int32_t>{c.stored.left, c.stored.top, c.stored.right,
                                                                 c.stored.bottom}));
        // The rectangle goes through the settings and back before it is placed, so the stored
        // bytes have to carry the extreme values unchanged.
        frame::StorePlacement(WindowPlacement::FromWindow(c.stored, WindowPlacement::kShowNormal));
        const std::optional<WindowPlacement> read = frame::ReadStoredPlacement();
        ASSERT_TRUE(read);
        EXPECT_EQ(frame::PlaceOnScreens(read->normal, screens, primary), c.placed);
    }
}

// Logs each action in the order the tray machine asks for it. Minimising sets the minimized flag,
// restoring and bringing to front clear it, and hiding leaves it alone, so IsMinimized answers
// from what the machine has done so far.
struct FakeTrayWindow final : ITrayWindow {
    bool trayAvailable = true;
    bool minimized = false;
    std::vector<std::string> calls;
    bool IsMinimized() const override { return minimized; }
    void SavePlacement() override { calls.push_back("save"); }
    void RestorePlacement() override {
        calls.push_back("restore");
        minimized = false;
    }
    void HideWindow() override { calls.push_back("hide"); }
    void MinimizeWindow() override {
        calls.push_back("minimise");
        minimized = true;
    }
    void BringToFront() override {
        calls.push_back("front");
        minimized = false;
    }
    // The attempt is logged even when it fails. A false result is how the machine learns that
    // there is no tray, and it then minimises the window instead of hiding it.
    bool CreateTrayIcon(Icon icon) override {
        calls.push_back(std::string("create ") + (icon == Icon::Traffic ? "colour" : "grey"));
        return trayAvailable;
    }
    void ShowTrayIcon(Icon icon) override {
        calls.push_back(std::string("show ") + (icon == Icon::Traffic ? "colour" : "grey"));
    }
    void HideTrayIcon() override { calls.push_back("hide icon"); }
};

TEST(FrameRules, TrayMachine) {
    using core::WindowState;
    // One scenario: what is done to a new machine, the state it must end in and the exact list of
    // window calls.
    struct Step {
        const char* what;
        bool tray;  // the desktop has a tray
        std::function<void(CTrayMachine&, FakeTrayWindow&)> act;
        WindowState state;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {"MinimizeTray 1 and a minimise", true,
         [](CTrayMachine& m, FakeTrayWindow& w) { m.OnMinimized(true); },
         WindowState::InTrayWithTraffic, {"save", "create colour", "hide"}},
        {"MinimizeTray 0 and a minimise", true,
         [](CTrayMachine& m, FakeTrayWindow& w) {
             // Set by hand because with the tray option off OnMinimized makes no call that would
             // set the flag. The state has to come out as Minimized all the same.
             w.minimized = true;
             m.OnMinimized(false);
         },
         WindowState::Minimized, {}},
        {"no traffic", true, [](CTrayMachine& m, FakeTrayWindow&) { m.MinimizeToTray(false); },
         WindowState::InTray, {"save", "create grey", "hide"}},
        {"open from the tray", true,
         [](CTrayMachine& m, FakeTrayWindow&) {
             // The placement is saved before the window is hidden. On the way back the icon goes
             // first, then the placement is restored and the window brought to front.
             m.MinimizeToTray(true);
             m.OnSystemtrayOpen();
         },
         WindowState::Normal, {"save", "create colour", "hide", "hide icon", "restore", "front"}},
        {"the icon is made once", true,
         [](CTrayMachine& m, FakeTrayWindow&) {
             m.MinimizeToTray(true);
             m.OnSystemtrayOpen();
             // The second trip to the tray shows the existing icon, now grey, instead of creating
             // another one.
             m.MinimizeToTray(false);
         },
         WindowState::InTray,
         {"save", "create colour", "hide", "hide icon", "restore", "front", "save", "show grey", "hide"}},
        {"open while shown", true, [](CTrayMachine& m, FakeTrayWindow&) { m.OnSystemtrayOpen(); },
         WindowState::Normal, {"front"}},
        {"no tray, then the return opens it", false,
         [](CTrayMachine& m, FakeTrayWindow&) {
             // Without a tray the window was minimised and not hidden, so opening it needs neither
             // the icon removed nor the placement restored, just the call to the front.
             m.MinimizeToTray(true);
             m.OnSystemtrayOpen();
         },
         WindowState::Normal, {"save", "create colour", "minimise", "front"}},
        {"no tray", false, [](CTrayMachine& m, FakeTrayWindow&) { m.MinimizeToTray(true); },
         WindowState::Minimized, {"save", "create colour", "minimise"}},
    };
    for (const Step& step : steps) {
        // A new window and machine for each step, since the machine remembers whether it has made
        // its icon.
        FakeTrayWindow window;
        window.trayAvailable = step.tray;
        CTrayMachine machine(window);
        EXPECT_EQ(machine.GetWindowState(), WindowState::Normal);
        step.act(machine, window);
        EXPECT_EQ(machine.GetWindowState(), step.state) << step.what;
        // Compares the whole list, so a call that is extra, missing or out of order fails.
        EXPECT_EQ(window.calls, step.calls) << step.what;
    }
}

class FrameOpenersTest : public ::testing::Test, public AppFixture {
protected:
    // The list and game tables hold addresses of this fixture's members, so these are wired up
    // here, before a test uses them.
    FrameOpenersTest() {
        listServices.foreign = &foreign;
        dialect = {"X", RconProtocol::HL, 0, nullptr, 0, {}};
        table.defs[GameKind::HL].RconData = &dialect;
        model.gameTable = &table;
        // Leaves two lists loaded: serverlist.sl28 at index 0 and second.sl28 at index 1. The
        // first list a test opens therefore gets index 2.
        lists.LoadList({"second.sl28"}, nullptr, nullptr, true, false, CServerList::kNative);
    }

    CForeignListFormats foreign;
    RconDataDef dialect{};
    GameTable table;
    platform::ScopedClock scopedClock{clock};
    std::vector<std::string> rconSent;
    int raised = 0;
    int connects = 0;
    // The two ports just count: raised how often the frame was brought forward, connects how often
    // a connection was asked for.
    CFrameOpeners openers{controller, lists, settings.Dir(),
                          CFrameOpeners::Ports{ui, [this] { ++raised; }, [this] { ++connects; }}};
};

TEST_F(FrameOpenersTest, RequestPlayerListAtMostEveryFiveSecondsAndOnlyForMissingFields) {
    ServerControllerServices hooked = controllerServices;
    // Joins text, flags and option into one string, so a single comparison covers the whole
    // request.
    hooked.sendRcon = [this](CServerEntry&, std::string_view text, uint32_t flags, int option) {
        rconSent.push_back(std::string(text) + " " + std::to_string(flags) + " " + std::to_string(option));
    };
    // Hides the fixture's controller of the same name, so that the request below goes through the
    // recording hook.
    CServerController controller{hooked};
    CServerEntry server(registry, Host("127.0.0.1", kLoopback, 27015), 0, CServerUserData());
    server.State().SetGameKind(GameKind::HL);
    server.rconPassword = "pw";
    server.rconAutoUpdateStatus = 1;
    server.rconOldProtocol = 1;  // ready without a challenge
    CPlayerInfo player;
    player.name = "a";
    player.ping = 50;  // the query gives ping only: RCON adds loss, slot, address ...
    server.State().players.push_back(player);
    controller.SetCurrentServer(server, kServerChangeAll, nullptr);
    // Later changes go through this reference to the controller's current server; the local server
    // was just the source for SetCurrentServer.
    CServerState& state = controller.GetCurrentServer().State();

    // Moves the clock and then stamps the information as new, so that its age cannot be the reason
    // for a refusal. The stale case below advances the clock without this.
    auto tick = [&](int64_t ms) {
        clock.Advance(ms);
        state.infoTime = CTimeMs::Now();  // answers keep coming
        return frame::RequestPlayerList(controller);
    };
    EXPECT_TRUE(tick(0));
    EXPECT_EQ(rconSent, std::vector<std::string>{"/listplayers 2 0"});
    // The limit is inclusive: 4999 ms after the first request is too early, and one more
    // millisecond makes it 5000 and sends the second.
    EXPECT_FALSE(tick(4999));
    EXPECT_TRUE(tick(1));
    EXPECT_EQ(rconSent.size(), 2u);

    // Stale information, no auto update, or players already carrying the
    // protocol's fields: nothing.
    clock.Advance(20000);
    // Twenty seconds have passed, so the interval is long over and the old information alone holds
    // the request back.
    EXPECT_FALSE(frame::RequestPlayerList(controller));
    controller.GetCurrentServer().rconAutoUpdateStatus = 0;
    // Fresh information and a full interval, which leaves the switched-off auto update as the
    // reason.
    EXPECT_FALSE(tick(5000));
    controller.GetCurrentServer().rconAutoUpdateStatus = 1;
    for (size_t i = 0; i < state.players.size(); ++i) {
        auto p = testsupport::EditPlayer(state.players, i);
        p->loss = 0;
        p->slot = 1;
        p->userId = 3;
        p->address = "127.0.0.1:27005";
        p->globalId = CGlobalPlayerID::MakeSteam(0, 1, 2);
    }
    // Makes sure that the players now carry all the fields RCON would add for protocol 1.
    // Otherwise the refusal that follows would prove nothing about complete players.
    ASSERT_EQ(state.players.GetFieldMaskIntersection() & frame::RconPlayerFields(1), 0x70040Cu)
        << std::hex << state.players.GetFieldMaskIntersection();
    EXPECT_FALSE(tick(5000));
    EXPECT_EQ(rconSent.size(), 2u);

    // The fields expected from each protocol. Protocols 0, 4 and 7 have none, and 5 and 6 share
    // the same set.
    const std::pair<int, uint32_t> masks[] = {{0, 0}, {1, 0x70040C}, {2, 0x40000C}, {3, 0x600400},
                                              {4, 0},  {5, 0x400300}, {6, 0x400300}, {7, 0}};
    for (const auto& [protocol, mask] : masks) EXPECT_EQ(frame::RconPlayerFields(protocol), mask) << protocol;
}

TEST_F(FrameOpenersTest, OpenURL) {
    controller.SelectServerList(1);
    // None of these names a host, so each is ignored: the selected list stays and the frame is not
    // raised.
    for (const char* text : {"", "qvox://", ":27015"}) openers.OpenURL(text);
    EXPECT_EQ(controller.GetCurrentListIndex(), 1);
    EXPECT_EQ(raised, 0);

    // A listed server keeps its user data; the link's fields come on top.
    controller.SelectServerList(0);
    CServerEntry listed(registry, Host("127.0.0.1", kLoopback, 27960), 0, CServerUserData());
    listed.comment = "mine";
    controller.AddServer(listed);
    // The other list is selected first, so the return to index 0 shows that the link was found in
    // the list that holds the server.
    controller.SelectServerList(1);
    // The part before the @ is taken as the server's password. The comment stored with the listed
    // server has to survive this.
    openers.OpenURL("qvox://secret@127.0.0.1:27960/");
    EXPECT_EQ(controller.GetCurrentListIndex(), 0);
    const CServerEntry& current = controller.GetCurrentServer();
    EXPECT_EQ(current.GetAddressText(false, true), "127.0.0.1:27960");
    EXPECT_EQ(current.comment, "mine");
    EXPECT_EQ(current.password, "secret");
    EXPECT_EQ(raised, 1);
    // Without a Connect option the link selects the server but does not connect.
    EXPECT_EQ(connects, 0);

    // No port is given, so the default 27015 is used. The server was in no list before and is
    // added to the current one.
    openers.OpenURL("qvox://127.0.0.2?Connect=1");
    EXPECT_EQ(controller.GetCurrentServer().GetAddressText(false, true), "127.0.0.2:27015");
    EXPECT_TRUE(controller.IsCurrentServerInList());
    EXPECT_EQ(connects, 1);
}

TEST_F(FrameOpenersTest, OpenServerListFile) {
    // Holds a single server, which is why every list loaded from it must have the size 1.
    const std::string sslf = "SSLF - Shared Server List Format - Version 1.01\r\nServer=HL 127.0.0.1:27015 \"\" a\r\n";
    testsupport::TempDir outside;
    // Puts the file outside the working folder, which is what leads to the copy question. The
    // temporary stream closes at the end of its statement, so the content is on disk before the
    // path is returned.
    const auto write = [&](const std::string& name) {
        const std::filesystem::path p = outside / name;
        std::ofstream(p) << sslf;
        return p.string();
    };
    struct Case {
        const char* what;
        std::string file;
        std::vector<core::MessageAnswer> answers;
        std::string saveFile;  // relative to the working folder when copied
        uint32_t saveType;
        size_t questions;
    };
    // These two files exist in the working folder but belong to no loaded list, so a copy onto
    // them needs a second question.
    std::ofstream(settings.Dir() / "taken.sl28") << "someone else's list";
    std::ofstream(settings.Dir() / "held.sl28") << "someone else's list";
    const Case cases[] = {
        {"Yes copies", write("Lan Party.SSLF"), {core::MessageAnswer::Yes}, "Lan Party.sl28", CServerList::kNative, 1},
        {"No keeps file and format", write("keep.sslf"), {core::MessageAnswer::No}, "", CServerList::kSSLF, 1},
        {"an existing other file asks: Yes overwrites", write("taken.sslf"),
         {core::MessageAnswer::Yes, core::MessageAnswer::Yes}, "taken.sl28", CServerList::kNative, 2},
        {"an existing other file asks: No keeps", write("held.sslf"),
         {core::MessageAnswer::Yes, core::MessageAnswer::No}, "", CServerList::kSSLF, 2},
    };
    for (const Case& c : cases) {
        ui.questions.clear();
        ui.answers.assign(c.answers.begin(), c.answers.end());
        // The count before opening is also the index of the new list, since lists are appended.
        const int before = lists.GetSize();
        openers.OpenServerListFile(c.file);
        // The questions are answered later, through DeliverAnswers. Until then nothing may be
        // loaded.
        EXPECT_EQ(lists.GetSize(), before) << c.what << ": loaded before the answer";
        ui.DeliverAnswers();
        ASSERT_EQ(lists.GetSize(), before + 1) << c.what;
        EXPECT_EQ(controller.GetCurrentListIndex(), before) << c.what;
        const CServerList& list = *lists.GetAt(before);
        // An empty saveFile in the case means the list goes on saving to the file it was opened
        // from, in that file's own format.
        EXPECT_EQ(list.saveFile, c.saveFile.empty() ? c.file : (settings.Dir() / c.saveFile).string()) << c.what;
        EXPECT_EQ(list.saveType, c.saveType) << c.what;
        EXPECT_EQ(list.Size(), 1u) << c.what;
        ASSERT_EQ(ui.questions.size(), c.questions) << c.what;
        // The copy question is the first one; where there is a second, it is the one about
        // overwriting.
        EXPECT_EQ(ui.questions[0].text, "Copy server list\n\n" + c.file + "\n\nto qvox directory?");
    }
    EXPECT_EQ(raised, 4);

    // The copied list is saved into the working folder in the native format.
    lists.GetAt(2)->Save();
    EXPECT_TRUE(std::filesystem::exists(settings.Dir() / "Lan Party.sl28"));

    // A loaded list's file, its older version, or a copy that would be saved
    // over a loaded list's file brings that list forward; nothing is added.
    const struct {
        // Names are compared without case and across the numbered extensions: SERVERLIST.sl05
        // finds serverlist.sl28, and the copy of Taken.sl24 would land on taken.sl28. Cases
        // without answers must be settled before any question is asked.
        std::string file;
        std::vector<core::MessageAnswer> answers;
        std::string list;  // the save file of the list brought forward
    } inUse[] = {
        {(outside / "keep.sslf").string(), {}, (outside / "keep.sslf").string()},
        {(settings.Dir() / "second.sl27").string(), {}, "second.sl28"},
        {(settings.Dir() / "SERVERLIST.sl05").string(), {}, "serverlist.sl28"},
        {write("second.sslf"), {core::MessageAnswer::Yes}, "second.sl28"},
        {write("Taken.sl24"), {core::MessageAnswer::Yes}, (settings.Dir() / "taken.sl28").string()},
    };
    for (const auto& c : inUse) {
        // Selects a list other than the expected one, so the final check fails if nothing is
        // brought forward.
        controller.SelectServerList(c.list == "serverlist.sl28" ? 1 : 0);
        ui.questions.clear();
        ui.messages.clear();
        ui.answers.assign(c.answers.begin(), c.answers.end());
        const int count = lists.GetSize();
        openers.OpenServerListFile(c.file);
        ui.DeliverAnswers();
        EXPECT_EQ(lists.GetSize(), count) << c.file;
        // As many questions as prepared answers: a clash found by the copy's name comes up after
        // the first Yes, with no question about overwriting.
        EXPECT_EQ(ui.questions.size(), c.answers.size()) << c.file;
        ASSERT_EQ(ui.messages.size(), 1u) << c.file;
        EXPECT_EQ(ui.messages[0].text, "Server list is already in use!");
        EXPECT_EQ(controller.GetCurrentServerList().saveFile, c.list) << c.file;
    }

    // ".." never names the copy; a file that does not load adds no list.
    const int before = lists.GetSize();
    ui.questions.clear();
    // The bare name of this path is empty, so opening stops before the copy question.
    openers.OpenServerListFile((outside / "..").string());
    EXPECT_TRUE(ui.questions.empty());
    openers.OpenServerListFile((outside / "missing.sl28").string());
    ui.DeliverAnswers();
    EXPECT_EQ(lists.GetSize(), before);
    // The backslash counts as a separator on every platform, so Windows paths are cut as well.
    EXPECT_EQ(CFrameOpeners::BareName("C:\\lists\\a.sl28"), "a.sl28");
    EXPECT_EQ(CFrameOpeners::BareName("/x/.."), "");
}

}  // namespace
