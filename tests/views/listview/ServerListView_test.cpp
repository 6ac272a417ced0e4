// The server list widget: its pictures in both palettes, the keys, the
// context menu and the rows of a list that changed while it was hidden.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "views/ServerListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QPaintEvent>
#include <QTest>
#include <optional>

#include "foundation/text/ClipboardPort.h"
#include "foundation/text/Country.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/list/ColorListData.h"
#include "views/AddressBar.h"
#include "views/MainFrame.h"
#include "views/SplitterHost.h"
#include "views/ViewDialogs.h"

namespace {

using controllertest::ControllerFixture;

// Runs the server list widget against a controller whose list the tests fill by hand, then reads
// back rows, selection, clipboard text and painted pixels. Add puts servers into the current list,
// MakeView builds a view on the fixture's controller, clipboard and dialogs, and RowNamed finds
// where sorting and filtering have put a server. Tests that look at pixels show the view and
// process events before they grab it. The clipboard keeps just the last text set, in memory, so a
// test can compare it after a key or a menu choice.
class FakeClipboard : public IClipboard {
public:
    bool SetText(std::string_view t) override {
        text = t;
        return true;
    }
    std::string text;
};

// The defaults let a test's braces name only what it varies, in this order: {"stale", "q3dm1",
// 120} is a server without a password that answered two minutes ago. The strings are not owned, so
// they must live until Add has run.
struct Server {
    const char* name;
    const char* map = "q3dm1";
    int ageSeconds = 0;
    int password = 0;          // 1: the server wants one
    const char* stored = "";   // the join password the entry holds
    const char* country = "";
};

class ServerListViewTest : public ControllerFixture {
protected:
    void Add(const std::vector<Server>& servers) {
        CServerList& list = controller.GetCurrentServerList();
        for (const Server& s : servers) {
            CServerEntry e = Answering(("10.0.0." + std::to_string(list.Size() + 1)).c_str(), 27960, 0);
            CServerState& st = e.State();
            st.info.name = s.name;
            st.info.map = s.map;
            st.info.maxPlayers = 16;
            st.info.password = uint8_t(s.password);
            st.locationShort = s.country;
            // Times are in milliseconds, so an age of 120 puts the answer 120000 before now. The
            // cast comes before the multiplication to keep the product in 64 bits.
            st.infoTime = context.Now() - int64_t(s.ageSeconds) * 1000;
            e.password = s.stored;
            list.AddServer(e);
        }
    }
    std::unique_ptr<CServerListView> MakeView() {
        CServerListView::Services services{controller, ui, clipboard, nullptr, nullptr, {}, {}};
        services.dialogs = &dialogs;
        auto view = std::make_unique<CServerListView>(services);
        view->resize(640, 200);
        return view;
    }
    // Returns the first row with the name, or -1 if there is none. The number holds only for the
    // view's present order, so look it up again after a sort, a filter or a refill.
    int RowNamed(CServerListView& view, const std::string& name) {
        for (int r = 0; r < view.Rows().RowCount(); ++r)
            if (view.Rows().EntryAt(r)->State().info.name == name) return r;
        return -1;
    }
    // The logical rectangle of a row across the viewport.
    static QRect RowRect(CServerListView& view, int row) {
        // Only the height comes from the cell. The width is the viewport's, so the rectangle also
        // covers what lies right of the last column.
        const QRect cell = view.visualRect(view.model()->index(row, 0));
        return QRect(0, cell.top(), view.viewport()->width(), cell.height());
    }
    // The logical bounds of the pixels in rect that are not near bk.
    static QRect OtherThan(const QImage& image, const QRect& rect, const QColor& bk) {
        // The rectangle is logical, the image is in device pixels. At a ratio of 2, the logical
        // rows 10 to 19 are scanned as 20 to 39; bottom() + 1 is needed because QRect's bottom is
        // inclusive. The bounds stay null if every pixel is near bk.
        const qreal ratio = image.devicePixelRatio();
        QRect bounds;
        for (int y = int(rect.top() * ratio); y < int((rect.bottom() + 1) * ratio); ++y)
            for (int x = int(rect.left() * ratio); x < int((rect.right() + 1) * ratio); ++x)
                if (!testsupport::ColorNear(image.pixelColor(x, y), bk, 12))
                    bounds |= QRect(int(x / ratio), int(y / ratio), 1, 1);
        return bounds;
    }

