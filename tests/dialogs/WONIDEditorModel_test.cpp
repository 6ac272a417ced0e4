// The player ID editor's rules without widgets: typing and selecting IDs,
// group editing, sorting and hiding, Find Next, the names' comma list, the
// working copy against the global database, and the hidden player file
// import.
#include "dialogs/WONIDEditorModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/Clock.h"
#include "rcon/playerdb/WONIDPlayerFile.h"
#include "support/TestSupport.h"

namespace {

using Model = WONIDEditorModel;

CGlobalPlayerID Wonid(uint32_t value) { return CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, value); }

CWONIDEntry Entry(uint32_t wonid, std::vector<std::string> names, WONIDEntryType type = WONID_TYPE_NONE,
                  bool banned = false, std::string comment = {}) {
    CWONIDEntry entry;
    entry.id = Wonid(wonid);
    entry.names = std::move(names);
    entry.type = type;
    entry.banned = banned;
    entry.comment = std::move(comment);
    return entry;
}

class WONIDEditorModelTest : public ::testing::Test {
protected:
    // Four entries, one for each case the tests need: a friend with a comment, one without names,
    // a banned one with two names, and a second auto-added one that ties with 200 when sorting by
    // type.
    WONIDEditorModelTest() : global(clock) {
        global.Put(Entry(100, {"alpha"}, WONID_TYPE_FRIEND, false, "first"));
        global.Put(Entry(200, {}, WONID_TYPE_AUTO_ADDED));
        global.Put(Entry(300, {"Charlie", "bravo"}, WONID_TYPE_LAMER, true));
        global.Put(Entry(400, {"delta"}, WONID_TYPE_AUTO_ADDED));
    }
    // The model with its rows built, as the editor opens.
    std::unique_ptr<Model> Open() {
        // The model copies the database here, so a test that needs more entries has to put them
        // into global before calling Open.
        auto model = std::make_unique<Model>(global);
        // Rows have to exist before UpdateSelection can match the ID fields against them.
        model->Rebuild();
        model->UpdateSelection();
        return model;
    }
    static void Type(Model& model, std::string id, int kind = CGlobalPlayerID::kWONID) {
        model.GetFields().idText = std::move(id);
        // The kind box has no entry for kind 0, so its index is one less than the kind.
        model.GetFields().idKindIndex = kind - 1;
        // Writing the fields alone has no effect; this call makes the model look the ID up, as the
        // dialog does after an edit.
        model.UpdateSelection();
    }
    static std::vector<uint32_t> RowIds(const Model& model) {
        std::vector<uint32_t> ids;
        for (const CWONIDEntry* entry : model.Visible()) ids.push_back(entry->id.GetValue());
        return ids;
    }
    static std::vector<uint32_t> SelectedIds(const Model& model) {
        std::vector<uint32_t> ids;
        for (int row : model.SelectedRows()) ids.push_back(model.Visible()[size_t(row)]->id.GetValue());
        return ids;
    }
    // Gives -1 when the entry is hidden or absent, which the hiding test uses as its check.
    int RowOf(const Model& model, uint32_t wonid) const {
        for (int row = 0; row < model.RowCount(); ++row)
            if (model.Visible()[size_t(row)]->id == Wonid(wonid)) return row;
        return -1;
    }

    // Declared before the database, which is constructed with it.
    platform::ManualClock clock;
    CWONIDDatabase global;
};

TEST_F(WONIDEditorModelTest, TypedExistingIdFillsTheFieldsAndSelectsItsRow) {
    auto owned = Open();
    Model& model = *owned;
    Type(model, "300");
    // A reference, so the later checks through f see the fields as each step leaves them.
    const Model::Fields& f = model.GetFields();
    EXPECT_EQ(f.namesText, "Charlie, bravo");
    EXPECT_EQ(f.typeIndex, WONID_TYPE_LAMER);
    // The state is 0 for not banned, 1 for banned and 2 when the selected rows differ.
    EXPECT_EQ(f.bannedState, 1);
    EXPECT_EQ(f.commentText, "");
    EXPECT_FALSE(model.GetEnabled().add);
    EXPECT_EQ(SelectedIds(model), std::vector<uint32_t>{300});

    // Under another kind the same digits are a new ID.
    Type(model, "300", CGlobalPlayerID::kUT2003);
    EXPECT_TRUE(model.GetEnabled().add);
    EXPECT_TRUE(model.SelectedRows().empty());

    // A new valid ID keeps what the fields hold, for Add.
    Type(model, "555");
    EXPECT_TRUE(model.GetEnabled().add);
    EXPECT_EQ(f.namesText, "Charlie, bravo");
    EXPECT_EQ(f.typeIndex, WONID_TYPE_LAMER);
    // An ID that does not parse: nothing to add, and edits change nothing.
    Type(model, "12ab");
    EXPECT_FALSE(model.GetEnabled().add);
    EXPECT_FALSE(model.ChangeComment("lost"));
    EXPECT_FALSE(model.CanApply());
}

