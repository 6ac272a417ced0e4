// The server list's LAN page: its rules on a small game table (slots for
// every game, defaults for listed games, the selection buttons, the flags,
// Apply) and the page itself with its rows, the port dialog and grabs.
#include "config/games/GameDef.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "dialogs/listprops/LanPageModel.h"
#include "dialogs/listprops/ServerListLANPage.h"

#include <gtest/gtest.h>

#include "dialogs/ChangePortDlg.h"
#include "dialogs/PortRangeText.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using listprops::LanPageModel;

namespace {

// Packs a first and a last port into one number, the form in which a CLanSearchGame holds its port
// ranges. Range(27015, 27015) therefore stands for a single port, which the page prints as "27015"
// without a dash.
constexpr uint32_t Range(uint16_t first, uint16_t last) { return PortRangeText::Make(first, last); }

// Holds one LAN search list and a five-entry game table that the tests hand to the model or the
// page. Tests fill the list first and load it afterwards, since loading copies the list's values
// into the slots and Apply writes them back.
class LanPageTest : public ::testing::Test {
protected:
    // Fills the table by hand, so the row and slot numbers in the tests depend on these entries
    // alone. An entry appears as a row when it has a name, kGameConnect and a LAN protocol;
    // entries 0, 2 and 4 each lack one of these.
    LanPageTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        // 0 none, 1 and 3 listed, 2 not joinable, 4 without a LAN protocol.
        const struct {
            const char* name;
            uint32_t flags;
            LanQueryFamily lan;
            uint16_t port;
        } games[] = {{nullptr, 0, LanQueryFamily::None, 0},
                     {"Arena", kGameConnect, LanQueryFamily::Q3, 27960},
                     {"Watcher", 0, LanQueryFamily::Q3, 27960},
                     {"Bridge", kGameConnect, LanQueryFamily::HL2, 27015},
                     {"Chess", kGameConnect, LanQueryFamily::None, 5000}};
        // The count takes in the nameless entry 0, which is why the tests expect five slots but
        // two rows.
        table.count = int32_t(std::size(games));
        for (size_t i = 0; i < std::size(games); ++i) {
            table.defs[i].Name = games[i].name;
            table.defs[i].Flags = games[i].flags;
            table.defs[i].LanProtocol = games[i].lan;
            table.defs[i].LanDefaultQueryPort = games[i].port;
        }
        list.listType = CServerList::kLanSearch;
    }

    // The order of these members matters: C++ builds them from top to bottom and destroys them in
    // reverse, and several take a reference to an earlier one. The list has to come after its
    // services, and those after the registry, context and clock.
    CTranslator translator;
    ScopedTranslator scoped{translator};
    GameTable table;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices listServices{registry};
    CServerList list{listServices};
};

