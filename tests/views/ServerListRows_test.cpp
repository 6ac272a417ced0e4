// The server list's rows on a controller with its lists, a manual clock and
// fakes of the widget, the clipboard and the dialogs.
#include "views/ServerListRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <numeric>
#include <optional>

#include "engine/controller/ControllerTestSupport.h"
#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"

namespace {

using controllertest::ControllerFixture;
using controllertest::EventRecorder;

class FakeHost : public IServerListHost {
public:
    bool IsShown() const override { return shown; }
    bool IsPointerOver() const override { return pointerOver; }
    void Repaint() override { ++repaints; }
    bool RowsInSight(int& first, int& last) const override {
        first = sight.first;
        last = sight.second;
        return knowsSight;
    }
    void RepaintRow(int row) override { rowRepaints.push_back(row); }
    void ScrollToRow(int row) override { scrolled.push_back(row); }
    bool IsRowSelected(int row) const override {
        return std::find(selection.begin(), selection.end(), row) != selection.end();
    }
    void ApplySelection(const std::vector<int>& rows, int mark) override {
        selection = rows;
        lastMark = mark;
    }
    bool shown = true;
    bool pointerOver = false;
    int repaints = 0;
    bool knowsSight = false;
    std::pair<int, int> sight{0, -1};
    std::vector<int> rowRepaints;
    std::vector<int> scrolled;
    std::vector<int> selection;
    int lastMark = -1;
};

class FakeClipboard : public IClipboard {
public:
    bool SetText(std::string_view t) override {
        text = t;
        ++sets;
        return true;
    }
    std::string text;
    int sets = 0;
};

class FakeDialogs : public CMissingViewDialogs {
public:
    explicit FakeDialogs(core::IUserInterface& ui) : CMissingViewDialogs(ui) {}
    std::optional<std::string> ChangeValue(const ValueRequest& request) override {
        asked.push_back(request.caption + "|" + request.label);
        return answer;
    }
    void ShowServerProperties(const CServerEntry& server, ServerPage) override {
        properties.push_back(server.Address().endpoint);
    }
    void ShowTraceRoute(const std::string& host) override { traces.push_back(host); }
    std::optional<std::string> answer;
    std::vector<std::string> asked;
    std::vector<CEndpoint> properties;
    std::vector<std::string> traces;
};

// A closed header: the manager keeps its columns without widgets.
class NullHeader : public IColumnHeader {
public:
    int ColumnWidth(int) const override { return -1; }
    void ShowColumn(int, bool) override {}
    void SetColumn(int, int, int, int) override {}
};

struct Server {
    const char* name;
    const char* map;
    int ageSeconds = 0;   // of the last answer
    int players = 0;
    float averagePing = 0;
};

class ServerListRowsTest : public ControllerFixture {
protected:
    ServerListRowsTest() {
        rows.SetHost(&host);
        rows.SetDialogs(&dialogs);
        rows.Columns().Attach(&rows, &header, CRegistryKey(), "Server");
        rows.AddColumns();
        rows.Columns().LoadSettings();
    }