TEST_F(WONIDEditorModelTest, AddStoresTheFieldsUnderTheTypedIdAndSelectsIt) {
    auto owned = Open();
    Model& model = *owned;
    Type(model, "555");
    Model::Fields& f = model.GetFields();
    // The escaped comma belongs to the first name and the plain one separates, so this reads as
    // two names, "one, two" and "three".
    f.namesText = "one\\, two, three";
    f.commentText = "new";
    f.typeIndex = WONID_TYPE_BLUE;
    f.bannedState = 2;  // a mixed box adds a banned entry
    model.Add();
    const CWONIDEntry* added = model.Database().Find(Wonid(555));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->names, (std::vector<std::string>{"one, two", "three"}));
    EXPECT_EQ(added->comment, "new");
    EXPECT_EQ(added->type, WONID_TYPE_BLUE);
    EXPECT_EQ(added->banned, 1);
    EXPECT_EQ(SelectedIds(model), std::vector<uint32_t>{555});
    // The ID exists now, so the same fields offer nothing new to add.
    EXPECT_FALSE(model.GetEnabled().add);
    EXPECT_FALSE(model.CanApply());  // Add leaves Apply as it was

    // Adding an existing ID replaces its entry.
    f.namesText = "only";
    model.Add();
    EXPECT_EQ(model.Database().Find(Wonid(555))->names, std::vector<std::string>{"only"});
    // Four entries from the fixture plus 555; the second Add replaced that entry and did not store
    // it twice.
    EXPECT_EQ(model.Database().Size(), 5u);
}

TEST_F(WONIDEditorModelTest, GroupEditingShowsWhatTheRowsShareAndChangesThemAll) {
    auto owned = Open();
    Model& model = *owned;
    // The two entries differ in type and in the banned flag, which gives -1 for the type and 2 for
    // the check box.
    model.SelectRows({RowOf(model, 100), RowOf(model, 300)});
    const Model::Fields& f = model.GetFields();
    EXPECT_EQ(f.idText, "");
    EXPECT_EQ(f.typeIndex, -1);
    EXPECT_EQ(f.bannedState, 2);
    // Names and comments belong to one entry, so a group cannot edit them, and without an ID there
    // is nothing to add.
    EXPECT_FALSE(model.GetEnabled().names || model.GetEnabled().comment || model.GetEnabled().add);

    EXPECT_TRUE(model.ChangeType(WONID_TYPE_BROWN));
    EXPECT_EQ(model.Database().Find(Wonid(100))->type, WONID_TYPE_BROWN);
    EXPECT_EQ(model.Database().Find(Wonid(300))->type, WONID_TYPE_BROWN);
    EXPECT_TRUE(model.CanApply());

    // A click on the mixed box clears banned on both; the next sets it.
    EXPECT_TRUE(model.ClickBanned());
    EXPECT_EQ(f.bannedState, 0);
    EXPECT_EQ(model.Database().Find(Wonid(100))->banned, 0);
    EXPECT_EQ(model.Database().Find(Wonid(300))->banned, 0);
    EXPECT_TRUE(model.ClickBanned());
    EXPECT_EQ(model.Database().Find(Wonid(100))->banned, 1);
    EXPECT_EQ(model.Database().Find(Wonid(300))->banned, 1);
    // The selection survives each edit, so several changes can follow one another on the same
    // group.
    EXPECT_EQ(SelectedIds(model), (std::vector<uint32_t>{100, 300}));

    // One row selected: its own fields.
    model.SelectRows({RowOf(model, 100)});
    EXPECT_EQ(f.idText, "100");
    EXPECT_EQ(f.commentText, "first");
    EXPECT_TRUE(model.GetEnabled().names);
}

