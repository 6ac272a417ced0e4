// The application's commands routed from the main window's actions, and the
// window title kept by the core through the window port.
#include "views/AppShell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include "program/commands/AppFixture.h"
#include "ui/QtUserInterface.h"
#include "views/MainFrame.h"

namespace {

using namespace core;
using namespace apptest;

// The AppFixture base is built before the members, so what it provides is ready when they are
// initialized. The members follow their dependencies: the context needs qtui, and the shell needs
// the context and the frame, so the shell comes last and is destroyed first.
class AppShellTest : public ::testing::Test, public AppFixture {
protected:
    AppShellTest() { qtui.SetFrameHooks(frame.UserInterfaceHooks()); }
    // The hooks lead into frame, so they are cleared in the destructor body, while all members are
    // still alive.
    ~AppShellTest() override { qtui.SetFrameHooks({}); }

    CMainFrame frame;
    CQtUserInterface qtui;
    AppContext shellContext{clock, loop, qtui, errors, socket};
    CAppShell shell{shellContext, app, controller, lists, frame, nullptr};
};

TEST_F(AppShellTest, ActionsFollowTheUpdateRulesAndRunTheCommands) {
    CCommandRouter& router = shell.Router();
    EXPECT_EQ(CCommandRouter::Of(&frame), &router);
    QAction* open = router.Action(kCmdOpenList);
    QAction* steam = router.Action(kCmdImportSteam);
    QAction* updater = router.Action(kCmdUpdater);
    QAction* byName = router.Action(kCmdSortName);
    QAction* byAddress = router.Action(kCmdSortIpPort);
    // An action that is not checkable never reads as checked, so both need this before their check
    // marks can be tested.
    byName->setCheckable(true);
    byAddress->setCheckable(true);

    // The setting reaches the actions only through UpdateActions. It disables opening a list and
    // the updater but leaves the Steam import enabled.
    CRegistrySettings::WriteDword("Settings", "SecureMode", 1);
    router.UpdateActions();
    EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(steam->isEnabled());
    EXPECT_FALSE(updater->isEnabled());

    // Triggering the action runs the sort command, which stores 1 as the sort type. The
    // UpdateActions call that follows then has to leave the mark on the name and off the address.
    byName->trigger();
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "ServerListSortType", 0), 1u);
    router.UpdateActions();
    EXPECT_TRUE(byName->isChecked());
    EXPECT_FALSE(byAddress->isChecked());

    // A disabled command does not run from a stale action either.
    open->setEnabled(true);
    // Run checks the update rule itself instead of relying on the action's enabled state, which
    // was just forced on.
    EXPECT_FALSE(router.Run(kCmdOpenList));
}

TEST_F(AppShellTest, TitleFollowsTheCurrentServerAndTheWindowState) {
    EXPECT_TRUE(frame.windowTitle().startsWith(QStringLiteral("QVOX ")));
    frame.show();
    QApplication::processEvents();
    CServerEntry server(registry, Host("127.0.0.1", kLoopback, 27015), 0, CServerUserData());
    // The state is filled in before the server becomes current, so that the title has the name and
    // the player counts to draw on.
    server.State().info.name = "Clan Arena";
    server.State().info.players = 5;
    server.State().info.maxPlayers = 16;
    server.State().infoTime = clock.NowMs1601();
    controller.SetCurrentServer(server, kServerChangeAll, nullptr);
    EXPECT_TRUE(frame.windowTitle().endsWith(QStringLiteral("   Clan Arena"))) << frame.windowTitle().toStdString();

    // Minimizing alone changes the title, with no further call to the controller: "5/16 " now
    // precedes the name. The events must be processed first so that the frame sees its new state.
    frame.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    ASSERT_TRUE(frame.isMinimized());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("QVOX   5/16 Clan Arena"));
}

}  // namespace