    FakeClipboard clipboard;
    CMissingViewDialogs dialogs{ui};
};

TEST_F(ServerListViewTest, FilteredStaleAndPasswordRowsInBothPalettes) {
    g_CountryTable.Init();
    // Without a picture file for the country there is no flag to measure, and the last check of
    // the test is skipped.
    const bool flags = !g_CountryTable.GetFlagFile("DE").empty();
    Add({{"filtered", "q3dm7"},
         {"stale", "q3dm1", 120},
         {"locked", "q3dm1", 0, 1},
         {"mine", "q3dm1", 0, 1, "secret"},
         {"", "q3dm1", 0, 0, "", "DE"}});
    controller.GetCurrentServerList().filter.map = "q3dm1";
    // No row is left selected, so the colours below are measured on the rows' plain backgrounds.
    controller.GetCurrentServerList().SetAllSelected(false);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the view is made, so that the view is both built and painted in the palette
        // under test.
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        const QImage image = testsupport::Grab(view->viewport());
        testsupport::SaveImage(image, dark ? "dark" : "light");
        const ColorRef window = SystemColorRef(SystemColor::Window, view.get());
        const ColorRef text = SystemColorRef(SystemColor::WindowText, view.get());

        // Rows that fail the filter come last, tinted red by a tenth.
        const int filtered = RowNamed(*view, "filtered");
        // Five servers give the rows 0 to 4, so this one is last although it was added first.
        EXPECT_EQ(filtered, 4);
        const QRect filteredRect = RowRect(*view, filtered);
        // Nine parts window colour and one part red: a white window would give about (255, 230,
        // 230).
        const QColor tint = ToQColor(BlendColor(window, MakeColorRef(255, 0, 0), 90, 10));
        EXPECT_TRUE(testsupport::ColorNear(
            testsupport::ColorAt(image, QPointF(filteredRect.right() - 2, filteredRect.center().y())), tint, 2));

        // A two-minute-old answer draws its text at 60 percent.
        // (inside the focus frame the current row may have)
        const QRect stale = RowRect(*view, RowNamed(*view, "stale")).adjusted(2, 2, -2, -2);
        // QImage::copy counts in device pixels, so both the corner and the size are scaled by the
        // image's ratio.
        const QImage staleRow =
            image.copy(QRect(stale.topLeft() * image.devicePixelRatio(), stale.size() * image.devicePixelRatio()));
        const QColor faded = ToQColor(colorlist::ApplyIntensity(text, window, 60));
        EXPECT_GT(testsupport::CountColor(staleRow, faded, 6), 0);
        // Not one pixel in the full text colour may remain, which shows that the whole row is
        // faded and not just some of its columns.
        EXPECT_EQ(testsupport::CountColor(staleRow, ToQColor(text), 6), 0);

        // Both keys stand at the same place of their rows.
        const QRect locked = RowRect(*view, RowNamed(*view, "locked"));
        const QRect mine = RowRect(*view, RowNamed(*view, "mine"));
        // The bounds are relative to the copied row, so the left edges of the two keys compare
        // directly although their rows lie at different heights.
        const QRect gold = testsupport::ColorBounds(image.copy(QRect(locked.topLeft() * image.devicePixelRatio(),
                                                                     locked.size() * image.devicePixelRatio())),
                                                    QColor(230, 190, 40), 10);
        const QRect green = testsupport::ColorBounds(image.copy(QRect(mine.topLeft() * image.devicePixelRatio(),
                                                                      mine.size() * image.devicePixelRatio())),
                                                     QColor(60, 180, 60), 10);
        // Two empty rectangles would have equal left edges and pass the comparison below, so both
        // keys must first be found.
        ASSERT_FALSE(gold.isEmpty());
        ASSERT_FALSE(green.isEmpty());
        EXPECT_NEAR(gold.left(), green.left(), 1);  // the colours' edges differ, not the place

        // The flag row has no name: the only picture of its name cell is the flag.
        if (flags) {
            const int flagRow = RowNamed(*view, "");
            const QRect cell = view->visualRect(view->model()->index(flagRow, 2));
            const QRect flag = OtherThan(image, cell.adjusted(1, 0, -1, 0), ToQColor(window));
            EXPECT_NEAR(flag.width(), kFlagWidth, 1);
            EXPECT_NEAR(flag.height(), kFlagHeight, 1);
        }
    }
}

