// The main window offscreen: its bars from the "View" values, the tool bar's
// pictures and tips, the status panes, the tray, the start sequence and the
// move and copy pop-ups, on a real controller and lists.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QToolBar>

#include "program/commands/AppFixture.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/controls/StatusBarWithProgress.h"
#include "ui/controls/SystemTray.h"
#include "views/MainFrame.h"
#include "views/SplitterHost.h"

namespace {

using namespace apptest;
using core::WindowState;

// Checks the main window from the outside: which bars it shows and stores, how it moves between
// normal, minimised and tray states, and how it starts. MakeFrame returns a window that is neither
// shown nor started, which is enough for the bar, picture and tray tests. The tests that need the
// controller and lists pass Services() to Start and then let Settle run the work that Start
// queued. The tray backend records the calls made to it; the frame owns it, and a test keeps a
// plain pointer that is valid while that frame lives. Stored values outlive a single frame, which
// lets a second window in the same test show what the first one saved.
struct FakeTray final : ITrayBackend {
    // Can be changed after the frame is built, so one test can take the tray away before
    // minimising.
    bool available = true;
    // Counts calls over the frame's whole life. Remove does not reset it, so hiding and showing
    // the icon again gives 2.
    int adds = 0;
    bool shown = false;
    QString tip;
    bool IsAvailable() const override { return available; }
    bool Add(const QIcon&, const QString& text) override {
        ++adds;
        shown = true;
        tip = text;
        return true;
    }
    void Remove() override { shown = false; }
    void SetIcon(const QIcon&) override {}
};

class MainFrameWindowTest : public ::testing::Test, public AppFixture {
protected:
    // Builds the frame at a known size without showing or starting it. The backend's address is
    // taken before ownership moves to the frame, and the caller must not use it once the frame is
    // gone.
    std::unique_ptr<CMainFrame> MakeFrame(FakeTray** tray = nullptr) {
        auto backend = std::make_unique<FakeTray>();
        if (tray) *tray = backend.get();
        auto frame = std::make_unique<CMainFrame>(nullptr, CViewContext{}, std::move(backend));
        frame->resize(800, 600);
        return frame;
    }
    // The callbacks capture the fixture, so it has to outlive the frame. Traffic is read at each
    // call, which lets a test change the figures after Start.
    CMainFrame::Services Services() {
        CMainFrame::Services s{controller, lists, settings.Dir(), master};
        s.traffic = [this] { return traffic; };
        s.timer1000 = &timers.timer1000;
        s.connect = [this] { ++connects; };
        return s;
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    core::COfflineMasterServer master;
    CQVOXSocket::TrafficRates traffic;
    int connects = 0;
};

TEST_F(MainFrameWindowTest, BarsFollowTheViewValuesAndCloseStoresThem) {
    auto frame = MakeFrame();
    frame->show();
    Settle();
    using B = CMainFrame::Bar;
    // What a window shows when no "View" values have been stored: the reserved slots, comment and
    // admin mod password bars are hidden, the others shown.
    const std::pair<B, bool> defaults[] = {
        {B::kToolBar, true},          {B::kStatusBar, true},        {B::kPasswordBar, true},
        {B::kPlayerNamesBar, true},   {B::kFilterBar, true},        {B::kReservedSlotsBar, false},
        {B::kCommentBar, false},      {B::kAdminModPasswordBar, false}, {B::kServerListBar, true},
        {B::kAddressBar, true}};
    for (const auto& [bar, shown] : defaults) EXPECT_EQ(frame->IsBarShown(bar), shown) << bar;
    EXPECT_EQ(frame->minimumSize(), QSize(250, 250));
    // The fixed bars stand above the tool bar and do not move.
    auto* fixed = qobject_cast<QToolBar*>(frame->BarFrame(B::kServerListBar));
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->isMovable());
    // y grows downwards, so the order from the top is server list, address, tool bar.
    EXPECT_LT(fixed->y(), frame->BarFrame(B::kAddressBar)->y());
    EXPECT_LT(frame->BarFrame(B::kAddressBar)->y(), frame->ToolBar()->y());
    EXPECT_TRUE(frame->ToolBar()->isMovable());

