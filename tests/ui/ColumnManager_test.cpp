/*
 * Checks the column manager at two levels: first against a header kept in plain maps and bare row
 * data, then with a real list view driven by Qt events and screen grabs. The usual order is
 * attach, add the columns, load the settings, update; the update carries the layout to the header
 * and back to the settings. Texts under the "View" key are the state that outlives a manager, so a
 * second manager attached to the same key stands for a restart. Three kinds of number must be kept
 * apart: the column's index in the order of adding, its position among the shown columns (header
 * clicks) and its id (sort keys and menu commands).
 */
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/list/ColorListView.h"
#include "ui/list/ColumnManager.h"
#include "ui/list/SortHeader.h"

namespace {

// Ids start at 1 because 0 means "no column", as in an empty sort key. For these columns the id is
// the index plus one: kName is 3 and its index is 2.
enum ServerColumn { kIndex = 1, kAddr, kName, kPing, kPlayers, kMap };

// The list's header as the manager sees it, without widgets.
class FakeHeader : public IColumnHeader {
public:
    // A column that was never set has width 0. The method is const, so it looks up with at() and
    // leaves no entry behind.
    int ColumnWidth(int column) const override { return widths.count(column) ? widths.at(column) : 0; }
    void ShowColumn(int column, bool show) override { shown[column] = show; }
    void SetColumn(int column, int width, int format, int tint) override {
        widths[column] = width;
        tints[column] = tint;
    }
    // Keeps the form text the manager asked about. Without an entry in leasts the answer is 0, so
    // a test that sets none has no lower limit on its widths.
    int LeastWidth(int column, std::string_view form) override {
        forms[column] = form;
        return leasts.count(column) ? leasts.at(column) : 0;
    }
    std::map<int, bool> shown;
    std::map<int, int> leasts;  // as the current fonts would measure them
    std::map<int, std::string> forms;
    // Written from both sides: by the manager through SetColumn and by a test directly. A test's
    // direct write plays the user's drag, which the manager notices when it next reads
    // ColumnWidth.
    std::map<int, int> widths;
    std::map<int, int> tints;
};

class TestManager : public CColumnManager {
public:
    // State 0, the answer for ids not listed, leaves the column to the user. State 1 keeps it off
    // the list and greys its menu item; state 2 keeps it off the list and out of the menu.
    int GetColumnState(int id) override { return states.count(id) ? states[id] : 0; }
    // The reason is 1 after a header click that changed the sort keys and 0 after a column was
    // turned on or off. Updating right here lets a test look at the header and settings straight
    // after the action.
    void OnColumnsChanged(int reason) override {
        reasons.push_back(reason);
        UpdateColumns();
    }
    std::map<int, int> states;
    std::vector<int> reasons;
};

// The server list's first columns with their defaults.
void AddServerColumns(CColumnManager& manager) {
    // After the format come: visible by default, whether a click keeps the previous sort column as
    // the secondary key, the default width and the id. A last true makes the first click sort
    // descending.
    manager.AddColumn("#", "#", nullptr, kFormatRight, true, false, 20, kIndex);
    manager.AddColumn("Addr", "Addr", "Address", kFormatLeft, false, true, 100, kAddr);
    manager.AddColumn("Name", "Name", nullptr, kFormatLeft, true, true, 250, kName);
    manager.AddColumn("Ping", "Ping", nullptr, kFormatRight, true, false, 50, kPing, true);
    manager.AddColumn("Players", "Players", nullptr, kFormatRight, true, true, 60, kPlayers, true);
}

// Member order matters: the isolated settings must exist before the key is opened, and the manager
// comes last so that it is destroyed before the rows and header it was attached to.
struct ManagerFixture {
    testsupport::IsolatedSettings settings;
    CRegistryKey view = CRegistrySettings::OpenKey("View");
    CColorListDataMembers rows;
    FakeHeader header;
    TestManager manager;

    ManagerFixture() { manager.Attach(&rows, &header, view, "Server"); }
    // Kept out of the constructor so that a test can first write stored texts or set column
    // states, which loading and the first update then see.
    void Start() {
        AddServerColumns(manager);
        manager.LoadSettings();
        manager.UpdateColumns();
    }
    // The fallback text tells a value that was never written from one written empty.
    std::string Value(const char* name) { return CRegistrySettings::ReadString("View", name, "<none>"); }
};

}  // namespace

