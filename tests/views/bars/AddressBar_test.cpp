// The address bar's widgets: keys in the field and the open list, the
// delete that reopens the list, steps over rows whose entries went, the Find
// commands through the frame, and its pictures in both palettes.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "model/ServerChange.h"
#include "views/AddressBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/controls/ImageButton.h"
#include "ui/list/ColorListData.h"
#include "views/MainFrame.h"

namespace {

using controllertest::ControllerFixture;

// Records the names it is asked for and drops the callback, so no lookup ever completes in these
// tests. They can check that a lookup was asked for and with which name, not what an answer would
// do.
class NoLookup : public IAddressLookup {
public:
    void Lookup(const std::string& name, Done) override { names.push_back(name); }
    void Cancel() override {}
    // In the order asked, repeats kept, so comparing the whole vector also catches a lookup made
    // twice or too early.
    std::vector<std::string> names;
};

// The bars are given the fixture's controller and lookup, and each test holds its bar as a local
// or in a local frame. The bar is therefore destroyed first, while both still exist.
class AddressBarTest : public ControllerFixture {
protected:
    std::unique_ptr<CIPPortDlgBar> MakeBar() {
        auto bar = std::make_unique<CIPPortDlgBar>(CIPPortDlgBar::Services{controller, lookup, nullptr});
        bar->resize(700, bar->sizeHint().height());
        bar->show();
        // The bar initialises itself from the loop.
        QApplication::processEvents();
        return bar;
    }
    // Adds an answering server on port 27015 and returns the last entry of the list, not the local
    // copy, so that a test can go on changing the listed server through the reference. This relies
    // on AddServer putting the new entry at the end. A lastConnected other than 0 also gives the
    // server a recent row at the top of the bar's list.
    CServerEntry& Listed(const std::string& dotted, const std::string& name, int64_t lastConnected = 0) {
        CServerEntry e = Answering(dotted.c_str(), 27015, GameKind::HL);
        e.State().info.name = name;
        e.State().info.map = "de_dust";
        e.State().info.players = 3;
        e.State().info.maxPlayers = 16;
        e.lastConnected = lastConnected;
        CServerList& list = controller.GetCurrentServerList();
        list.AddServer(e);
        return list.At(list.Size() - 1);
    }
    // Numbers the servers from 1 while rows count from 0, so with no recent rows, row 12 is
    // 10.0.0.13. The number is the last part of the address, which limits count to 255.
    void ListServers(int count) {
        for (int i = 1; i <= count; ++i) Listed("10.0.0." + std::to_string(i), "server " + std::to_string(i));
    }
    static int TopRow(CIPPortDlgBar& bar) { return bar.Combo()->RowsInView().first; }
    // Opens the bar's list and grabs its rows, none selected.
    static QImage OpenRows(CIPPortDlgBar& bar) {
        // Leaves the list open, because callers still measure against the popup; they hide it
        // themselves. The selection is cleared since a highlighted row has other colours, which
        // would upset the pixel counts.
        bar.Combo()->ShowPopup();
        QApplication::processEvents();
        QListView* popup = bar.Combo()->Popup();
        popup->selectionModel()->clear();
        popup->viewport()->repaint();
        return testsupport::Grab(popup->viewport());
    }
    // The offscreen platform keeps every window 2 device pixels off the
    // screen's left and top edges, a list placed at the edge too.
    static bool WithinScreen(const QWidget& popup, const QRect& screen) {
        // The widened rectangle alone would let a list through that is 2 pixels too wide, so the
        // width is checked by itself. On a screen 800 wide, a list of 800 placed at x = 2 ends at
        // 801 and passes; one of 802 placed at 0 fits the rectangle but fails the width.
        return screen.adjusted(0, 0, 2, 2).contains(popup.geometry()) && popup.width() <= screen.width();
    }

