// The main window's own commands on a real controller and list collection,
// with fakes for the window, the dialogs, the clipboard and starting
// programs: their rules, what they change and what they ask for.
#include "views/FrameCommands.h"

#include <gtest/gtest.h>

#include "foundation/text/ClipboardPort.h"
#include "program/commands/AppFixture.h"
#include "views/SplitterLayout.h"
#include "views/ViewTable.h"

namespace {

using apptest::Host;
using apptest::kLoopback;
using namespace framecmd;

// Stands in for the main window. Bars and layout are real state that the commands read back for
// their check marks; tray, open, close, view switching and a replaced layout are logged in calls,
// in order.
struct FakeFrameWindow final : IFrameCommandWindow {
    std::vector<std::string> calls;
    // The bars shown at the start. The comment bar is not among them, so its first toggle shows
    // it.
    std::set<int> bars = {kViewToolBar, kViewStatusBar, kViewPlayerName};
    CSplitterLayout layout = DefaultViewLayout();

    void MinimizeToTray(bool traffic) override { calls.push_back(traffic ? "tray traffic" : "tray"); }
    void OpenFromTray() override { calls.push_back("open"); }
    void Close() override { calls.push_back("close"); }
    bool IsBarVisible(int command) const override { return bars.count(command) != 0; }
    void ShowBar(int command, bool visible) override {
        if (visible)
            bars.insert(command);
        else
            bars.erase(command);
    }
    bool IsViewVisible(std::string_view view) const override { return layout.IsViewVisible(view); }
    // Serves two requests: a given layout replaces the current one whole and is logged, while
    // without one the named view's pane is flipped. The flip is not logged, so tests look at
    // layout for it, and an unknown view changes nothing.
    void UpdateSplitter(std::string_view view, const CSplitterLayout* given) override {
        if (given) {
            layout = *given;
            calls.push_back("layout");
        } else if (CSplitterPane* pane = layout.FindPane(view)) {
            layout.SetVisible(*pane, !pane->IsVisible(), true);
        }
    }
    const CSplitterLayout& CurrentLayout() const override { return layout; }
    void ActivateNextView(bool forward) override { calls.push_back(forward ? "next" : "previous"); }
};

// Overrides the dialogs these tests open and logs each call with the arguments that matter; the
// rest stays with the base class, whose constructor it inherits.
struct FakeViewDialogs final : CMissingViewDialogs {
    using CMissingViewDialogs::CMissingViewDialogs;
    std::vector<std::string> shown;
    // Empty stands for a dialog that was cancelled, which differs from one that returned an empty
    // list.
    std::optional<std::vector<CServerURL>> inserted;
    bool layoutOk = true;

    void ShowServerProperties(const CServerEntry& server, ServerPage) override {
        shown.push_back("properties " + server.GetAddressText(false, true));
    }
    void SendConsoleMessage(const std::string& address, const std::string& message) override {
        shown.push_back("message " + address + "|" + message);
    }
    void ShowTraceRoute(const std::string& host) override { shown.push_back("trace " + host); }
    void ShowOptions() override { shown.push_back("options"); }
    void ChangeSettingsPassword() override { shown.push_back("password"); }
    // Changes the layout it was handed even when it then returns false. A command that passed the
    // window's own layout instead of a copy would therefore show up in the refused case.
    bool EditLayout(CSplitterLayout& layout, const CSplitterLayout& defaults) override {
        shown.push_back("layout " + std::to_string(defaults.Root().ChildCount()));
        layout.SetVisible(*layout.FindPane(views::kRconSectionView), true, false);
        return layoutOk;
    }
    std::optional<std::vector<CServerURL>> MultiServerInsert() override {
        shown.push_back("insert");
        return inserted;
    }
};

// Keeps the last text and always reports success.
struct FakeClipboard final : IClipboard {
    std::string text;
    bool SetText(std::string_view t) override {
        text = t;
        return true;
    }
};

// Counts events whatever their arguments, so tests compare totals.
struct CountingListener final : CEventListener {
    int count = 0;
    void OnEvent(int, intptr_t, intptr_t) override { ++count; }
};

class FrameCommandsTest : public ::testing::Test, protected apptest::AppFixture {
protected:
    // From here on, whatever the commands announce through settingsSource is counted in
    // settingsEvents.
    FrameCommandsTest() { settingsSource.Connect(&settingsEvents, "test"); }

