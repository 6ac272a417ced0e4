// The eleven status switchers on the in-process window system: what each
// sends, posts and shows, in order, and where a sequence stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/SwitchLines.h"
#include "plugins/common/MessengerPlugin.h"
#include "support/FakeWindowSystem.h"

namespace {

using namespace plugins;
using platform::kAnyWindow;
using testsupport::FakeWindowSystem;
using namespace pluginstest;
using std::chrono::milliseconds;

// The switchers linked in directly, without libraries or host. A new one has to be added here to
// be covered by the test that runs without a messenger.
const MessengerPlugin* const kAll[] = {&kMirandaPlugin, &kIcq4Plugin,  &kAimPlugin, &kTrillianPlugin,
                                       &kIcqLitePlugin, &kMsn7Plugin,  &kSkypePlugin, &kIcq5Plugin,
                                       &kMsnPlugin,     &kIcqPlugin,   &kTrillianProPlugin};


// Runs switchers against windows that exist only in memory. Pauses are recorded instead of slept,
// so the tests take no real time and can check how often and how long a switcher waits.
class SwitcherTest : public ::testing::Test {
protected:
    // The wait callback first notes the pause and then runs onWait, if set. That hook stands for
    // whatever the messenger does in the meantime, such as opening a window.
    SwitchResult Apply(const MessengerPlugin& plugin, int status, const char* awayText = nullptr, bool hide = false) {
        SwitchContext context{windows, [this](milliseconds pause) {
                                  waits.push_back(pause);
                                  if (onWait) onWait();
                              }};
        return plugin.apply(context, SwitchRequest{status, awayText, hide});
    }
    // Handles count up from 1 in the order of adding, and the expected lines depend on it. In a
    // nested call the inner window is created first: a dialog added as the parent argument gets 3
    // and the edit field inside it 4.
    platform::WindowHandle Add(pid_t owner, const std::string& className, const std::string& title,
                               platform::WindowHandle parent = 0, uint32_t control = 0) {
        return windows.Add(owner, parent, className, title, control);
    }

