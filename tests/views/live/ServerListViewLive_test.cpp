// Debian's openarena-server on 127.0.0.1 as the only server of the current
// list, refreshed through the program's whole path and shown by the list.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "../../engine/intake/WholePath.h"
#include "../../query/QueryHarness.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "foundation/text/ClipboardPort.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "views/ServerListView.h"
#include "views/ViewDialogs.h"

namespace {

// Queries a real game server with two bots through the program's whole path and checks the row the
// list view then shows, first as text and colour runs, then as pixels. The view is built on the
// same controller before the refresh, so the answers reach it while it is visible. The last part
// switches the coloured names setting off and draws the same row again.
class NullClipboard : public IClipboard {
public:
    bool SetText(std::string_view) override { return true; }
};

TEST(ServerListViewLive, OpenArenaServerShowsItsColouredName) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    static const char* const kBots[] = {"Angelyss", "Arachna"};
    querytest::OpenArenaServer server(program, port, kBots);
    ASSERT_TRUE(server.IsRunning());

    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    path.List().AddServer(CServerEntry(path.registry, controllertest::Host("127.0.0.1", port), 0, CServerUserData()));

    testsupport::ScopedPalette palette(testsupport::LightPalette());
    NullClipboard clipboard;
    CMissingViewDialogs dialogs(path.ui);
    CServerListView::Services services{path.controller, path.ui, clipboard, &dialogs, nullptr, {}, {}};
    CServerListView view(services);
    view.resize(700, 120);
    view.show();
    QApplication::processEvents();

    const CServerState& s = path.List().At(0).State();
    // The condition also handles Qt's events, so the view keeps up with the state while the
    // refresh runs. Info, players and ping are awaited separately, because the cells checked below
    // need all three.
    ASSERT_TRUE(path.RefreshUntil(
        [&] {
            QApplication::processEvents();
            return s.infoTime != 0 && s.players.size() == 2 && s.ping >= 0;
        },
        60000))
        << server.Log();
    ServerListRows& rows = view.Rows();
    // Turns a column id into its index in the present column order, or -1 if the list has no such
    // column.
    auto cell = [&](int id) {
        const auto& columns = rows.Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return int(i);
        return -1;
    };
    ASSERT_EQ(rows.RowCount(), 1);
    // The text comes without colour codes; the colours are delivered apart from it, as the runs
    // checked below.
    EXPECT_EQ(rows.GetItemText(0, cell(kColumnName)), "RedTest");
    EXPECT_EQ(rows.GetItemText(0, cell(kColumnMap)), "oa_dm1");
    // rfind from position 0 can match only at the start, so "2/8" would pass and "12/8" would not.
    EXPECT_EQ(rows.GetItemText(0, cell(kColumnPlayers)).rfind("2", 0), 0u) << rows.GetItemText(0, cell(kColumnPlayers));
    EXPECT_FALSE(rows.GetItemText(0, cell(kColumnPing)).empty());
    ColorRuns runs;
    rows.GetCellColorRuns(0, cell(kColumnName), runs);
    EXPECT_FALSE(runs.empty());

    // "Red" is drawn red while coloured names are on, plain once they are off.
    auto redInName = [&] {
        view.viewport()->repaint();
        const QRect name = view.visualRect(view.model()->index(0, cell(kColumnName)));
        const QImage image = testsupport::Grab(view.viewport());
        const qreal r = image.devicePixelRatio();
        // visualRect is in logical pixels but the image is in device pixels: at a ratio of 2, a
        // 100 by 20 cell is cut out as 200 by 40.
        const QImage crop = image.copy(QRect(name.topLeft() * r, name.size() * r));
        return testsupport::CountColor(crop, QColor(255, 0, 0), 60);
    };
    // The cell is measured unselected, so that highlight colours don't take part in the count.
    view.selectionModel()->clear();
    EXPECT_GT(redInName(), 0);
    testsupport::SaveImage(testsupport::Grab(view.viewport()), "coloured");
    // No change is announced to the view; the repaint in redInName must pick up the new value by
    // itself.
    CRegistrySettings::WriteDword("Settings", "ViewColoredNames", 0);
    EXPECT_EQ(redInName(), 0);
    testsupport::SaveImage(testsupport::Grab(view.viewport()), "plain");
}

}  // namespace
