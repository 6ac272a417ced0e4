// The wait-for-a-free-slot dialog on a real controller: what it shows while
// it waits, the password field, and how it ends the Connect command.
// The controller's headers before Qt's: Qt's keywords would clash with them.
#include "engine/controller/ControllerTestSupport.h"
#include "program/commands/AppFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "dialogs/QtAppDialogs.h"
#include "dialogs/WaitForFreeSlotDlg.h"
#include "model/ServerChange.h"
#include "support/UiTestSupport.h"
#include "ui/controls/PasswordEdit.h"

namespace {

using testsupport::Host;

// Fills in the state by hand, as if the server had replied; nothing is sent. The infoTime stamp
// comes from the state's own context clock. The name carries markup on purpose, so that a label
// reading it as rich text would be caught.
void Answer(CServerEntry& entry, uint16_t players, uint16_t maxPlayers, bool password) {
    CServerState& state = entry.State();
    state.info.name = "<b>Arena</b>";
    state.info.map = "q3dm17";
    state.info.players = players;
    state.info.maxPlayers = maxPlayers;
    state.info.password = password ? 1 : 0;
    state.infoTime = state.Context().Now();
}

// Puts one Q3 server with no answer yet into a real controller as the current one. The tests drive
// a dialog by moving the fake clock and firing timer100, and read the result back from its labels.
class WaitForFreeSlotDlgTest : public controllertest::ControllerFixture {
protected:
    WaitForFreeSlotDlgTest() {
        CServerEntry entry(registry, Host("127.0.0.1", 27960), 0, CServerUserData());
        entry.State().SetGameKind(GameKind::Q3);
        controller.SetCurrentServer(entry, kServerChangeAll, nullptr);
    }
    // The clock moves first, so that handlers of the timer event already see the new time. The
    // event fires once however large ms is: Tick(1000) is one event, not ten.
    void Tick(int ms) {
        clock.Advance(ms);
        timer100.Fire(nullptr, 0, 0);
    }
    // Reads the value label of one row by its id, as plain QString text.
    QString Shown(const CWaitForFreeSlotDlg& dialog, int id) { return dialog.Value(id)->text(); }

    CEventSource timer100{kEventTimer100};
};

TEST_F(WaitForFreeSlotDlgTest, ConnectWaitsForTheFirstAnswerWhileTheTimeCounts) {
    CWaitForFreeSlotDlg dialog(WaitForFreeSlotServices(clock, controller, timer100), ui);
    EXPECT_EQ(dialog.windowTitle(), "Connecting...");
    EXPECT_EQ(dialog.ConnectButton()->text(), "&Connect");
    EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.ConnectButton()->isEnabled());
    EXPECT_FALSE(dialog.PasswordEdit()->isEnabled());
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kTimeId), "00:00");
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kNameId), "-");
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kStatusId), "Waiting for server data");
    // 1000 ms on the fake clock show as "00:01". No real time passes, so the check cannot depend
    // on how fast the machine is.
    Tick(1000);
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kTimeId), "00:01");
    Tick(1000);
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kTimeId), "00:02");
    EXPECT_FALSE(dialog.ConnectButton()->isEnabled());

    // A locked server and no way to learn its password: the user is asked.
    Answer(controller.GetCurrentServer(), 16, 16, true);
    // Answer changes the state and nothing else, so the dialog learns of it at the next timer
    // event.
    Tick(100);
    EXPECT_TRUE(dialog.ConnectButton()->isEnabled());
    EXPECT_TRUE(dialog.PasswordEdit()->isEnabled());
    // One beep for the change from waiting to asking. The same count is checked again after
    // another tick, so a beep on each refresh would fail.
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kNameId), "<b>Arena</b>");
    // text() returns the raw string for rich text too, so the check on the name alone proves
    // little. Under Qt's automatic format the label would draw a bold Arena without the tags.
    EXPECT_EQ(dialog.Value(CWaitForFreeSlotDlg::kNameId)->textFormat(), Qt::PlainText);
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kMapId), "q3dm17");
    const QString asking = "No password specified. Enter password and press connect.";
    EXPECT_EQ(Shown(dialog, CWaitForFreeSlotDlg::kStatusId), asking);

    QTest::keyClicks(dialog.PasswordEdit(), "pw");
    // Typing reaches the controller's entry straight away, before Connect is pressed.
    EXPECT_EQ(controller.GetCurrentServer().password, "pw");
    Tick(100);
    // A refresh between typing and connecting must not empty the field or move the cursor: both
    // characters stay, with the cursor behind them.
    EXPECT_EQ(dialog.PasswordEdit()->text(), "pw");
    EXPECT_EQ(dialog.PasswordEdit()->cursorPosition(), 2);
    EXPECT_EQ(ui.beeps, 1);

    // The hint is asked with the field itself as the widget, because a style may answer
    // differently for each widget.
    EXPECT_EQ(dialog.PasswordEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                        dialog.PasswordEdit()),
              '*');

    // The grabbed dialog shows the status text in its field, and the password
    // field follows the palette, in either palette.
    testsupport::ForEachPaletteGrab(&dialog, [&](const QImage& grab, const QPalette& colours, bool dark) {
        const QImage status = testsupport::GrabPart(grab, &dialog, dialog.Value(CWaitForFreeSlotDlg::kStatusId));
        EXPECT_GT(testsupport::CountColor(status, colours.color(QPalette::WindowText), 60), 20) << dark;
        const QImage password = testsupport::GrabPart(grab, &dialog, dialog.PasswordEdit());
        // More than half of the field's area has to be the palette's Base colour. A field with a
        // fixed background would fail in at least one of the two palettes.
        EXPECT_GT(testsupport::CountColor(password, colours.color(QPalette::Base), 16),
                  password.width() * password.height() / 2)
            << dark;
    });

    // The dialog was opened with show(), so no exec() hands back a value and the outcome is read
    // from result().
    dialog.ConnectButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The Connect command with the dialog between the checks and the launch.