// The fixed colours of a full (red) and a joinable (green) player count and
// of a missing game read at 4.5:1 on every base, a filtered row's tint too:
// moved towards black or white, whichever gets there.
TEST_F(ServerListViewTest, FixedColoursReadOnLightDarkAndGreyBases) {
    Add({{"full"}, {"open"}, {"filtered full", "q3dm7"}});
    CServerList& list = controller.GetCurrentServerList();
    // Only "open" has room, with 3 of 16 players; the other two are full at 16 of 16.
    for (size_t i = 0; i < list.Size(); ++i) list.At(i).State().info.players = i == 1 ? 3 : 16;
    list.filter.map = "q3dm1";
    list.SetAllSelected(false);

    const struct {
        const char* name;
        QPalette colours;
    } palettes[] = {{"light", testsupport::LightPalette()},
                    {"dark", testsupport::DarkPalette()},
                    {"grey", testsupport::GreyPalette()}};
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.name);
        testsupport::ScopedPalette palette(p.colours);
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        const QImage image = testsupport::Grab(view->viewport());
        testsupport::SaveImage(image, std::string("fixed-colours-") + p.name);
        const std::vector<ColumnInfo>& columns = view->Rows().Columns().Columns();
        // Here -1 means that the column was not found. The players' column must exist, while the
        // game column is checked only if there is one.
        int players = -1, game = -1;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].id == kColumnPlayers) players = int(c);
            if (columns[c].id == kColumnGame) game = int(c);
        }
        ASSERT_GE(players, 0);
        const qreal ratio = image.devicePixelRatio();
        // The strongest pixel of a cell against the row's own background.
        const auto strongest = [&](int row, int column) {
            const QRect cell = view->visualRect(view->model()->index(row, column)).adjusted(2, 1, -2, -1);
            const QRect whole = RowRect(*view, row);
            // The background is read from the painted row and not from the palette, so the text of
            // "filtered full" is measured against its tint.
            const ColorRef bk = ToColorRef(testsupport::ColorAt(image, QPointF(whole.right() - 2, whole.center().y())));
            // Equal colours have a contrast of 1, the lowest there is. Smoothed edges of letters
            // are blends with the background, so the highest value found belongs to the body of
            // the text. A cell with nothing drawn stays at 1 and fails.
            double most = 1;
            for (int y = int(cell.top() * ratio); y < int((cell.bottom() + 1) * ratio); ++y)
                for (int x = int(cell.left() * ratio); x < int((cell.right() + 1) * ratio); ++x)
                    most = std::max(most, colorlist::ContrastRatio(ToColorRef(image.pixelColor(x, y)), bk));
            return most;
        };
        for (const char* name : {"full", "open", "filtered full"}) {
            const int row = RowNamed(*view, name);
            ASSERT_GE(row, 0);
            // The slack of 0.2 allows for text smoothing: at a limit of 4.5, a strongest pixel of
            // 4.3 still passes.
            EXPECT_GE(strongest(row, players), colorlist::kReadableContrast - 0.2) << name;
            if (game >= 0 && !view->Rows().EntryAt(row)->State().IsModInstalled())
                EXPECT_GE(strongest(row, game), colorlist::kReadableContrast - 0.2) << name << " game";
        }
    }
}

