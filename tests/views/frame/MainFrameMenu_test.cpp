// The main window's menu bar and its own commands, wired: the pop-ups' states
// from the layout, the bars and the current server when they open, the tool
// bar's states stepped by "Timer100", the copy captions and list pop-ups,
// Logout && Exit, going to an address; grabs of the bar and the View pop-up.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <functional>

#include "program/commands/AppFixture.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "views/AppShell.h"
#include "views/MainFrame.h"
#include "views/SplitterHost.h"
#include "views/ViewTable.h"

namespace {

using namespace apptest;

// Drives a real CMainFrame through its menu bar, shortcuts and command router and checks what each
// action changes. A test builds its window with StartedFrame, which hands it the fixture's
// controller, lists, settings source and Timer100, and then acts by opening a pop-up, triggering
// an action or firing the timer by hand. Results are read back from action states, view geometry,
// the "View" and "Settings" values or the controller. The window and the test share the controller
// and the stored values, so a test can change either behind the window's back and then check when
// the window notices. No tray is available here, so the tray plays no part in the results.
struct NoTray final : ITrayBackend {
    bool IsAvailable() const override { return false; }
    bool Add(const QIcon&, const QString&) override { return false; }
    void Remove() override {}
    void SetIcon(const QIcon&) override {}
};

// Records the hosts instead of opening a dialog. It keeps the base's constructors, so a test can
// build two of them and tell from their lists which one the frame called.
struct TraceDialogs final : CMissingViewDialogs {
    using CMissingViewDialogs::CMissingViewDialogs;
    std::vector<std::string> traced;
    void ShowTraceRoute(const std::string& host) override { traced.push_back(host); }
};

// The frame is given pointers to members of this fixture, and the tests keep the frame in a local
// unique_ptr, so it is destroyed before the objects it points to.
class MainFrameMenuTest : public ::testing::Test, public AppFixture {
protected:
    // Returns a window whose start sequence has already run. The application's command target goes
    // in before Start, so commands the frame does not serve itself have somewhere to go from the
    // beginning.
    std::unique_ptr<CMainFrame> StartedFrame() {
        auto frame = std::make_unique<CMainFrame>(nullptr, CViewContext{}, std::make_unique<NoTray>());
        frame->resize(800, 600);
        frame->Router().SetApplicationTarget(&appTarget);
        // The four references are required. Of the optional services just Timer100 and the
        // settings source are set, so nothing here depends on traffic figures, Timer1000 or a
        // connect callback.
        CMainFrame::Services s{controller, lists, settings.Dir(), master};
        s.timer100 = &timers.timer100;
        s.settings = &settingsSource;
        frame->Start(s, {});
        frame->show();
        // Start leaves its work to the event loop, so the events must run before a test looks at
        // the frame.
        Settle();
        return frame;
    }
    // An event handler may post further events, such as a layout request after a show, so one pass
    // may not be enough. The fixed count keeps the wait bounded.
    static void Settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // The menu bar's pop-up at index, as when it opens.
    static QMenu* Open(CMainFrame& frame, int index) {
        // The pop-up is not shown: emitting the signal runs the connected slots directly, so the
        // states are up to date on return and no mouse or keyboard grab is left behind.
        QMenu* menu = frame.menuBar()->actions().at(index)->menu();
        Q_EMIT menu->aboutToShow();
        return menu;
    }
    // Finds a sub-menu by a command it contains, not by its title or place, so the tests survive a
    // reordering. It looks one level down and returns null when no sub-menu holds the command.
    static QMenu* Submenu(QMenu* menu, int command) {
        for (QAction* action : menu->actions())
            if (QMenu* sub = action->menu())
                for (QAction* item : sub->actions())
                    if (ControlId(item) == command) return sub;
        return nullptr;
    }

