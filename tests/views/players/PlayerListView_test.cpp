// The player list widget: its pictures in both palettes (a team-coloured
// name, a red time, the faded list), the selection through the widget and
// the context menu, and a plug-in's column after the view's own.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "views/PlayerSupport.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"
#include "views/PlayerListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>

#include "launch/PluginHost.h"
#include "views/ManualEventLoop.h"
#include "views/ViewTable.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/ClipboardPort.h"
#include "support/PlayerEdit.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"

namespace {

using viewtest::FakeClipboard;

// Builds the player list on a fixture server, sets up players by hand and checks the widget by
// what it draws, what its model returns and what it writes back to the players and settings.
// Events are processed after showing a view or announcing a change, so that layout and refill are
// done before a picture is taken or a cell is measured. Cells are found by column id and not by
// position, which keeps the checks independent of the column order.
class PlayerListViewTest : public viewtest::PlayerFixture {
protected:
    // Without a key the view gets an empty one; the font test passes the opened "View" key so that
    // its stored widths are read. The view uses the fixture's loop and clipboard, so it must not
    // outlive the test.
    std::unique_ptr<CPlayerListView> MakeView(const CRegistryKey& viewKey = {}) {
        CPlayerListView::Services services{controller, database, clipboard, loop, clock, nullptr, viewKey, {}, {}};
        auto view = std::make_unique<CPlayerListView>(services);
        view->resize(520, 140);
        return view;
    }
    // The logical rectangle of a cell.
    static QRect CellRect(CPlayerListView& view, int row, int id) {
        // The position in the column list serves as the model's column number. An unknown id gives
        // an invalid rectangle, which a caller can test with isValid.
        const auto& columns = view.Rows().Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return view.visualRect(view.model()->index(row, int(i)));
        return {};
    }
    static QImage Part(const QImage& image, const QRect& logical) {
        // Grabbed images are in device pixels, so both the corner and the size are scaled: at a
        // ratio of 2, a cell at (10, 5) starts at (20, 10).
        const qreal ratio = image.devicePixelRatio();
        return image.copy(QRect((logical.topLeft() * ratio), logical.size() * ratio));
    }

    viewtest::ManualEventLoop loop;
    FakeClipboard clipboard;
};

TEST_F(PlayerListViewTest, TeamNameRedTimeAndFadedListInBothPalettes) {
    CServerState& s = MakeCurrent(GameKind::HL, "cstrike");
    AddPlayers({{"Terrorist", 1, 3, 30, 40, false, "T"}, {"Veteran", 2, 8, 400, 60, false, "CT"}});
    // A copy, so the colour lookup does not depend on the list's own entry. The raw team colour is
    // fetched once and adapted to each palette's background further down.
    const CPlayerInfo terrorist = s.players[0];
    const ColorRef team = ColorRef(s.GetTeamColor("T", 0, &terrorist));
    // As an int, -1 would mean there is no team colour, and the pixel count of the name would then
    // prove nothing.
    ASSERT_NE(int(team), -1);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        // The light pass leaves the player data 11 seconds old. Without this reset the dark pass
        // would start with a list that is already faded.
        s.playersTime = context.Now();
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        // A selected row may be drawn in highlight colours, which would spoil the colour counts.
        view->clearSelection();
        QApplication::processEvents();
        QImage image = testsupport::Grab(view->viewport());
        testsupport::SaveImage(image, dark ? "dark" : "light");
        testsupport::SaveImage(testsupport::Grab(view.get()), dark ? "dark-window" : "light-window");
        const ColorRef window = SystemColorRef(SystemColor::Window, view.get());
        const ColorRef text = SystemColorRef(SystemColor::WindowText, view.get());
        EXPECT_EQ(view->Rows().TextColor(), text);

        EXPECT_GT(testsupport::CountColor(Part(image, CellRect(*view, 0, kPlayerColName)),
                                          ToQColor(colorlist::ReadableOn(team, window)), 24),
                  0);
        // Red as the list shows it: lightened to 4.5:1 on a dark list.
        const QColor red = ToQColor(colorlist::ReadableOn(MakeColorRef(255, 0, 0), window));
        EXPECT_GT(testsupport::CountColor(Part(image, CellRect(*view, 0, kPlayerColTime)), red, 24), 0);
        // The second player's time must stay free of red, which shows that the colour belongs to
        // the single cell and not to the column.
        EXPECT_EQ(testsupport::CountColor(Part(image, CellRect(*view, 1, kPlayerColTime)), red, 24), 0);

        // Player data 11 s old: every text at half intensity.
        s.playersTime = context.Now() - 11000;
        // Only the time stamp was changed and nothing was announced, so the list is refilled by
        // hand to take the new age into account.
        view->Rows().FillList(false);
        QApplication::processEvents();
        image = testsupport::Grab(view->viewport());
        testsupport::SaveImage(image, dark ? "dark-old" : "light-old");
        // The ping of the second row is used because it has neither a team colour nor the red of a
        // short time, so its plain text colour shows the fading directly.
        const QImage veteran = Part(image, CellRect(*view, 1, kPlayerColPing));
        EXPECT_GT(testsupport::CountColor(veteran, ToQColor(colorlist::ApplyIntensity(text, window, 50)), 8), 0);
        EXPECT_EQ(testsupport::CountColor(veteran, ToQColor(text), 8), 0);
    }
}