    // Asks for a command's state afresh on each call. An id that Update does not know fails the
    // test but still returns a default state, so the caller's own checks run too.
    FrameCommandState State(int id) {
        FrameCommandState s;
        EXPECT_TRUE(frame.Update(id, s)) << id;
        return s;
    }

    FakeFrameWindow frameWindow;
    FakeViewDialogs viewDialogs{ui};
    FakeClipboard clipboard;
    CEventSource settingsSource{kEventSettings};
    CountingListener settingsEvents;
    std::vector<platform::SpawnRequest> spawned;
    // While empty, the fake spawn succeeds.
    std::string spawnError;  // the opener fails with it
    int listProperties = 0;
    int logins = 0;
    // Must stay the last member: members are built in order of declaration, and the ports refer to
    // the fakes, the event source and the counters above. The lambda is called on the spot, so the
    // ports are filled in before the constructor of frame sees them.
    CFrameCommands frame{controller, [this] {
                             FrameCommandPorts p(frameWindow, viewDialogs, clipboard, settingsSource);
                             p.showListProperties = [this] { ++listProperties; };
                             p.showLogin = [this] { ++logins; };
                             p.workingDir = "/home/user/.local/share/qvox";
                             p.spawn = [this](const platform::SpawnRequest& r, std::string* error) {
                                 // Recorded before the result is decided, so failed attempts are
                                 // in the list too.
                                 spawned.push_back(r);
                                 if (spawnError.empty()) return true;
                                 *error = spawnError;
                                 return false;
                             };
                             p.ui = &ui;
                             return p;
                         }()};
};

TEST_F(FrameCommandsTest, CopyTexts) {
    const struct {
        const char* host;
        uint32_t ip;
        uint16_t port;
        const char* password;
        int32_t passwordPublic;
        const char* texts[3];
    } cases[] = {
        {"games.example", kLoopback, 27015, "", 1,
         {"games.example:27015", "games.example:27015 Big Server", "qvox://games.example:27015"}},
        {"games.example", kLoopback, 27015, "pw", 1,
         {"games.example:27015  Password: pw", "games.example:27015 Big Server  Password: pw",
          "qvox://pw@games.example:27015"}},
        {"games.example", kLoopback, 27015, "pw", 0,
         {"games.example:27015", "games.example:27015 Big Server", "qvox://games.example:27015"}},
        // Without port, host text or resolved address: nothing to copy.
        {"games.example", kLoopback, 0, "pw", 1, {"", "", ""}},
        {"", kLoopback, 27015, "pw", 1, {"", "", ""}},
        {"games.example", kIpNone, 27015, "pw", 1, {"", "", ""}},
    };
    // The three texts of a case follow the order of ids: address, address with name, URL. The
    // password appears in them only if it is set and passwordPublic is not 0, so "pw" with 0 gives
    // the same texts as no password.
    for (const auto& c : cases) {
        SelectServer(Host(c.host, c.ip, c.port));
        // A copy is edited and handed back through SetCurrentServer, so the controller takes the
        // changes in as one update.
        CServerEntry server = controller.GetCurrentServer();
        server.password = c.password;
        server.passwordPublic = c.passwordPublic;
        server.State().info.name = "Big Server";
        controller.SetCurrentServer(server, 0xFFFF, nullptr);
        const int ids[] = {kCopyAddress, kCopyAddressName, kCopyUrl};
        for (int kind = 0; kind < 3; ++kind) {
            // "none" marks a state without any text. The cases with nothing to copy expect a text
            // that is present but empty.
            EXPECT_EQ(State(ids[kind]).text.value_or("none"), c.texts[kind]) << c.host << " " << kind;
            // With an old text in place, the empty cases prove that the command overwrites the
            // clipboard instead of leaving it alone.
            clipboard.text = "before";
            EXPECT_TRUE(frame.Run(ids[kind]));
            EXPECT_EQ(clipboard.text, c.texts[kind]);
        }
        // Properties are enabled exactly when there is an address to copy; the comparison looks at
        // the first character of the expected address.
        EXPECT_EQ(State(kServerProperties).enabled, *c.texts[0] != 0) << c.host << ":" << c.port;
    }
}

TEST_F(FrameCommandsTest, ListRules) {
    CServerList& list = controller.GetCurrentServerList();
    // A press asks for a refresh; a second, while it is pending, withdraws it.
    EXPECT_FALSE(State(kRefresh).checked);
    frame.Run(kRefresh);
    EXPECT_TRUE(list.refreshRequested);
    frame.Run(kRefresh);
    EXPECT_FALSE(list.refreshRequested);
    // While a pass runs the item is checked and a press changes nothing.
    list.refreshPosition = 1200;
    // A position of 1200 stands for a pass under way. The check mark follows the position, not the
    // request flag, which is still false here.
    EXPECT_TRUE(State(kRefresh).checked);
    frame.Run(kRefresh);
    EXPECT_FALSE(list.refreshRequested);
    // -1 means no pass is running.
    list.refreshPosition = -1;

    EXPECT_FALSE(State(kUpdate).enabled);  // a plain list has nothing to update from
    // The list type alone switches the command on: nothing else about the list has changed.
    list.listType = CServerList::kLanSearch;
    EXPECT_TRUE(State(kUpdate).enabled);
    list.listType = CServerList::kNormal;

    frame.Run(kListProperties);
    EXPECT_EQ(listProperties, 1);

    // Multi server insert: each parsed server, added in one call.
    CServerURL a, b;
    ASSERT_TRUE(a.Parse("127.0.0.1:27015", 27015, true));
    // The port differs from the first one's, so these are two servers. 27015 is only the default
    // for an address without a port.
    ASSERT_TRUE(b.Parse("pw@127.0.0.1:27016", 27015, true));
    viewDialogs.inserted = std::vector<CServerURL>{a, b};
    const size_t before = list.Size();
    frame.Run(kMultiServerInsert);
    EXPECT_EQ(list.Size(), before + 2);
    // Now the dialog returns nothing, as if cancelled, and the size must stay at before + 2.
    viewDialogs.inserted.reset();
    frame.Run(kMultiServerInsert);
    EXPECT_EQ(list.Size(), before + 2);
}

TEST_F(FrameCommandsTest, ViewsBarsAndSettings) {
    // View toggles follow the layout.
    EXPECT_TRUE(State(kViewServerList).checked);
    // The default layout shows the server list and the rules, but neither the rcon section nor the
    // buddy list.
    EXPECT_TRUE(State(kViewRules).checked);
    EXPECT_FALSE(State(kViewRconSection).checked);
    EXPECT_FALSE(State(kViewBuddyList).checked);
    // The command passes the view's name without a layout, so the fake flips the pane.
    frame.Run(kViewRules);
    EXPECT_FALSE(frameWindow.layout.IsViewVisible(views::kRulesListView));
    EXPECT_FALSE(State(kViewRules).checked);

    // Only the player name bar is stored at once.
    frame.Run(kViewPlayerName);
    frame.Run(kViewComment);
    // One toggle each: the player name bar was visible and goes, the comment bar was hidden and
    // comes.
    EXPECT_FALSE(State(kViewPlayerName).checked);
    EXPECT_TRUE(State(kViewComment).checked);
    // The default of 7 is neither 0 nor 1, so reading 7 back means that the value was never
    // written.
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "PlayerNames", 7), 0u);
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "Comment", 7), 7u);
    frame.Run(kViewPlayerName);
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "PlayerNames", 7), 1u);

    // Ping graph twice: the value as it was, "Settings" told twice.
    EXPECT_TRUE(State(kViewPingGraph).checked);
    frame.Run(kViewPingGraph);
    // The stored value says hide while the menu item says show, so 1 goes with an unchecked item.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "HidePingGraph", 7), 1u);
    EXPECT_FALSE(State(kViewPingGraph).checked);
    frame.Run(kViewPingGraph);
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "HidePingGraph", 7), 0u);
    // Exactly the two presses on the ping graph: the bar toggles before them announced nothing.
    EXPECT_EQ(settingsEvents.count, 2);
    EXPECT_TRUE(State(kViewColoredNames).checked);
    frame.Run(kViewColoredNames);
    // Unlike the ping graph, this value has the same sense as its check mark.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "ViewColoredNames", 7), 0u);
    EXPECT_FALSE(State(kViewColoredNames).checked);
    EXPECT_EQ(settingsEvents.count, 3);

    // The view manager edits a copy and hands back what it accepted.
    viewDialogs.layoutOk = false;
    frame.Run(kViewManager);
    // The dialog made the section visible in what it was given but refused, so the window's layout
    // must be unchanged.
    EXPECT_FALSE(frameWindow.layout.IsViewVisible(views::kRconSectionView));
    viewDialogs.layoutOk = true;
    frame.Run(kViewManager);
    EXPECT_TRUE(frameWindow.layout.IsViewVisible(views::kRconSectionView));
    // The dialog opened both times and got defaults with three children at the root.
    EXPECT_EQ(viewDialogs.shown, (std::vector<std::string>{"layout 3", "layout 3"}));
}