TEST(ColumnManager, DefaultLayoutIsStoredAndReadBack) {
    ManagerFixture f;
    f.Start();
    // The text is groups of key, visible flag and width in the order of adding, so "Addr 0 100" is
    // a hidden column that still keeps its width.
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 20 Addr 0 100 Name 1 250 Ping 1 50 Players 1 60");
    EXPECT_EQ(f.rows.GetColumnCount(), 5);  // every defined column is a list column
    // The header is addressed by full index: hiding "Addr" at 1 does not move "Name" away from 2.
    EXPECT_FALSE(f.header.shown[1]);
    EXPECT_TRUE(f.header.shown[2]);
    // This number counts shown columns only. With "Addr" hidden they are "#", "Name", "Ping" and
    // "Players", so 1 is "Name", and 4 is past the end and gives 0.
    EXPECT_EQ(f.manager.GetVisibleColumnId(1), kName);
    EXPECT_EQ(f.manager.GetVisibleColumnId(4), 0);

    // A dragged width is stored at the next update.
    f.header.widths[2] = 300;
    f.manager.UpdateColumns();
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 20 Addr 0 100 Name 1 300 Ping 1 50 Players 1 60");

    CColorListDataMembers rows;
    FakeHeader header;
    TestManager again;
    // Shares only the settings key with the first manager, so the 300 below can only have come
    // from the stored text.
    again.Attach(&rows, &header, f.view, "Server");
    AddServerColumns(again);
    again.LoadSettings();
    again.UpdateColumns();
    EXPECT_EQ(again.Columns()[2].width, 300);
    EXPECT_FALSE(again.Columns()[1].visible);
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 20 Addr 0 100 Name 1 300 Ping 1 50 Players 1 60");

    // Without a settings key nothing is read or written; the defaults apply.
    TestManager loose;
    // The header is the one used just before and still holds 300 for index 2. The 250 below shows
    // that a new manager does not take a width it finds there for a drag by the user.
    loose.Attach(&rows, &header, CRegistryKey(), "Server");
    AddServerColumns(loose);
    loose.LoadSettings();
    loose.UpdateColumns();
    EXPECT_EQ(loose.Columns()[2].width, 250);
}

TEST(ColumnManager, StoredValuesAreCheckedItemByItem) {
    struct Case {
        const char* columns;
        const char* sort;
        std::vector<int> widths;  // of #, Addr, Name, Ping, Players
        std::vector<bool> visible;
        SortKey primary, secondary;
    };
    // In the second case -5 and 10001 fall back to 20 and 100 while 10000 is accepted, and the
    // visible flags beside the bad widths still count: "Addr" appears and "Ping" goes. The third
    // shows that a key may be quoted, that width 0 is valid and that a flag which is no number
    // leaves "Name" visible.
    const Case cases[] = {
        // Unknown keys are skipped; an incomplete last group is ignored.
        {"Gone 1 5 Name 0 90 Ping 1", "", {20, 100, 90, 50, 60}, {true, false, false, true, true}, {}, {}},
        // Widths out of range or not numbers give the default width.
        {"# 1 -5 Addr 1 10001 Name 1 wide Ping 0 10000", "", {20, 100, 250, 10000, 60},
         {true, true, true, false, true}, {}, {}},
        {"\"Name\" x 0", "Name 1 Ping 0", {20, 100, 0, 50, 60}, {true, false, true, true, true},
         {kName, true}, {kPing, false}},
        // A sort value of odd length or more than four items is ignored whole.
        {"", "Name 1 Ping", {20, 100, 250, 50, 60}, {true, false, true, true, true}, {}, {}},
        {"", "Name 1 Ping 0 # 1", {20, 100, 250, 50, 60}, {true, false, true, true, true}, {}, {}},
        // A pair naming no column leaves that key as it is.
        {"", "Gone 1 Ping 1", {20, 100, 250, 50, 60}, {true, false, true, true, true}, {}, {kPing, true}},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no stored text or sort key carries over to the next.
        ManagerFixture f;
        // Must come before Start, which is where the texts are read.
        CRegistrySettings::WriteString("View", "ServerColumns", c.columns);
        CRegistrySettings::WriteString("View", "ServerColumnSort", c.sort);
        f.Start();
        for (size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_EQ(f.manager.Columns()[i].width, c.widths[i]) << c.columns << " column " << i;
            EXPECT_EQ(f.manager.Columns()[i].visible, c.visible[i]) << c.columns << " column " << i;
        }
        // The first pair is the primary key and the second the secondary, with 1 for descending.
        // "Gone 1 Ping 1" therefore leaves the primary empty and still sets Ping as the secondary.
        EXPECT_EQ(f.manager.GetSortKey(0), c.primary) << c.sort;
        EXPECT_EQ(f.manager.GetSortKey(1), c.secondary) << c.sort;
    }
}

