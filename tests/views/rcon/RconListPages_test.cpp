// The ban list, map list and Metamod pages as widgets: the section the view
// table builds holds them; their controls follow the presenters' forms; the
// context menus and double clicks reach the presenters; and the grabs in
// both palettes show the banned ID in red, the database names in their
// type's colour and the Metamod message row over two cells.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "views/RconPageSupport.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"
#include "views/RconListPages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/list/ColorListView.h"
#include "views/ViewTable.h"

namespace {

using Strings = std::vector<std::string>;

// Cuts a rectangle given in widget coordinates out of a grab. QImage::copy() counts device pixels,
// so at a ratio of 2 a cell at (10, 20) sized 30 x 15 is taken from (20, 40) with 60 x 30;
// unscaled, the colour counts would look at another cell.
QImage Part(const QImage& image, const QRect& logical) {
    const qreal ratio = image.devicePixelRatio();
    return image.copy(QRect(logical.topLeft() * ratio, logical.size() * ratio));
}

// Searches the page at any depth for the first widget of the given class that carries the control
// ID, and returns null if there is none. The callers use the result at once, so class and ID must
// both match a control on the page.
template <typename Widget>
Widget* Find(QWidget& page, int id) {
    for (auto* w : page.findChildren<Widget*>())
        if (ControlId(w) == id) return w;
    return nullptr;
}

class RconListPagesTest : public viewtest::RconPageFixture {
protected:
    // The context holds addresses of fixture members, which outlive the widgets a test body
    // builds. Only the section test needs it, as the view table's factory takes it; the tests of
    // single pages pass Services() instead.
    RconListPagesTest() {
        SetCommands({RconCommandId::ListMaps, RconCommandId::ChangeMap});
        viewContext.controller = &controller;
        viewContext.ui = &ui;
        viewContext.loop = &loop;
        viewContext.timer100 = &timer100;
        viewContext.clipboard = &clipboard;
    }
    // Gives the page at least 560 x 240 but keeps a larger size hint. The pending events run
    // before returning, so that the layout has settled when a test reads column widths and cell
    // rectangles or clicks at a position.
    void Show(QWidget& page) {
        page.resize(page.sizeHint().expandedTo(QSize(560, 240)));
        page.show();
        QApplication::processEvents();
    }

    CEventSource timer100{kEventTimer100};
    CViewContext viewContext;
};

TEST_F(RconListPagesTest, TheSectionHoldsThePages) {
    MakeCurrent(GameKind::HL);
    const ViewTableRow* row = FindViewRow(views::kRconSectionView);
    ASSERT_NE(row, nullptr);
    // No parent is passed, so the unique_ptr alone owns the section and its pages.
    std::unique_ptr<QWidget> widget(row->factory(*row, viewContext, nullptr));
    auto* section = qobject_cast<CRconSectionView*>(widget.get());
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->PageCount(), 6);
    EXPECT_NE(qobject_cast<CRconBanListView*>(section->Page(3)), nullptr);
    EXPECT_NE(qobject_cast<CRconMapListView*>(section->Page(4)), nullptr);
    EXPECT_NE(qobject_cast<CRconMetaModView*>(section->Page(5)), nullptr);
    // The map page hears the server only while it is the page shown.
    auto* maps = static_cast<CRconMapListView*>(section->Page(4));
    // Page 0 is active here. The map goes into the server's state and the refresh is sent, yet the
    // hidden map page stays at 0 items. SetActiveView(4) alone then brings the count to 1, with no
    // second refresh, so a page must catch up with the state when it is activated.
    Rcon().AddMap("de_dust", "de_dust");
    Rcon().mapsTime = context.Now() + 1;
    controller.RefreshCurrentServer(kServerChangeRconText);
    EXPECT_EQ(maps->List()->count(), 0);
    section->SetActiveView(4);
    EXPECT_EQ(maps->List()->count(), 1);
}