    // Both bars are switched away from their defaults, so neither the stored values nor the
    // rebuilt window can match by chance.
    frame->ShowBar(B::kCommentBar, true);
    frame->ShowBar(B::kFilterBar, false);
    frame->close();
    // Each fallback is the opposite of the expected value, 0 against 1 here and 1 against 0 below,
    // so a value that was never written fails the check.
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "Comment", 0), 1u);
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "Filter", 1), 0u);
    EXPECT_TRUE(frame::ReadStoredPlacement());

    // The second window is not shown or started, so its bars must come from the stored values
    // while it is being built.
    auto rebuilt = MakeFrame();
    EXPECT_TRUE(rebuilt->IsBarShown(B::kCommentBar));
    EXPECT_FALSE(rebuilt->IsBarShown(B::kFilterBar));
    EXPECT_TRUE(rebuilt->IsBarShown(B::kPasswordBar));

    // A hidden window (in the tray) keeps the stored values.
    rebuilt->ShowBar(B::kCommentBar, false);
    rebuilt->close();
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "Comment", 0), 1u);
}

// A window too short for its bars and the views' least hides bar rows from
// the last one up, and shows them again once it is tall enough; the bars the
// user chose stay chosen and stored, whatever room there was.
TEST_F(MainFrameWindowTest, ShortWindowsHideBarsForRoomAndKeepTheUsersChoice) {
    auto frame = MakeFrame();
    // As the views' least would.
    frame->Splitter()->EmptyPane()->setMinimumHeight(150);
    frame->show();
    Settle();
    using B = CMainFrame::Bar;
    // Listed as the rows stand from the top, with the status bar last. Bars that are off by
    // default are left out, since they would be hidden at any size.
    const B chosen[] = {B::kServerListBar, B::kAddressBar, B::kToolBar, B::kFilterBar,
                        B::kPasswordBar,   B::kPlayerNamesBar, B::kStatusBar};
    frame->resize(250, 250);
    Settle();
    int hidden = 0;
    for (const B bar : chosen) {
        // IsBarShown answers with the user's choice and isHidden with the widget's present state.
        // The two may differ while room is short, and this test is about that difference.
        EXPECT_TRUE(frame->IsBarShown(bar)) << bar;
        hidden += frame->BarFrame(bar)->isHidden() ? 1 : 0;
    }
    EXPECT_GT(hidden, 0);
    // Rules out the wrong order: the top row may not be gone while a row further down still
    // stands.
    EXPECT_FALSE(frame->BarFrame(B::kServerListBar)->isHidden() && !frame->BarFrame(B::kPlayerNamesBar)->isHidden())
        << "the last rows go first";
    // Hiding bars has to achieve its purpose, which is to leave the views at least their minimum
    // height.
    EXPECT_GE(frame->Splitter()->height(), frame->Splitter()->LeastSize().height());

    frame->resize(800, 700);
    Settle();
    for (const B bar : chosen) EXPECT_FALSE(frame->BarFrame(bar)->isHidden()) << bar;

    // Made short again so that the window closes while bars are hidden for room. The values stored
    // then must still be the user's choice, 1 for each, and the fallback of 0 would reveal one
    // that is missing.
    frame->resize(250, 250);
    Settle();
    frame->close();
    for (const char* value : {"ToolBar", "StatusBar", "Password", "PlayerNames", "Filter"})
        EXPECT_EQ(CRegistrySettings::ReadDword("View", value, 0), 1u) << value;
}