TEST(ColumnManager, HeaderClicksSetTheSortKeys) {
    ManagerFixture f;
    f.Start();
    // Name (shown index 1): ascending by default; twice restores the first direction.
    f.manager.OnColumnClick(1);
    // The second member of a key means descending, so false is ascending; the stored text writes
    // it as 0.
    EXPECT_EQ(f.manager.GetSortKey(0), (SortKey{kName, false}));
    EXPECT_EQ(f.Value("ServerColumnSort"), "Name 0");
    f.manager.OnColumnClick(1);
    EXPECT_EQ(f.manager.GetSortKey(0), (SortKey{kName, true}));
    f.manager.OnColumnClick(1);
    EXPECT_EQ(f.manager.GetSortKey(0), (SortKey{kName, false}));
    // Clicking the sorted column again only turns its direction; it does not become its own
    // secondary key.
    EXPECT_EQ(f.manager.GetSortKey(1), SortKey{});
    // Players chains: Name becomes the secondary key, tinted 50.
    f.manager.OnColumnClick(3);
    EXPECT_EQ(f.manager.GetSortKey(0), (SortKey{kPlayers, true}));
    EXPECT_EQ(f.manager.GetSortKey(1), (SortKey{kName, false}));
    EXPECT_EQ(f.Value("ServerColumnSort"), "Players 1 Name 0");
    // Tints go by full index, clicks by shown position: the click on 3 tints column 4, because
    // "Addr" is hidden. The primary gets 100, the secondary 50 and the others 0.
    EXPECT_EQ(f.header.tints[4], 100);
    EXPECT_EQ(f.header.tints[2], 50);
    EXPECT_EQ(f.header.tints[3], 0);
    // Ping does not chain: the secondary key goes.
    f.manager.OnColumnClick(2);
    EXPECT_EQ(f.manager.GetSortKey(0), (SortKey{kPing, true}));
    EXPECT_EQ(f.manager.GetSortKey(1), SortKey{});
    EXPECT_EQ(f.Value("ServerColumnSort"), "Ping 1");
    EXPECT_EQ(f.header.tints[2], 0);
    // Each of the five clicks so far is reported once, whether it chose a new column or only
    // reversed the direction.
    EXPECT_EQ(f.manager.reasons, (std::vector<int>{1, 1, 1, 1, 1}));
    // Past the shown columns: nothing.
    f.manager.OnColumnClick(9);
    EXPECT_EQ(f.manager.reasons.size(), 5u);
}

TEST(ColumnManager, SortOrdersByTwoKeysAndKeepsTies) {
    CColorListDataMembers rows;
    FakeHeader header;
    TestManager manager;
    manager.Attach(&rows, &header, CRegistryKey(), "Server");
    AddServerColumns(manager);
    manager.UpdateColumns();
    // The tag is the row's starting place, which makes the order of equal rows visible after
    // sorting.
    struct Server {
        std::string name;
        int ping;
        int tag;
    };
    std::vector<Server> servers = {{"b", 20, 0}, {"a", 50, 1}, {"b", 10, 2}, {"a", 50, 3}, {"c", 10, 4}};
    for (size_t i = 0; i < servers.size(); ++i) {
        rows.InsertItem(int(i), servers[i].name);
        // The rows keep pointers into the vector, so it must not grow or be reordered while they
        // are in use.
        rows.SetItemData(int(i), &servers[i]);
    }
    // Gets the item data of two rows and a column id, and answers for ascending order only. The
    // manager applies the direction, so one function serves both.
    const CColumnManager::Compare compare = [](const void* a, const void* b, int id) {
        const auto& x = *static_cast<const Server*>(a);
        const auto& y = *static_cast<const Server*>(b);
        if (id == kName) return x.name.compare(y.name) < 0 ? -1 : x.name == y.name ? 0 : 1;
        if (id == kPing) return CompareInt(x.ping, y.ping);
        return 0;
    };
    auto order = [&] {
        std::vector<int> tags;
        for (int i = 0; i < rows.GetItemCount(); ++i) tags.push_back(static_cast<Server*>(rows.GetItemData(i))->tag);
        return tags;
    };
    manager.OnColumnClick(2);  // ping, descending by default
    // A click only sets the keys here; the rows move when SortItems is called.
    manager.SortItems(compare);
    // Descending pings are 50, 50, 20, 10, 10. Tags 1 and 3 tie, as do 2 and 4, and each pair
    // keeps the order it had.
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2, 4}));
    manager.OnColumnClick(1);  // name ascending, chained: then ping descending
    manager.SortItems(compare);
    // Same tags as before, but reached by name: the two "a" rows, then "b" with ping 20 before "b"
    // with ping 10, then "c".
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2, 4}));
    manager.OnColumnClick(1);  // name descending
    manager.SortItems(compare);
    // Only the names turn round. The "b" rows still go by ping descending (0 before 2), and the
    // tied "a" rows stay 1 before 3, so this is not the last order read backwards.
    EXPECT_EQ(order(), (std::vector<int>{4, 0, 2, 1, 3}));
}