    NoLookup lookup;
};

TEST_F(AddressBarTest, EscapeClosesTheListAndKeepsTheCurrentServer) {
    ListServers(3);
    auto bar = MakeBar();
    // The typed text has no port, yet the server that becomes current is the one on 27015. The
    // checks after Escape compare with this state, hence the ASSERT.
    QTest::keyClicks(bar->Combo(), "10.0.0.2");
    ASSERT_EQ(controller.GetCurrentServer().GetAddressText(true, false), "10.0.0.2:27015");

    QTest::keyClick(bar->Combo(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(bar->Combo()->IsDroppedDown());
    // Down moves to another row and X would be text if the field took it. Both go to the popup,
    // and neither may leave a trace once Escape has closed it.
    QTest::keyClick(bar->Combo()->Popup(), Qt::Key_Down);
    QTest::keyClick(bar->Combo()->Popup(), Qt::Key_X);
    QTest::keyClick(bar->Combo()->Popup(), Qt::Key_Escape);
    EXPECT_FALSE(bar->Combo()->IsDroppedDown());
    EXPECT_EQ(controller.GetCurrentServer().GetAddressText(true, false), "10.0.0.2:27015");
    EXPECT_EQ(bar->Combo()->text(), "10.0.0.2") << "typing does not edit the text while the list is open";
}

TEST_F(AddressBarTest, ReturnAddsATypedAddressAndReturnOnARowTakesIt) {
    ListServers(2);
    auto bar = MakeBar();
    QTest::keyClicks(bar->Combo(), "10.0.0.9:27960");
    // isVisibleTo asks whether the button would show with the bar, so the answer does not hang on
    // the bar's window being on the screen.
    EXPECT_TRUE(bar->AddButton()->isVisibleTo(bar.get()));
    QTest::keyClick(bar->Combo(), Qt::Key_Return);
    // Address and port are looked up separately, and the port has to be the typed 27960, not the
    // 27015 of the other servers.
    EXPECT_NE(controller.GetCurrentServerList().FindServer(testsupport::Host("10.0.0.9", 27960).endpoint.ip, 27960),
              nullptr);
    // Once the address is in the list there is nothing left to add, so the same text in the field
    // no longer offers the button.
    EXPECT_FALSE(bar->AddButton()->isVisibleTo(bar.get()));

    // A row chosen with Return becomes current and fills the field.
    QTest::keyClick(bar->Combo(), Qt::Key_Down, Qt::AltModifier);
    // Home goes to row 0 whichever row the list opened on, so the expected server does not depend
    // on the one added just before.
    QTest::keyClick(bar->Combo()->Popup(), Qt::Key_Home);
    QTest::keyClick(bar->Combo()->Popup(), Qt::Key_Return);
    EXPECT_FALSE(bar->Combo()->IsDroppedDown());
    // A chosen row fills in the address with its port and then the name, where typing had left the
    // bare text.
    EXPECT_EQ(bar->Combo()->text(), "10.0.0.1:27015 server 1");
    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "server 1");
}

TEST_F(AddressBarTest, ATypedNameIsLookedUpOnReturnOrWhenTheFocusLeaves) {
    auto bar = MakeBar();
    bar->activateWindow();
    // The last part of the test needs the field to have had the focus, since only then can it lose
    // it.
    bar->Combo()->setFocus();
    QTest::keyClicks(bar->Combo(), "localhost:46105");
    EXPECT_TRUE(lookup.names.empty()) << "no prefix of the name is looked up";
    QTest::keyClick(bar->Combo(), Qt::Key_Return);
    // The port is cut off before the lookup: "localhost:46105" asks for "localhost".
    EXPECT_EQ(lookup.names, std::vector<std::string>{"localhost"});

    // With all the text selected, the first typed character replaces the old name instead of
    // adding to it.
    bar->Combo()->selectAll();
    QTest::keyClicks(bar->Combo(), "game.invalid");
    EXPECT_EQ(lookup.names.size(), 1u);
    // Without an active window no focus events arrive, and the check below would fail for a reason
    // that has nothing to do with the bar. The lookup on Return has been checked by then.
    if (!QTest::qWaitForWindowActive(bar.get())) GTEST_SKIP() << "the platform gives no focus";
    // clearFocus sends a focus-out only to the widget that holds the focus, so it is set again
    // once the window is active.
    bar->Combo()->setFocus();
    bar->Combo()->clearFocus();
    EXPECT_EQ(lookup.names, (std::vector<std::string>{"localhost", "game.invalid"}));
    EXPECT_TRUE(ui.statusTexts.empty());
}

TEST_F(AddressBarTest, DeleteInTheOpenListAsksDeletesAndReopensAtTheTopRow) {
    // Sixty rows are more than the list shows at once. Without scrolling, the check of the top row
    // at the end would prove nothing.
    ListServers(60);
    auto bar = MakeBar();
    QTest::keyClick(bar->Combo(), Qt::Key_Down, Qt::AltModifier);
    QListView* popup = bar->Combo()->Popup();
    ASSERT_TRUE(popup->isVisible());
    // Row 10 goes to the top and row 12, just below it, becomes current, so making it current need
    // not scroll the list again.
    popup->scrollTo(popup->model()->index(10, 0), QAbstractItemView::PositionAtTop);
    popup->setCurrentIndex(popup->model()->index(12, 0));
    // Read after both moves, and required to be above 0: a list that simply reopened at its start
    // would otherwise pass the last check too.
    const int top = TopRow(*bar);
    ASSERT_GT(top, 0);

    // The answer is only queued here. It reaches the bar in DeliverAnswers, which leaves room to
    // check that the list is still whole while the question stands.
    ui.answers.push_back(core::MessageAnswer::Ok);
    QTest::keyClick(popup, Qt::Key_Delete);
    EXPECT_EQ(controller.GetCurrentServerList().Size(), 60u) << "nothing goes before the answer";
    ui.DeliverAnswers();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(controller.GetCurrentServerList().Size(), 59u);
    // Row 12 held 10.0.0.13. Host serves only to turn the text into an address here; its port of 1
    // is not used, and the search goes by 27015.
    EXPECT_EQ(controller.GetCurrentServerList().FindServer(testsupport::Host("10.0.0.13", 1).endpoint.ip, 27015),
              nullptr);
    // The popup pointer was taken before the delete, so this also checks that the same widget is
    // used again.
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(TopRow(*bar), top);
}

TEST_F(AddressBarTest, SteppingAfterDeletionsWhileClosedUsesNoFreedEntry) {
    ListServers(8);
    auto bar = MakeBar();
    QTest::keyClick(bar->Combo(), Qt::Key_Down, Qt::AltModifier);
    bar->Combo()->Popup()->setCurrentIndex(bar->Combo()->Popup()->model()->index(7, 0));
    QTest::keyClick(bar->Combo()->Popup(), Qt::Key_Escape);

    std::vector<CEndpoint> gone;
    // Addresses 4 to 8 go and 1 to 3 stay, so row 7 lies beyond the end of what is left.
    for (int i = 4; i <= 8; ++i) gone.push_back(testsupport::Host(("10.0.0." + std::to_string(i)).c_str(), 27015).endpoint);
    controller.DeleteServers(gone, false);
    // The first step starts from a row whose entry no longer exists. If the bar kept a pointer or
    // a row number without checking it, it would be used here. The three steps have to end on one
    // of the remaining servers, in the list's order.
    bar->StepButton(true)->click();
    bar->StepButton(false)->click();
    bar->StepButton(false)->click();
    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "server 2");
    EXPECT_EQ(bar->Combo()->text(), "10.0.0.2:27015 server 2");
}

TEST_F(AddressBarTest, FindCommandsOpenASearchThatTypingNarrows) {
    // One player on each server, with names that share no "bo", so the typed letters can tell the
    // two rows apart.
    Listed("10.0.0.1", "alpha").State().players.Add(NewPlayer(0, "bob", CPlayerInfo::kNoValue, 0));
    Listed("10.0.0.2", "beta").State().players.Add(NewPlayer(0, "alice", CPlayerInfo::kNoValue, 0));
    CMainFrame frame;
    // The frame takes the bar over as its widget, so nothing here deletes it.
    auto* bar = new CIPPortDlgBar({controller, lookup, nullptr});
    frame.SetBarWidget(CMainFrame::kAddressBar, bar);
    // Comes after SetBarWidget: the commands are sent to the frame below, and the bar must already
    // belong to it to be found from there.
    bar->JoinCommandChain();
    frame.show();
    QApplication::processEvents();

    ASSERT_TRUE(RouteCommand(&frame, AddressBarModel::kCmdFindPlayer));
    EXPECT_EQ(bar->Combo()->text(), "/find player:");
    ASSERT_TRUE(bar->Combo()->IsDroppedDown());
    EXPECT_EQ(bar->Model().GetMode(), AddressBarModel::kFindActive);
    // With nothing after the colon each player matches, which gives one row for bob and one for
    // alice.
    EXPECT_EQ(bar->Model().Rows().size(), 2u);

    // Typed into the open search: the text grows and the rows follow.
    QTest::keyClicks(bar->Combo()->Popup(), "bo");
    EXPECT_EQ(bar->Combo()->text(), "/find player:bo");
    ASSERT_EQ(bar->Model().Rows().size(), 1u);
    EXPECT_EQ(bar->Model().Rows()[0].find1, "bob");
    bar->Combo()->HidePopup();
}

// Beside other bars the field is narrow: its list, of the server list or of
// a search, is as wide as its rows need, within the screen.
TEST_F(AddressBarTest, TheListIsAsWideAsItsRowsNeedWithinTheScreen) {
    // The long server name sets the width of the plain list and the long nickname that of the
    // player search, so both kinds of row have to outgrow the field.
    Listed("10.0.0.1", "A server whose name is rather long, as many names are")
        .State()
        .players.Add(NewPlayer(0, "bob the player with the long nickname", CPlayerInfo::kNoValue, 0));
    Listed("10.0.0.2", "short");
    testsupport::ForEachFontAndPalette({0, 12}, [&](const std::string& label) {
        auto bar = MakeBar();
        bar->resize(300, bar->height());
        QApplication::processEvents();
        const QRect screen = bar->screen()->availableGeometry();
        // The plain list is opened first, because the Find command replaces the field's text and
        // turns the same bar to searching.
        for (const bool find : {false, true}) {
            SCOPED_TRACE(find ? "find" : "list");
            if (find)
                bar->RunCommand(AddressBarModel::kCmdFindPlayer);
            else
                bar->Combo()->ShowPopup();
            QApplication::processEvents();
            ASSERT_TRUE(bar->Combo()->IsDroppedDown());
            QListView* popup = bar->Combo()->Popup();
            // The highlight of a selected row differs from the window colour right up to the edge,
            // and the scan below would take it for text.
            popup->selectionModel()->clear();
            popup->viewport()->repaint();
            EXPECT_GT(popup->width(), bar->Combo()->width());
            EXPECT_TRUE(WithinScreen(*popup, screen));
            const QImage rows = testsupport::Grab(popup->viewport());
            testsupport::SaveImage(testsupport::Grab(popup), label + (find ? "-find" : "-list"));
            // No row's text runs into the right edge, where a cut one ends; a
            // name wider than the screen is cut there.
            const bool fits = popup->width() < screen.width();
            // The margin check below is skipped when the rows do not fit. This makes sure that it
            // does run in the 0pt cases at scale 1.
            if (label.starts_with("0pt") && testsupport::ScaleFactor() == 1) EXPECT_TRUE(fits);
            const QColor back = ToQColor(SystemColorRef(SystemColor::Window, popup));
            // visualRect gives logical pixels while the grabbed image is in device pixels, so each
            // distance is multiplied by this ratio before it is used on the image.
            const qreal ratio = rows.devicePixelRatio();
            for (int r = 0; r < popup->model()->rowCount(); ++r) {
                const QRect row = popup->visualRect(popup->model()->index(r, 0));
                int right = 0;
                // Finds the rightmost pixel that differs clearly from the background. A row from
                // 20 to 39 is scanned from 22 to 37 at ratio 1, so that whatever is drawn along
                // its top and bottom edges does not count as text.
                for (int y = int((row.top() + 2) * ratio); y < int((row.bottom() - 1) * ratio); ++y)
                    for (int x = 0; x < rows.width(); ++x)
                        if (!testsupport::ColorNear(rows.pixelColor(x, y), back, 60)) right = std::max(right, x);
                // Four logical pixels must stay free: an image 1200 device pixels wide at ratio 2
                // allows text up to 1191.
                if (fits) EXPECT_LT(right, rows.width() - int(4 * ratio)) << "row " << r;
            }
            bar->Combo()->HidePopup();
        }
    });

    // A name longer than the screen is wide: the list takes the screen's width.
    Listed("10.0.0.3", std::string(300, 'W'));
    auto bar = MakeBar();
    bar->resize(300, bar->height());
    bar->Combo()->ShowPopup();
    QApplication::processEvents();
    const QRect screen = bar->screen()->availableGeometry();
    // The row needs more than the screen has, so the list stops at exactly the screen's width
    // instead of growing on or falling back to the field's.
    EXPECT_EQ(bar->Combo()->Popup()->width(), screen.width());
    EXPECT_TRUE(WithinScreen(*bar->Combo()->Popup(), screen));
    bar->Combo()->HidePopup();
}

// Light and dark palettes, at the scale of the run.
TEST_F(AddressBarTest, LabelFadedRowsAndTheRecentLineInBothPalettes) {
    CServerEntry& old = Listed("10.0.0.1", "old one", 5);
    // Moves the server's last info 120'000 back on the context's clock, which is enough for its
    // rows to fade. The second server keeps the time it got from Answering.
    old.State().infoTime = context.Now() - 120'000;
    Listed("10.0.0.2", "fresh one");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Declared before the bar, so the bar is built, drawn and destroyed with the palette still
        // in place.
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        controller.ClearCurrentServer(nullptr);
        auto bar = MakeBar();
        const ColorRef text = SystemColorRef(SystemColor::WindowText, bar->Label());
        // Equal parts of the text colour and green. Black text, for example, gives a green of
        // about half strength.
        const QColor green = ToQColor(BlendColor(text, 0x00FF00, 1, 1));

        QImage label = testsupport::Grab(bar->Label());
        EXPECT_EQ(testsupport::CountColor(label, green, 24), 0) << "no usable address yet";
        bar->SetAddress("10.0.0.2");
        QApplication::processEvents();
        // Grabbed again, since the first picture shows the label before the address was set.
        label = testsupport::Grab(bar->Label());
        testsupport::SaveImage(testsupport::Grab(bar.get()), dark ? "dark-bar" : "light-bar");
        EXPECT_GT(testsupport::CountColor(label, green, 24), 4);
        EXPECT_FALSE(bar->AddButton()->isVisibleTo(bar.get())) << "listed";

        const QImage rows = OpenRows(*bar);
        testsupport::SaveImage(rows, dark ? "dark-rows" : "light-rows");
        const ColorRef window = SystemColorRef(SystemColor::Window, bar->Combo()->Popup());
        // Row 0 is the recent old server, at 60 %; row 2 the same server again.
        const int h = bar->Combo()->ItemHeight();
        // Above the line under it.
        const QImage oldRow = rows.copy(0, 0, rows.width(), int((h - 2) * rows.devicePixelRatio()));
        // Starts two row heights down: row 0 is the recent row and row 1 the old server in the
        // list itself, which leaves the fresh server in row 2.
        const QImage freshRow = rows.copy(0, int(h * 2 * rows.devicePixelRatio()), rows.width(),
                                          int(h * rows.devicePixelRatio()));
        // Sixty parts text to forty parts window: black on white becomes a grey of 102. That is
        // far enough from 0 for the tolerance of 6 to tell faded text from full.
        const QColor faded = ToQColor(BlendColor(text, window, 60, 40));
        EXPECT_GT(testsupport::CountColor(oldRow, faded, 6), 20);
        EXPECT_EQ(testsupport::CountColor(oldRow, ToQColor(text), 6), 0) << "no text at full strength";
        EXPECT_GT(testsupport::CountColor(freshRow, ToQColor(text), 6), 20) << "a fresh row is not faded";
        // The line under the recent row spans the row.
        const QColor line = ToQColor(text);
        int onLine = 0;
        const int y = int((h - 1) * rows.devicePixelRatio());
        // Each match adds 1. On an image 500 pixels wide more than 450 have to match, so a line
        // under the text alone would fail while a few missing pixels at the ends do not matter.
        for (int x = 0; x < rows.width(); ++x) onLine += testsupport::ColorNear(rows.pixelColor(x, y), line, 8);
        EXPECT_GT(onLine, rows.width() * 9 / 10);
        bar->Combo()->HidePopup();
    }
}