    // Adds the servers to the current list at 10.0.0.1.. port 27960 and starts the rows.
    void Fill(const std::vector<Server>& servers) {
        CServerList& list = controller.GetCurrentServerList();
        for (size_t i = 0; i < servers.size(); ++i) {
            CServerEntry e = Answering(("10.0.0." + std::to_string(i + 1)).c_str(), 27960, 0);
            CServerState& s = e.State();
            s.info.name = servers[i].name;
            s.info.map = servers[i].map;
            s.info.players = uint16_t(servers[i].players);
            s.info.maxPlayers = 16;
            s.averagePing = servers[i].averagePing;
            s.infoTime = context.Now() - int64_t(servers[i].ageSeconds) * 1000;
            list.AddServer(e);
        }
        rows.Start(&timer100);
    }
    // The names of the rows in view order.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (int r = 0; r < rows.RowCount(); ++r) out.push_back(rows.EntryAt(r)->State().info.name);
        return out;
    }
    std::vector<std::string> ListNames() {
        std::vector<std::string> out;
        for (const auto& e : controller.GetCurrentServerList()) out.push_back(e->State().info.name);
        return out;
    }
    int RowNamed(const std::string& name) const {
        for (int r = 0; r < rows.RowCount(); ++r)
            if (rows.EntryAt(r)->State().info.name == name) return r;
        return -1;
    }
    // Clicks the header of the column with the id.
    void ClickColumn(int id) {
        const auto& columns = rows.Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) rows.Columns().OnColumnClick(rows.Columns().ShownIndexOf(int(i)));
    }
    void ShowColumn(int id) {
        rows.Columns().RunHeaderMenuCommand(id);  // toggles a hidden column on
    }
    int CellOf(int id) const {
        const auto& columns = const_cast<ServerListRows&>(rows).Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return int(i);
        return -1;
    }
    // The list's notice that a server's row changed, as an answer gives it.
    void Changed(const std::string& name) {
        CServerList& list = controller.GetCurrentServerList();
        for (const auto& e : list)
            if (e->State().info.name == name) list.MarkChanged(*e);
        list.FlushChanges();
    }
    // The view order's list positions.
    std::vector<int> Positions() const {
        std::vector<int> out;
        for (int r = 0; r < rows.RowCount(); ++r) out.push_back(rows.RowAt(r)->position);
        return out;
    }
    void Select(const std::vector<std::string>& names) {
        CServerList& list = controller.GetCurrentServerList();
        list.SetAllSelected(false);
        for (const auto& e : list)
            if (std::find(names.begin(), names.end(), e->State().info.name) != names.end()) e->selected = 1;
    }

    FakeHost host;
    FakeClipboard clipboard;
    FakeDialogs dialogs{ui};
    NullHeader header;
    CEventSource timer100{kEventTimer100};
    ServerListRows rows{controller, ui, clipboard};
};

TEST_F(ServerListRowsTest, FailingRowsFollowPassingRowsEachPartSortedAndTinted) {
    Fill({{"delta", "q3dm1"}, {"alpha", "q3dm7"}, {"echo", "q3dm1"}, {"bravo", "q3dm7"}, {"charlie", "q3dm1"}});
    controller.GetCurrentServerList().filter.map = "q3dm1";
    ClickColumn(kColumnName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"charlie", "delta", "echo", "alpha", "bravo"}));

    const ColorRef white = MakeColorRef(255, 255, 255);
    EXPECT_EQ(rows.GetItemBkColor(0, white), white);
    EXPECT_EQ(rows.GetItemBkColor(3, white), BlendColor(white, MakeColorRef(255, 0, 0), 90, 10));
    EXPECT_EQ(rows.GetItemBkColor(3, white), MakeColorRef(255, 229, 229));

    // Descending on the second click, each part for itself.
    ClickColumn(kColumnName);
    EXPECT_EQ(Names(), (std::vector<std::string>{"echo", "delta", "charlie", "bravo", "alpha"}));
}

// The tint steps by 5 % every 15 s of an answer's age, down to 60 %.
TEST_F(ServerListRowsTest, RowsFadeWithTheAgeOfTheirAnswer) {
    Fill({{"now", "m"},
          {"fourteen", "m", 14},
          {"fifteen", "m", 15},
          {"minute", "m", 60},
          {"almost two", "m", 119},
          {"two", "m", 120},
          {"five", "m", 300}});
    const struct {
        const char* name;
        int intensity;
    } cases[] = {{"now", 100},        {"fourteen", 100}, {"fifteen", 95}, {"minute", 80},
                 {"almost two", 65}, {"two", 60},       {"five", 60}};
    for (const auto& c : cases) EXPECT_EQ(rows.GetItemIntensity(RowNamed(c.name)), c.intensity) << c.name;
}