// A server's own colours ("^1" red over the whole name) read at 4.5:1 on
// the light, dark and grey bases, still a red; a name holding a
// right-to-left override draws reversed in its own cell alone: its map
// beside it draws as any other row's.
TEST_F(ServerListViewTest, APeersColoursAndDirectionControlsStayReadableInTheirCell) {
    // The second name begins with the override; the third is the same text written backwards
    // without it, so the two should look alike when drawn.
    Add({{"Red server"}, {"\xE2\x80\xAE" "RLO-Server 7T"}, {"T7 revreS-OLR"}});
    CServerList& list = controller.GetCurrentServerList();
    // Red sits in the lowest byte of the colour value, so 0x0000FF is pure red. The run starts at
    // offset 0 and covers the whole name.
    list.At(0).State().info.nameColors = ColorRuns{{0, 0x0000FF}};
    list.SetAllSelected(false);
    testsupport::ForEachFontAndPalette({0}, [&](const std::string& label) {
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        const QImage image = testsupport::Grab(view->viewport());
        testsupport::SaveImage(image, label);
        const std::vector<ColumnInfo>& columns = view->Rows().Columns().Columns();
        int name = -1, map = -1;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].id == kColumnName) name = int(c);
            if (columns[c].id == kColumnMap) map = int(c);
        }
        ASSERT_GE(name, 0);
        ASSERT_GE(map, 0);
        const qreal ratio = image.devicePixelRatio();
        const auto cellOf = [&](int row, int column) {
            const QRect cell = view->visualRect(view->model()->index(row, column));
            // Scaling in floating point and rounding once at the end keeps the cut right at
            // fractional ratios such as 1.5.
            return image.copy(QRectF(QPointF(cell.topLeft()) * ratio, QSizeF(cell.size()) * ratio).toRect());
        };
        // The strongest red pixel of the name against the row's background.
        const QImage redName = cellOf(RowNamed(*view, "Red server"), name);
        const ColorRef bk = ToColorRef(redName.pixelColor(redName.width() - 2, redName.height() / 2));
        EXPECT_GE(testsupport::MostOf(redName,
                                      [&](const QColor& c) {
                                          // Red must lead both other channels by more than 30. A
                                          // lightened (255, 120, 120) still counts, a grey or
                                          // white pixel scores 0, so a name drawn in the plain
                                          // text colour fails however readable it is.
                                          const bool red = c.red() > c.green() + 30 && c.red() > c.blue() + 30;
                                          return red ? colorlist::ContrastRatio(ToColorRef(c), bk) : 0;
                                      }),
                  colorlist::kReadableContrast - 0.2);

        // The override's row against the row of its name reversed by hand.
        const int hostile = RowNamed(*view, "\xE2\x80\xAE" "RLO-Server 7T");
        const int reversed = RowNamed(*view, "T7 revreS-OLR");
        // QImage compares size and pixels, so the cells must match entirely. The equal map cells
        // show that the override does not reach past the name.
        EXPECT_TRUE(cellOf(hostile, name) == cellOf(reversed, name));
        EXPECT_TRUE(cellOf(hostile, map) == cellOf(reversed, map));
    });
}

// The players' counts with bots and reserved slots, the numbers and the
// heads show whole at the default font, 11 and 12 pt, in every palette.
TEST_F(ServerListViewTest, CountsNumbersAndHeadsShowWholeAtEveryFont) {
    Add({{"Bots"}, {"Reserved"}, {"Both"}});
    CServerList& list = controller.GetCurrentServerList();
    const struct {
        int players, bots, reserved;
    } counts[] = {{12, 2, 0}, {12, 0, 2}, {18, 3, 2}};
    // The counts are paired with the servers by the order of adding: the third, 18 players with 3
    // bots and 2 reserved slots, belongs to "Both".
    for (size_t i = 0; i < std::size(counts); ++i) {
        CServerInfo& info = list.At(i).State().info;
        info.players = uint16_t(counts[i].players);
        info.bots = uint16_t(counts[i].bots);
        info.reservedSlots = uint16_t(counts[i].reserved);
        info.maxPlayers = 24;
    }
    testsupport::ForEachFontAndPalette({0, 11, 12}, [&](const std::string& label) {
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        // The selection is cleared after showing, and events run once more, so that the grab holds
        // repainted, unselected rows.
        view->clearSelection();
        QApplication::processEvents();
        const QImage grab = testsupport::Grab(view.get());
        testsupport::SaveImage(grab, label);
        const auto& columns = view->Rows().Columns().Columns();
        for (size_t column = 0; column < columns.size(); ++column) {
            const int id = columns[column].id;
            // A column that is not shown has no head or cells in the grab to look at.
            if (!columns[column].shown) continue;
            EXPECT_TRUE(testsupport::HeadShowsWhole(grab, view.get(), int(column))) << id;
            // Every shown head must fit, but only the row numbers and player counts are required
            // to show whole in their cells.
            if (id != kColumnNo && id != kColumnPlayers) continue;
            for (int row = 0; row < 3; ++row)
                EXPECT_TRUE(testsupport::CellShowsWhole(grab, view.get(), row, int(column))) << id << " " << row;
        }
    });
}