TEST_F(PlayerListViewTest, APluginsColumnsShowAfterTheOwnColumns) {
    // A real plug-in library that asks for "K/D" (40 px, right) and "Country" while it loads.
    CPluginHost plugins{PluginHostServices(controller, clock)};
    // The library is loaded before the view is built, so its columns are already registered when
    // the view asks for them.
    ASSERT_TRUE(plugins.LoadPlugin(QVOX_TEST_COLUMN_PLUGIN));
    MakeCurrent(GameKind::HL, "valve");
    AddPlayers({{"Sarge", 1, 3, 30, 40}});
    CViewContext context;
    context.controller = &controller;
    context.loop = &loop;
    context.clipboard = &clipboard;
    // The callback holds a reference to the host. The host is declared before the widget and is
    // therefore destroyed after it.
    context.pluginColumns = [&plugins] { return PluginPlayerColumns(plugins); };
    const ViewTableRow* row = FindViewRow(views::kPlayerListView);
    ASSERT_NE(row, nullptr);
    std::unique_ptr<QWidget> widget(row->factory(*row, context, nullptr));
    auto* view = qobject_cast<CPlayerListView*>(widget.get());
    ASSERT_NE(view, nullptr);
    view->resize(900, 140);
    view->show();
    QApplication::processEvents();

    ASSERT_EQ(plugins.PlayerColumns().size(), 2u);
    // Ids are given out in the order the library asked for its columns, counting up from
    // kPlayerColPluginFirst.
    EXPECT_EQ(plugins.PlayerColumns()[0].columnId, kPlayerColPluginFirst);
    EXPECT_EQ(plugins.PlayerColumns()[1].columnId, kPlayerColPluginFirst + 1);
    const QRect kdr = CellRect(*view, 0, kPlayerColPluginFirst);
    ASSERT_TRUE(kdr.isValid());
    // visualRect and logicalIndexAt share the viewport's coordinates, so the middle of the cell
    // leads back to its header section.
    const int section = view->header()->logicalIndexAt(kdr.center().x());
    EXPECT_EQ(view->model()->headerData(section, Qt::Horizontal).toString(), "K/D");
    EXPECT_FALSE(view->header()->isSectionHidden(section));
    EXPECT_EQ(view->header()->sectionSize(section), 40);
    const int country = view->header()->logicalIndexAt(CellRect(*view, 0, kPlayerColPluginFirst + 1).center().x());
    EXPECT_EQ(view->model()->headerData(country, Qt::Horizontal).toString(), "Country");
    // After every column of the view's own; the plug-in fills no cell.
    EXPECT_GT(kdr.left(), CellRect(*view, 0, kPlayerColName).left());
    EXPECT_EQ(view->Rows().GetItemText(0, section), "");
    testsupport::SaveImage(testsupport::Grab(view), "plugin-columns");
}