// A fading row redraws when its tint steps, not each second; rows that step
// a few seconds apart are looked at no more than every 5 s; once every
// answer has faded the rows rest.
TEST_F(ServerListRowsTest, AFadingRowRedrawsOnlyWhenItsTintSteps) {
    Fill({{"a", "m", 300}, {"b", "m", 50}, {"c", "m", 52}});
    host.knowsSight = true;
    host.sight = {0, 2};
    // The seconds from now, one tick each, at which each row redrew.
    auto redrawsFor = [&](int seconds) {
        std::map<std::string, std::vector<int>> at;
        for (int t = 1; t <= seconds; ++t) {
            host.rowRepaints.clear();
            clock.Advance(1000);
            timer100.Fire(nullptr, 0, 0);
            for (int row : host.rowRepaints) at[rows.EntryAt(row)->State().info.name].push_back(t);
        }
        return at;
    };
    // "c" steps at 8, 23, ... s from now, "b" at 10, 25, ...: "b" waits for
    // the look 5 s after the one that drew "c".
    auto at = redrawsFor(130);
    EXPECT_EQ(at["c"], (std::vector<int>{8, 23, 38, 53, 68}));
    EXPECT_EQ(at["b"], (std::vector<int>{13, 28, 43, 58, 73}));
    EXPECT_TRUE(at["a"].empty());

    // "a" answers: its row redraws for its eight steps, then rests.
    controller.GetCurrentServerList().At(0).State().infoTime = context.Now();
    Changed("a");
    at = redrawsFor(150);
    EXPECT_EQ(at["a"], (std::vector<int>{15, 30, 45, 60, 75, 90, 105, 120}));
    EXPECT_TRUE(at["b"].empty());
}

TEST_F(ServerListRowsTest, TwoSortKeysWithTheListOrderLast) {
    Fill({{"b", "x"}, {"a", "y"}, {"b", "x"}, {"a", "x"}, {"b", "y"}});
    ClickColumn(kColumnName);
    ClickColumn(kColumnMap);  // chained: the name becomes the second key
    EXPECT_EQ(rows.Columns().GetSortKey(0), (SortKey{kColumnMap, false}));
    EXPECT_EQ(rows.Columns().GetSortKey(1), (SortKey{kColumnName, false}));
    std::vector<int> positions;
    for (int r = 0; r < rows.RowCount(); ++r) positions.push_back(rows.RowAt(r)->position);
    EXPECT_EQ(positions, (std::vector<int>{3, 0, 2, 1, 4}));
    EXPECT_EQ(rows.GetItemText(0, CellOf(kColumnNo)), "4");
}

TEST_F(ServerListRowsTest, LongListsSortAsTheirTextsWithFewOrManyTies) {
    // Names nearly all distinct, maps few and in mixed case: each sorts as
    // its texts do (maps without case), ties in list order.
    constexpr int kCount = 5000;
    const char* const maps[] = {"q3dm17", "Q3DM1", "oa_dm1", "q3dm1", "q3DM17", "", "de_dust2"};
    CServerList& list = controller.GetCurrentServerList();
    std::vector<std::string> names, folded;
    for (int i = 0; i < kCount; ++i) {
        CServerEntry e = Answering(("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)).c_str(),
                                   27960, 0);
        e.State().info.name = "^1Server ^7number " + std::to_string((i * 7919) % 4000);
        e.State().info.map = maps[(i * 31) % 7];
        names.push_back(e.State().info.name);
        std::string map = e.State().info.map;
        for (char& c : map) c = char(std::tolower(static_cast<unsigned char>(c)));
        folded.push_back(map);
        list.AddServer(e);
    }
    rows.Start(&timer100);
    auto positions = [&] {
        std::vector<int> out;
        for (int r = 0; r < rows.RowCount(); ++r) out.push_back(rows.RowAt(r)->position);
        return out;
    };
    std::vector<int> expected(kCount);
    std::iota(expected.begin(), expected.end(), 0);

    ClickColumn(kColumnName);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return names[a] < names[b]; });
    EXPECT_EQ(positions(), expected);
    ClickColumn(kColumnMap);  // the name second
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return folded[a] < folded[b]; });
    EXPECT_EQ(positions(), expected);
}

TEST_F(ServerListRowsTest, SortKeysOfTheColumns) {
    Fill({{"slow", "m", 0, 3, 250.0f}, {"fast", "m", 0, 9, 20.0f}, {"old", "m", 0, 1, 10.0f}});
    // "old" has a ping sample and an answer both older than ten seconds.
    CServerState& old = rows.EntryAt(RowNamed("old"))->State();
    old.lastPingTime = context.Now() - 11000;
    old.infoTime = context.Now() - 11000;
    ClickColumn(kColumnPing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fast", "slow", "old"}));
    ClickColumn(kColumnPlayers);  // counts start descending
    EXPECT_EQ(Names(), (std::vector<std::string>{"fast", "slow", "old"}));
    EXPECT_TRUE(rows.Columns().GetSortKey(0).descending);
    old.infoTime = context.Now();
    ClickColumn(kColumnPing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"old", "fast", "slow"}));
}