TEST_F(WONIDEditorModelTest, ColumnsSortLargestFirstThenReversed) {
    auto owned = Open();
    Model& model = *owned;
    const std::vector<uint32_t> stored = RowIds(model);
    model.ClickColumn(Model::kColNames);
    // Only the first name counts, compared by character code: capital "Charlie" sorts below
    // "alpha", although its second name "bravo" would sort above it.
    EXPECT_EQ(RowIds(model), (std::vector<uint32_t>{400, 100, 300, 200}));  // "delta" "alpha" "Charlie", nameless
    model.ClickColumn(Model::kColNames);
    EXPECT_EQ(RowIds(model), (std::vector<uint32_t>{200, 300, 100, 400}));
    // A click on another column starts again with the largest first, whatever direction the last
    // column had.
    model.ClickColumn(Model::kColId);
    EXPECT_EQ(RowIds(model), (std::vector<uint32_t>{400, 300, 200, 100}));
    model.ClickColumn(Model::kColType);  // equal types keep the stored order
    // The ID sort before this left 400 ahead of 200. Their types are equal and 200 comes first
    // again, so each sort starts from the stored order and not from the rows on screen.
    EXPECT_EQ(RowIds(model), (std::vector<uint32_t>{200, 400, 300, 100}));
    model.ClickColumn(Model::kColComment);
    // One entry has a comment and the others tie as empty, so only the first row is worth
    // checking.
    EXPECT_EQ(RowIds(model).front(), 100u);
    // The number column sorts nothing: the stored order, then reversed.
    model.ClickColumn(Model::kColNumber);
    EXPECT_EQ(RowIds(model), stored);
    model.ClickColumn(Model::kColNumber);
    EXPECT_EQ(RowIds(model), std::vector<uint32_t>(stored.rbegin(), stored.rend()));
}

TEST_F(WONIDEditorModelTest, HidingLeavesRowsOutAndClearsTheSelection) {
    auto owned = Open();
    Model& model = *owned;
    model.SelectRows({RowOf(model, 100), RowOf(model, 400)});
    model.ToggleHideAutoAdded();
    EXPECT_TRUE(model.HideAutoAdded());
    EXPECT_EQ(model.RowCount(), 2);
    // Row 100 is still listed, yet its selection goes too, since hiding renumbers the rows.
    EXPECT_TRUE(model.SelectedRows().empty());
    model.ToggleHideAutoAdded();
    model.SelectRows({RowOf(model, 100)});
    model.ToggleHideNoNames();
    // Auto-added entries are shown again by the second toggle, so just the nameless 200 is
    // missing.
    EXPECT_EQ(model.RowCount(), 3);
    EXPECT_EQ(RowOf(model, 200), -1);
    EXPECT_TRUE(model.SelectedRows().empty());
}