TEST(ColumnManager, HeaderMenu) {
    ManagerFixture f;
    // Set before Start so that the first update already sees the states.
    f.manager.states[kMap] = 2;
    f.manager.states[kPlayers] = 1;
    f.Start();
    f.manager.AddColumn("Map", "Map", nullptr, kFormatLeft, true, false, 80, kMap);
    f.manager.AddColumn("", "", nullptr, kFormatLeft, true, false, 10, 0);  // no id: never in the menu
    f.manager.UpdateColumns();
    // Visible is the user's choice and shown is what results from it and the state. The choice
    // survives a state that hides the column.
    EXPECT_FALSE(f.manager.Columns()[4].shown);  // state 1: not shown although visible
    EXPECT_FALSE(f.manager.Columns()[5].shown);

    QMenu menu;
    f.manager.FillHeaderMenu(menu);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 7);  // five columns, separator, reset
    // The menu uses the longer menu text where one was given; the column's own title is "Addr".
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Address"));
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[4]->isEnabled());  // Players, state 1
    EXPECT_TRUE(actions[3]->isEnabled());
    EXPECT_TRUE(actions[5]->isSeparator());
    // Each item carries its command as data. Column items use the column's id, so the reset
    // command has to be a number no column has.
    EXPECT_EQ(actions[6]->data().toInt(), CColumnManager::kResetWidthCommand);
    EXPECT_FALSE(actions[6]->text().isEmpty());

    // Choosing a column turns it on or off; the owner refills.
    f.manager.RunHeaderMenuCommand(kAddr);
    EXPECT_TRUE(f.manager.Columns()[1].shown);
    EXPECT_EQ(f.manager.reasons, (std::vector<int>{0}));
    // Reset: every column back at its default width, and stored.
    f.header.widths[2] = 333;
    // This update takes 333 as a width chosen by the user, which gives the reset below something
    // to undo.
    f.manager.UpdateColumns();
    EXPECT_EQ(f.manager.Columns()[2].width, 333);
    f.manager.RunHeaderMenuCommand(CColumnManager::kResetWidthCommand);
    EXPECT_EQ(f.manager.Columns()[2].width, 250);
    EXPECT_EQ(f.header.widths[2], 250);
    // "Players" and "Map" are stored as visible although their states hide them, and "Addr" is now
    // 1 from the menu choice. An empty key is written as a pair of quotes, so its group still has
    // three items.
    EXPECT_EQ(f.Value("ServerColumns"),
              "# 1 20 Addr 1 100 Name 1 250 Ping 1 50 Players 1 60 Map 1 80 \"\" 1 10");
    f.manager.RunHeaderMenuCommand(0);
    // Command 0 chooses nothing: after the column choice, the reset and this call there are two
    // reports in all.
    EXPECT_EQ(f.manager.reasons.size(), 2u);
}

// Columns the user never sized grow with what they show and never shrink;
// a width the user chose stays; the stored widths stay the user's.
TEST(ColumnManager, ColumnsAtTheirDefaultWidthFollowTheirContent) {
    ManagerFixture f;
    f.Start();
    // The steps run in order on one fixture and build on each other. "#" starts at 20 and grows to
    // 34 for content of 34; content of 27 and 12 then finds it already wide enough.
    const struct {
        int column;
        int content;
        int shown;
    } steps[] = {
        {0, 34, 34},   // "#": numbers from 100 up
        {0, 27, 34},   // fewer rows: no shrinking
        {0, 12, 34},   // narrower than the default
        {2, 200, 250}, // the default is wider than the content
        {2, 300, 300},
    };
    for (const auto& step : steps) {
        f.manager.FitToContent(step.column, step.content);
        EXPECT_EQ(f.header.widths[step.column], step.shown) << step.column << " " << step.content;
    }
    // The header now reads 34 and 300 where the defaults are 20 and 250. The manager has to tell
    // widths it fitted itself from a drag, or this update would store them as the user's.
    f.manager.UpdateColumns();
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 20 Addr 0 100 Name 1 250 Ping 1 50 Players 1 60");

    // The user sizes "Name": content no longer moves it, and the width is kept.
    f.header.widths[2] = 180;
    // There is no update between the drag and this call, so fitting must itself notice that the
    // header's width is no longer the one last set.
    f.manager.FitToContent(2, 400);
    EXPECT_EQ(f.header.widths[2], 180);
    f.manager.UpdateColumns();
    f.manager.FitToContent(2, 500);
    EXPECT_EQ(f.header.widths[2], 180);
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 20 Addr 0 100 Name 1 180 Ping 1 50 Players 1 60");
    // Reset gives every column its default back, and with it the content's width.
    f.manager.RunHeaderMenuCommand(CColumnManager::kResetWidthCommand);
    // The content widths were remembered while the user's width was in force: "#" returns to 34,
    // not 20, and "Name" goes to 500, the widest content reported for it.
    EXPECT_EQ(f.header.widths[0], 34);
    EXPECT_EQ(f.header.widths[2], 500);
}