    core::COfflineMasterServer master;
    CEventSource settingsSource{kEventSettings};
    // Wraps the fixture's commands, which belong to the base class and so exist before this member
    // is built.
    CAppCommandTarget appTarget{commands};
};

// Counted from zero along the bar: File 0, Server list 1, Server 2, Settings 3, View 4.
constexpr int kMenuView = 4;

TEST_F(MainFrameMenuTest, ThePopUpsShowTheLayoutTheBarsAndTheRules) {
    auto frame = StartedFrame();
    QStringList titles;
    for (QAction* action : frame->menuBar()->actions()) titles << action->text();
    // This order also fixes the indexes passed to Open throughout the file, such as 1 for the
    // server list pop-up and 2 for the server pop-up.
    EXPECT_EQ(titles, (QStringList{"&File", "Server list", "&Server", "S&ettings", "&View", "&?"}));

    const std::pair<int, const char*> viewItems[] = {{framecmd::kViewRconSection, views::kRconSectionView},
                                                      {framecmd::kViewServerList, views::kServerListView},
                                                      {framecmd::kViewRules, views::kRulesListView},
                                                      {framecmd::kViewBuddyList, views::kBuddyListView}};
    // Compares each check mark with the view's real visibility instead of a fixed value, so the
    // same lambda serves before and after a toggle. It opens the pop-up first because the marks
    // are brought up to date at that moment.
    const auto viewChecksMatchTheLayout = [&] {
        Open(*frame, kMenuView);
        for (const auto& [id, view] : viewItems)
            EXPECT_EQ(frame->Router().Action(id)->isChecked(), frame->IsViewVisible(view)) << id;
    };
    viewChecksMatchTheLayout();
    EXPECT_TRUE(frame->Router().Action(framecmd::kViewServerList)->isChecked());
    EXPECT_TRUE(frame->Router().Action(framecmd::kViewPassword)->isChecked());
    EXPECT_FALSE(frame->Router().Action(framecmd::kViewComment)->isChecked());
    frame->Router().Action(framecmd::kViewRconSection)->trigger();
    EXPECT_TRUE(frame->IsViewVisible(views::kRconSectionView));
    viewChecksMatchTheLayout();

    // Bars from the menu: only the player names bar is stored at once.
    frame->Router().Action(framecmd::kViewComment)->trigger();
    // The two bars start in opposite states, so one trigger shows the comment bar and the other
    // hides the player names bar.
    frame->Router().Action(framecmd::kViewPlayerName)->trigger();
    EXPECT_TRUE(frame->IsBarShown(CMainFrame::kCommentBar));
    EXPECT_FALSE(frame->IsBarShown(CMainFrame::kPlayerNamesBar));
    // The 7 is the fallback for a missing value. Getting it back means nothing has been stored for
    // the comment bar, while the 0 on the next line must have been written.
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "Comment", 7), 7u);
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "PlayerNames", 7), 0u);
    Open(*frame, kMenuView);
    EXPECT_TRUE(frame->Router().Action(framecmd::kViewComment)->isChecked());
    EXPECT_FALSE(frame->Router().Action(framecmd::kViewPlayerName)->isChecked());

    // The application's rules reach the menu at its next opening.
    QAction* newList = frame->Router().Action(core::kCmdNewList);
    Open(*frame, 1);
    EXPECT_TRUE(newList->isEnabled());
    // Writing the value does not touch the action. The rule is asked again when the pop-up opens,
    // which is why each change is followed by Open before the check.
    CRegistrySettings::WriteDword("Settings", "SecureMode", 1);
    Open(*frame, 1);
    EXPECT_FALSE(newList->isEnabled());
    CRegistrySettings::WriteDword("Settings", "SecureMode", 0);
    Open(*frame, 1);
    EXPECT_TRUE(newList->isEnabled());
}