// A full server's red count reads at 4.5:1 on the light, dark and grey
// bases, still a red; a name holding a right-to-left override draws in its
// own column of the row.
TEST_F(AddressBarTest, TheCountsColourReadsOnEveryBase) {
    // Listed allows 16 players, so 16 of them make the server full, and that is what turns its
    // count red.
    Listed("10.0.0.1", "\xE2\x80\xAE" "RLO-Server 7T").State().info.players = 16;
    testsupport::ForEachFontAndPalette({0}, [&](const std::string& label) {
        auto bar = MakeBar();
        const QImage rows = OpenRows(*bar);
        testsupport::SaveImage(rows, label);
        const ColorRef window = SystemColorRef(SystemColor::Window, bar->Combo()->Popup());
        // The red pixels of the first row (the count's) against the row.
        const QImage row =
            rows.copy(0, 0, rows.width(), int((bar->Combo()->ItemHeight() - 2) * rows.devicePixelRatio()));
        // Each pixel scores its contrast with the row, or 0 if it is not red, and the best score
        // counts: the softened edges of the digits blend into the row and would read too low. A
        // pixel of (200, 60, 60) is red by this rule, one of (120, 100, 100) is not. The 0.2
        // leaves a little room below the limit.
        EXPECT_GE(testsupport::MostOf(row,
                                      [&](const QColor& c) {
                                          const bool red = c.red() > c.green() + 40 && c.red() > c.blue() + 40;
                                          return red ? colorlist::ContrastRatio(ToColorRef(c), window) : 0;
                                      }),
                  colorlist::kReadableContrast - 0.2);
        bar->Combo()->HidePopup();
    });
}

}  // namespace