TEST_F(ServerListViewTest, KeysAndTheContextMenu) {
    Add({{"alpha"}, {"bravo"}, {"charlie"}});
    auto view = MakeView();
    view->show();
    QApplication::processEvents();
    view->setFocus();
    // Making a row current in the view also makes its server the controller's current one, which
    // the keys below act on.
    view->setCurrentIndex(view->model()->index(0, 0));  // a click selects alpha
    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "alpha");

    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.text, "10.0.0.1:27960");
    // A typed letter moves to the server whose name starts with it, and the view's current row and
    // the controller's current server move together.
    QTest::keyClick(view.get(), Qt::Key_B);
    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "bravo");
    EXPECT_EQ(view->currentIndex().row(), 1);
    // The keypad's plus moves the current server one place down in the list itself. The order is
    // therefore read from the controller: bravo changes places with charlie.
    QTest::keyClick(view.get(), Qt::Key_Plus, Qt::KeypadModifier);
    std::vector<std::string> names;
    for (const auto& e : controller.GetCurrentServerList()) names.push_back(e->State().info.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "charlie", "bravo"}));

    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 3);

    // The menu: the items a selection of three allows, and a choice.
    QStringList disabled;
    // The runner is called in place of opening the menu, which would wait for a user. It notes the
    // disabled top-level items, looks for "IP:Port" in the submenus and returns that action's
    // command number, or 0 if it was not found.
    view->SetMenuRunner([&](QMenu& menu, const QPoint&) {
        QAction* choice = nullptr;
        for (QAction* action : menu.actions()) {
            if (!action->isEnabled()) disabled << action->text();
            if (action->menu())
                for (QAction* inner : action->menu()->actions())
                    if (inner->text() == "IP:Port") choice = inner;
        }
        return choice ? choice->data().toInt() : 0;
    });
    view->ShowContextMenu(QPoint(10, 10));
    // The addresses come in the list's order after the move above: alpha .1, charlie .3, bravo .2.
    // Line breaks stand between them, with none after the last.
    EXPECT_EQ(clipboard.text, "10.0.0.1:27960\r\n10.0.0.3:27960\r\n10.0.0.2:27960");
    // With three servers selected, the items that deal with a single server must be disabled.
    EXPECT_TRUE(disabled.contains("Connect...")) << disabled.join(",").toStdString();
    EXPECT_TRUE(disabled.contains("Properties...")) << disabled.join(",").toStdString();
}

TEST_F(ServerListViewTest, AListEmptiedWhileHiddenShowsNoOldRows) {
    Add({{"alpha"}, {"bravo"}});
    auto view = MakeView();
    view->show();
    QApplication::processEvents();
    view->hide();
    std::vector<CEndpoint> all;
    // The addresses are collected before the deletion, so nothing walks the list while it shrinks.
    controller.GetCurrentServerList().GetAddressList(all);
    controller.DeleteServers(all, false);
    EXPECT_EQ(view->model()->rowCount(), 2);  // hidden: not refilled
    // The two rows still in the model belong to deleted servers. The copy key must not reach for
    // them, so the clipboard keeps its initial, empty text.
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.text, "");
    // Showing the view again makes it catch up with the list, and the old rows go.
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->model()->rowCount(), 0);
}