// From a first start, every way of showing a hidden view gives it room: at
// least a third of the split it joins (the RCON section is one of three
// rows, the buddy list one of two below the details), and hiding it again
// gives that room back; the details view never goes.
TEST_F(MainFrameMenuTest, ViewsShownFromAFirstStartGetRoom) {
    auto frame = StartedFrame();
    CSplitterHost& host = *frame->Splitter();
    // A view's frame and the split the frame stands in, along that split.
    const auto share = [&](const char* name) {
        // Relies on the nesting of the layout: the view sits in a pane, and the pane sits directly
        // in a QSplitter. A hidden pane, or one outside a splitter, gives 0.0 and so fails the
        // minimum checks below.
        QWidget* pane = host.FindView(name)->parentWidget();
        auto* split = qobject_cast<QSplitter*>(pane->parentWidget());
        if (!split || !pane->isVisible()) return 0.0;
        // A vertical splitter stacks its panes, so height is the measure there and width
        // otherwise. A pane 200 high in a split of 600 gives 0.33.
        const bool rows = split->orientation() == Qt::Vertical;
        return double(rows ? pane->height() : pane->width()) / (rows ? split->height() : split->width());
    };
    // Positions are mapped to the host, because views in different nested splitters have no common
    // parent coordinates to compare.
    const auto place = [&](const char* name) {
        QWidget* view = host.FindView(name);
        return QRect(view->mapTo(&host, QPoint(0, 0)), view->size());
    };
    const QRect list = place(views::kServerListView);
    const QRect details = place(views::kServerDetailsView);
    QToolButton* rconButton = nullptr;
    // The button is found through the action it shows, so the click below passes through the real
    // tool bar widget instead of triggering the action directly.
    for (QToolButton* button : frame->findChildren<QToolButton*>())
        if (button->defaultAction() == frame->Router().Action(framecmd::kViewRconSection)) rconButton = button;
    ASSERT_NE(rconButton, nullptr);

    // Each entry is a toggle and is run twice, once to show the view and once to hide it. The RCON
    // section appears twice because the key and the button are separate routes to it.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {views::kRconSectionView, [&] { QTest::keyClick(frame.get(), Qt::Key_R, Qt::ControlModifier); }},
        {views::kRconSectionView, [&] { QTest::mouseClick(rconButton, Qt::LeftButton); }},
        {views::kBuddyListView, [&] { QTest::keyClick(frame.get(), Qt::Key_B, Qt::ControlModifier); }},
    };
    for (const auto& [view, toggle] : ways) {
        SCOPED_TRACE(view);
        toggle();
        Settle();
        ASSERT_TRUE(frame->IsViewVisible(view));
        // Slightly under a third, since the splitter's handles take some pixels too. With 600
        // pixels and two handles of 5, each of three equal rows gets 196, a share of 0.327.
        EXPECT_GE(share(view), 0.32);
        EXPECT_GE(share(views::kServerDetailsView), 0.32);
        // The details must keep their width, so the new view has to be stacked with them and not
        // placed beside them. From a width of 500, anything up to 450 fails.
        EXPECT_GT(place(views::kServerDetailsView).width(), details.width() * 9 / 10);
        toggle();
        Settle();
        EXPECT_FALSE(frame->IsViewVisible(view));
        EXPECT_FALSE(host.FindView(view)->isVisible());
        // The room goes back to where it came from.
        EXPECT_NEAR(place(views::kServerListView).height(), list.height(), 2);
        // Two pixels of slack allow for rounding when the splitters share out their sizes again.
        EXPECT_NEAR(place(views::kServerDetailsView).width(), details.width(), 2);
        EXPECT_NEAR(place(views::kServerDetailsView).height(), details.height(), 2);
    }
}

TEST_F(MainFrameMenuTest, CopyCaptionsAndListPopUpsWhenTheyOpen) {
    // Two lists join the one the fixture starts with, which gives the three items expected in the
    // pop-ups below.
    for (int i = 0; i < 2; ++i) lists.AddTempList();
    auto frame = StartedFrame();
    SelectServer(Host("games.example", kLoopback, 27015), true);
    CServerEntry server = controller.GetCurrentServer();
    // The ampersand is deliberate: in an action's text a single one marks a shortcut letter, so
    // the caption has to double it while the copied text must not.
    server.State().info.name = "Tom & Jerry";
    controller.SetCurrentServer(server, 0xFFFF, nullptr);

    QMenu* serverMenu = Open(*frame, 2);
    QMenu* copy = Submenu(serverMenu, framecmd::kCopyAddress);
    ASSERT_TRUE(copy);
    // The captions are filled when the copy pop-up itself opens. Opening its parent is not enough,
    // so the signal is emitted here again.
    Q_EMIT copy->aboutToShow();
    QStringList captions;
    for (QAction* action : copy->actions()) captions << action->text();
    EXPECT_EQ(captions, (QStringList{"games.example:27015", "games.example:27015 Tom && Jerry",
                                     "qvox://games.example:27015"}));
    copy->actions().at(1)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "games.example:27015 Tom & Jerry");
    // The index follows the order of the copy items: 0 is the address, 1 the address with the
    // name, 2 the link.
    EXPECT_EQ(frame->GetCurrentServerText(2), "qvox://games.example:27015");

    // One item per list; the current list's own is greyed.
    QAction* move = frame->Router().Action(CMainFrame::kCmdMoveToList);
    ASSERT_TRUE(move->menu());
    EXPECT_TRUE(move->isEnabled());
    ASSERT_EQ(move->menu()->actions().size(), 3);
    EXPECT_FALSE(move->menu()->actions().at(0)->isEnabled());
    EXPECT_TRUE(frame->Router().Action(CMainFrame::kCmdCopyToList)->menu()->actions().at(2)->isEnabled());

    // No valid server: empty captions, and nothing to move.
    SelectServer(Host("", kIpNone, 0));
    Open(*frame, 2);
    Q_EMIT copy->aboutToShow();
    for (QAction* action : copy->actions()) EXPECT_EQ(action->text(), "");
    EXPECT_FALSE(move->isEnabled());
    EXPECT_EQ(frame->GetCurrentServerText(0), "");
}

