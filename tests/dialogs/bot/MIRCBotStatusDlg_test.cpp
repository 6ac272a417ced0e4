// The bot status window: shown while a bot runs, one row per bot, its
// state menu for the selected rows, the double click, closing it, and the
// window as drawn.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "launch/BotWindowFixture.h"
#include "dialogs/MIRCBotStatusDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>

#include "support/UiTestSupport.h"
#include "ui/list/ColorListView.h"

namespace {

// Ties a bot list to the port that owns the status window. Adding and removing bots goes through
// the list, which tells the port; the tests then look at the window through port.Window(), which
// is null while no bot runs.
class MIRCBotStatusDlgTest : public testsupport::BotWindowFixture {
protected:
    MIRCBotStatusDlgTest() {
        first = &Server("cstrike", 27015, "Arena");
        second = &Server("cstrike", 27016, "Second");
    }
    // What deleteLater left for the loop.
    static void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Reads the text from the list control's own items. It needs an open window, so at least one
    // bot must be running.
    std::string Cell(int row, int column) const { return port.Window()->List()->Members().GetItemText(row, column); }
    // Replaces the selection rather than adding to it; an empty vector leaves nothing selected.
    // Whole rows are selected through column 0.
    void Select(const std::vector<int>& rows) {
        CColorListView* list = port.Window()->List();
        list->clearSelection();
        for (const int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    CServerState* first = nullptr;
    CServerState* second = nullptr;
    // Declared before the bot list, which takes its address: the port is built first and destroyed
    // last.
    CQtMIRCBotStatusPort port{controller, clock, timer1000};
    CMIRCBotList bots{Context(), controller.serverListSource, &port};
};

TEST_F(MIRCBotStatusDlgTest, ShowsWithTheFirstBotAndGoesWithTheLast) {
    EXPECT_EQ(port.Window(), nullptr);
    CMIRCBot* a = bots.AddBot(first, CMIRCWindow(1), options);
    // A QPointer turns null when its object is deleted, so the test can tell a window that is gone
    // from one that is merely hidden.
    QPointer<CMIRCBotStatusDlg> window = port.Window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("MIRC Bot Status"));
    CMIRCBot* b = bots.AddBot(second, CMIRCWindow(1), options);
    // The second bot gets a row in the same window, not a window of its own.
    EXPECT_EQ(port.Window(), window);
    ASSERT_EQ(window->List()->Members().GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), "Arena");
    EXPECT_EQ(Cell(1, 0), "Second");
    EXPECT_EQ(Cell(0, 3), "#clan");
    EXPECT_EQ(Cell(0, 5), "00s");
    EXPECT_EQ(Cell(0, 6), "Running");