// Widths stored at a smaller font, and the defaults, at 11 and 12 pt in
// every palette: the numbers and heads of "#", Frags and Ping show whole,
// and the stored widths stay as they were.
TEST_F(PlayerListViewTest, NumbersAndHeadsShowWholeAtLargerFonts) {
    MakeCurrent(GameKind::Q3);
    AddPlayers({{"Sarge", 1, 12, 300, 48}, {"Doom", 2, -3, 400, 105}});
    // "#" and Ping get stored widths of 14 and 22. Frags is left out and so covers the default
    // width.
    CRegistrySettings::WriteString("View", "PlayerColumns", "# 1 14 Ping 1 22");
    testsupport::ForEachFontAndPalette({11, 12}, [&](const std::string& label) {
        // Each font and palette gets a fresh view that reads the stored widths again, so widening
        // kept from an earlier round would show up in the check at the end.
        auto view = MakeView(CRegistrySettings::OpenKey("View"));
        view->resize(640, 140);
        view->show();
        QApplication::processEvents();
        view->clearSelection();
        QApplication::processEvents();
        const QImage grab = testsupport::Grab(view.get());
        testsupport::SaveImage(grab, label);
        for (const int id : {kPlayerColNo, kPlayerColFrags, kPlayerColPing}) {
            const int column = view->header()->logicalIndexAt(CellRect(*view, 0, id).center().x());
            EXPECT_TRUE(testsupport::HeadShowsWhole(grab, view.get(), column)) << id;
            for (const int row : {0, 1})
                EXPECT_TRUE(testsupport::CellShowsWhole(grab, view.get(), row, column)) << id << " " << row;
        }
        const std::string stored = CRegistrySettings::ReadString("View", "PlayerColumns");
        // The closing space keeps 14 from matching 140. For Ping it does more: the string written
        // above ends right after 22, so the space is found only once the view has stored its
        // columns again.
        EXPECT_NE(stored.find("# 1 14 "), std::string::npos) << stored;
        EXPECT_NE(stored.find("Ping 1 22 "), std::string::npos) << stored;
    });
}

TEST_F(PlayerListViewTest, SelectionThroughTheWidgetAndTheContextMenu) {
    MakeCurrent(GameKind::HL, "valve");
    AddPlayers({{"Sarge", 1, 3, 30, 40}, {"Doom", 2, 8, 400, 60}, {"Idle", 3, 0, 400, 60}});
    auto view = MakeView();
    view->show();
    QApplication::processEvents();
    // Two separate ranges leave row 1 out between them, and the Rows flag below widens each from
    // its first cell to the whole row.
    QItemSelection both;
    both.select(view->model()->index(0, 0), view->model()->index(0, 0));
    both.select(view->model()->index(2, 0), view->model()->index(2, 0));
    view->selectionModel()->select(both, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(State().players[0].selected);
    EXPECT_FALSE(State().players[1].selected);
    EXPECT_TRUE(State().players[2].selected);

    // A change of the players refills and keeps the selection.
    testsupport::EditPlayer(State().players, 1)->frags = 20;
    controller.RefreshCurrentServer(kServerChangePlayers);
    QApplication::processEvents();
    // The widget's selection and the flag in the player data are checked separately, since a
    // refill could lose either one.
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(State().players[2].selected);

    // The menu: greyed items, a popup without RCON access, and a copy.
    QStringList disabled;
    // The runner stands in for showing the menu: it gets the finished menu and returns the id of
    // the chosen item, so the test never blocks on a popup. "Whole Table" sits in a submenu, hence
    // the second loop; 0 is returned if it isn't found.
    view->SetMenuRunner([&](QMenu& menu, const QPoint&) {
        QAction* whole = nullptr;
        for (QAction* action : menu.actions()) {
            if (!action->isEnabled()) disabled << action->text();
            if (action->menu())
                for (QAction* inner : action->menu()->actions())
                    if (inner->text() == "Whole Table") whole = inner;
        }
        return whole ? whole->data().toInt() : 0;
    });
    view->ShowContextMenu(QPoint(10, 10));
    // The id returned by the runner has been carried out by now, so the clipboard must equal the
    // table text the rows produce themselves.
    EXPECT_EQ(clipboard.text, view->Rows().WholeTableText());
    EXPECT_TRUE(disabled.contains("Multi Kick")) << disabled.join(",").toStdString();
    EXPECT_TRUE(disabled.contains("Admin Mod")) << disabled.join(",").toStdString();
}

}  // namespace