TEST_F(MainFrameMenuTest, ToolBarStatesFollowTheRulesOnTimer100) {
    auto frame = StartedFrame();
    QAction* refresh = frame->Router().Action(framecmd::kRefresh);
    QAction* properties = frame->Router().Action(framecmd::kServerProperties);
    QAction* update = frame->Router().Action(framecmd::kUpdate);
    EXPECT_FALSE(refresh->isChecked());
    EXPECT_FALSE(properties->isEnabled());  // no valid current server at the start
    EXPECT_FALSE(update->isEnabled());      // a plain list has nothing to update from

    // These are plain writes to the list's fields, so the buttons show them at the next timer step
    // and not before. A position of 0 or more stands for a running refresh, and -1, set again at
    // the end, for none.
    controller.GetCurrentServerList().refreshPosition = 1200;
    controller.GetCurrentServerList().listType = CServerList::kLanSearch;
    SelectServer(Host("games.example", kLoopback, 27015));
    EXPECT_FALSE(refresh->isChecked());  // until the next step
    timers.timer100.Fire(nullptr, 0, 0);
    EXPECT_TRUE(refresh->isChecked());
    EXPECT_TRUE(properties->isEnabled());
    EXPECT_TRUE(update->isEnabled());
    controller.GetCurrentServerList().refreshPosition = -1;
    controller.GetCurrentServerList().listType = CServerList::kNormal;
}

TEST_F(MainFrameMenuTest, LogoutAndExitClosesAsTheWindowDoes) {
    auto frame = StartedFrame();
    // Set to 1 first so that the 0 read afterwards can be credited to the logout.
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    frame->ShowBar(CMainFrame::kCommentBar, true);
    // The spy has to be attached before the trigger. A count of exactly one shows that logging out
    // and closing do not each announce the close.
    QSignalSpy closed(frame.get(), &CMainFrame::Closed);
    frame->Router().Action(framecmd::kLogoutExit)->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 7), 0u);
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "Comment", 7), 1u);  // stored as by a close
    EXPECT_TRUE(frame::ReadStoredPlacement());
}

TEST_F(MainFrameMenuTest, GoToAddress) {
    auto frame = StartedFrame();
    SelectServer(Host("127.0.0.1", kLoopback, 27015), true);
    CServerEntry listed = controller.GetCurrentServer();
    listed.password = "pw";
    listed.passwordPublic = 1;
    controller.SetCurrentServer(listed, 0xFFFF, nullptr);
    // Commits the password to the list's entry. Another server is then selected, so going back to
    // this address has to fetch the password from the list.
    controller.CommitCurrentServer();
    SelectServer(Host("127.0.0.3", kLoopback, 27017));
    // Taken after the last selection, so any later growth could come from GoToAddress alone.
    const size_t listed0 = controller.GetCurrentServerList().Size();

    // A listed address comes with what the list keeps of it.
    frame->GoToAddress("127.0.0.1:27015");
    // The address passed in holds no password, so its presence in the text shows that the listed
    // entry was used.
    EXPECT_EQ(frame->GetCurrentServerText(0), "127.0.0.1:27015  Password: pw");
    // Another becomes the current server without being listed.
    frame->GoToAddress("127.0.0.2:27016");
    EXPECT_EQ(controller.GetCurrentServer().GetAddressText(false, true), "127.0.0.2:27016");
    EXPECT_EQ(controller.GetCurrentServerList().Size(), listed0);
    // Empty text is ignored, and the current server stays as it was.
    frame->GoToAddress("");
    EXPECT_EQ(controller.GetCurrentServer().GetAddressText(false, true), "127.0.0.2:27016");

    // Once the address bar is there, it takes the text.
    std::string typed;
    frame->SetAddressBarInput([&](std::string_view text) { typed = text; });
    frame->GoToAddress("127.0.0.1:27015");
    EXPECT_EQ(typed, "127.0.0.1:27015");
    EXPECT_EQ(controller.GetCurrentServer().GetAddressText(false, true), "127.0.0.2:27016");
}