// A column shows at least what its head and form need at the current font,
// whatever width was stored or dragged, and the stored width stays the user's.
TEST(ColumnManager, AColumnNeverShowsNarrowerThanItsHeadAndFormNeed) {
    ManagerFixture f;
    // Keyed by column index: "#" needs more than its default of 20, "Name" less than its 250.
    f.header.leasts = {{0, 30}, {2, 100}};
    AddServerColumns(f.manager);
    // The form is set between adding the columns and the first update, because it needs its column
    // to exist and should count in the first measurement.
    f.manager.SetColumnForm(0, "000");
    f.manager.LoadSettings();
    f.manager.UpdateColumns();
    EXPECT_EQ(f.header.forms[0], "000");
    // The larger of the two widths is shown: 30 over 20 here, and 250 over 100 for "Name". The
    // stored text keeps 20.
    EXPECT_EQ(f.header.widths[0], 30);
    EXPECT_EQ(f.header.widths[2], 250);
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 20 Addr 0 100 Name 1 250 Ping 1 50 Players 1 60");

    // A larger font: measured again.
    f.header.leasts[0] = 36;
    // New least widths have no effect by themselves; this call makes the manager measure again.
    f.manager.FitToFont();
    EXPECT_EQ(f.header.widths[0], 36);
    f.manager.UpdateColumns();
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 20 Addr 0 100 Name 1 250 Ping 1 50 Players 1 60");
    // Content that needs less than the least changes nothing.
    f.manager.FitToContent(0, 32);
    EXPECT_EQ(f.header.widths[0], 36);

    // The user sizes "#" wider: kept and stored; back at a small font the
    // column shows the user's width.
    f.header.widths[0] = 50;
    // 50 differs from the 36 the manager had set, so it is taken as the user's width and stored.
    f.manager.UpdateColumns();
    EXPECT_EQ(f.Value("ServerColumns"), "# 1 50 Addr 0 100 Name 1 250 Ping 1 50 Players 1 60");
    f.header.leasts[0] = 16;
    f.manager.FitToFont();
    EXPECT_EQ(f.header.widths[0], 50);
}

TEST(ColumnManager, ResetItemIsTranslated) {
    CTranslator translator;  // the program's own tables
    // 0x0407 is the Windows language id for German.
    translator.LoadLanguage(0x0407);
    ScopedTranslator scoped(translator);
    ManagerFixture f;
    f.Start();
    QMenu menu;
    f.manager.FillHeaderMenu(menu);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "c" of "cksetzen" would become part of \xBC.
    EXPECT_EQ(menu.actions().back()->text(), QString::fromUtf8("Spaltenbreite zur\xC3\xBC" "cksetzen"));
}

TEST(ColumnManager, LayoutKeysStayEnglishUnderAnotherLanguage) {
    // English and German tables of a test language: the titles differ.
    CTranslator translator([](std::string_view code) -> std::optional<std::string> {
        // One entry per line: number, tab, text. The English table is needed beside the German one
        // because the column keys are taken from it.
        if (code == "en") return std::string("900\tName\n901\tPing\n902\tPing time\n");
        if (code == "de") return std::string("900\tName\n901\tAntwortzeit\n902\tAntwortzeit in ms\n");
        return std::nullopt;
    });
    translator.LoadLanguage(0x0407);
    ScopedTranslator scoped(translator);
    testsupport::IsolatedSettings settings;
    const CRegistryKey view = CRegistrySettings::OpenKey("View");
    // Differs from the defaults below in both widths and in the visibility of "Ping", so a failed
    // match of the keys would show when the text is written back.
    const std::string stored = "Name 1 180 Ping 0 70";
    CRegistrySettings::WriteString("View", "PlayerColumns", stored);
    CRegistrySettings::WriteString("View", "PlayerColumnSort", "Ping 1");

    CColorListDataMembers rows;
    FakeHeader header;
    TestManager manager;
    manager.Attach(&rows, &header, view, "Player");
    // The first number gives the title and the second the menu text, with 0 for none of its own.
    manager.AddColumnById(900, 0, kFormatLeft, true, false, 150, 1);
    manager.AddColumnById(901, 902, kFormatRight, true, false, 40, 2);
    manager.LoadSettings();
    manager.UpdateColumns();
    EXPECT_EQ(manager.Columns()[1].title, "Antwortzeit");
    EXPECT_EQ(manager.Columns()[1].menuText, "Antwortzeit in ms");
    // The key comes from the English text of entry 901, so a layout stored under one language is
    // found again under another.
    EXPECT_EQ(manager.Columns()[1].key, "Ping");
    EXPECT_EQ(rows.GetColumnTitle(1), "Antwortzeit");
    EXPECT_EQ(manager.GetSortKey(0), (SortKey{2, true}));
    EXPECT_EQ(CRegistrySettings::ReadString("View", "PlayerColumns"), stored);
    // Here -1 reaches the column added last, at index 1. The new key replaces the old one, so
    // "Ping" is no longer found.
    manager.SetColumnKey(-1, "rules.cfg");
    EXPECT_EQ(manager.GetColumnIndex("rules.cfg"), 1);
    EXPECT_EQ(manager.GetColumnIndex("Ping"), -1);
}

namespace {
class ListManager : public CColumnManager {
public:
    void OnColumnsChanged(int) override { UpdateColumns(); }
};

// A shown list view with 20 rows under a manager. The view is declared before the manager and so
// outlives it.
struct ManagedList {
    testsupport::IsolatedSettings settings;
    CColorListView view;
    ListManager manager;
    int menus = 0;
    // Filled once and not changed in size afterwards, since the rows keep pointers to these
    // strings.
    std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (int i = 0; i < 20; ++i) list.push_back("server " + std::to_string(i));
        return list;
    }();