// A click on a column's header sorts the shown rows by it, a second click
// the other way. The servers answered a minute ago: their pings are stale,
// and still sort by their values.
TEST_F(ServerListViewTest, EveryColumnHeaderSortsOnClickBothWays) {
    Add({{"bravo", "q3dm2"}, {"delta", "oa_dm4"}, {"alpha", "q3dm9"}, {"charlie", "ctf1"}});
    CServerList& list = controller.GetCurrentServerList();
    const int64_t now = context.Now();
    const struct {
        int players, bots, time;
        float ping;
        const char *version, *location, *comment;
    } values[] = {{6, 1, 20, 85.0f, "1.3", "Germany", "b"},
                  {2, 0, 10, 12.0f, "1.1", "Austria", "d"},
                  {9, 2, 30, 140.0f, "1.4", "Sweden", "a"},
                  {4, 0, 15, 40.0f, "1.2", "Norway", "c"}};
    // The values are paired with the servers by the order of adding, so "bravo" gets the ping of
    // 85 and "delta" that of 12.
    for (size_t i = 0; i < list.Size(); ++i) {
        CServerEntry& e = list.At(i);
        CServerState& st = e.State();
        st.info.players = uint8_t(values[i].players);
        st.info.bots = uint8_t(values[i].bots);
        st.limits.timeLimit = values[i].time;
        st.averagePing = values[i].ping;
        st.lastPingTime = st.infoTime = now - 60000;
        st.info.version = values[i].version;
        st.locationLong = values[i].location;
        e.comment = values[i].comment;
    }
    auto view = MakeView();
    // Wide enough to bring the heads of all columns into the viewport, where a mouse click can
    // reach them.
    view->resize(2200, 200);
    CColumnManager& columns = view->Rows().Columns();
    // The loop runs over a copy, because the command changes the columns that Columns() refers to.
    for (const ColumnInfo& c : std::vector<ColumnInfo>(columns.Columns()))
        if (!c.visible) columns.RunHeaderMenuCommand(c.id);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    // Columns whose values above all differ: both directions give another first row.
    const std::vector<int> distinct = {kColumnNo,      kColumnAddress,  kColumnName,    kColumnMap,
                                       kColumnPlayers, kColumnPing,     kColumnVersion, kColumnLocation,
                                       kColumnComment, kColumnLimits};
    QHeaderView* header = view->header();
    for (size_t column = 0; column < columns.Columns().size(); ++column) {
        const int id = columns.Columns()[column].id;
        SCOPED_TRACE(columns.Columns()[column].title);
        ASSERT_FALSE(header->isSectionHidden(int(column)));
        std::string first[2];
        for (int click = 0; click < 2; ++click) {
            // The position is worked out anew for each click. The middle of the head is used
            // because a press near its edge would start resizing the column.
            const int x = header->sectionViewportPosition(int(column)) + header->sectionSize(int(column)) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
            QApplication::processEvents();
            const SortKey key = columns.GetSortKey(0);
            ASSERT_EQ(key.id, id);
            ServerListRows& rows = view->Rows();
            ASSERT_EQ(rows.RowCount(), 4);
            for (int r = 0; r + 1 < rows.RowCount(); ++r) {
                // The comparison is in ascending order, so its sign is turned for a descending
                // key. Equal neighbours give 0 and pass, so columns with repeated values can be
                // checked too.
                const int order = ServerListRows::CompareEntries(*rows.RowAt(r), *rows.RowAt(r + 1), id);
                EXPECT_LE(key.descending ? -order : order, 0) << "rows " << r << " and " << r + 1;
            }
            // What the list draws follows the rows.
            first[click] = view->model()->index(0, 2).data().toString().toStdString();
            EXPECT_EQ(first[click], rows.EntryAt(0)->State().info.name);
        }
        // Where values repeat, both directions may begin with the same server, so a different
        // first row is demanded only of the columns listed above.
        if (std::find(distinct.begin(), distinct.end(), id) != distinct.end()) {
            EXPECT_NE(first[0], first[1]);
        }
    }
}

// The region a widget was asked to paint since the last Take.
class PaintedRegion : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the widget still paints.
        return false;
    }
    QRegion Take() {
        // Pending updates are painted first, then the region is handed over and emptied, so each
        // call reports only what came after the one before.
        QApplication::processEvents();
        return std::exchange(region, QRegion());
    }
    QRegion region;
};