TEST_F(WONIDEditorModelTest, FindNextSearchesNamesWithoutWrapping) {
    global.Put(Entry(500, {"Alphabet"}));
    auto owned = Open();
    Model& model = *owned;
    // Fixes the row order, so that the hits below can be listed in search order.
    model.ClickColumn(Model::kColId);  // rows 500, 400, 300, 200, 100
    struct Case {
        const char* text;
        bool down, matchCase, wholeName;
        std::vector<uint32_t> hits;  // from no selection on, one Find Next each
    };
    // Without the whole-name option a name matches when it contains the text: "alpha" finds
    // "Alphabet" and "alpha" unless case must match. Searching up with no selection starts at the
    // last row, so the "a" case runs from 100 to 500.
    const Case cases[] = {
        {"", true, false, false, {500, 400, 300, 100}},  // every named row; nameless 200 skipped
        {"alpha", true, false, false, {500, 100}},
        {"alpha", true, true, false, {100}},
        {"alpha", true, false, true, {100}},
        {"ALPHA", true, false, true, {100}},
        {"ALPHA", true, true, true, {}},
        {"bravo", true, true, true, {300}},  // any of the names
        {"a", false, false, false, {100, 300, 400, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No selection means a fresh start; otherwise the search would go on from the last hit of
        // the case before.
        model.SelectRows({});
        std::vector<uint32_t> hits;
        while (model.FindNext({c.text, c.down, c.matchCase, c.wholeName})) {
            ASSERT_EQ(model.SelectedRows().size(), 1u);
            hits.push_back(SelectedIds(model).front());
            // There are five rows, so more than five hits would mean the search wrapped round; the
            // check then ends the test where the loop would otherwise run forever.
            ASSERT_LE(hits.size(), 5u);
        }
        EXPECT_EQ(hits, c.hits);
    }
    // A miss changes nothing.
    model.SelectRows({0});
    EXPECT_FALSE(model.FindNext({"zzz", true, false, false}));
    EXPECT_EQ(model.SelectedRows(), std::vector<int>{0});
}

TEST_F(WONIDEditorModelTest, NamesEditRoundTripsCommasAndBackslashes) {
    global.Put(Entry(600, {"Smith, John", "back\\"}));
    auto owned = Open();
    Model& model = *owned;
    Type(model, "600");
    EXPECT_EQ(model.GetFields().namesText, "Smith\\, John, back\\\\");
    // The list cell shows the names as they are, while the edit field shows the escaped form that
    // ChangeNames can read back.
    EXPECT_EQ(model.CellText(RowOf(model, 600), Model::kColNames), "Smith, John, back\\");
    // A comment edit leaves the names alone, and the names edit reads back
    // what it showed.
    EXPECT_TRUE(model.ChangeComment("note"));
    // Feeding back the field's own text must give the same two names, although one contains a
    // comma and the other ends in a backslash.
    EXPECT_TRUE(model.ChangeNames(model.GetFields().namesText));
    const CWONIDEntry* entry = model.Database().Find(Wonid(600));
    EXPECT_EQ(entry->names, (std::vector<std::string>{"Smith, John", "back\\"}));
    EXPECT_EQ(entry->comment, "note");
    EXPECT_TRUE(model.CanApply());
}

TEST_F(WONIDEditorModelTest, CellsShowIdsTypesAndColours) {
    CWONIDEntry gamespy;
    gamespy.id = CGlobalPlayerID::Make(CGlobalPlayerID::kGameSpy, 77);
    gamespy.names = {"spy"};
    // Put in before Open, as the model works on its own copy.
    global.Put(gamespy);
    auto owned = Open();
    Model& model = *owned;
    const int banned = RowOf(model, 300);
    EXPECT_EQ(model.CellText(banned, Model::kColNumber), std::to_string(banned + 1));
    EXPECT_EQ(model.CellText(banned, Model::kColId), "WONID: 300");
    EXPECT_EQ(model.CellText(banned, Model::kColType), "Lamer");
    // Red in the low byte. The ID's colour follows the banned flag and the names' colour follows
    // the type, so a banned entry can show both.
    EXPECT_EQ(model.CellTextColor(banned, Model::kColId), 0x0000FFu);
    EXPECT_EQ(model.CellTextColor(banned, Model::kColNames), GetWONIDTypeColor(WONID_TYPE_LAMER));
    EXPECT_EQ(model.CellTextColor(banned, Model::kColComment), kDefaultColor);
    EXPECT_EQ(model.CellTextColor(RowOf(model, 100), Model::kColId), kDefaultColor);
    // A GameSpy entry is listed, and selecting it fills its kind (which the
    // kind box cannot show).
    ASSERT_EQ(model.RowCount(), 5);
    int spy = -1;
    // RowOf matches WONIDs only, so this row is found by its kind.
    for (int row = 0; row < model.RowCount(); ++row)
        if (model.Visible()[size_t(row)]->id.GetKind() == CGlobalPlayerID::kGameSpy) spy = row;
    ASSERT_GE(spy, 0);
    EXPECT_EQ(model.CellText(spy, Model::kColId), "GameSpy: 77");
    EXPECT_EQ(model.CellTextColor(spy, Model::kColNames), kDefaultColor);  // type None follows the palette
    model.SelectRows({spy});
    EXPECT_EQ(model.GetFields().idKindIndex, CGlobalPlayerID::kGameSpy - 1);
    EXPECT_EQ(model.GetFields().namesText, "spy");
}

TEST_F(WONIDEditorModelTest, TheGlobalDatabaseChangesOnlyOnApply) {
    testsupport::TempDir dir;
    CWONIDDatabase other(clock);
    other.Put(Entry(900, {"from file"}));
    const std::string archive = (dir / "other.db5").string();
    // File operations return an error text, and an empty one means success.
    ASSERT_EQ(other.Save(archive), "");
    const std::string text = (dir / "other.db5.txt").string();
    ASSERT_EQ(other.SaveText(text), "");

    auto owned = Open();
    Model& model = *owned;
    // With true the file is merged into the working copy: 4 + 1 = 5 rows. With false, as for the
    // text file below, it replaces the copy and leaves 1 row.
    EXPECT_EQ(model.Open(archive, true), "");
    EXPECT_TRUE(model.CanApply());
    EXPECT_EQ(model.RowCount(), 5);
    EXPECT_EQ(model.OpenText(text, false), "");
    EXPECT_EQ(model.RowCount(), 1);
    model.SelectRows({0});
    model.Delete();
    EXPECT_EQ(model.RowCount(), 0);
    // Dropping the model (Cancel) leaves the global database as it was.
    EXPECT_EQ(global.Size(), 4u);
    EXPECT_EQ(global.Find(Wonid(900)), nullptr);

    EXPECT_EQ(model.Open(archive, false), "");
    // The model holds no link that writes back to the database it was copied from; the target is
    // passed in here, and the copy then counts as unchanged.
    model.Apply(global);
    EXPECT_FALSE(model.CanApply());
    EXPECT_EQ(global.Size(), 1u);
    ASSERT_NE(global.Find(Wonid(900)), nullptr);
    // What follows Apply (then Cancel) stays out.
    model.SelectRows({0});
    model.Delete();
    // The deletion emptied the working copy only; the global database keeps its own entry from
    // Apply.
    EXPECT_EQ(global.Size(), 1u);
}

TEST_F(WONIDEditorModelTest, FileErrorsChangeNothing) {
    testsupport::TempDir dir;
    const std::string bad = (dir / "bad.db5.txt").string();
    // The temporary stream is closed at the end of the statement, so OpenText reads the finished
    // file.
    std::ofstream(bad) << "this is not a player database\n";
    auto owned = Open();
    Model& model = *owned;
    EXPECT_NE(model.OpenText(bad, false), "");
    EXPECT_NE(model.Open((dir / "missing.db5").string(), false), "");
    EXPECT_NE(model.ImportPlayerFile((dir / "missing.dat").string()), "");
    // A file is read completely before the working copy is touched, or else a failed load would
    // leave the rows changed and Apply enabled.
    EXPECT_EQ(model.RowCount(), 4);
    EXPECT_FALSE(model.CanApply());
}

// Records of a player file: WONID, name, NUL, 6 unread bytes.
std::string PlayerRecord(uint32_t wonid, std::string_view name) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &wonid, 4);  // little-endian hosts only, as the file
    bytes += name;
    bytes += '\0';
    // These bytes are not NUL, so a reader that did not skip them would take them for part of the
    // next record.
    bytes += std::string(6, '\x7f');
    return bytes;
}