TEST_F(ServerListRowsTest, TypeAheadFindsTheNextNameByItsFirstSignificantLetter) {
    Fill({{"[[bravo", "m"}, {"alpha", "m"}, {"^Beta", "m"}, {"charlie", "m"}, {"`_Bob", "m"}});
    rows.OnSelectionChanged({0});
    rows.SetSelectionMark(0);
    host.selection = {0};
    const struct {
        char key;
        const char* current;  // nullptr: nothing found, the current server stays
    } steps[] = {{'B', "^Beta"}, {'B', "`_Bob"}, {'B', "[[bravo"}, {'C', "charlie"}, {'Z', nullptr}, {'A', "alpha"}};
    std::string current = "[[bravo";
    for (const auto& step : steps) {
        rows.TypeAhead(step.key);
        if (step.current) current = step.current;
        EXPECT_EQ(controller.GetCurrentServer().State().info.name, current) << step.key;
        EXPECT_EQ(rows.SelectionMark(), RowNamed(current));
        EXPECT_EQ(host.selection, (std::vector<int>{RowNamed(current)}));
        if (step.current) {
            EXPECT_EQ(host.scrolled.back(), RowNamed(current));
        }
    }
    rows.SetSelectionMark(-1);
    rows.TypeAhead('B');
    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "alpha");
}

TEST_F(ServerListRowsTest, CopyTexts) {
    CServerList& list = controller.GetCurrentServerList();
    CHostAddress byName;
    byName.host = "game.example.test";
    byName.endpoint = CEndpoint(testsupport::Host("10.1.2.3", 27960).endpoint.ip, 27960);
    CServerEntry named(registry, byName, 27961, CServerUserData());
    named.State().info.name = "Named \"one\"";
    named.selected = 1;
    list.AddServer(named);
    CServerEntry plain = Answering("10.0.0.9", 27015, 0);
    plain.State().info.name = "plain";
    plain.selected = 1;
    list.AddServer(plain);
    rows.Start(&timer100);

    const struct {
        int command;
        const char* text;
    } cases[] = {
        {MenuCommand(kActionCopy, kCopyAddress), "game.example.test:27960:27961\r\n10.0.0.9:27015"},
        {MenuCommand(kActionCopy, kCopyIpPort), "10.1.2.3:27960:27961\r\n10.0.0.9:27015"},
        {MenuCommand(kActionCopy, kCopySslf),
         "Server=? game.example.test:27960:27961 \"\" \"Named \\\"one\\\"\"\r\n"
         "Server=? 10.0.0.9:27015 \"\" plain"},
    };
    for (const auto& c : cases) {
        rows.RunCommand(c.command);
        EXPECT_EQ(clipboard.text, c.text) << c.command;
    }
    clipboard.text.clear();
    rows.CopySelection();  // Ctrl+C
    EXPECT_EQ(clipboard.text, cases[0].text);

    // A column's text comes from the selection-mark row.
    rows.SetSelectionMark(RowNamed("plain"));
    rows.RunCommand(MenuCommand(kActionCopy, CellOf(kColumnName)));
    EXPECT_EQ(clipboard.text, "plain");
}

TEST_F(ServerListRowsTest, SetIdChecksTheValueAndAlwaysScrollsTheSelectionIntoView) {
    Fill({{"a", "m"}, {"b", "m"}, {"c", "m"}, {"d", "m"}});
    const struct {
        std::optional<std::string> answer;  // nullopt: Cancel
        bool error;
        std::vector<std::string> order;
    } cases[] = {
        {"", true, {"a", "b", "c", "d"}},
        {"-1", true, {"a", "b", "c", "d"}},
        {"5", true, {"a", "b", "c", "d"}},
        {"2x", true, {"a", "b", "c", "d"}},
        {std::nullopt, false, {"a", "b", "c", "d"}},
        {"0", false, {"c", "a", "b", "d"}},
        {"4", false, {"a", "b", "d", "c"}},
    };
    for (const auto& c : cases) {
        Select({"c"});
        controller.GetCurrentServerList();
        rows.FillList(true, false);
        const size_t messages = ui.messages.size();
        host.scrolled.clear();
        dialogs.answer = c.answer;
        rows.RunCommand(MenuCommand(kActionChangeId, kIdSet));
        EXPECT_EQ(dialogs.asked.back(), "Change ID|ID:");
        EXPECT_EQ(ui.messages.size(), messages + (c.error ? 1 : 0)) << c.answer.value_or("cancel");
        if (c.error) {
            EXPECT_EQ(ui.messages.back().text, "ERROR: Out of range!");
        }
        ASSERT_FALSE(host.scrolled.empty());
        EXPECT_EQ(host.scrolled.back(), RowNamed("c"));
        EXPECT_EQ(ListNames(), c.order) << c.answer.value_or("cancel");
        // Back to the start for the next case.
        std::vector<CEndpoint> addresses;
        for (const char* n : {"a", "b", "c", "d"})
            for (const auto& e : controller.GetCurrentServerList())
                if (e->State().info.name == n) addresses.push_back(e->Address().endpoint);
        controller.MoveServers(addresses, 0, false);
    }
}