// A server found with "/find" in the address bar becomes current, and its
// row in the list is selected, marked and scrolled into sight.
TEST_F(ServerListViewTest, AServerFoundInTheAddressBarIsSelectedAndShown) {
    std::vector<Server> servers;
    std::vector<std::string> names;
    // All names are stored before any c_str() is taken. A vector that grows moves its strings, and
    // pointers into short ones would then dangle.
    for (int i = 0; i < 60; ++i) names.push_back("server " + std::to_string(i));
    for (const std::string& name : names) servers.push_back({name.c_str()});
    Add(servers);
    auto view = MakeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->Rows().FillList(true, true);
    QApplication::processEvents();

    struct NoLookup final : IAddressLookup {
        // Done is never called, so no lookup result ever arrives and the match must come from the
        // server list.
        void Lookup(const std::string&, Done) override {}
        void Cancel() override {}
    } lookup;
    CIPPortDlgBar bar({controller, lookup, nullptr});
    bar.show();
    QApplication::processEvents();
    bar.Combo()->setFocus();
    QTest::keyClicks(bar.Combo(), "/find server 47");
    ASSERT_TRUE(bar.Combo()->IsDroppedDown());
    // Among "server 0" to "server 59" only one name contains "server 47", so the popup has a
    // single row to click.
    ASSERT_EQ(bar.Model().Rows().size(), 1u);
    QListView* popup = bar.Combo()->Popup();
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(popup->model()->index(0, 0)).center());
    QApplication::processEvents();

    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "server 47");
    const int row = RowNamed(*view, "server 47");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(row, QModelIndex()));
    EXPECT_EQ(view->currentIndex().row(), row);
    // A view 200 pixels high has no room for 60 rows, so the row must be scrolled in whole, not
    // just selected.
    EXPECT_TRUE(view->viewport()->rect().contains(RowRect(*view, row)));
}

TEST_F(ServerListViewTest, AChangedRowRepaintsItsRowAlone) {
    std::vector<Server> servers;
    // The vector has its full size from the start, so the c_str() pointers taken in the loop stay
    // valid.
    std::vector<std::string> names(40);
    for (size_t i = 0; i < names.size(); ++i) {
        // Starting at 100 gives all names three digits, "server 100" to "server 139". Sorting by
        // name then keeps the order of adding, and list index 2 is also row 2.
        names[i] = "server " + std::to_string(100 + i);
        servers.push_back({names[i].c_str()});
    }
    Add(servers);
    auto view = MakeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    PaintedRegion painted;
    // The rows are painted on the viewport, so the filter has to sit there and not on the view.
    view->viewport()->installEventFilter(&painted);
    // Qt draws all of the first update after the window shows.
    view->viewport()->update(RowRect(*view, 0));
    // Drops the region of that first full update; otherwise it would be counted with the change of
    // row 2.
    painted.Take();
    CServerList& list = controller.GetCurrentServerList();

    list.MarkChanged(list.At(2));
    // Marking only notes the change; the flush passes it on to the view, which then asks for the
    // repaint.
    list.FlushChanges();
    EXPECT_EQ(painted.Take().boundingRect(), RowRect(*view, 2));
    // Far below what the view shows: nothing to paint.
    list.MarkChanged(list.At(39));
    list.FlushChanges();
    EXPECT_TRUE(painted.Take().isEmpty());
}

// The dialogs a test hands the window after its views were made.
class RecordingDialogs : public CMissingViewDialogs {
public:
    using CMissingViewDialogs::CMissingViewDialogs;
    void ShowServerProperties(const CServerEntry& server, ServerPage) override {
        properties.push_back(server.State().info.name);
    }
    std::vector<std::string> properties;
};

TEST_F(ServerListViewTest, TheMainWindowShowsTheListOfItsContext) {
    Add({{"alpha"}, {"bravo"}});
    CViewContext context;
    context.controller = &controller;
    context.ui = &ui;
    context.clipboard = &clipboard;
    CMainFrame frame(nullptr, context);
    frame.resize(1000, 700);
    frame.show();
    frame.LoadStoredLayout();
    QApplication::processEvents();

    auto* view = qobject_cast<CServerListView*>(frame.Splitter()->FindView(views::kServerListView));
    // Stops the test here if the window has no such view, since the lines below use the pointer.
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_NE(RowNamed(*view, "bravo"), -1);
    EXPECT_NE(frame.Splitter()->FindView(views::kServerListFilterView), nullptr);

    // Dialogs given to the window later are the ones the view opens.
    RecordingDialogs dialogs(ui);
    frame.SetDialogs(&dialogs);
    view->setCurrentIndex(view->model()->index(RowNamed(*view, "bravo"), 0));
    // The command acts on the current server, bravo. The recorded name shows that the view, made
    // together with the frame, uses dialogs that were handed over later.
    view->Rows().RunCommand(MenuCommand(kActionProperties, 0));
    EXPECT_EQ(dialogs.properties, std::vector<std::string>{"bravo"});
    // The dialogs are declared after the frame and so destroyed before it. Taking them back keeps
    // the frame from holding a dangling pointer while it is torn down.
    frame.SetDialogs(nullptr);
}

}  // namespace