class WaitForFreeSlotCommand : public ::testing::Test, public apptest::AppFixture {
protected:
    // The services are handed over before any command runs, and the selected server gets its game
    // kind but no answer. The dialog therefore has something to wait for unless a test calls
    // Answer first.
    WaitForFreeSlotCommand() {
        qtDialogs.SetWaitForFreeSlotServices(WaitForFreeSlotServices(clock, controller, timers.timer100));
        SelectServer(Host("127.0.0.1", 27960));
        controller.GetCurrentServer().State().SetGameKind(GameKind::Q3);
    }
    // Clicks Cancel of the dialog once it runs (after ms).
    static void CancelLater(int ms) {
        // The shot needs a running event loop, so it is armed before OnConnect, which blocks in
        // the dialog's loop. The dialog is created inside the command, out of the test's reach,
        // hence the search through the top-level widgets.
        QTimer::singleShot(ms, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<CWaitForFreeSlotDlg*>(widget); dialog && dialog->isVisible())
                    dialog->CancelButton()->click();
        });
    }

    // These three are built from one another, so their order of declaration matters: dialogs, then
    // the ports that name them, then the commands.
    CQtAppDialogs qtDialogs{nullptr, ui, settings.Dir()};
    core::AppCommandPorts qtPorts{qtDialogs, launcher, window};
    core::CAppCommands qtCommands{context, app, controller, lists, qtPorts};
};

TEST_F(WaitForFreeSlotCommand, CancelEndsTheCommandBeforeTheLaunch) {
    CancelLater(0);
    qtCommands.OnConnect();
    // "prepare" comes before the dialog and "connect" after it, so a cancelled wait leaves just
    // the first.
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{"prepare"}));
}

TEST_F(WaitForFreeSlotCommand, TwentyLinksShowOneConnectingWindow) {
    std::vector<int> windows;
    // This runs inside the event loop of the dialog that the OnConnect below opens. The 19 calls
    // in it are thus nested in the first one, which makes twenty in all.
    QTimer::singleShot(0, [&] {
        // Links with Connect handed over while the window is open.
        for (uint16_t i = 1; i < 20; ++i) {
            SelectServer(Host("127.0.0.1", uint16_t(27960 + i)));
            qtCommands.OnConnect();
            // Gives a wrongly opened second window the chance to appear before the windows are
            // counted.
            QApplication::processEvents();
            int open = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<CWaitForFreeSlotDlg*>(widget); dialog && dialog->isVisible()) ++open;
            windows.push_back(open);
        }
        // Armed after the last link, so the one open dialog closes and the outer OnConnect can
        // return.
        CancelLater(0);
    });
    qtCommands.OnConnect();
    EXPECT_EQ(windows, std::vector<int>(19, 1));
    // A single "prepare" for twenty calls: the nested ones end before they reach the launcher.
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{"prepare"}));
}

TEST_F(WaitForFreeSlotCommand, AFreeSlotLaunchesWithoutAClick) {
    // 3 of 16 players and no password, known before the command starts, so there is nothing to
    // wait for or to ask.
    Answer(controller.GetCurrentServer(), 3, 16, false);
    CancelLater(30'000);  // a dialog that failed to close ends the test, not the run
    qtCommands.OnConnect();
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{"prepare", "connect"}));
}

}  // namespace