    ManagedList() {
        // A named font and size, set before the columns are added, so that head widths are
        // measured with it.
        view.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        view.resize(500, 200);
        manager.Attach(&view, CRegistrySettings::OpenKey("View"), "Server");
        AddServerColumns(manager);
        manager.LoadSettings();
        manager.UpdateColumns();
        // Takes the place of showing the menu, which would wait for a user. It counts the calls
        // and returns 0, which chooses nothing.
        manager.SetMenuRunner([this](QMenu&, const QPoint&) {
            ++menus;
            return 0;
        });
        for (int i = 0; i < 20; ++i) {
            view.Members().InsertItem(i, names[size_t(i)]);
            view.Members().SetItemData(i, &names[size_t(i)]);
        }
        view.show();
        // Lets the view be laid out and painted before a test sends it mouse events or grabs it.
        QApplication::processEvents();
    }
    CSortHeaderCtrl* Header() { return static_cast<CSortHeaderCtrl*>(view.header()); }
};
}  // namespace

TEST(ColumnManagerView, MenuOnlyInsideTheHeader) {
    ManagedList list;
    EXPECT_TRUE(list.view.header()->isSectionHidden(1));
    EXPECT_EQ(list.view.header()->sectionSize(2), 250);
    EXPECT_EQ(list.view.header()->sectionSize(0), 20);
    const QPoint inHeader(30, list.view.header()->height() / 2);
    QContextMenuEvent headerClick(QContextMenuEvent::Mouse, inHeader, list.view.header()->mapToGlobal(inHeader));
    // Sent to the viewport because that is the widget inside a scroll area that receives the
    // mouse.
    QApplication::sendEvent(list.view.header()->viewport(), &headerClick);
    EXPECT_EQ(list.menus, 1);
    const QPoint onRows(30, 30);
    QContextMenuEvent rowClick(QContextMenuEvent::Mouse, onRows, list.view.viewport()->mapToGlobal(onRows));
    QApplication::sendEvent(list.view.viewport(), &rowClick);
    EXPECT_EQ(list.menus, 1);

    // A left click on a header sorts by it.
    QTest::mouseClick(list.view.header()->viewport(), Qt::LeftButton, {},
                      QPoint(list.view.header()->sectionViewportPosition(2) + 20, inHeader.y()));
    // The click 20 pixels into section 2, clear of the edge that would start a resize, reaches the
    // manager as shown position 1, "Name".
    EXPECT_EQ(list.manager.GetSortKey(0), (SortKey{kName, false}));
}

TEST(ColumnManagerView, HeaderOutlivingItsManagerIgnoresClicks) {
    testsupport::IsolatedSettings settings;
    CColorListView view;
    // On the heap so that it can be destroyed while the view and its header live on.
    auto manager = std::make_unique<ListManager>();
    manager->Attach(&view, CRegistrySettings::OpenKey("View"), "Server");
    AddServerColumns(*manager);
    manager->UpdateColumns();
    view.show();
    QApplication::processEvents();
    manager.reset();
    QHeaderView* header = view.header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 20, 5));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(30, 5), header->mapToGlobal(QPoint(30, 5)));
    QApplication::sendEvent(header->viewport(), &menu);
    // Reading the fallback proves that the click stored no sort keys.
    EXPECT_EQ(CRegistrySettings::ReadString("View", "ServerColumnSort", "<none>"), "<none>");
}

// The parameter is true for the dark palette.
class SortHeaderScreens : public ::testing::TestWithParam<bool> {};

TEST_P(SortHeaderScreens, PrimaryAndSecondaryTints) {
    testsupport::ScopedPalette palette(GetParam() ? testsupport::DarkPalette() : testsupport::LightPalette());
    ManagedList list;
    list.manager.OnColumnClick(1);  // Name
    list.manager.OnColumnClick(3);  // Players, chained: Name secondary
    QApplication::processEvents();
    QHeaderView* header = list.view.header();
    const QImage image = testsupport::Grab(header);
    testsupport::SaveImage(image, GetParam() ? "dark" : "light");
    const QPalette& pal = header->palette();
    const QColor face = pal.color(QPalette::Button);
    const QColor highlight = pal.color(QPalette::Highlight);
    // Mixes p percent of the highlight colour into the button face, channel by channel in whole
    // numbers.
    auto blend = [&](int p) {
        return QColor((face.red() * (100 - p) + highlight.red() * p) / 100,
                      (face.green() * (100 - p) + highlight.green() * p) / 100,
                      (face.blue() * (100 - p) + highlight.blue() * p) / 100);
    };
    const int y = header->height() - 3;
    auto fillAt = [&](int column) {
        return testsupport::ColorAt(image, QPointF(header->sectionViewportPosition(column) + 2, y));
    };
    // The primary tint of 100 appears as 33 percent highlight and the secondary 50 as 16; an
    // unsorted head keeps the plain face.
    EXPECT_TRUE(testsupport::ColorNear(fillAt(4), blend(33), 2)) << fillAt(4).name().toStdString();
    EXPECT_TRUE(testsupport::ColorNear(fillAt(2), blend(16), 2)) << fillAt(2).name().toStdString();
    EXPECT_TRUE(testsupport::ColorNear(fillAt(3), face, 2));
    // The title is drawn in the button text colour.
    const QRect title = testsupport::ColorBounds(
        image.copy(QRect(QPoint(0, 0), QSize(int(40 * image.devicePixelRatio()), image.height()))),
        pal.color(QPalette::ButtonText), 60);
    EXPECT_FALSE(title.isEmpty());
}