    // Windows added later lie on top and are found first, which is why several tests expect the
    // higher handle to be served before the lower one.
    FakeWindowSystem windows;
    // Never cleared within a test, so its size counts the pauses of all Apply calls so far.
    std::vector<milliseconds> waits;
    std::function<void()> onWait;
};

// A foreign window is open, and a status, an away text and hiding are all asked for, so a switcher
// that went on without its messenger would leave a call or a pause behind.
TEST_F(SwitcherTest, WithoutItsMessengerEverySwitcherStopsAtOnce) {
    Add(1, "Notepad", "Untitled");
    for (const MessengerPlugin* plugin : kAll) {
        EXPECT_EQ(Apply(*plugin, 1, "away", true), SwitchResult::NoMessenger) << plugin->name;
        EXPECT_TRUE(windows.Calls().empty()) << plugin->name;
    }
    EXPECT_TRUE(waits.empty());
}

TEST_F(SwitcherTest, MirandaSetsTheAwayMessageOfEveryMainWindowAndHidesThem) {
    // The away dialog opens when the first window gets its command.
    Add(100, "Miranda", "Miranda IM");
    Add(101, "Miranda", "Miranda IM");
    // The return value is the window's answer: 0 means it replied, while an empty optional stands
    // for a send that timed out. The dialog is created only if none is open, so both main windows
    // use dialog 3 with edit field 4.
    windows.onMessage = [&](const FakeWindowSystem::Call& call) -> std::optional<int64_t> {
        if (call.wParam == 40073 && !windows.FindWindow(kAnyWindow, "Change Away Message"))
            Add(101, "Edit", "", Add(101, "#32770", "Change Away Message"));
        return 0;
    };
    EXPECT_EQ(Apply(kMirandaPlugin, 2, "on 10.0.0.1:27015", true), SwitchResult::Switched);
    // Each main window goes through its whole sequence, hiding included, before the next one
    // starts: window 2 on top, then window 1.
    EXPECT_EQ(windows.Lines(), (Lines{"send 2 273 40073 0", "send 4 12 0 text:on 10.0.0.1:27015", "send 3 273 1 0",
                                      "show 2 0", "send 1 273 40073 0", "send 4 12 0 text:on 10.0.0.1:27015",
                                      "send 3 273 1 0", "show 1 0"}));

    // Statuses without a message dialog, and no away text: the command only.
    windows.ClearCalls();
    EXPECT_EQ(Apply(kMirandaPlugin, 7, "text"), SwitchResult::Switched);
    EXPECT_EQ(Apply(kMirandaPlugin, 2), SwitchResult::Switched);
    // The dialog from the first part is still open, so the missing text and confirm lines show
    // that it is left alone on purpose: status 7 has no message, and status 2 was given no text.
    EXPECT_EQ(windows.Lines(), (Lines{"send 2 273 40078 0", "send 1 273 40078 0", "send 2 273 40073 0",
                                      "send 1 273 40073 0"}));
}

// The first send goes unanswered, so neither the hiding nor the second main window follows. The
// result is WindowMissing and not NoMessenger, as the messenger itself had been found.
TEST_F(SwitcherTest, ATimedOutSendStopsTheSequence) {
    Add(100, "Miranda", "Miranda IM");
    Add(101, "Miranda", "Miranda IM");
    windows.onMessage = [](const FakeWindowSystem::Call&) { return std::nullopt; };
    EXPECT_EQ(Apply(kMirandaPlugin, 1, nullptr, true), SwitchResult::WindowMissing);
    EXPECT_EQ(windows.Lines(), (Lines{"send 2 273 40072 0"}));
}

TEST_F(SwitcherTest, IcqSessionUsesTheFirstDialogOfItsProcessWithADash) {
    // ICQ 4 and ICQ 5 share one sequence and differ in the title of their session window, so one
    // body covers both. The pairs deduce const char* for the titles, which gives titles of
    // different length the same type.
    for (const auto& [plugin, session] : {std::pair{&kIcq4Plugin, "Lite Session Window"},
                                          std::pair{&kIcq5Plugin, "ICQ Lite Edition"}}) {
        SCOPED_TRACE(plugin->name);
        // Starts each round with no windows and with handles counting from 1 again.
        windows = FakeWindowSystem();
        Add(200, "ICQ", session);                    // 1
        const auto older = Add(200, "#32770", "ICQ - older");  // 2
        Add(201, "#32770", "Other - program");                 // 3
        const auto main = Add(200, "#32770", "ICQ - 1234");    // 4
        Add(200, "#32770", "Options");               // 5, on top
        // Window 4 is the one to pick: 5 lies above it but has no dash in its title, 3 has a dash
        // but belongs to process 201, and 2 would match but lies further down.
        EXPECT_EQ(Apply(*plugin, 0), SwitchResult::Switched);
        EXPECT_EQ(windows.Lines(), (Lines{"send 4 273 14636 0"}));

        // Away: the message dialog gets the text and is confirmed, the
        // messenger's dialog is hidden. N/A without a text: confirmed as is.
        const auto away = Add(200, "#32770", "Change / Confirm Away Message");  // 6
        Add(200, "RichEdit20A", "", away);                                     // 7
        const auto na = Add(200, "#32770", "Change / Confirm N/A Message");     // 8
        Add(200, "RichEdit20A", "", na);                                       // 9
        windows.ClearCalls();
        EXPECT_EQ(Apply(*plugin, 1, "gaming", true), SwitchResult::Switched);
        EXPECT_EQ(Apply(*plugin, 2), SwitchResult::Switched);
        // The first switch asks for hiding and ends with "show 4 0"; the second doesn't and stops
        // after confirming dialog 8.
        EXPECT_EQ(windows.Lines(), (Lines{"send 4 273 14637 0", "send 7 12 0 text:gaming", "send 6 273 1 0", "show 4 0",
                                          "send 4 273 14638 0", "send 8 273 1 0"}));

        // Both matching dialogs have to go, or the older one would simply take over. The session
        // window remains, so the messenger counts as running and the result is WindowMissing.
        windows.Close(main);
        windows.Close(older);
        EXPECT_EQ(Apply(*plugin, 0), SwitchResult::WindowMissing);
    }
}

// The dialog is found by its process: 3 belongs to the session window's process 200, 2 to another.
// Its title needs no dash here. The away text is given but appears in no line.
TEST_F(SwitcherTest, IcqLiteSendsToItsDialogWithoutAnAwayText) {
    Add(200, "ICQ", "Lite Session Window");
    Add(201, "#32770", "Other");
    Add(200, "#32770", "ICQ Lite");
    EXPECT_EQ(Apply(kIcqLitePlugin, 1, "gaming", true), SwitchResult::Switched);
    EXPECT_EQ(windows.Lines(), (Lines{"send 3 273 14637 0", "show 3 0"}));
}

// The same status yields different commands depending on the title: status 2 is 6547 for "ICQ -
// 123" and 7222 for "ICQ 2003".
TEST_F(SwitcherTest, IcqTablesFollowTheDialogTitle) {
    struct Case {
        const char* title;
        int status;
        const char* awayText;
        Lines expected;
    };
    const Case cases[] = {
        // Table A confirms the message dialog, also without a text.
        {"ICQ - 123", 2, "brb", {"send 2 273 6547 0", "send 4 12 0 text:brb", "send 3 273 1 0", "show 2 0"}},
        {"ICQ - 123", 2, nullptr, {"send 2 273 6547 0", "send 3 273 1 0", "show 2 0"}},
        {"ICQ - 123", 7, "brb", {"send 2 273 6546 0", "show 2 0"}},
        // Table B leaves it open without a text.
        {"ICQ 2003", 2, "brb", {"send 2 273 7222 0", "send 4 12 0 text:brb", "send 3 273 1 0", "show 2 0"}},
        {"ICQ 2003", 2, nullptr, {"send 2 273 7222 0", "show 2 0"}},
        {"ICQ 2003", 1, nullptr, {"send 2 273 6291 0", "show 2 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " status " + std::to_string(c.status));
        // With fresh windows in each case the handles are the same throughout: main dialog 2,
        // message dialog 3, its edit field 4.
        windows = FakeWindowSystem();
        Add(300, "Hidden", "ICQMsgAPI Window");
        const auto main = Add(300, "#32770", c.title);
        // The message dialog opens on the status command.
        windows.onMessage = [&](const FakeWindowSystem::Call& call) -> std::optional<int64_t> {
            // Any message to the main dialog opens the message dialog, also for statuses that have
            // no use for it. Those cases therefore show that the switcher doesn't touch a dialog
            // merely because it is there.
            if (call.window == main) Add(300, "Edit", "", Add(300, "#32770", "Change / Confirm Away Message"));
            return 0;
        };
        EXPECT_EQ(Apply(kIcqPlugin, c.status, c.awayText, true), SwitchResult::Switched);
        EXPECT_EQ(windows.Lines(), c.expected);
    }
}

// Going away needs the notification window and the buddy list; the "Playing Game" window is used
// if it is there.
TEST_F(SwitcherTest, AimAwayFillsThePlayingGameWindowAndOnlineCancelsIt) {
    Add(400, "_Oscar_StatusNotify", "");                    // 1
    Add(400, "_AIM_Idle_Alarm", "");                        // 2
    const auto buddies = Add(400, "#32770", "Buddy List");  // 3
    EXPECT_EQ(Apply(kAimPlugin, 0), SwitchResult::Switched);  // no "Playing Game": the notification only
    EXPECT_EQ(windows.Lines(), (Lines{"send 1 273 20003 0"}));

    const auto game = Add(400, "AIM_IMessage", "Playing Game");  // 4
    // The text field sits two levels below the game window, so the switcher has to go through
    // window 5 to reach 6.
    Add(400, "Ate32Class", "", Add(400, "WndAte32Class", "", game));  // 6 in 5
    windows.ClearCalls();
    EXPECT_EQ(Apply(kAimPlugin, 1, "on a server", true), SwitchResult::Switched);
    EXPECT_EQ(Apply(kAimPlugin, 0), SwitchResult::Switched);
    // The last two lines belong to the online switch: the notification again, then the command
    // that closes the away state on game window 4.
    EXPECT_EQ(windows.Lines(), (Lines{"send 1 273 20003 0", "send 3 273 24003 0", "send 6 12 0 text:on a server",
                                      "show 4 6", "show 3 0", "send 1 273 20003 0", "send 4 273 2 0"}));

    windows.Close(buddies);
    windows.ClearCalls();
    // The notification goes out before the buddy list is looked for, so a sequence that fails
    // halfway has already sent something and is not taken back.
    EXPECT_EQ(Apply(kAimPlugin, 1), SwitchResult::WindowMissing);
    EXPECT_EQ(windows.Lines(), (Lines{"send 1 273 20003 0"}));
}

// Commands go to the inner holder, window 2, while hiding acts on the top window, 1.
TEST_F(SwitcherTest, TrillianAwayFillsTheAwayDialogAndOnlineSendsTwentyCommands) {
    const auto top = Add(500, "icoCTactTrilly", "Trillian");  // 1
    Add(500, "Holder", "iconholder", top);                    // 2
    const auto dialog = Add(500, "#32770", "Add Away Message");  // 3
    // The dialog has two buttons of the same class, so the control numbers are what tells them
    // apart.
    Add(500, "Button", "", dialog, 1046);                     // 4
    Add(500, "Edit", "", dialog, 1043);                       // 5
    Add(500, "Button", "OK", dialog, 1047);                   // 6
    EXPECT_EQ(Apply(kTrillianPlugin, 1, "playing", true), SwitchResult::Switched);
    // The confirming command carries the handle of button 6 as its last parameter, printed as
    // win:6.
    EXPECT_EQ(windows.Lines(), (Lines{"send 2 273 30050 0", "send 4 241 0 0", "send 5 12 0 text:playing",
                                      "send 3 273 1047 win:6", "show 1 2"}));

    windows.ClearCalls();
    EXPECT_EQ(Apply(kTrillianPlugin, 0), SwitchResult::Switched);
    EXPECT_EQ(windows.Lines(), TwentyCommands(2));

    // Without the dialog the away command is still sent; the switcher notices the missing window
    // only afterwards.
    windows.Close(dialog);
    windows.ClearCalls();
    EXPECT_EQ(Apply(kTrillianPlugin, 1, "playing"), SwitchResult::WindowMissing);
    EXPECT_EQ(windows.Lines(), (Lines{"send 2 273 30050 0"}));
}

// Unlike the plain Trillian switcher, this one sends its commands to the main window itself.
TEST_F(SwitcherTest, TrillianProSendsToItsMainWindow) {
    Add(500, "trillian", "Trillian Pro");                       // 1
    const auto dialog = Add(500, "#32770", "Add Away Message");  // 2
    Add(500, "Button", "", dialog, 1046);                       // 3
    Add(500, "Edit", "", dialog, 1043);                         // 4
    Add(500, "Button", "OK", dialog, 1047);                     // 5
    // Without an away text the dialog is still ticked and confirmed; just the line that sets the
    // text is missing.
    EXPECT_EQ(Apply(kTrillianProPlugin, 1, nullptr, true), SwitchResult::Switched);
    EXPECT_EQ(windows.Lines(), (Lines{"send 1 273 40019 0", "send 3 241 0 0", "send 2 273 1047 win:5", "show 1 2"}));
    windows.ClearCalls();
    EXPECT_EQ(Apply(kTrillianProPlugin, 0), SwitchResult::Switched);
    EXPECT_EQ(windows.Lines(), TwentyCommands(1));
}

// The menu can't be addressed by command, so the position is reached by key presses: the number of
// 40 keys equals the status, three for status 3 and none for status 0.
TEST_F(SwitcherTest, Msn7WalksItsStatusMenuWithKeys) {
    Add(600, "MSNHiddenWindowClass", "");  // 1
    EXPECT_EQ(Apply(kMsn7Plugin, 3, "ignored", true), SwitchResult::Switched);  // no contact list to close
    const Lines status3 = Join({{"post 1 273 101 0"}, Repeat("post 1 256 38 0", 6), {"post 1 256 39 0"},
                                Repeat("post 1 256 40 0", 3), {"post 1 256 13 0"}});
    EXPECT_EQ(windows.Lines(), status3);

    // Now there is a contact list to close, and closing it comes after the last key. Before, its
    // absence did not spoil the result.
    Add(600, "MSBLWindowClass", "MSN Messenger");  // 2
    windows.ClearCalls();
    EXPECT_EQ(Apply(kMsn7Plugin, 0, nullptr, true), SwitchResult::Switched);
    EXPECT_EQ(windows.Lines(), Join({{"post 1 273 101 0"}, Repeat("post 1 256 38 0", 6), {"post 1 256 39 0"},
                                     {"post 1 256 13 0", "send 2 16 0 0"}}));
}

TEST_F(SwitcherTest, MsnOpensItsMainWindowThroughTheHiddenWindow) {
    // Only the hidden window: the main window opens while the switcher waits.
    Add(700, "HiddenWindowClass", "");  // 1
    // Runs inside the switcher's pause, so the main window exists when the switcher looks again.
    onWait = [&] { Add(700, "MSNMain", "Windows Messenger"); };  // 2
    EXPECT_EQ(Apply(kMsnPlugin, 3, "ignored", true), SwitchResult::Switched);
    // One pause of 100 ms, after the keys were posted to the hidden window.
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(100)}));
    EXPECT_EQ(windows.Lines(), (Lines{"post 1 273 101 0", "post 1 256 38 0", "post 1 256 38 0", "post 1 256 13 0",
                                      "send 2 273 40170 0", "send 2 273 40003 0"}));