TEST_F(MainFrameWindowTest, ToolBarTipsPromptsAndPictures) {
    auto frame = MakeFrame();
    QStringList tips;
    QList<QAction*> buttons;
    // Separators are skipped, so the indexes below count buttons: 0 connects, 1 is the RCON
    // section, 6 refresh and 7 update.
    for (QAction* action : frame->ToolBar()->actions())
        if (!action->isSeparator()) {
            tips << action->toolTip();
            buttons << action;
        }
    EXPECT_EQ(tips, (QStringList{"Connect to server", "Toggle Rcon Section", "Toggle Server List", "Toggle Rules",
                                 "Toggle Buddy List", "Delete Server", "Refresh server list", "Update server list",
                                 "Server List Properties", "Server Properties", "About"}));
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(buttons.size(), 11);
    EXPECT_TRUE(buttons[1]->isCheckable());   // RCON section
    EXPECT_TRUE(buttons[6]->isCheckable());   // refresh
    EXPECT_FALSE(buttons[7]->isCheckable());  // update

    EXPECT_EQ(CMainFrame::MessageString(32876), "Refresh the current server list");
    EXPECT_EQ(CMainFrame::MessageString(57664), "Show the program version");
    EXPECT_EQ(CMainFrame::MessageString(1), "OK");  // no tab: the whole text
    // A string is split at a tab into a prompt and a tip. Without a tab there is no tip, so the
    // result is empty.
    EXPECT_EQ(CMainFrame::ToolTipString(1), "");

    EXPECT_EQ(frame->ToolBar()->iconSize(), QSize(16, 16));
    for (QAction* button : buttons) {
        EXPECT_FALSE(button->icon().isNull());
        // A QIcon does not enlarge a picture beyond what it has, so getting 32 by 32 for a scale
        // of 2 shows that a larger picture really exists and is not stretched from 16.
        EXPECT_EQ(button->icon().pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
    }
}

TEST_F(MainFrameWindowTest, GrabsOfTheToolBarAndTheStatusPanes) {
    // A desktop theme with a generic picture of its own for "connect": the
    // tool bar keeps the program's pictures anyway.
    testsupport::TempDir themes;
    std::filesystem::create_directories(themes / "plain" / "16x16" / "actions");
    // Qt finds pictures in a theme through this index, so the folder named here must match the one
    // created above.
    testsupport::WriteFile(themes / "plain" / "index.theme",
                           "[Icon Theme]\nName=plain\nDirectories=16x16/actions\n\n"
                           "[16x16/actions]\nSize=16\nType=Fixed\n");
    QImage generic(16, 16, QImage::Format_RGB32);
    // A flat colour that is easy to count. The check further down expects no pixel of it in the
    // tool bar.
    generic.fill(QColor(0x80, 0x80, 0xFF));
    ASSERT_TRUE(generic.save(QString::fromStdString((themes / "plain" / "16x16" / "actions" / "network-connect.png").string())));
    const QStringList oldPaths = QIcon::themeSearchPaths();
    const QString oldTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
    QIcon::setThemeName(QStringLiteral("plain"));
    // Without this the later count of zero would prove nothing, since the theme might simply not
    // have been found.
    ASSERT_FALSE(QIcon::fromTheme(QStringLiteral("network-connect")).isNull());
    // The icon theme is a setting of the whole process, so it is put back when the test is left,
    // including by a failed assertion further down. Declared after the temporary folder, it runs
    // before that folder goes.
    struct RestoreTheme {
        QStringList paths;
        QString name;
        ~RestoreTheme() {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(name);
        }
    } restore{oldPaths, oldTheme};
    for (const QPalette& palette : {testsupport::LightPalette(), testsupport::DarkPalette()}) {
        testsupport::ScopedPalette scoped(palette);
        auto frame = MakeFrame();
        frame->show();
        Settle();
        const QImage bar = testsupport::Grab(frame->ToolBar());
        testsupport::SaveImage(bar, palette == testsupport::LightPalette() ? "light" : "dark");
        EXPECT_EQ(bar.devicePixelRatio(), testsupport::ScaleFactor());
        // The connect picture: its green badge is 16 logical pixels.
        const QRect green = testsupport::ColorBounds(bar, QColor(0x2E, 0x8B, 0x57), 12);
        EXPECT_GE(green.width(), 14);
        EXPECT_LE(green.width(), 16);
        EXPECT_LE(green.height(), 16);
        EXPECT_EQ(testsupport::CountColor(bar, QColor(0x80, 0x80, 0xFF), 8), 0);
        // The three label panes are as wide as their texts.
        CStatusBarWithProgress* status = frame->StatusBar();
        for (int pane : {CMainFrame::kPaneSendText, CMainFrame::kPaneReceiveText, CMainFrame::kPaneProcess}) {
            QLabel* label = status->PaneLabel(status->CommandToIndex(pane));
            // Measured with the status bar's own font. The 6 pixels of slack leave room for a
            // label's margins.
            const int text = QFontMetrics(status->font()).horizontalAdvance(label->text());
            EXPECT_NEAR(label->width(), text, 6) << pane;
        }
        testsupport::SaveImage(testsupport::Grab(frame.get()),
                               palette == testsupport::LightPalette() ? "window-light" : "window-dark");
        testsupport::SaveImage(testsupport::Grab(status),
                               palette == testsupport::LightPalette() ? "status-light" : "status-dark");
    }
}

TEST_F(MainFrameWindowTest, TrayAndWindowStates) {
    FakeTray* tray = nullptr;
    auto frame = MakeFrame(&tray);
    // A separate interface object that knows the window through the frame's hooks alone, so each
    // state read from it tests those hooks as well.
    CQtUserInterface ui;
    ui.SetFrameHooks(frame->UserInterfaceHooks());
    frame->show();
    Settle();
    EXPECT_EQ(ui.GetWindowState(), WindowState::Normal);

    // The argument chooses whether traffic goes on in the tray: true gives InTrayWithTraffic, and
    // false, used further down, gives InTray.
    frame->MinimizeToTray(true);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(tray->shown);
    EXPECT_EQ(tray->tip, "QVOX v0.1.0");
    EXPECT_EQ(ui.GetWindowState(), WindowState::InTrayWithTraffic);

    // "Open" of the tray's menu comes back through the command chain.
    EXPECT_TRUE(frame->Router().Run(CMainFrame::kCmdTrayOpen));
    Settle();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(tray->shown);
    EXPECT_EQ(ui.GetWindowState(), WindowState::Normal);

    frame->MinimizeToTray(false);
    EXPECT_EQ(ui.GetWindowState(), WindowState::InTray);
    EXPECT_EQ(tray->adds, 2);  // one icon, shown again
    frame->OnSystemtrayOpen();

    // A minimise with "Settings\MinimizeTray" goes to the tray with traffic.
    CRegistrySettings::WriteDword("Settings", "MinimizeTray", 1);
    // The move to the tray is a reaction to the change of window state, so the result is read
    // after the events have run.
    frame->showMinimized();
    Settle();
    EXPECT_EQ(ui.GetWindowState(), WindowState::InTrayWithTraffic);
    frame->OnSystemtrayOpen();
    Settle();

    // Without a tray the window is minimised instead of lost.
    FakeTray* none = nullptr;
    auto trayless = MakeFrame(&none);
    // Set after the frame was built, so this works because the frame asks for the tray when it
    // minimises.
    none->available = false;
    trayless->show();
    Settle();
    trayless->MinimizeToTray(true);
    Settle();
    EXPECT_TRUE(trayless->isMinimized());
    EXPECT_EQ(trayless->GetWindowState(), WindowState::Minimized);
    // The game's return opens it again: shown, normal and active.
    trayless->OnSystemtrayOpen();
    Settle();
    EXPECT_FALSE(trayless->isMinimized());
    EXPECT_TRUE(trayless->isVisible());
    EXPECT_TRUE(trayless->isActiveWindow());
    EXPECT_EQ(trayless->GetWindowState(), WindowState::Normal);
}

TEST_F(MainFrameWindowTest, StartSequenceHandOverAndTrafficPanes) {
    auto frame = MakeFrame();
    frame->show();
    // Lists 0 and 1 exist and 1 is selected before the start, so index 0 afterwards shows that the
    // start sequence made its own selection.
    controller.SelectServerList(0);
    lists.LoadList({"other.sl28"}, nullptr, nullptr, true, false, CServerList::kNative);
    controller.SelectServerList(1);
    int hooks = 0;
    // Set before Start, because the hook runs within the sequence that Start queues.
    frame->SetStartHook([&] { ++hooks; });
    CMainFrame::StartOptions options;
    // The link names a server and asks for a connection. It should lead to one call of the connect
    // callback, counted in connects.
    options.url = "qvox://127.0.0.1:27960?Connect=1";
    frame->Start(Services(), options);
    EXPECT_FALSE(frame->Started());  // from the loop, not inside Start
    Settle();
    ASSERT_TRUE(frame->Started());
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(controller.GetCurrentListIndex(), 0);
    EXPECT_EQ(controller.GetCurrentServer().GetAddressText(false, true), "127.0.0.1:27960");
    controller.FlushState();  // the last server is saved once selections rest
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "LastServer"), "127.0.0.1:27960");
    EXPECT_EQ(connects, 1);

    // The hand-over also finishes in the event loop, so the new server is checked after Settle. It
    // must not run the start hook a second time.
    EXPECT_TRUE(frame->OpenHandedOver(true, "qvox://127.0.0.2:27961"));
    Settle();
    EXPECT_EQ(controller.GetCurrentServer().GetAddressText(false, true), "127.0.0.2:27961");
    EXPECT_EQ(hooks, 1);  // once

    // One figure on each side of the change of unit: 999 stays in bytes, while 2048 divided by
    // 1024 reads 2.00 KBytes. The first is the sending rate, the second the receiving rate.
    traffic = {999, 2048};
    timers.timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(frame->StatusBar()->PaneText(CMainFrame::kPaneSend), "999 Bytes/s");
    EXPECT_EQ(frame->StatusBar()->PaneText(CMainFrame::kPaneReceive), "2.00 KBytes/s");
    EXPECT_EQ(frame->StatusBar()->PaneText(CMainFrame::kPaneProcess), "Users: 0");
}

