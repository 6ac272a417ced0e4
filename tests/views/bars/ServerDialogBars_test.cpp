// The server dialog bars: what they show of the current server, how an edit
// reaches it, the player names box's keys, the filter bar's choice, and their
// pictures in both palettes.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "model/ServerChange.h"
#include "model/ServerFilter.h"
#include "views/ServerDialogBars.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include "foundation/text/ClipboardPort.h"
#include "program/PlayerNameList.h"
#include "support/UiTestSupport.h"
#include "ui/controls/ImageButton.h"
#include "views/MainFrame.h"
#include "views/ServerListView.h"

namespace {

using controllertest::ControllerFixture;

// Stands in for the clipboard that the server list view must be given. It reports success and
// leaves the desktop's own clipboard untouched.
class NoClipboard : public IClipboard {
public:
    bool SetText(std::string_view) override { return true; }
};

class ServerDialogBarsTest : public ControllerFixture {
protected:
    // A current server in the current list.
    CServerEntry& MakeCurrent(const char* dotted, const char* name = "server") {
        // Returns the entry in the list, not the local one or the controller's current server, so
        // that a test can see whether an edit made in a bar gets through to the list. The search
        // cannot fail, as the server has just been added on the same port.
        CServerEntry e = Answering(dotted, 27960, GameKind::HL);
        e.State().info.name = name;
        controller.AddServer(e);
        controller.SetCurrentServer(e, kServerReplaced, nullptr);
        return *controller.GetCurrentServerList().FindServer(e.Address().endpoint.ip, 27960);
    }
    static void Choose(QComboBox* combo, int index) {
        // Qt emits activated only when a user picks an item, not when the index is set from code.
        // The signal is sent by hand so that the bar takes this as a choice.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Reads the settings themselves, not the name list in memory. The index is that of the stored
    // value, which differs from the row in the sorted box, and a value that is not there reads as
    // an empty string.
    static std::string StoredName(int index) {
        return CRegistrySettings::ReadString("Player Names", core::CPlayerNameList::ValueName(size_t(index)));
    }
    NoClipboard clipboard;
};

TEST_F(ServerDialogBarsTest, PasswordBarHideClearsPublicAndUntickingEmptiesThePassword) {
    CServerEntry& listed = MakeCurrent("10.0.0.1");
    listed.password = "secret";
    listed.passwordPublic = 1;
    // The fields were changed on the list's entry alone. Setting it as current once more carries
    // them over to the current server, which is what the bar shows.
    controller.SetCurrentServer(listed, kServerChangeEntry, nullptr);
    CPasswordDlgBar bar(controller);
    EXPECT_EQ(bar.Edit()->text(), "secret");
    EXPECT_EQ(bar.Edit()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(bar.PublicBox()->isChecked());

    // Ticks Hide. Public and Hide exclude each other, so the tick also takes Public back, and the
    // field changes from plain text to dots.
    bar.HideBox()->click();
    EXPECT_EQ(controller.GetCurrentServer().passwordPublic, 0);
    EXPECT_EQ(controller.GetCurrentServer().passwordHide, 1);
    EXPECT_FALSE(bar.PublicBox()->isChecked());
    EXPECT_EQ(bar.Edit()->echoMode(), QLineEdit::Password);

    // Unticks Hide. The password is emptied in the field and in the listed entry before the field
    // turns readable, so a hidden password cannot be brought back into view this way.
    bar.HideBox()->click();
    EXPECT_EQ(bar.Edit()->text(), "");
    EXPECT_EQ(listed.password, "");
    EXPECT_EQ(bar.Edit()->echoMode(), QLineEdit::Normal);

    // Typing reaches the server at once.
    bar.Edit()->setFocus();
    QTest::keyClicks(bar.Edit(), "new");
    EXPECT_EQ(listed.password, "new");

    // Another current server shows its own fields.
    MakeCurrent("10.0.0.2");
    // The second server has no password. A leftover "new" would mean that the field kept the first
    // server's text and could write it to the wrong one.
    EXPECT_EQ(bar.Edit()->text(), "");
}

TEST_F(ServerDialogBarsTest, AdminModReservedSlotsAndCommentBars) {
    CServerEntry& listed = MakeCurrent("10.0.0.1");
    // The entry keeps its lines apart with CR LF while the text box uses LF alone. The bar has to
    // convert both ways, which the next checks follow.
    listed.comment = "first line\r\nsecond";
    listed.reservedSlots = 3;
    controller.SetCurrentServer(listed, kServerChangeEntry, nullptr);

    // The comment of the server current when the window opens.
    CCommentDlgBar comment(controller);
    EXPECT_EQ(comment.Edit()->toPlainText(), "first line\nsecond");
    // Setting the text counts as an edit and reaches the entry right away, with no button pressed
    // and no focus lost.
    comment.Edit()->setPlainText("one\ntwo");
    EXPECT_EQ(listed.comment, "one\r\ntwo");

    CReservedSlotsDlgBar reserved(controller);
    // Row 0 is "Auto", stored as -1, so the row is the number plus one: 3 slots stand in row 4,
    // and 0 slots in row 1.
    EXPECT_EQ(reserved.Combo()->currentIndex(), 4);
    EXPECT_EQ(reserved.Combo()->count(), 22);
    Choose(reserved.Combo(), 0);  // "Auto"
    EXPECT_EQ(listed.reservedSlots, -1);
    Choose(reserved.Combo(), 1);  // "0"
    EXPECT_EQ(listed.reservedSlots, 0);

    CAdminModPasswordDlgBar admin(controller);
    admin.KeyEdit()->setFocus();
    QTest::keyClicks(admin.KeyEdit(), "k1");
    // The keys are sent straight to the second field, so the focus need not be moved there first.
    QTest::keyClicks(admin.PasswordEdit(), "p1");
    EXPECT_EQ(listed.adminModKey, "k1");
    EXPECT_EQ(listed.adminModPassword, "p1");
    // One box governs both fields. The first click hides them and the second empties them, as in
    // the password bar; key and password are each checked on one side, the key in the entry and
    // the password in its field.
    admin.HideBox()->click();
    EXPECT_EQ(admin.KeyEdit()->echoMode(), QLineEdit::Password);
    admin.HideBox()->click();
    EXPECT_EQ(listed.adminModKey, "");
    EXPECT_EQ(admin.PasswordEdit()->text(), "");
}

TEST_F(ServerDialogBarsTest, PlayerNamesBarAddsRemovesAndDeletesFromTheOpenList) {
    core::CPlayerNameList names;
    // Stored out of order, "zed" before "Alf", so that the box's sorting can be told from the
    // order of storage. The values are written before the bar is made, which fills its box from
    // them.
    CRegistrySettings::WriteString("Player Names", "Name000", "zed");
    CRegistrySettings::WriteString("Player Names", "Name001", "Alf");
    CPlayerNamesDlgBar bar(controller, names);
    bar.show();
    QApplication::processEvents();
    ASSERT_EQ(bar.Combo()->count(), 2);
    EXPECT_EQ(bar.Combo()->itemText(0), "Alf") << "sorted";

    // Return adds the typed name at once.
    bar.Combo()->lineEdit()->setFocus();
    QTest::keyClicks(bar.Combo()->lineEdit(), "Bob");
    // The current name follows the text as it is typed. Only Return puts it among the stored
    // names.
    EXPECT_EQ(names.CurrentName(), "Bob");
    QTest::keyClick(bar.Combo()->lineEdit(), Qt::Key_Return);
    // The new name goes into the next free value, index 2 after "zed" and "Alf", although the box
    // sorts it between the two.
    EXPECT_EQ(StoredName(2), "Bob");
    // Return leaves the whole name selected, so that typing on replaces it.
    EXPECT_EQ(bar.Combo()->lineEdit()->selectedText(), "Bob");

    // Delete on a highlighted name of the open list removes it from the settings.
    bar.Combo()->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = bar.Combo()->view();
    list->setCurrentIndex(list->model()->index(2, 0));  // zed
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(names.Names(), (std::vector<std::string>{"Alf", "Bob"}));
    // "zed" was value 0. The names left move up to close the gap: "Alf" is now value 0, and value
    // 2, which held "Bob", is empty.
    EXPECT_EQ(StoredName(0), "Alf");
    EXPECT_EQ(StoredName(2), "");
    // The list closes for the delete and opens again from the event loop, so the test waits for
    // it. The ten seconds are a limit, not a delay.
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
    EXPECT_EQ(bar.Combo()->count(), 2);
    bar.Combo()->hidePopup();

    // The delete button removes the text's name.
    bar.Combo()->setEditText("Alf");
    // The button goes by the text in the field, while Delete in the open list goes by the
    // highlighted row. The field is empty afterwards, so it does not go on naming a player who was
    // removed.
    bar.DeleteButton()->click();
    EXPECT_EQ(names.Names(), (std::vector<std::string>{"Bob"}));
    EXPECT_EQ(bar.Combo()->currentText(), "");
}

TEST_F(ServerDialogBarsTest, FilterBarSelectsTheLastEqualFilterAndItsChoiceFiltersTheView) {
    MakeCurrent("10.0.0.1", "on q3dm17").State().info.map = "q3dm17";
    MakeCurrent("10.0.0.2", "on q3dm1").State().info.map = "q3dm1";
    CServerFilterList saved;
    CServerFilter a;
    a.name = "b first";
    a.hideTimeouts = 0;
    // A copy that differs from the first in its name only. The name does not count when the bar
    // looks for the filter that equals the list's own.
    CServerFilter b = a;
    b.name = "a second";
    CServerFilter only17 = a;
    only17.name = "only 17";
    only17.map = "q3dm17";
    saved.Filters() = {a, b, only17};
    // Makes the list's filter equal to the first two saved ones and not to "only 17", which also
    // names a map. The bar therefore has two candidates and has to settle for the later one.
    controller.GetCurrentServerList().filter.hideTimeouts = 0;

    int opened = 0;
    // The callback counts how often the properties button asks for the filter window. The counter
    // is declared before the bar that refers to it.
    CServerFilterDlgBar bar(controller, saved, [&opened] { ++opened; });
    ASSERT_EQ(bar.Combo()->count(), 3);
    EXPECT_EQ(bar.Combo()->currentText(), "a second") << "the last of two equal filters";

    // The view gets only what this test uses: controller, messages and clipboard. The other
    // services stay null or empty.
    CServerListView::Services services{controller, ui, clipboard, nullptr, nullptr, {}, {}};
    CServerListView view(services);
    view.resize(500, 200);
    view.show();
    QApplication::processEvents();
    const auto nameAt = [&view](int row) { return view.Rows().EntryAt(row)->State().info.name; };
    EXPECT_EQ(nameAt(0), "on q3dm17");

    // Found by its text, so the test does not depend on the order in which the box lists the
    // filters.
    const int row = bar.Combo()->findText("only 17");
    Choose(bar.Combo(), row);
    EXPECT_EQ(controller.GetCurrentServerList().filter.map, "q3dm17");
    // The choice changes the list's filter, and the bar hears of that change as well. It must not
    // lose or move its own selection over it.
    EXPECT_EQ(bar.Combo()->currentIndex(), row) << "the bar keeps its choice";
    QApplication::processEvents();
    EXPECT_EQ(nameAt(0), "on q3dm17");
    // The row that does not match the filter stays in the view behind the one that does; it is not
    // taken out.
    EXPECT_EQ(nameAt(1), "on q3dm1") << "filtered rows come last";
    // and are tinted.
    EXPECT_EQ(view.Rows().GetItemBkColor(0, 0xFFFFFF), ColorRef(0xFFFFFF));
    // Called with a white base, the matching row gives the base back unchanged and the filtered
    // one a different colour.
    EXPECT_NE(view.Rows().GetItemBkColor(1, 0xFFFFFF), ColorRef(0xFFFFFF));

    // Another list's filter: refilled on the switch.
    controller.SelectServerList(1);
    // The filter of list 1 equals none of the saved ones, so nothing is selected, instead of the
    // row left over from the other list.
    EXPECT_EQ(bar.Combo()->currentIndex(), -1);

    bar.PropertiesButton()->click();
    EXPECT_EQ(opened, 1);
}

// The bars' boxes open lists as wide as their items need, however narrow
// the box, within the screen.
TEST_F(ServerDialogBarsTest, ListsOfTheBoxesShowTheirItemsWhole) {
    core::CPlayerNameList names;
    CRegistrySettings::WriteString("Player Names", "Name000", "A player whose name is long enough to need room");
    CServerFilterList saved;
    CServerFilter filter;
    filter.name = "Capture the flag, Europe, with free slots only";
    saved.Filters() = {filter};
    // The three bars are made once, before the fonts and palettes change, so they also have to
    // take up each change while they exist.
    CPlayerNamesDlgBar nameBar(controller, names);
    CServerFilterDlgBar filterBar(controller, saved, {});
    CReservedSlotsDlgBar slotsBar(controller);
    const QRect screen = nameBar.screen()->availableGeometry();
    testsupport::ForEachFontAndPalette({0, 12}, [&](const std::string& label) {
        for (CServerDialogBar* bar : std::initializer_list<CServerDialogBar*>{&nameBar, &filterBar, &slotsBar}) {
            // At 180 pixels the boxes are narrower than the long names above, so their lists have
            // to grow beyond them.
            bar->resize(180, bar->sizeHint().height());
            bar->show();
            QApplication::processEvents();
            // Searching by type lets one loop serve three bars that share only their base class.
            auto* box = bar->findChild<QComboBox*>();
            box->showPopup();
            QApplication::processEvents();
            QAbstractItemView* list = box->view();
            testsupport::SaveImage(testsupport::Grab(list->window()), label + "-" + bar->objectName().toStdString());
            // As wide as the widest item, or as the screen: never beyond its
            // sides (the offscreen platform keeps a window 2 pixels off them).
            const QRect frame = list->window()->geometry();
            // Either the widest item fits into the viewport, or the list has taken all the width
            // the screen offers; with a large font the second may be the case.
            EXPECT_TRUE(list->viewport()->width() >= list->sizeHintForColumn(0) || frame.width() >= screen.width() - 2)
                << bar->objectName().toStdString();
            EXPECT_TRUE(frame.left() >= screen.left() && frame.right() <= screen.right() + 2)
                << bar->objectName().toStdString();
            box->hidePopup();
        }
    });
}

// At a desktop font of 11 and 12 points the player-name bar stays whole: on
// a narrow window it starts a row of its own below the password bar, and
// goes back beside it once there is room.
TEST_F(ServerDialogBarsTest, PlayerNameBarKeepsWholeOnANarrowWindow) {
    core::CPlayerNameList names;
    CServerFilterList saved;
    for (const int points : {11, 12}) {
        SCOPED_TRACE(points);
        // Set before the frame is built, so that the bars work out their sizes with this font from
        // the start.
        testsupport::ScopedFont font(QFont(QStringLiteral("DejaVu Sans"), points));
        CMainFrame frame;
        InstallServerDialogBars(frame, {controller, names, saved, {}});
        auto* password = qobject_cast<QToolBar*>(frame.BarFrame(CMainFrame::kPasswordBar));
        auto* row = qobject_cast<QToolBar*>(frame.BarFrame(CMainFrame::kPlayerNamesBar));
        auto* bar = row->findChild<CPlayerNamesDlgBar*>();
        ASSERT_TRUE(password && bar);
        frame.show();
        // Back to 520 after 1600: the bar has to join the upper row when there is room and leave
        // it again when the room goes.
        for (const int width : {520, 1600, 520}) {
            SCOPED_TRACE(width);
            frame.resize(width, 500);
            // Moving a bar to another row can post more layout events while the first are being
            // handled, so one pass of the loop may not settle everything.
            for (int i = 0; i < 4; ++i) QApplication::processEvents();
            // The positions are compared, not fixed numbers, since the height of a row changes
            // with the font. A larger y means that the name bar stands below the password bar.
            EXPECT_EQ(row->y() > password->y(), width == 520) << "a row of its own only when needed";
            const QRect combo = bar->Combo()->geometry(), clear = bar->DeleteButton()->geometry();
            // The checks from here on hold in both arrangements: box and button do not overlap,
            // and the bar does not run out of its frame.
            EXPECT_FALSE(combo.intersects(clear));
            EXPECT_LE(clear.right(), bar->width());
            EXPECT_LE(bar->geometry().right(), row->width());
            const QImage grab = testsupport::Grab(bar);
            testsupport::SaveImage(grab, std::to_string(points) + "-" + std::to_string(width));
            auto* label = bar->findChild<QLabel*>();
            // Compares the label's place in the picture with its full text, which shows a cut that
            // the sizes alone would not reveal.
            EXPECT_TRUE(testsupport::ShowsWhole(grab, label->geometry(), label->text(), label->font(),
                                                label->palette().color(QPalette::WindowText)));
        }
    }
}

TEST_F(ServerDialogBarsTest, ButtonsShowSixteenPixelPicturesInBothPalettes) {
    core::CPlayerNameList names;
    CServerFilterList saved;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The bars are made anew in each pass, after the palette is set, and are gone before it is
        // put back.
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        CPlayerNamesDlgBar nameBar(controller, names);
        CServerFilterDlgBar filterBar(controller, saved, {});
        CPasswordDlgBar passwordBar(controller);
        for (QWidget* bar : std::initializer_list<QWidget*>{&nameBar, &filterBar, &passwordBar}) {
            bar->show();
        }
        QApplication::processEvents();
        for (QWidget* bar : std::initializer_list<QWidget*>{&nameBar, &filterBar, &passwordBar})
            testsupport::SaveImage(testsupport::Grab(bar), std::string(dark ? "dark-" : "light-") +
                                                               bar->objectName().toStdString());

        const QImage cross = testsupport::Grab(nameBar.DeleteButton());
        // Finds the picture by its own colour, since the grab also holds the button around it. An
        // empty result would pass the limit of 16, hence the ASSERT before it.
        const QRect red = testsupport::ColorBounds(cross, QColor(190, 30, 30), 30);
        ASSERT_FALSE(red.isEmpty());
        EXPECT_LE(red.width(), 16);
        EXPECT_GE(red.width(), 8);
        EXPECT_EQ(cross.devicePixelRatio(), testsupport::ScaleFactor());
        const QImage sheet = testsupport::Grab(filterBar.PropertiesButton());
        const QRect blue = testsupport::ColorBounds(sheet, QColor(40, 100, 190), 30);
        ASSERT_FALSE(blue.isEmpty());
        EXPECT_LE(blue.width(), 16);
        // Drawn at the device's pixels: 32 x 32 at scale 2.
        const int devicePixels = testsupport::CountColor(sheet, QColor(40, 100, 190), 30);
        // The area grows with the square of the scale: 10 pixels are asked for at scale 1 and 40
        // at scale 2.
        EXPECT_GE(devicePixels, int(10 * sheet.devicePixelRatio() * sheet.devicePixelRatio()));
        EXPECT_EQ(testsupport::CountColor(cross, QColor(255, 0, 255), 20), 0) << "the key colour is transparent";
        EXPECT_FALSE(nameBar.DeleteButton()->TooltipText().isEmpty());
    }
}

}  // namespace