    // The timer brings the age of the log up to date.
    clock.Advance(65'000);
    // 65000 ms are one minute and five seconds, hence "01m 05s". The cell changes on the timer
    // event, not when the clock moves.
    timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(Cell(0, 5), "01m 05s");

    // A bot whose server left the list keeps its row as it was.
    controller.ClearCurrentServer(nullptr);
    // The test goes on writing through first, so the state has to outlive its entry in the server
    // list. The new name must not reach the row.
    controller.DeleteServer(first->Address(), false);
    first->info.name = "Renamed";
    timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(Cell(0, 0), "Arena");

    bots.RemoveBot(a);
    EXPECT_EQ(window->List()->Members().GetItemCount(), 1);
    // The remaining bot moves up from row 1 to row 0, so a row number does not identify a bot for
    // long.
    EXPECT_EQ(Cell(0, 0), "Second");
    bots.RemoveBot(b);
    // The port lets go of the window at once, while the object itself lives until its deferred
    // delete is processed. No event loop runs here, so the test delivers that event by hand.
    EXPECT_EQ(port.Window(), nullptr);
    RunDeferredDeletes();
    EXPECT_FALSE(window);
}

TEST_F(MIRCBotStatusDlgTest, ClosingStopsEveryBotAndTheWindowGoes) {
    // The first server is used twice: bots are counted one by one, not by server.
    for (CServerState* state : {first, second, first}) bots.AddBot(state, CMIRCWindow(1), options);
    QPointer<CMIRCBotStatusDlg> window = port.Window();
    ASSERT_TRUE(window);
    // The result is dropped, because the count below is meant for the messages of closing alone.
    Sent();
    // Escape is no way to stop every bot.
    QMetaObject::invokeMethod(window.data(), "reject");
    EXPECT_EQ(bots.GetCount(), 3u);
    // Closing sends one stop message for each of the three bots, including both on the same
    // server, and empties the bot list before close() returns.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(Count(Sent(), "QVOX mIRC Bot stopped!"), 3u);
    EXPECT_EQ(bots.GetCount(), 0u);
    EXPECT_FALSE(window->isVisible());
    RunDeferredDeletes();
    EXPECT_FALSE(window);
}

TEST_F(MIRCBotStatusDlgTest, TheMenuSetsTheStateOfEverySelectedBot) {
    for (CServerState* state : {first, second, first}) bots.AddBot(state, CMIRCWindow(1), options);
    CMIRCBotStatusDlg* window = port.Window();
    ASSERT_NE(window, nullptr);

    // The menu is built but not opened, so its actions can be checked without a nested event loop.
    std::unique_ptr<QMenu> menu = window->MakeMenu(window);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* title = menu->actions()[0];
    EXPECT_EQ(title->text(), QStringLiteral("Mode/Status"));
    EXPECT_FALSE(title->isEnabled());  // nothing selected

    Select({0, 2});
    // The assignment frees the earlier menu together with its actions, so title has to be fetched
    // again before it is used.
    menu = window->MakeMenu(window);
    title = menu->actions()[0];
    EXPECT_TRUE(title->isEnabled());
    const QList<QAction*> states = title->menu()->actions();
    ASSERT_EQ(states.size(), 5);
    EXPECT_EQ(states[1]->text(), QStringLiteral("Paused"));
    // The number stored in the action is what Choose expects, so menu and handler must agree on
    // it.
    EXPECT_EQ(states[1]->data().toInt(), 257);
    Sent();
    window->Choose(states[1]->data().toInt());
    // Rows 0 and 2 were selected, which gives two messages. Row 1 keeps running, although row 0
    // and row 2 belong to the same server and it does not.
    EXPECT_EQ(Count(Sent(), "QVOX mIRC Bot paused"), 2u);
    EXPECT_EQ(Cell(0, 6), "Paused");
    EXPECT_EQ(Cell(1, 6), "Running");
    EXPECT_EQ(Cell(2, 6), "Paused");

    // A double click makes the bot's server current.
    controller.ClearCurrentServer(nullptr);
    // With the current server cleared first, the check below can pass only through MakeCurrent.
    // Row 1 is the bot on the second server.
    window->List()->setCurrentIndex(window->List()->model()->index(1, 0));
    window->MakeCurrent();
    EXPECT_EQ(controller.GetCurrentServer().Address().endpoint, second->Address());
}

TEST_F(MIRCBotStatusDlgTest, LooksTidyWithTwoBotsInLightAndDark) {
    bots.AddBot(first, CMIRCWindow(1), options);
    options.skin = "short";
    bots.AddBot(second, CMIRCWindow(1), options);
    CMIRCBotStatusDlg* window = port.Window();
    ASSERT_NE(window, nullptr);
    QHeaderView* header = window->List()->header();
    ASSERT_EQ(header->count(), 7);
    const char* titles[] = {"Name", "Players", "Ping", "Channel", "Skin", "Last Log", "Mode/Status"};
    int width = 0;
    for (int column = 0; column < 7; ++column) {
        // Two lower bounds for each column: the fixed width from the table, and the width its
        // title needs in the current font.
        EXPECT_GE(header->sectionSize(column), CMIRCBotStatusRows::kWidths[size_t(column)]) << column;
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "the head whole: " << column;
        EXPECT_EQ(window->List()->model()->headerData(column, Qt::Horizontal).toString(), QString(titles[column]));
        width += header->sectionSize(column);
    }
    // The window takes its preferred size first; the viewport must then be at least as wide as the
    // seven sections added up.
    window->adjustSize();
    // Every column fits without scrolling.
    EXPECT_GE(window->List()->viewport()->width(), width);

    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? testsupport::DarkPalette() : testsupport::LightPalette();
        // Lives for one pass of the loop, so the dark palette does not pile up on the light one.
        // The repaint comes after it and before the grab.
        testsupport::ScopedPalette scoped(palette);
        window->repaint();
        const QImage image = testsupport::Grab(window);
        testsupport::SaveImage(image, dark ? "dark" : "light");
        // The list's base fills much of the window; its text colour shows.
        EXPECT_GT(testsupport::CountColor(image, palette.color(QPalette::Base)), image.width() * image.height() / 4);
        EXPECT_GT(testsupport::CountColor(image, palette.color(QPalette::Text), 40), 50);
    }
}

}  // namespace