TEST_F(LanPageTest, SlotsRowsAndApply) {
    // The games are given out of order and 99 lies beyond the five table entries, so that Apply's
    // sorting and dropping both show in the result.
    list.lanSearchGames = {{4, {Range(5000, 5001)}}, {3, {Range(27015, 27015), Range(27020, 27030)}}, {99, {1}}};
    LanPageModel model(table);
    model.Load(list);
    ASSERT_EQ(model.SlotCount(), 5u);
    EXPECT_EQ(model.Rows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(model.GameName(3), "Bridge");
    // A listed game the list does not search offers its default range.
    EXPECT_FALSE(model.SlotOf(1).selected);
    // The default port is 27960 and the offered range runs from one below it to ten above it,
    // hence 27959-27970.
    EXPECT_EQ(model.PortsText(1), "27959-27970");
    EXPECT_TRUE(model.SlotOf(3).selected);
    EXPECT_EQ(model.PortsText(3), "27015,27020-27030");
    // Unlisted games keep their slot: the list's, or none.
    EXPECT_TRUE(model.SlotOf(4).selected);
    EXPECT_TRUE(model.SlotOf(2).ranges.empty());

    // Apply: ascending game index; the game outside the table is dropped.
    model.SetSelected(1, true);
    // Game 1 enters with the default range its slot was given on loading. Game 4 has no row, yet
    // its range 5000-5001 survives, so editing the page does not lose settings the user cannot
    // see.
    model.Apply(list);
    EXPECT_EQ(list.lanSearchGames, (std::vector<CLanSearchGame>{{1, {Range(27959, 27970)}},
                                                                {3, {Range(27015, 27015), Range(27020, 27030)}},
                                                                {4, {Range(5000, 5001)}}}));

    // Select All reaches the games the page does not list, with the ranges
    // their slots hold; Reverse and Deselect All every slot.
    model.SelectAll();
    model.Apply(list);
    // Five entries means that selection alone decides what is written. Games 0 and 2 go in with
    // empty range lists, because their slots never received any ports.
    ASSERT_EQ(list.lanSearchGames.size(), 5u);
    EXPECT_EQ(list.lanSearchGames[0], (CLanSearchGame{0, {}}));
    EXPECT_EQ(list.lanSearchGames[2], (CLanSearchGame{2, {}}));
    EXPECT_EQ(list.lanSearchGames[4], (CLanSearchGame{4, {Range(5000, 5001)}}));
    // With every other slot still selected, clearing slot 3 and reversing leaves 3 as the one
    // selected game. Its two ranges come back intact, so clearing a selection does not discard the
    // ports.
    model.SetSelected(3, false);
    model.Reverse();
    model.Apply(list);
    EXPECT_EQ(list.lanSearchGames, (std::vector<CLanSearchGame>{{3, {Range(27015, 27015), Range(27020, 27030)}}}));
    model.DeselectAll();
    model.Apply(list);
    EXPECT_TRUE(list.lanSearchGames.empty());
}

// Deleting silent servers depends on periodic search. The third load has the delete value stored
// as 1 with search at 0, and the model must show it as off and disabled.
TEST_F(LanPageTest, AutoDeleteGoesWithAutoSearch) {
    LanPageModel model(table);
    const struct {
        uint8_t search, remove;
        bool enabled, shown;
    } loads[] = {{1, 1, true, true}, {1, 0, true, false}, {0, 1, false, false}};
    for (const auto& c : loads) {
        list.lanSearch.periodicSearch = c.search;
        list.lanSearch.autoDeleteSilent = c.remove;
        model.Load(list);
        EXPECT_EQ(model.AutoDeleteEnabled(), c.enabled);
        EXPECT_EQ(model.AutoDelete(), c.shown);
    }
    // The last load left auto search off, so it has to be switched on first; SetAutoDelete would
    // otherwise be refused.
    model.SetAutoSearch(true);
    model.SetAutoDelete(true);
    model.Apply(list);
    EXPECT_EQ(list.lanSearch.periodicSearch, 1);
    EXPECT_EQ(list.lanSearch.autoDeleteSilent, 1);
    // Switching the search off clears the delete flag at once, before any Apply.
    model.SetAutoSearch(false);
    EXPECT_FALSE(model.AutoDelete());
    model.SetAutoDelete(true);  // refused while searching by hand
    model.Apply(list);
    EXPECT_EQ(list.lanSearch.periodicSearch, 0);
    EXPECT_EQ(list.lanSearch.autoDeleteSilent, 0);
}

// Adds the real page on top of the model's fixture, with a fake user interface behind its services
// and a count of the Modified signals it emits.
class LanPageWidgetTest : public LanPageTest {
protected:
    // Builds, loads and shows the page. The signal is connected before Init so that a Modified
    // sent while loading would be counted too; the tests expect none. The caller owns the page and
    // drops it at the end of the test body, before the fixture members it refers to are destroyed.
    std::unique_ptr<CServerListLANPage> Page() {
        auto page = std::make_unique<CServerListLANPage>(list, table, options);
        QObject::connect(page.get(), &COptionsPage::Modified, [this] { ++modified; });
        page->Init();
        // Takes the larger of the hint and 360 by 300 in each direction, so the page may grow but
        // is never smaller than that.
        page->resize(page->sizeHint().expandedTo(QSize(360, 300)));
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    // Reads a row as name, ports and box. Just a full tick reads as "on"; a partial one would read
    // as "off".
    static QStringList Row(const CServerListLANPage& page, int row) {
        const QTreeWidgetItem* item = page.Games()->topLevelItem(row);
        return {item->text(0), item->text(1), item->checkState(0) == Qt::Checked ? "on" : "off"};
    }

    testsupport::FakeUserInterface ui;
    OptionsServices options{ui};
    int modified = 0;
};

TEST_F(LanPageWidgetTest, RowsBoxesAndButtons) {
    list.lanSearchGames = {{3, {Range(27015, 27016)}}};
    list.lanSearch.periodicSearch = 1;
    list.lanSearch.autoDeleteSilent = 1;
    auto page = Page();
    // Row 0 is game 1 and row 1 is game 3. Row numbers and game indexes differ, so the model is
    // asked by game and the tree by row.
    ASSERT_EQ(page->Games()->topLevelItemCount(), 2);
    EXPECT_EQ(page->Games()->headerItem()->text(0), "Game");
    EXPECT_EQ(page->Games()->headerItem()->text(1), "Ports");
    EXPECT_EQ(Row(*page, 0), (QStringList{"Arena", "27959-27970", "off"}));
    EXPECT_EQ(Row(*page, 1), (QStringList{"Bridge", "27015-27016", "on"}));
    EXPECT_TRUE(page->AutoDelete()->isEnabled() && page->AutoDelete()->isChecked());
    EXPECT_EQ(modified, 0);

    // Unticking auto search disables and clears auto delete.
    page->AutoSearch()->click();
    EXPECT_FALSE(page->AutoDelete()->isEnabled());
    EXPECT_FALSE(page->AutoDelete()->isChecked());
    // Ticking auto search again enables the dependent box but does not bring its tick back. Two
    // clicks give two signals, so clearing auto delete along the way does not count as a change of
    // its own.
    page->AutoSearch()->click();
    EXPECT_TRUE(page->AutoDelete()->isEnabled());
    EXPECT_FALSE(page->AutoDelete()->isChecked());
    EXPECT_EQ(modified, 2);

    // A row's box is the slot's selection.
    page->Games()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(page->Model().SlotOf(1).selected);
    EXPECT_EQ(modified, 3);
    // Both visible rows were on and turn off, while game 2, which has no row, turns on. This shows
    // that the button works on the slots and not on the rows.
    page->ReverseButton()->click();
    EXPECT_EQ(Row(*page, 0)[2], "off");
    EXPECT_EQ(Row(*page, 1)[2], "off");
    EXPECT_TRUE(page->Model().SlotOf(2).selected);
    page->DeselectAllButton()->click();
    page->SelectAllButton()->click();
    // The row's box had brought the count to 3, and the three buttons add one signal each.
    EXPECT_EQ(modified, 6);
    page->Apply();
    EXPECT_EQ(list.lanSearchGames.size(), 5u);
    // The list started with 1 here. The tick lost with auto search was not set again, so Apply
    // stores 0.
    EXPECT_EQ(list.lanSearch.autoDeleteSilent, 0);
}

// Runs the port dialog twice on the same row, first cancelled and then accepted. Cancelling has to
// come first, because both passes expect the dialog to open with the default range.
TEST_F(LanPageWidgetTest, ADoubleClickEditsTheRowsPorts) {
    auto page = Page();
    QTreeWidgetItem* arena = page->Games()->topLevelItem(0);
    for (const bool ok : {false, true}) {
        // The dialog is modal and holds up the emit below until it closes. The timer is queued
        // beforehand so that its function runs inside the dialog's own event loop, where it can
        // type and close it.
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<CChangePortDlg*>(QApplication::activeModalWidget());
            // A failed assertion here leaves this function and not the whole test.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->Edit()->text(), "27959-27970");
            dialog->Edit()->selectAll();
            QTest::keyClicks(dialog->Edit(), "27960-27970");
            ok ? dialog->accept() : dialog->reject();
        });
        emit page->Games()->itemDoubleClicked(arena, 1);
        EXPECT_EQ(arena->text(1), ok ? "27960-27970" : "27959-27970");
        // A cancelled dialog must not mark the page as modified; an accepted one marks it once.
        EXPECT_EQ(modified, ok ? 1 : 0);
    }
    EXPECT_EQ(page->Model().SlotOf(1).ranges, std::vector<uint32_t>{Range(27960, 27970)});
}

TEST_F(LanPageWidgetTest, GrabsInBothPalettes) {
    list.lanSearchGames = {{3, {Range(27015, 27016)}}};
    auto page = Page();
    testsupport::ForEachPaletteGrab(page.get(), [&](const QImage& grab, const QPalette& colours, bool dark) {
        // The list's rows are text of the palette on its base.
        const QImage area = testsupport::GrabPart(grab, page.get(), page->Games()->viewport());
        EXPECT_GT(testsupport::CountColor(area, colours.color(QPalette::Text), 60), 20) << dark;
        // More than half of the viewport must count as the base colour: an area of 300 by 200
        // pixels needs over 30000 of them.
        EXPECT_GT(testsupport::CountColor(area, colours.color(QPalette::Base), 16), area.width() * area.height() / 2)
            << dark;
        // Both columns' texts fit.
        const QRect ports = page->Games()->visualItemRect(page->Games()->topLevelItem(0));
        // The measured text joins the longer of the two names with a port range, so the row must
        // have room for both side by side.
        EXPECT_GE(ports.width(), page->fontMetrics().horizontalAdvance("Bridge 27959-27970"));
    });
}

}  // namespace