TEST_F(ServerListRowsTest, ResequenceMakesTheListOrderTheShownOrder) {
    Fill({{"d", "m"}, {"b", "m"}, {"a", "m"}, {"c", "m"}});
    ClickColumn(kColumnName);
    rows.RunCommand(MenuCommand(kActionChangeId, kIdResequence));
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
    ClickColumn(kColumnNo);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ServerListRowsTest, SelectionGoesToTheController) {
    Fill({{"a", "m"}, {"b", "m"}, {"c", "m"}});
    EventRecorder recorder;
    controller.serverListSource.Connect(&recorder, "test");
    controller.serverSource.Connect(&recorder, "test");

    rows.OnSelectionChanged({1});
    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "b");
    EXPECT_EQ(rows.SelectedRows(), (std::vector<int>{1}));

    recorder.events.clear();
    rows.OnSelectionChanged({0, 2});  // Ctrl+click of a second row
    const EventRecorder::Event changed{kEventServerList, kSelectionChanged};
    const EventRecorder::Event replaced{kEventServer, intptr_t(kServerReplaced)};
    EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(), changed), recorder.events.end());
    EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(), replaced), recorder.events.end());
    EXPECT_EQ(rows.SelectedRows(), (std::vector<int>{0, 2}));

    // The menu's enable rules follow the selection.
    auto enabled = [&](int command) {
        for (const auto& item : rows.BuildMenu())
            if (item.kind == ServerListMenuItem::kCommand && item.command == command) return item.enabled;
        ADD_FAILURE() << command;
        return false;
    };
    EXPECT_FALSE(enabled(MenuCommand(kActionConnect, 0)));
    EXPECT_TRUE(enabled(MenuCommand(kActionCopy, kCopyAddress)));
    EXPECT_FALSE(enabled(MenuCommand(kActionMoveTo, 0)));  // the current list
    EXPECT_TRUE(enabled(MenuCommand(kActionMoveTo, 1)));
    EXPECT_FALSE(enabled(MenuCommand(kActionRconStatus, 0)));
    rows.OnSelectionChanged({2});
    EXPECT_TRUE(enabled(MenuCommand(kActionConnect, 0)));
    EXPECT_TRUE(enabled(MenuCommand(kActionProperties, 0)));
}

TEST_F(ServerListRowsTest, HoldKeepsTheOrderWhileThePointerIsOverTheList) {
    Fill({{"a", "m", 0, 1}, {"b", "m", 0, 2}});
    ClickColumn(kColumnPlayers);  // descending
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
    CRegistrySettings::WriteDword("Settings", "NoListOrderOnCapture", 1);
    host.pointerOver = true;
    rows.EntryAt(RowNamed("a"))->State().info.players = 5;
    Changed("a");

    clock.Advance(1001);
    const int repaints = host.repaints;
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
    EXPECT_GT(host.repaints, repaints);
    controller.serverSource.Fire(nullptr, kServerChangeInfo, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));

    host.pointerOver = false;
    controller.serverSource.Fire(nullptr, kServerChangePing, 0);  // any event
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));

    // Without hold the re-sort waits for a second since the last refill.
    CRegistrySettings::WriteDword("Settings", "NoListOrderOnCapture", 0);
    rows.EntryAt(RowNamed("b"))->State().info.players = 9;
    Changed("b");
    clock.Advance(500);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    clock.Advance(501);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
}