TEST_F(FrameCommandsTest, WindowDialogsAndPrograms) {
    SelectServer(Host("games.example", kLoopback, 27015));
    // The trace route is run twice to show that it can be asked for again with the same server.
    for (int id : {kTraceRoute, kTraceRoute, kSendConsoleMessage, kSettings, kChangeSettingsPassword,
                   kServerProperties})
        EXPECT_TRUE(frame.Run(id)) << id;
    // The trace gets the host text without a port, the properties show the resolved address. The
    // console message opens with a port but no host, not with the selected server's address.
    EXPECT_EQ(viewDialogs.shown,
              (std::vector<std::string>{"trace games.example", "trace games.example",
                                        "message :27005|QVOX Console Message: ", "options", "password",
                                        "properties 127.0.0.1:27015"}));

    // The two tray commands differ only in the flag passed to the window: the first gives false,
    // the second true.
    for (int id : {kTrayNoTraffic, kTray, kTrayOpen, kViewNext, kViewPrevious}) frame.Run(id);
    EXPECT_EQ(frameWindow.calls, (std::vector<std::string>{"tray", "tray traffic", "open", "next", "previous"}));

    // Set to 1 beforehand, so the 0 read below can only come from the command.
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    frame.Run(kLogoutExit);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 7), 0u);
    EXPECT_EQ(frameWindow.calls.back(), "close");
    frame.Run(kActivatedLogin);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "LoginActive", 7), 1u);
    EXPECT_EQ(logins, 1);

    // The connect log goes to the desktop's program as one argument, never
    // through a shell.
    frame.Run(kViewConnectLog);
    // ASSERT, since the entry is read next.
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].program, "xdg-open");
    // The path is workingDir with "/connect.log" appended, in a single argument, so spaces in a
    // directory name would need no quoting.
    EXPECT_EQ(spawned[0].args, (std::vector<std::string>{"/home/user/.local/share/qvox/connect.log"}));
    // No opener: the user learns where the file is.
    const size_t said = ui.messages.size();
    spawnError = "No such file or directory";
    frame.Run(kViewConnectLog);
    // Exactly one new message, which must name both the file and the opener's error. ASSERT guards
    // the calls to back() that follow.
    ASSERT_EQ(ui.messages.size(), said + 1);
    EXPECT_NE(ui.messages.back().text.find("/home/user/.local/share/qvox/connect.log"), std::string::npos);
    EXPECT_NE(ui.messages.back().text.find("No such file or directory"), std::string::npos);
    spawnError.clear();

    // An unknown id is turned down with false, so the caller can tell that nothing handled it.
    EXPECT_FALSE(frame.Run(12345));
    // Adding or removing a command changes this count, so it has to be updated together with the
    // command table.
    EXPECT_EQ(frame.Ids().size(), 37u);
}

}  // namespace