TEST_F(RconListPagesTest, BanPageControlsMenuAndColoursInBothPalettes) {
    MakeCurrent(GameKind::HL);
    CWONIDEntry entry;
    // This ID must equal the one of the ban stored below: the list gets the name, the type's
    // colour and the red of the banned mark through it.
    entry.id = CGlobalPlayerID::Parse("STEAM_0:1:99");
    entry.names = {"Alice"};
    entry.type = WONID_TYPE_FRIEND;
    entry.banned = 1;
    database.Put(entry);
    // Stored before the IP ban, but shown after it: the checks below find the IP in row 0 and this
    // ID in row 1.
    Rcon().idBans.push_back({entry.id, "permanent", "STEAM_0:1:99"});
    Rcon().ipBans.push_back({CGlobalPlayerID::FromIP("10.1.2.3"), "permanent", "10.1.2.3"});
    Rcon().ipBansTime = Rcon().idBansTime = context.Now();

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Declared before the page, so the page is built under this palette and is gone again
        // before the palette's scope ends.
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        CRconBanListView page(Services());
        Show(page);
        CColorListView* list = page.List();
        ASSERT_EQ(list->model()->rowCount(), 2);
        EXPECT_EQ(list->header()->sectionSize(BanListPresenter::kColumnBan), 110);
        // The viewport is grabbed, not the whole list, because visualRect() counts from the
        // viewport's corner; with the header in the image each cell would be cut too high.
        const QImage image = testsupport::Grab(list->viewport());
        testsupport::SaveImage(testsupport::Grab(&page), dark ? "dark" : "light");
        auto cell = [&](int row, int column) {
            return Part(image, list->visualRect(list->model()->index(row, column)));
        };
        // The fixed colours as the list shows them: lightened to 4.5:1 on a dark list.
        const ColorRef base = ToColorRef(list->palette().color(QPalette::Base));
        const auto shown = [base](uint8_t r, uint8_t g, uint8_t b) {
            return ToQColor(colorlist::ReadableOn(MakeColorRef(r, g, b), base));
        };
        // Row 1 is the ID with a banned database entry, so its ban cell has red pixels and its
        // names cell the green of the friend type. The IP in row 0 has no entry and must show no
        // red.
        EXPECT_GT(testsupport::CountColor(cell(1, BanListPresenter::kColumnBan), shown(255, 0, 0), 24), 0);
        EXPECT_EQ(testsupport::CountColor(cell(0, BanListPresenter::kColumnBan), shown(255, 0, 0), 24), 0);
        EXPECT_GT(testsupport::CountColor(cell(1, BanListPresenter::kColumnNames), shown(0, 128, 0), 24), 0);
    }

    // Controls by the form: an empty ID field greys BAN, typing enables it.
    CRconBanListView page(Services());
    Show(page);
    auto* ban = Find<QPushButton>(page, CRconBanListView::kIdBan);
    EXPECT_FALSE(ban->isEnabled());
    QTest::keyClicks(Find<QLineEdit>(page, CRconBanListView::kIdBanValue), "1.2.3.4");
    EXPECT_TRUE(ban->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(page, CRconBanListView::kIdReload)->isEnabled());
    EXPECT_EQ(Find<QPushButton>(page, CRconBanListView::kIdBan)->text(), "BAN");
    ban->click();
    EXPECT_EQ(sent, (Strings{"/ban \"1.2.3.4\" \"0\""}));

    // "Copy" > "GID Names" of the clicked row.
    page.SetMenuRunner([](QMenu& menu, const QPoint&) {
        for (QAction* action : menu.actions())
            if (action->menu())
                for (QAction* item : action->menu()->actions())
                    if (item->text() == "GID Names") return item->data().toInt();
        return 0;
    });
    // Row 1 is the ID ban, the only row with a name in the database.
    page.ShowContextMenu({}, 1);
    EXPECT_EQ(clipboard.text, "Alice");

    // Without bBanIP only UNBAN stays.
    dialect.Options = 0;
    // A new page, built after the options were cleared, so that its controls start from the
    // reduced dialect. The loop then demands both directions: UNBAN enabled and every other push
    // button greyed.
    CRconBanListView bare(Services());
    Show(bare);
    for (auto* button : bare.findChildren<QPushButton*>())
        EXPECT_EQ(button->isEnabled(), ControlId(button) == CRconBanListView::kIdUnban) << ControlId(button);
    EXPECT_FALSE(bare.List()->isEnabled());
}