TEST(ColumnManagerView, HeaderFollowsPaletteChanges) {
    testsupport::ScopedPalette light(testsupport::LightPalette());
    ManagedList list;
    list.manager.OnColumnClick(1);
    QHeaderView* header = list.view.header();
    const QPointF at(header->sectionViewportPosition(2) + 2, header->height() - 3);
    const QColor before = testsupport::ColorAt(testsupport::Grab(header), at);
    // Laid over the light palette while that one is still in force; the two are undone in reverse
    // order at the end of the test.
    testsupport::ScopedPalette dark(testsupport::DarkPalette());
    QApplication::processEvents();
    const QColor after = testsupport::ColorAt(testsupport::Grab(header), at);
    EXPECT_TRUE(testsupport::ColorNear(after, CSortHeaderCtrl::TintColor(header->palette(), 100), 2));
    // The check above compares with the header's current palette and would also hold if nothing
    // had changed. This one proves that the colour really moved.
    EXPECT_FALSE(testsupport::ColorNear(before, after, 20));
}

// A drag of a column's edge stops where its head and form would no longer
// show whole; a larger font widens the column again.
TEST(ColumnManagerView, ADragStopsAtAColumnsLeastAndALargerFontWidensIt) {
    ManagedList list;
    // Takes effect at once: the section is measured on the next lines with no update in between.
    list.manager.SetColumnForm(0, "0000");
    QHeaderView* header = list.view.header();
    const int least = header->sectionSize(0);
    EXPECT_GE(least, list.view.fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 4);
    // The last pixel of the section, where pressing grabs the edge for resizing.
    const int edge = header->sectionViewportPosition(0) + least - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    // Moves in steps of 4 to well past the least width, so the limit is tested during the drag and
    // at its end.
    for (int x = edge - 2; x >= edge - 30; x -= 4) QTest::mouseMove(header->viewport(), QPoint(x, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 30, y));
    EXPECT_EQ(header->sectionSize(0), least);
    // The name column gives way as a user drags it.
    const int nameEdge = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(nameEdge, y));
    for (int x = nameEdge - 2; x >= nameEdge - 40; x -= 4) QTest::mouseMove(header->viewport(), QPoint(x, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(nameEdge - 40, y));
    EXPECT_LT(header->sectionSize(2), 250);

    list.view.setFont(QFont(QStringLiteral("DejaVu Sans"), 16));
    QApplication::processEvents();
    EXPECT_GE(header->sectionSize(0), list.view.fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 4);
    EXPECT_GT(header->sectionSize(0), least);
}