    // Open already: no wait.
    windows.ClearCalls();
    EXPECT_EQ(Apply(kMsnPlugin, 6), SwitchResult::Switched);
    // onWait is still set, so another pause would have raised this count and opened a second main
    // window.
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(windows.Lines(), (Lines{"send 2 273 40167 0", "send 2 273 40003 0"}));
}

// An open main window is enough: the first switch works without any hidden window and without a
// pause.
TEST_F(SwitcherTest, MsnMessengerWithAndWithoutItsHiddenWindow) {
    const auto main = Add(700, "MSNMain", "MSN Messenger");  // 1
    EXPECT_EQ(Apply(kMsnPlugin, 0), SwitchResult::Switched);
    EXPECT_EQ(windows.Lines(), (Lines{"send 1 273 40166 0", "send 1 273 40003 0"}));

    // With its hidden window, the menu is opened first; nothing opens: false.
    Add(700, "MSNHiddenWindowClass", "");  // 2
    windows.Close(main);
    windows.ClearCalls();
    // onWait is not set here, so nothing opens during the pause and the switcher gives up after
    // that single try.
    EXPECT_EQ(Apply(kMsnPlugin, 1), SwitchResult::WindowMissing);
    EXPECT_EQ(windows.Lines(), (Lines{"post 2 273 101 0", "post 2 256 38 0", "post 2 256 38 0", "post 2 256 13 0"}));
    EXPECT_EQ(waits.size(), 1u);
}

TEST_F(SwitcherTest, SkypePostsToEveryUtilityWindowOfItsProcess) {
    Add(800, "SkypeWindowClass", "");  // 1
    Add(800, "TPUtilWindow", "");      // 2
    Add(801, "TPUtilWindow", "");      // 3: another program's
    Add(800, "TPUtilWindow", "");      // 4
    // No main form to close: posted, then false.
    EXPECT_EQ(Apply(kSkypePlugin, 3, "ignored", true), SwitchResult::WindowMissing);
    // The top window comes first, and window 3 is passed over because its process is 801. The
    // posts are made before the main form is looked for.
    EXPECT_EQ(windows.Lines(), (Lines{"post 4 273 161 0", "post 2 273 161 0"}));

    Add(800, "tSkMainForm.UnicodeClass", "Skype");  // 5
    windows.ClearCalls();
    // With the main form open the same request succeeds, and the form gets its message after the
    // status posts. The command is 158 for status 0 and 161 for status 3.
    EXPECT_EQ(Apply(kSkypePlugin, 0, nullptr, true), SwitchResult::Switched);
    EXPECT_EQ(windows.Lines(), (Lines{"post 4 273 158 0", "post 2 273 158 0", "post 5 16 0 0"}));
}

}  // namespace