// A list at rest costs its ticks nothing: no tick sorts, and the rows never
// ask for ticks of their own.
TEST_F(ServerListRowsTest, AtRestNoTickSortsTheRows) {
    Fill({{"c", "m", 0, 3, 40.0f}, {"a", "m", 0, 1, 20.0f}, {"b", "m", 0, 2, 30.0f}});
    ClickColumn(kColumnPing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(timer100.IsAsked());
    const uint64_t sorts = rows.SortCount();
    for (int i = 0; i < 5; ++i) {
        clock.Advance(1000);
        timer100.Fire(nullptr, 0, 0);
    }
    EXPECT_EQ(rows.SortCount(), sorts);
    // A notice of a row whose keys did not move sorts nothing; one that moves
    // its row places it.
    Changed("b");
    clock.Advance(1000);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(rows.SortCount(), sorts);
    rows.EntryAt(RowNamed("b"))->State().averagePing = 50.0f;
    Changed("b");
    clock.Advance(1001);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(rows.SortCount(), sorts + 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "b"}));
    // The selection moves with its entry: a placement reads no entry's flag again.
    Select({"c"});
    rows.FillList(false, true);
    EXPECT_EQ(host.selection, std::vector<int>{1});
    rows.EntryAt(RowNamed("c"))->State().averagePing = 10.0f;
    Changed("c");
    clock.Advance(1001);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(host.selection, std::vector<int>{0});
}

// Rows whose keys changed are filtered and placed again a second after the
// last sort; the order is the one a full sort gives, for few changes (placed
// one by one) and for many (sorted anew).
TEST_F(ServerListRowsTest, ChangedRowsArePlacedWhereAFullSortPutsThem) {
    constexpr int kCount = 600;
    CServerList& list = controller.GetCurrentServerList();
    for (int i = 0; i < kCount; ++i) {
        CServerEntry e = Answering(("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1)).c_str(),
                                   27960, 0);
        e.State().info.name = "server " + std::to_string((i * 7919) % 1000);
        e.State().info.map = i % 5 == 0 ? "q3dm7" : "q3dm1";
        e.State().info.players = uint16_t(i % 13);
        e.State().info.maxPlayers = 16;
        list.AddServer(e);
    }
    list.filter.map = "q3dm1";
    rows.Start(&timer100);
    const struct {
        const char* what;
        int key;    // clicked once; Players sorts descending with the name second
        int every;  // every n-th row changes
    } cases[] = {{"a few by name", kColumnName, 97},   {"a few by players", kColumnPlayers, 61},
                 {"many by players", kColumnPlayers, 3}, {"one by name", kColumnName, kCount},
                 {"one by players", kColumnPlayers, kCount}, {"one by name again", kColumnName, kCount}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (rows.Columns().GetSortKey(0).id != c.key) ClickColumn(c.key);
        int changed = 0;
        for (int i = 0; i < kCount; i += c.every) {
            CServerState& s = list.At(size_t(i)).State();
            s.info.players = uint16_t((s.info.players + 5) % 13);
            s.info.name = "renamed " + std::to_string((i * 31) % 1000);
            s.info.map = s.info.map == "q3dm1" ? "q3dm7" : "q3dm1";  // and across the filter
            list.MarkChanged(list.At(size_t(i)));
            ++changed;
        }
        list.FlushChanges();
        const uint64_t sorts = rows.SortCount();
        clock.Advance(1001);
        timer100.Fire(nullptr, 0, 0);
        EXPECT_EQ(rows.SortCount(), sorts + 1) << changed;
        const std::vector<int> placed = Positions();
        rows.FillList(false, true);
        EXPECT_EQ(placed, Positions());
        // Rows that fail the filter come last.
        int r = 0;
        while (r < rows.RowCount() && rows.RowAt(r)->passes) ++r;
        for (; r < rows.RowCount(); ++r) EXPECT_FALSE(rows.RowAt(r)->passes);
    }
}

// A ping sample goes stale ten seconds after its answer without a notice:
// the row moves when it does, and no later tick sorts again.
TEST_F(ServerListRowsTest, APingThatGoesStaleMovesItsRowByTimeAlone) {
    Fill({{"fast", "m", 0, 0, 10.0f}, {"mid", "m", 0, 0, 30.0f}, {"slow", "m", 0, 0, 50.0f}});
    CServerList& list = controller.GetCurrentServerList();
    for (const auto& e : list) e->State().lastPingTime = context.Now();
    CServerState& fast = rows.EntryAt(RowNamed("fast"))->State();
    fast.lastPingTime = fast.infoTime = context.Now() - 5000;
    ClickColumn(kColumnPing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fast", "mid", "slow"}));
    clock.Advance(4000);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fast", "mid", "slow"}));
    clock.Advance(1500);  // "fast" answered 10.5 s ago
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"mid", "slow", "fast"}));
    clock.Advance(5000);  // all stale now: still ordered by their pings
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fast", "mid", "slow"}));
    const uint64_t sorts = rows.SortCount();
    for (int i = 0; i < 3; ++i) {
        clock.Advance(1000);
        timer100.Fire(nullptr, 0, 0);
    }
    EXPECT_EQ(rows.SortCount(), sorts);

    // A server answering every second (the current one) moves once, when its
    // ping turns fresh, and then never again while it stays fresh.
    CServerState& mid = rows.EntryAt(RowNamed("mid"))->State();
    for (int i = 0; i < 15; ++i) {
        mid.lastPingTime = mid.infoTime = context.Now();
        Changed("mid");
        clock.Advance(1001);
        timer100.Fire(nullptr, 0, 0);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"mid", "fast", "slow"}));
    EXPECT_EQ(rows.SortCount(), sorts + 1);
}