TEST_F(MainFrameWindowTest, MoveAndCopyPopUps) {
    auto frame = MakeFrame();
    // Adds 299 lists to the one already there. The resulting 300 exceed the 255 items a pop-up may
    // hold.
    for (int i = 1; i < 300; ++i) lists.AddTempList();
    frame->Start(Services(), {});
    CServerEntry server(registry, Host("127.0.0.1", kLoopback, 27015), 0, CServerUserData());
    controller.SelectServerList(0);
    controller.SetCurrentServer(server, kServerChangeAll, nullptr);  // not listed: greyed
    // Made without a parent, so the caller owns the menu and the unique_ptr deletes it.
    std::unique_ptr<QMenu> grey(frame->MakeListMenu(true, nullptr));
    EXPECT_FALSE(grey->isEnabled());

    controller.AddServer(server);
    // A menu takes its states when it is made, so the server is added and selected again before
    // new ones are built.
    controller.SetCurrentServer(server, kServerChangeAll, nullptr);  // and selected
    std::unique_ptr<QMenu> move(frame->MakeListMenu(true, nullptr));
    std::unique_ptr<QMenu> copy(frame->MakeListMenu(false, nullptr));
    EXPECT_TRUE(move->isEnabled());
    ASSERT_EQ(move->actions().size(), 255);
    // The last of the 255 items has the id 0x90FE. The limit keeps the move ids below 0x9100,
    // where the copy ids begin.
    EXPECT_EQ(ControlId(move->actions()[254]), 0x9000 + 254);
    EXPECT_EQ(ControlId(copy->actions()[3]), 0x9100 + 3);
    EXPECT_FALSE(move->actions()[0]->isEnabled());  // the current list
    EXPECT_TRUE(move->actions()[1]->isEnabled());

    copy->actions()[1]->trigger();
    // A copy leaves the server in list 0 as well, so both lists now hold one. The move below
    // empties list 0.
    EXPECT_EQ(lists.GetAt(1)->Size(), 1u);
    EXPECT_EQ(lists.GetAt(0)->Size(), 1u);
    move->actions()[2]->trigger();
    EXPECT_EQ(lists.GetAt(2)->Size(), 1u);
    EXPECT_EQ(lists.GetAt(0)->Size(), 0u);
    // This is 0x90FF, one past the last move item and one before the first copy item. List 255
    // exists, so the refusal comes from the pop-up's limit and not from a missing list.
    EXPECT_FALSE(frame->Router().Run(0x9000 + 255));  // past the pop-up's end: not served
}

}  // namespace