TEST_F(WONIDEditorModelTest, PlayerFileImportTakesEveryWholeRecord) {
    // One record for an ID the database has, one with WONID 0 and one for a new ID, so the import
    // below meets all three cases.
    const std::string whole = PlayerRecord(100, "alpha2") + PlayerRecord(0, "nobody") + PlayerRecord(700, "new");
    struct Case {
        const char* what;
        std::string bytes;
        size_t records;
    };
    // A record counts once its name's NUL has been read. Six bytes of "cut" hold the WONID and
    // "cu", so it is left out. Ten bytes of "tail" hold 4 + 4 + 1 and one byte of the tail, which
    // is enough for a fourth record.
    const Case cases[] = {
        {"whole", whole, 3},
        {"cut in the WONID", whole + std::string("\x01\x02", 2), 3},
        {"cut in the name", whole + PlayerRecord(800, "cut").substr(0, 6), 3},
        {"cut in the tail", whole + PlayerRecord(800, "tail").substr(0, 10), 4},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ForEachPlayerRecord(c.bytes, [](uint32_t, std::string_view) {}), c.records);
    }

    testsupport::TempDir dir;
    const std::string path = (dir / "players.dat").string();
    // Uses the file cut in a name: the whole records before the cut are imported without an error.
    std::ofstream(path, std::ios::binary) << cases[2].bytes;
    auto owned = Open();
    Model& model = *owned;
    EXPECT_EQ(model.ImportPlayerFile(path), "");
    EXPECT_TRUE(model.CanApply());
    // An existing entry gains the name at the end of its list and keeps its type; only a new entry
    // is marked as auto-added.
    EXPECT_EQ(model.Database().Find(Wonid(100))->names, (std::vector<std::string>{"alpha", "alpha2"}));
    EXPECT_EQ(model.Database().Find(Wonid(100))->type, WONID_TYPE_FRIEND);
    const CWONIDEntry* added = model.Database().Find(Wonid(700));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type, WONID_TYPE_AUTO_ADDED);
    EXPECT_EQ(model.Database().Find(Wonid(800)), nullptr);
    // ForEachPlayerRecord counts the record with WONID 0, but the import stores no entry for it.
    EXPECT_EQ(model.Database().Find(Wonid(0)), nullptr);
    // The four entries of the fixture plus 700.
    EXPECT_EQ(model.RowCount(), 5);
}

}  // namespace