// Changed rows in sight redraw alone: at once at rest, at most four times a
// second while a refresh pass runs.
TEST_F(ServerListRowsTest, ChangedRowsRepaintAloneWhenInSight) {
    // Answers five minutes old: no row fades on a tick.
    Fill({{"d", "m", 300}, {"c", "m", 300}, {"b", "m", 300}, {"a", "m", 300}, {"e", "m", 300}});
    ClickColumn(kColumnName);  // view rows: a b c d e, list rows 3 2 1 0 4
    host.knowsSight = true;
    host.sight = {1, 3};  // b, c and d
    CServerList& list = controller.GetCurrentServerList();
    const struct {
        const char* what;
        int first, last;  // list rows marked changed
        std::vector<int> repainted;
    } cases[] = {
        {"one row in sight", 0, 0, {3}},
        {"one row out of sight", 3, 3, {}},
        {"a run, partly in sight", 1, 4, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.rowRepaints.clear();
        const int repaints = host.repaints;
        for (int p = c.first; p <= c.last; ++p) list.MarkChanged(list.At(size_t(p)));
        list.FlushChanges();
        std::sort(host.rowRepaints.begin(), host.rowRepaints.end());
        EXPECT_EQ(host.rowRepaints, c.repainted);
        EXPECT_EQ(host.repaints, repaints);
    }

    // While a pass runs, changed rows redraw at most every 250 ms: a notice
    // within that waits for a later notice or tick.
    list.refreshRequested = true;
    clock.Advance(250);
    host.rowRepaints.clear();
    list.MarkChanged(list.At(0));
    list.FlushChanges();
    EXPECT_EQ(host.rowRepaints, std::vector<int>{3});
    list.MarkChanged(list.At(1));
    list.FlushChanges();
    clock.Advance(100);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(host.rowRepaints, std::vector<int>{3});
    clock.Advance(150);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(host.rowRepaints, (std::vector<int>{3, 2}));
    EXPECT_FALSE(timer100.IsAsked());
    list.refreshRequested = false;

    // News of the current server: its row; another server made current: all.
    controller.SetCurrentServer(list.At(1), kServerReplaced, nullptr);
    host.rowRepaints.clear();
    int repaints = host.repaints;
    controller.serverSource.Fire(nullptr, kServerChangeInfo, 0);
    EXPECT_EQ(host.rowRepaints, std::vector<int>{2});
    EXPECT_EQ(host.repaints, repaints);
    controller.serverSource.Fire(nullptr, kServerReplaced, 0);
    EXPECT_EQ(host.repaints, repaints + 1);

    // A host that cannot tell what is in sight repaints everything.
    host.knowsSight = false;
    host.rowRepaints.clear();
    repaints = host.repaints;
    list.MarkChanged(list.At(0));
    list.FlushChanges();
    EXPECT_EQ(host.repaints, repaints + 1);
    EXPECT_TRUE(host.rowRepaints.empty());
}

TEST_F(ServerListRowsTest, AListEmptiedWhileHiddenIsNeverReadThroughOldRows) {
    Fill({{"a", "m"}, {"b", "m"}});
    Select({"a", "b"});
    host.shown = false;
    std::vector<CEndpoint> all;
    controller.GetCurrentServerList().GetAddressList(all);
    controller.DeleteServers(all, false);
    EXPECT_TRUE(rows.IsStale());
    // The getters a paint would call see no row of the old set.
    EXPECT_EQ(rows.GetItemText(0, CellOf(kColumnName)), "");
    rows.CopySelection();
    EXPECT_EQ(clipboard.sets, 1);
    EXPECT_EQ(clipboard.text, "");
    EXPECT_EQ(rows.RowCount(), 0);
    EXPECT_EQ(rows.GetItemCount(), 0);
    EXPECT_FALSE(rows.IsStale());
}

TEST_F(ServerListRowsTest, RowsRemovedFromTheListWithoutAnEventAreNotRead) {
    Fill({{"a", "m"}, {"b", "m"}});
    Select({"a", "b"});
    const int repaints = host.repaints;
    // Straight through the list: no "ServerList" event, only the list's news.
    CServerList& list = controller.GetCurrentServerList();
    const CEndpoint first = list.At(0).Address().endpoint;
    list.RemoveServer(first, 0);
    EXPECT_TRUE(rows.IsStale());
    EXPECT_GT(host.repaints, repaints);
    EXPECT_EQ(rows.GetItemText(1, CellOf(kColumnName)), "");
    rows.CopySelection();
    EXPECT_EQ(clipboard.text, "10.0.0.2:27960");
    EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));

    // Another list became current: its rows are watched, the old list's not.
    CServerList& second = controller.GetServerList(1);
    CServerEntry e = Answering("10.0.1.1", 27960, 0);
    second.AddServer(e);
    controller.SelectServerList(1);
    EXPECT_EQ(second.Observer() != nullptr, true);
    EXPECT_EQ(list.Observer(), nullptr);
}