// The primary sort column's head shows which way the rows are sorted, in
// step with the keys: clicks, the column hidden and shown, a restart from the
// settings; the arrow is drawn beside the whole title in every palette.
TEST(ColumnManagerView, TheSortedHeadShowsWhichWayItSorts) {
    ManagedList list;
    QHeaderView* header = list.view.header();
    // Qt reports the section by full index, and -1 when no head carries the indicator.
    const auto indicator = [header] {
        return std::pair{header->sortIndicatorSection(), header->sortIndicatorOrder()};
    };
    EXPECT_EQ(indicator().first, -1) << "nothing sorted yet";
    list.manager.OnColumnClick(1);  // Name, ascending first
    EXPECT_EQ(indicator(), std::pair(2, Qt::AscendingOrder));
    list.manager.OnColumnClick(1);
    EXPECT_EQ(indicator(), std::pair(2, Qt::DescendingOrder));
    list.manager.OnColumnClick(3);  // Players, descending first
    EXPECT_EQ(indicator(), std::pair(4, Qt::DescendingOrder));
    // Hiding the column leaves its sort key in place, which is why the arrow returns with its
    // direction when the column is shown again.
    list.manager.RunHeaderMenuCommand(kPlayers);  // hidden: no head shows it
    EXPECT_EQ(indicator().first, -1);
    list.manager.RunHeaderMenuCommand(kPlayers);
    EXPECT_EQ(indicator(), std::pair(4, Qt::DescendingOrder));
    {
        // A second view and manager on the same settings, as after a restart; the arrow must come
        // from the stored keys alone.
        CColorListView again;
        ListManager manager;
        manager.Attach(&again, CRegistrySettings::OpenKey("View"), "Server");
        AddServerColumns(manager);
        manager.LoadSettings();
        manager.UpdateColumns();
        EXPECT_EQ(again.header()->sortIndicatorSection(), 4) << "as stored";
        EXPECT_EQ(again.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    // The arrow: ink in the sorted head beside its title, none there while
    // another column sorts, and the other way round once reversed.
    const auto arrowPart = [header](const QImage& grab, int column) {
        const qreal ratio = grab.devicePixelRatio();
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        // The arrow is looked for in a square at the right end of the head, less 2 pixels at the
        // right and bottom to leave out the lines there. With a header 24 high that is 22 by 22,
        // scaled to the image's own pixels.
        const int room = header->height();
        return grab.copy(QRect(QPoint(int((right - room) * ratio), 0),
                               QSize(int((room - 2) * ratio), int((header->height() - 2) * ratio))));
    };
    const auto ink = [&](const QImage& grab, int column) {
        // The fill is taken from the same head, so its sort tint does not count as ink; only
        // pixels clearly different from it do.
        const QColor fill =
            testsupport::ColorAt(grab, QPointF(header->sectionViewportPosition(column) + 1, header->height() - 3));
        const QImage part = arrowPart(grab, column);
        int count = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x) count += !testsupport::ColorNear(part.pixelColor(x, y), fill, 40);
        return count;
    };
    const QPalette palettes[] = {testsupport::LightPalette(), testsupport::DarkPalette(), testsupport::GreyPalette()};
    const char* names[] = {"light", "dark", "grey"};
    for (size_t p = 0; p < std::size(palettes); ++p) {
        SCOPED_TRACE(names[p]);
        testsupport::ScopedPalette palette(palettes[p]);
        // Makes "Players" the primary key at the start of each pass, so that the next click on
        // "Name" begins with ascending instead of reversing what the pass before left.
        list.manager.OnColumnClick(3);  // Players
        // From the second pass on "Name" is the secondary key here: its head is tinted but must
        // carry no arrow.
        EXPECT_EQ(ink(testsupport::Grab(header), 2), 0) << "Name is not sorted by";
        list.manager.OnColumnClick(1);  // Name, ascending
        const QImage view = testsupport::Grab(&list.view);
        testsupport::SaveImage(view, std::string(names[p]) + "-ascending");
        EXPECT_TRUE(testsupport::HeadShowsWhole(view, &list.view, 2));
        const QImage ascending = testsupport::Grab(header);
        EXPECT_GT(ink(ascending, 2), 4);
        list.manager.OnColumnClick(1);
        const QImage descending = testsupport::Grab(header);
        testsupport::SaveImage(descending, std::string(names[p]) + "-descending");
        EXPECT_GT(ink(descending, 2), 4);
        // Both grabs show "Name" as the primary key with the same tint, so a difference can only
        // come from the arrow.
        EXPECT_NE(arrowPart(ascending, 2), arrowPart(descending, 2)) << "the arrow turns";
    }
}

// The function supplies the end of each test's name, so a failure reads "Dark" or "Light" instead
// of a number.
INSTANTIATE_TEST_SUITE_P(Palettes, SortHeaderScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST(ColumnManagerView, SortKeepsTheSelectionOnItsRecords) {
    ManagedList list;
    CColorListView& view = list.view;
    auto& rows = view.Members();
    // Names "server 0".."server 19"; select 3 and 17, current 17.
    view.selectionModel()->select(view.model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->setCurrentIndex(view.model()->index(17, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The records are remembered by address: sorting must move the same objects, not build new
    // ones, for the comparisons below to hold.
    const ColorListItem* three = rows.GetItem(3);
    const ColorListItem* seventeen = rows.GetItem(17);
    list.manager.OnColumnClick(1);
    list.manager.OnColumnClick(1);  // name descending
    list.manager.SortItems([](const void* a, const void* b, int) {
        const auto& x = *static_cast<const std::string*>(a);
        const auto& y = *static_cast<const std::string*>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    });
    std::vector<int> selected;
    view.GetSelectedItems(selected);
    ASSERT_EQ(selected.size(), 2u);
    std::vector<const ColorListItem*> records = {rows.GetItem(selected[0]), rows.GetItem(selected[1])};
    // Either order is accepted, since the selection may be listed by row or by time of selecting.
    EXPECT_TRUE((records == std::vector<const ColorListItem*>{three, seventeen}) ||
                (records == std::vector<const ColorListItem*>{seventeen, three}));
    // Sorted as text in descending order the rows run 9 down to 2 and then 19, 18, 17, so the
    // current row moves from 17 to 10 along with its record.
    EXPECT_EQ(rows.GetItem(view.currentIndex().row()), seventeen);
    EXPECT_EQ(rows.GetItemText(0, 0), "server 9");
}