TEST_F(MainFrameMenuTest, ViewsComeBeforeTheFrameAndDialogsFollowTheirPort) {
    auto frame = StartedFrame();
    // A view serving a command of the frame's takes it first.
    int selected = 0;
    CCommandMap viewCommands;
    viewCommands.Add(framecmd::kSelectAll, [&] { ++selected; });
    QWidget* view = frame->Splitter();
    SetCommandTarget(view, &viewCommands);
    EXPECT_TRUE(RouteCommand(view, framecmd::kSelectAll));
    EXPECT_EQ(selected, 1);
    // The map is a local declared after the frame and is destroyed before it, so the splitter must
    // let go of it first.
    SetCommandTarget(view, nullptr);

    // One run goes to the first port and two to the second. The unequal counts, 1 and 2, would
    // expose a frame that kept using the old port.
    TraceDialogs first(ui), second(ui);
    SelectServer(Host("games.example", kLoopback, 27015));
    frame->SetDialogs(&first);
    frame->Router().Run(framecmd::kTraceRoute);
    frame->SetDialogs(&second);
    frame->Router().Run(framecmd::kTraceRoute);
    frame->Router().Run(framecmd::kTraceRoute);
    EXPECT_EQ(first.traced.size(), 1u);
    EXPECT_EQ(second.traced.size(), 2u);
    // Both ports are destroyed before the frame, so it must not keep a pointer to either.
    frame->SetDialogs(nullptr);
}

TEST_F(MainFrameMenuTest, GrabsOfTheMenuBarAndTheViewPopUp) {
    for (const bool dark : {false, true}) {
        // The palette is set before the frame is built, so its widgets start out with these
        // colours, and it outlasts the frame in each round.
        testsupport::ScopedPalette scoped(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        auto frame = StartedFrame();
        frame->Router().Run(framecmd::kViewRules);  // one view hidden, so the checks differ
        const QImage bar = testsupport::Grab(frame->menuBar());
        testsupport::SaveImage(bar, dark ? "bar-dark" : "bar-light");
        EXPECT_EQ(bar.devicePixelRatio(), testsupport::ScaleFactor());
        EXPECT_GT(frame->menuBar()->height(), 10);

        QMenu* view = frame->menuBar()->actions().at(kMenuView)->menu();
        // popup() returns at once, where exec() would block the test. It also emits aboutToShow,
        // so no separate Open is needed.
        view->popup(frame->mapToGlobal(QPoint(20, 20)));
        Settle();
        ASSERT_TRUE(view->isVisible());
        EXPECT_TRUE(frame->Router().Action(framecmd::kViewServerList)->isChecked());
        EXPECT_FALSE(frame->Router().Action(framecmd::kViewRules)->isChecked());
        const QImage popup = testsupport::Grab(view);
        testsupport::SaveImage(popup, dark ? "view-dark" : "view-light");
        // Text in the palette's colour on the menu's background.
        const QPalette palette = view->palette();
        EXPECT_GT(testsupport::CountColor(popup, palette.color(QPalette::Window), 12), 0);
        // The allowance for text is wider than for the background, because smoothed glyph edges
        // blend the two colours.
        EXPECT_GT(testsupport::CountColor(popup, palette.color(QPalette::WindowText), 40), 0);
        // An open pop-up holds the mouse and keyboard, so it is closed before the next one opens.
        view->hide();

        // The server pop-up with its list and copy pop-ups.
        SelectServer(Host("games.example", kLoopback, 27015), true);
        QMenu* server = frame->menuBar()->actions().at(2)->menu();
        server->popup(frame->mapToGlobal(QPoint(20, 20)));
        Settle();
        ASSERT_TRUE(server->isVisible());
        EXPECT_TRUE(frame->Router().Action(CMainFrame::kCmdMoveToList)->menu());
        testsupport::SaveImage(testsupport::Grab(server), dark ? "server-dark" : "server-light");
        server->hide();
    }
}

}  // namespace
