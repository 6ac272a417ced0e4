// The player ID database editor as a window: its controls follow the ID
// typed and the rows selected, its menu follows secure mode, its file
// commands go through the chooser port, OK and Apply reach the global
// database and Cancel does not, and grabs show the list's colours.
#include "dialogs/WONIDDatabaseDlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <deque>
#include <fstream>

#include "ui/Colors.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"
#include "platform/Clock.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/Commands.h"
#include "ui/list/ColorListView.h"

namespace {

using Dlg = CWONIDDatabaseDlg;

CGlobalPlayerID Wonid(uint32_t value) { return CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, value); }

// Stands in for the file chooser: each call takes the next queued path, and an empty queue acts as
// a user who cancels.
class FakeChooser : public IOpenFileChooser {
public:
    std::optional<std::string> ChooseOpenFile(const Request& request) override {
        // Recorded before the queue is checked, so a test can inspect a request that it then
        // cancels.
        requests.push_back(request);
        if (paths.empty()) return std::nullopt;
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
    std::deque<std::string> paths;
    std::vector<Request> requests;
};

class WONIDDatabaseDlgTest : public ::testing::Test {
protected:
    // The database starts with 63 entries: a banned friend, one without a name, one whose names
    // need escaping, and 60 fillers that make the list longer than the window. Row counts in the
    // tests build on that number.
    WONIDDatabaseDlgTest() : global(clock) {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        Put(100, {"alpha"}, WONID_TYPE_FRIEND, true);
        Put(200, {}, WONID_TYPE_AUTO_ADDED, false);
        Put(300, {"Smith, John", "back\\"}, WONID_TYPE_BLUE, false);
        for (uint32_t i = 0; i < 60; ++i) Put(1000 + i, {"filler"}, WONID_TYPE_NONE, false);
    }
    void Put(uint32_t wonid, std::vector<std::string> names, WONIDEntryType type, bool banned) {
        CWONIDEntry entry;
        entry.id = Wonid(wonid);
        entry.names = std::move(names);
        entry.type = type;
        entry.banned = banned;
        global.Put(entry);
    }
    std::unique_ptr<Dlg> Open() {
        // The dialog keeps using these fixture members, so it must be destroyed before them; a
        // local unique_ptr in the test body does that. The callback counts how often the dialog
        // reports that the global database was applied.
        auto dialog = std::make_unique<Dlg>(Dlg::Services{global, ui, &chooser, [this] { ++applied; }});
        dialog->resize(640, 420);
        dialog->show();
        dialog->activateWindow();
        // Qt delivers shortcuts such as F3 and Ctrl+F only in an active window, so the tests
        // cannot send keys before this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }
    static void TypeId(Dlg& dialog, const QString& text) {
        dialog.Id()->clear();
        // Simulated keys emit textEdited as a user's typing does, which setText would not.
        QTest::keyClicks(dialog.Id(), text);
    }
    static std::vector<int> ListSelection(Dlg& dialog) {
        std::vector<int> rows;
        dialog.List()->GetSelectedItems(rows);
        return rows;
    }
    // Rows of Model().Visible() and rows of the list widget share their numbering, so the result
    // works for both. It is -1 for an entry that is hidden or gone.
    static int RowOf(Dlg& dialog, uint32_t wonid) {
        const auto& rows = dialog.Model().Visible();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row]->id == Wonid(wonid)) return int(row);
        return -1;
    }
    static void SelectRows(Dlg& dialog, std::initializer_list<int> rows) {
        QItemSelectionModel* selection = dialog.List()->selectionModel();
        // Clearing first and then adding row by row means the dialog sees the selection grow, as
        // with Ctrl+click. The Rows flag widens the one cell to its whole row.
        selection->clearSelection();
        for (int row : rows)
            selection->select(dialog.List()->model()->index(row, 1),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Declared first so that it is in place before the other members are built and goes away after
    // them.
    testsupport::IsolatedSettings settings;
    CTranslator translator;  // the program's own tables
    ScopedTranslator scopedTranslator{translator};
    // The database is constructed with this clock, so the clock has to come before it.
    platform::ManualClock clock;
    CWONIDDatabase global;
    testsupport::FakeUserInterface ui;
    FakeChooser chooser;
    int applied = 0;
};

TEST_F(WONIDDatabaseDlgTest, TypedIdFillsTheFieldsAndSelectsAndShowsItsRow) {
    auto dialog = Open();
    // Starting from the bottom gives the visibility check below something to prove: selecting the
    // row must also bring it into view.
    dialog->List()->scrollToBottom();
    dialog->Kind()->setCurrentIndex(CGlobalPlayerID::kWONID - 1);
    // setCurrentIndex does not emit activated, the signal for a user's choice, so the test emits
    // it. The box has no entry for kind 0, hence index = kind - 1.
    emit dialog->Kind()->activated(CGlobalPlayerID::kWONID - 1);
    TypeId(*dialog, "300");
    // In the edit line a comma inside a name is written as backslash comma and a backslash is
    // doubled, so that ", " can separate the names. The C++ literal doubles each backslash once
    // more.
    EXPECT_EQ(dialog->Names()->text(), "Smith\\, John, back\\\\");
    EXPECT_EQ(dialog->Type()->currentIndex(), int(WONID_TYPE_BLUE));
    EXPECT_EQ(dialog->Banned()->checkState(), Qt::Unchecked);
    EXPECT_FALSE(dialog->AddButton()->isEnabled());
    const int row = RowOf(*dialog, 300);
    EXPECT_EQ(ListSelection(*dialog), std::vector<int>{row});
    const QRect shown = dialog->List()->visualRect(dialog->List()->model()->index(row, 1));
    // visualRect is in viewport coordinates and lies outside the viewport rectangle when the row
    // is scrolled away.
    EXPECT_TRUE(dialog->List()->viewport()->rect().intersects(shown));

    // A comment typed for it leaves the name ending in a backslash alone.
    QTest::keyClicks(dialog->Comment(), "note");
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    const CWONIDEntry* entry = dialog->Model().Database().Find(Wonid(300));
    EXPECT_EQ(entry->names, (std::vector<std::string>{"Smith, John", "back\\"}));
    EXPECT_EQ(entry->comment, "note");

    // A new valid ID enables Add and keeps the fields.
    TypeId(*dialog, "777");
    EXPECT_TRUE(dialog->AddButton()->isEnabled());
    EXPECT_EQ(dialog->Comment()->text(), "note");
    EXPECT_TRUE(ListSelection(*dialog).empty());
    dialog->AddButton()->click();
    EXPECT_EQ(ListSelection(*dialog), std::vector<int>{RowOf(*dialog, 777)});
    EXPECT_FALSE(dialog->AddButton()->isEnabled());
}

TEST_F(WONIDDatabaseDlgTest, GroupEditingThroughTheListSelection) {
    auto dialog = Open();
    SelectRows(*dialog, {RowOf(*dialog, 100), RowOf(*dialog, 300)});
    EXPECT_EQ(dialog->Id()->text(), "");
    // The two rows differ in type and in the banned flag, so the type box shows nothing and the
    // check box shows the mixed state.
    EXPECT_EQ(dialog->Type()->currentIndex(), -1);
    EXPECT_EQ(dialog->Banned()->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(dialog->Names()->isEnabled());
    EXPECT_FALSE(dialog->Comment()->isEnabled());

    dialog->Type()->setCurrentIndex(WONID_TYPE_LAMER);
    emit dialog->Type()->activated(WONID_TYPE_LAMER);
    EXPECT_EQ(dialog->Model().Database().Find(Wonid(100))->type, WONID_TYPE_LAMER);
    EXPECT_EQ(dialog->Model().Database().Find(Wonid(300))->type, WONID_TYPE_LAMER);

    // The click aims at the indicator near the left edge, since the middle of a wide check box can
    // lie outside its clickable part. From the mixed state a click must clear the flag on both
    // rows, not set it.
    QTest::mouseClick(dialog->Banned(), Qt::LeftButton, {}, QPoint(8, dialog->Banned()->height() / 2));
    EXPECT_EQ(dialog->Banned()->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialog->Model().Database().Find(Wonid(100))->banned, 0);
    EXPECT_EQ(dialog->Model().Database().Find(Wonid(300))->banned, 0);
    EXPECT_EQ(ListSelection(*dialog).size(), 2u);
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    EXPECT_EQ(global.Find(Wonid(100))->banned, 1);  // not applied yet
}

TEST_F(WONIDDatabaseDlgTest, SortingHidingAndFindingThroughTheWindow) {
    auto dialog = Open();
    const auto header = dialog->List()->header();
    // Ten pixels into the section keeps clear of its edge, where a press would start resizing the
    // column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + 10, header->height() / 2));
    // Names sort largest first by character code, so lower-case "filler" comes before "alpha",
    // then "Smith, John", and the entry without a name comes last.
    EXPECT_EQ(dialog->List()->Members().GetItemText(0, 4), "filler");
    EXPECT_EQ(dialog->List()->Members().GetItemText(dialog->Model().RowCount() - 1, 4), "");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + 10, header->height() / 2));
    EXPECT_EQ(dialog->List()->Members().GetItemText(0, 4), "");

    SelectRows(*dialog, {1, 2});
    dialog->Router().Run(Dlg::kCmdHideNoNames);
    EXPECT_TRUE(ListSelection(*dialog).empty());
    // 63 entries less the one without a name. Hiding also drops the selection, because row numbers
    // change meaning.
    EXPECT_EQ(dialog->List()->model()->rowCount(), 62);
    dialog->Router().UpdateActions();
    EXPECT_TRUE(dialog->Router().FindAction(Dlg::kCmdHideNoNames)->isChecked());
    EXPECT_FALSE(dialog->Router().FindAction(Dlg::kCmdHideAutoAdded)->isChecked());

    // F3 with an empty search finds the next named row.
    dialog->FindDialog().options = {"", true, false, false};
    dialog->List()->setFocus();
    QTest::keyClick(dialog.get(), Qt::Key_F3);
    // With nothing selected the search starts at the top, and each F3 goes on from the selected
    // row. The order is still ascending: 300 in row 0, 100 in row 1, then the fillers.
    EXPECT_EQ(ListSelection(*dialog), std::vector<int>{0});
    QTest::keyClick(dialog.get(), Qt::Key_F3);
    EXPECT_EQ(ListSelection(*dialog), std::vector<int>{1});
    EXPECT_EQ(dialog->Id()->text().toStdString(), dialog->Model().Visible()[1]->id.ToString());

    // Ctrl+F asks for the text (the choices stay for the next time), then finds.
    QTimer::singleShot(0, dialog.get(), [&dialog] {
        // Runs inside the find dialog's own event loop: the Ctrl+F key press below does not return
        // until that dialog closes, so this has to be scheduled before it.
        CWONIDDatabaseFindDlg& find = dialog->FindDialog();
        EXPECT_TRUE(find.Down()->isChecked());
        find.Text()->setText("FILLER");
        find.accept();
    });
    QTest::keyClick(dialog.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(dialog->FindDialog().options.text, "FILLER");
    // Row 1 was selected, so the next match is the first filler in row 2. The upper-case text
    // finds it because matching case is off.
    EXPECT_EQ(ListSelection(*dialog), std::vector<int>{2});
    EXPECT_EQ(dialog->Names()->text(), "filler");

    // The Delete key on the list removes the selected row.
    const size_t before = dialog->Model().Database().Size();
    QTest::keyClick(dialog->List(), Qt::Key_Delete);
    EXPECT_EQ(dialog->Model().Database().Size(), before - 1);
    // The deletion touched the working copy, while the global database still has as many entries
    // as the copy had before.
    EXPECT_EQ(global.Size(), before);
}

TEST_F(WONIDDatabaseDlgTest, SecureModeDisablesTheFileCommands) {
    auto dialog = Open();
    const int fileCommands[] = {Dlg::kCmdOpen,       Dlg::kCmdInsert,          Dlg::kCmdSave,
                                Dlg::kCmdOpenText,   Dlg::kCmdInsertText,      Dlg::kCmdSaveText,
                                Dlg::kCmdImportBannedCfg, Dlg::kCmdExportBannedCfg, Dlg::kCmdExportSQL};
    for (const uint32_t secure : {0u, 1u}) {
        // The setting is read again on UpdateActions, so the change reaches a dialog that is
        // already open. The loop ends with secure mode on, which the import below relies on.
        CRegistrySettings::WriteDword("Settings", "SecureMode", secure);
        dialog->Router().UpdateActions();
        for (int id : fileCommands) EXPECT_EQ(dialog->Router().FindAction(id)->isEnabled(), secure == 0) << id;
        EXPECT_TRUE(dialog->Router().FindAction(Dlg::kCmdDelete)->isEnabled());
        EXPECT_TRUE(dialog->Router().FindAction(Dlg::kCmdFind)->isEnabled());
    }
    // The menu bar holds the three pop-ups; the hidden import is in none.
    ASSERT_EQ(dialog->MenuBar()->actions().size(), 3);
    // Separators are actions too and must not be counted.
    int items = 0;
    for (QAction* popup : dialog->MenuBar()->actions())
        for (QAction* item : popup->menu()->actions()) items += item->isSeparator() ? 0 : 1;
    EXPECT_EQ(items, 14);
    // The hidden import works under secure mode too.
    testsupport::TempDir dir;
    std::string bytes;
    for (const auto& [wonid, name] : {std::pair<uint32_t, const char*>{5000, "imported"}, {6000, "cut"}}) {
        char number[4];
        // Copies the number in the host's byte order, which matches the file's on little-endian
        // machines.
        std::memcpy(number, &wonid, 4);
        bytes.append(number, 4).append(name).append(1, '\0').append(6, ' ');
    }
    // The records take 4 + 8 + 1 + 6 = 19 and 4 + 3 + 1 + 6 = 14 bytes, 33 together. Cutting 10
    // leaves 23, so the second record keeps just its WONID and has no terminated name to import.
    bytes.resize(bytes.size() - 10);  // into the last name
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // import reads it.
    std::ofstream(dir / "players.dat", std::ios::binary) << bytes;
    chooser.paths = {(dir / "players.dat").string()};
    // The shortcut is the way in to this import, as no menu lists it.
    QTest::keyClick(dialog->List(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].filters.front().pattern, "*.dat");
    ASSERT_NE(dialog->Model().Database().Find(Wonid(5000)), nullptr);
    EXPECT_EQ(dialog->Model().Database().Find(Wonid(6000)), nullptr);
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    CRegistrySettings::WriteDword("Settings", "SecureMode", 0);
}

TEST_F(WONIDDatabaseDlgTest, CancelDropsTheWorkingCopyAndApplyKeepsWhatItCopied) {
    testsupport::TempDir dir;
    const std::string other = (dir / "other.db5").string();
    {
        CWONIDDatabase file(clock);
        CWONIDEntry entry;
        entry.id = Wonid(9000);
        entry.names = {"from file"};
        file.Put(entry);
        ASSERT_EQ(file.Save(other), "");
    }
    const size_t stored = global.Size();
    {
        auto dialog = Open();
        // One path for each of the two commands below. The first replaces the working copy with
        // the file's single entry, and the second merges the same ID in again, which adds no row.
        chooser.paths = {other, other};
        dialog->Router().Run(Dlg::kCmdOpen);
        EXPECT_EQ(dialog->Model().RowCount(), 1);
        EXPECT_EQ(chooser.requests.back().filters.front().pattern, "*.db?");
        dialog->Router().Run(Dlg::kCmdInsert);
        SelectRows(*dialog, {0});
        dialog->Router().Run(Dlg::kCmdDelete);
        EXPECT_EQ(dialog->Model().RowCount(), 0);
        dialog->reject();
    }
    EXPECT_EQ(global.Size(), stored);
    EXPECT_EQ(applied, 0);

    auto dialog = Open();
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    chooser.paths = {other};
    dialog->Router().Run(Dlg::kCmdOpen);
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    // Apply replaces the global database with the working copy, reports it once through the
    // callback and disables itself until the next change.
    dialog->ApplyButton()->click();
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    EXPECT_EQ(applied, 1);
    SelectRows(*dialog, {0});
    dialog->Router().Run(Dlg::kCmdDelete);
    dialog->reject();
    // Only the state at the time of Apply counts: the entry deleted afterwards is still there, and
    // the 63 original entries are gone.
    EXPECT_EQ(global.Size(), 1u);
    EXPECT_NE(global.Find(Wonid(9000)), nullptr);

    // A text database with errors: its text is shown and nothing changes.
    const std::string bad = (dir / "bad.db5.txt").string();
    std::ofstream(bad) << "not a player database\n";
    auto again = Open();
    chooser.paths = {bad};
    again->Router().Run(Dlg::kCmdOpenText);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(ui.messages[0].text.empty());
    // The one row is the entry applied above, since this dialog copied the global database when it
    // opened.
    EXPECT_EQ(again->Model().RowCount(), 1);
    EXPECT_FALSE(again->ApplyButton()->isEnabled());
    // A save asks for a file to write, with the version's extension.
    chooser.paths = {};
    again->Router().Run(Dlg::kCmdSave);
    EXPECT_TRUE(chooser.requests.back().save);
    EXPECT_EQ(chooser.requests.back().defaultSuffix, "db5");
    again->accept();
    // OK reports an apply even though nothing was changed in this dialog.
    EXPECT_EQ(applied, 2);
}

TEST_F(WONIDDatabaseDlgTest, OpenedForAnIdSelectsItAndOffersFiveKinds) {
    CWONIDEntry spy;
    spy.id = CGlobalPlayerID::Make(CGlobalPlayerID::kGameSpy, 42);
    spy.names = {"spy"};
    // Must come before Open, because the dialog works on a copy taken when it is created.
    global.Put(spy);
    auto dialog = Open();
    EXPECT_EQ(dialog->Kind()->count(), 5);
    dialog->ShowID(Wonid(1059));
    EXPECT_EQ(dialog->Kind()->currentText(), "WONID");
    EXPECT_EQ(ListSelection(*dialog), std::vector<int>{RowOf(*dialog, 1059)});
    // The GameSpy entry is listed; selecting it leaves the kind box blank.
    int spyRow = -1;
    // RowOf builds WONIDs and cannot match a GameSpy entry, so the row is found by its kind.
    for (int i = 0; i < dialog->Model().RowCount(); ++i)
        if (dialog->Model().Visible()[size_t(i)]->id.GetKind() == CGlobalPlayerID::kGameSpy) spyRow = i;
    ASSERT_GE(spyRow, 0);
    EXPECT_EQ(dialog->List()->Members().GetItemText(spyRow, 2), "GameSpy: 42");
    SelectRows(*dialog, {spyRow});
    // The box offers five kinds and GameSpy is not among them, yet the remaining fields still
    // fill.
    EXPECT_EQ(dialog->Kind()->currentIndex(), -1);
    EXPECT_EQ(dialog->Names()->text(), "spy");
}

TEST_F(WONIDDatabaseDlgTest, GrabsShowBannedIdsRedAndNamesInTheirTypeColour) {
    auto dialog = Open();
    for (const bool dark : {false, true}) {
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        // Lets the palette change reach the widgets before the grab.
        QApplication::processEvents();
        const QImage grab = testsupport::Grab(dialog.get());
        testsupport::SaveImage(grab, dark ? "dark" : "light");
        CColorListView* list = dialog->List();
        const auto cell = [&](uint32_t wonid, int column) {
            const QRect rect = list->visualRect(list->model()->index(RowOf(*dialog, wonid), column));
            // The cell's rectangle is relative to the list's viewport, while the grab covers the
            // dialog in device pixels. The position is therefore mapped to the dialog first and
            // then scaled by the pixel ratio.
            const QPoint topLeft = list->viewport()->mapTo(dialog.get(), rect.topLeft());
            const qreal ratio = grab.devicePixelRatio();
            return grab.copy(QRect(topLeft * ratio, rect.size() * ratio));
        };
        // The type colours as the list shows them: lightened on a dark list
        // until they read at 4.5:1.
        const ColorRef base = ToColorRef(list->palette().color(QPalette::Base));
        const auto shown = [&](int r, int g, int b) {
            const ColorRef colour = colorlist::ReadableOn(MakeColorRef(uint8_t(r), uint8_t(g), uint8_t(b)), base);
            // On the light palette the bound of 1.0 always holds, since no contrast ratio is
            // lower; only the dark palette is really tested here.
            EXPECT_GE(colorlist::ContrastRatio(colour, base), dark ? 4.5 : 1.0);
            return ToQColor(colour);
        };
        EXPECT_GT(testsupport::CountColor(cell(100, 2), shown(255, 0, 0), 40), 4) << dark;
        // Entry 300 is not banned, so its ID must show no red. This keeps the check above from
        // passing on a list that paints every ID red.
        EXPECT_EQ(testsupport::CountColor(cell(300, 2), shown(255, 0, 0), 40), 0) << dark;
        EXPECT_GT(testsupport::CountColor(cell(100, 4), shown(0, 128, 0), 40), 4) << dark;
        EXPECT_GT(testsupport::CountColor(cell(300, 4), shown(0, 0, 255), 40), 4) << dark;
        // The type column uses the same colour as the names column.
        EXPECT_GT(testsupport::CountColor(cell(300, 3), shown(0, 0, 255), 40), 4) << dark;
    }
}

}  // namespace