TEST_F(RconListPagesTest, MapPageDoubleClickAsksAndSends) {
    MakeCurrent(GameKind::HL);
    // Added in the reverse of the shown order: the list sorts, so "Am_thornish" comes to row 0 and
    // "oa_dm2" to row 1, the row double-clicked below.
    Rcon().AddMap("oa_dm2", "oa_dm2");
    Rcon().AddMap("Am_thornish", "Am_thornish");
    CRconMapListView page(Services());
    Show(page);
    QListWidget* list = page.List();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Am_thornish");
    // The fixture set only ListMaps and ChangeMap as commands, and with these two both controls
    // stay grey.
    EXPECT_FALSE(Find<QCheckBox>(page, CRconMapListView::kIdKickAll)->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(page, CRconMapListView::kIdVoteMap)->isEnabled());
    testsupport::SaveImage(testsupport::Grab(&page));

    // The answer is queued before the double click, since the question does not wait for one: the
    // command goes out only once DeliverAnswers() hands over the Yes.
    ui.answers = {core::MessageAnswer::Yes};
    const QRect second = list->visualItemRect(list->item(1));
    // The single click comes first because Qt's item view takes a double click only on the item
    // that was pressed last.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ui.DeliverAnswers();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(sent, (Strings{"/changemap oa_dm2"}));

    // Nothing replies in this test, so the empty list shows that a click on the button drops the
    // old maps.
    Find<QPushButton>(page, CRconMapListView::kIdUpdate)->click();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(RconListPagesTest, MetaModPlaceholderSpansAndColumnsFollowTheAnswer) {
    MakeCurrent(GameKind::HL, {"MM"});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        CRconMetaModView page(Services());
        Show(page);
        CColorListView* list = page.List();
        ASSERT_EQ(list->model()->rowCount(), 1);
        EXPECT_EQ(list->header()->sectionSize(1), 300);
        const QImage image = testsupport::Grab(list->viewport());
        testsupport::SaveImage(testsupport::Grab(&page), dark ? "dark" : "light");
        // The message runs well past the narrow "#" cell.
        const QRect row = list->visualRect(list->model()->index(0, 1));
        // Only the rectangle of column 1 is counted. The message starts in column 0, so more than
        // 20 text pixels here prove that it is drawn across the cell border.
        const QColor text = ToQColor(SystemColorRef(SystemColor::WindowText, list));
        EXPECT_GT(testsupport::CountColor(Part(image, row), text, 60), 20);
    }

    CRconMetaModView page(Services());
    Show(page);
    CServerRconData& rcon = Rcon();
    // plugins[0] describes the columns, a name and a width each, and plugins[1] holds the rows,
    // with values keyed by those names. Both are cleared first so that nothing of an earlier
    // answer remains.
    rcon.plugins[0].Clear();
    for (const auto& [name, size] : {std::pair{"description", 140}, {"file", 90}}) {
        CConfigValue& column = rcon.plugins[0].AppendNew();
        column.EntryAt("Name").SetString(name);
        column.EntryAt("Size").SetInt(size);
    }
    rcon.plugins[1].Clear();
    CConfigValue& plugin = rcon.plugins[1].AppendNew();
    plugin.EntryAt("ID").SetInt(1);
    plugin.EntryAt("description").SetString("AdminMod");
    rcon.pluginsTime = context.Now();
    // Makes the page, already shown, rebuild its header: the "#" column stays at 0, so
    // "description" lands at section 1 with 140 and "file" at section 2 with 90, though the plugin
    // has no value for "file".
    controller.RefreshCurrentServer(kServerChangeRconLists);
    EXPECT_EQ(page.List()->header()->sectionSize(1), 140);
    EXPECT_EQ(page.List()->header()->sectionSize(2), 90);
    EXPECT_EQ(page.List()->model()->headerData(2, Qt::Horizontal).toString(), "file");

    // Typing the bare name fills in the path, and the button sends that path, not the typed text.
    // Afterwards the box holds one item.
    QTest::keyClicks(page.LoadBox()->lineEdit(), "adminmod");
    EXPECT_EQ(page.LoadPath()->text(), "addons/adminmod/bin/adminmod_mm");
    Find<QPushButton>(page, CRconMetaModView::kIdLoad)->click();
    EXPECT_EQ(sent, (Strings{"meta load addons/adminmod/bin/adminmod_mm"}));
    EXPECT_EQ(page.LoadBox()->count(), 1);
}

}  // namespace