TEST_F(ServerListRowsTest, CellsOfTheNameColumn) {
    Fill({{"plain", "m"}, {"locked", "m"}, {"mine", "m"}});
    CServerEntry& locked = *rows.EntryAt(RowNamed("locked"));
    locked.State().info.password = 1;
    locked.State().info.nameColors = ColorRuns{ColorRun{1, MakeColorRef(255, 0, 0)}};
    CServerEntry& mine = *rows.EntryAt(RowNamed("mine"));
    mine.State().info.password = 1;
    mine.password = "secret";
    mine.comment = "my server";
    const int name = CellOf(kColumnName);
    auto image = [&](const char* row, int index) {
        CellImage i;
        rows.GetCellImage(RowNamed(row), name, index, i);
        return i;
    };
    const CellImage empty{kCellImageSpace, 0, 0, 0, 0};
    EXPECT_EQ(image("plain", 3), empty);
    EXPECT_EQ(image("locked", 3), (CellImage{kCellImageIconId, kIconKey, 0, 0, 0}));
    EXPECT_EQ(image("mine", 3), (CellImage{kCellImageIconId, kIconGreenKey, 0, 0, 0}));
    EXPECT_EQ(image("mine", 0), (CellImage{kCellImageIconId, kIconUserData, 0, 0, 0}));
    EXPECT_EQ(image("plain", 1).overlay, 1);
    EXPECT_EQ(image("plain", 4), (CellImage{kCellImageSpace, 0, kFlagWidth, kFlagHeight, 0}));
    EXPECT_EQ(image("plain", 5).kind, kCellImageEnd);
    CellImage other;
    rows.GetCellImage(0, CellOf(kColumnMap), 0, other);
    EXPECT_EQ(other.kind, kCellImageEnd);

    ColorRuns runs;
    rows.GetCellColorRuns(RowNamed("locked"), name, runs);
    EXPECT_EQ(runs.size(), 1u);
    CRegistrySettings::WriteDword("Settings", "ViewColoredNames", 0);
    rows.GetCellColorRuns(RowNamed("locked"), name, runs);
    EXPECT_TRUE(runs.empty());
}

}  // namespace
