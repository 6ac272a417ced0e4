// The address bar's rules without widgets: the typed-text grammar, the rows
// of the drop-down (recent servers, searches, sorting, the row cap), what a
// typed address makes current, the host-name lookup, and rows that outlive
// their entries.
#include "engine/controller/ControllerTestSupport.h"
#include "views/AddressBarModel.h"

#include <gtest/gtest.h>

#include "foundation/settings/RegistrySettings.h"
#include "model/ServerChange.h"
#include "support/ConsoleCapture.h"

namespace {

using controllertest::ControllerFixture;
using testsupport::Host;
using Search = AddressBarModel::Search;

// Takes the widgets' place by recording what the model asks for. It keeps just enough behaviour
// for the model to work against: the open flag that IsDroppedDown() returns, and the call back
// into the model when the list drops down.
class FakeView : public IAddressBarView {
public:
    bool IsDroppedDown() const override { return open; }
    // The flag is set before the call back, so the model already finds the list open when it asks
    // from inside OnDropDown(). The call is synchronous: when EditChanged() opens the list,
    // OnDropDown() runs before EditChanged() returns.
    void DropDown() override {
        open = true;
        if (model) model->OnDropDown();
    }
    void CloseUp() override { open = false; }
    void RowsChanged() override { ++rebuilds; }
    void ShowAddressState() override { ++stateShown; }
    void ShowText(const std::string& t) override { text = t; }

    // Null until the fixture's constructor body has run, because the view is built before the
    // model that takes it by reference.
    AddressBarModel* model = nullptr;
    bool open = false;
    int rebuilds = 0;
    int stateShown = 0;
    std::string text;
};

// Answers only when the test says so.
class ScriptedLookup : public IAddressLookup {
public:
    // Keeps the callback without calling it, so the test decides when an answer comes. The index
    // in requests is the number that Answer() takes, and entries are not removed, so these numbers
    // stay valid for the whole test.
    void Lookup(const std::string& name, Done done) override { requests.push_back({name, std::move(done)}); }
    // Only counts. The cancelled request keeps its callback, so a test can still deliver its
    // answer and check that the model itself drops it.
    void Cancel() override { ++cancels; }
    // Runs the stored callback before returning, so its effects can be checked on the next line. A
    // failed lookup is played by passing kIpNone and an error text. An index without a request
    // throws from at() instead of reading past the end.
    void Answer(size_t request, uint32_t ip, const char* error = "") {
        HostNameLookup::Result result;
        result.name = requests.at(request).name;
        result.ip = ip;
        result.error = error;
        requests.at(request).done(result);
    }
    struct Request {
        std::string name;
        Done done;
    };
    std::vector<Request> requests;
    int cancels = 0;
};

// The result of the parse is not checked, so pass only well-formed dotted addresses.
uint32_t Ip(const char* dotted) {
    uint32_t ip = kIpNone;
    ParseDottedIp(dotted, ip);
    return ip;
}

class AddressBarModelTest : public ControllerFixture {
protected:
    // The link back is made in the body, when the members are all built. The view cannot get it
    // earlier, as it is declared before the model.
    AddressBarModelTest() { view.model = &model; }

    // Returns the entry in the list and not the local one it was made from, so that later changes
    // to players, rules or comment reach what the model reads. This relies on AddServer()
    // appending at the end. Some tests use the reference after listing further servers, so entries
    // must keep their place in memory.
    CServerEntry& Listed(const char* dotted, uint16_t port, const char* name, int64_t lastConnected = 0) {
        CServerEntry e = Answering(dotted, port, GameKind::HL);
        e.State().info.name = name;
        e.lastConnected = lastConnected;
        controller.GetCurrentServerList().AddServer(e);
        CServerList& list = controller.GetCurrentServerList();
        return list.At(list.Size() - 1);
    }
    // Goes through EntryAt() for each row instead of reading stored text, so it also shows which
    // rows still lead to an entry. A row whose entry has left the list gives "<gone>".
    std::vector<std::string> RowNames() {
        std::vector<std::string> names;
        for (int i = 0; i < int(model.Rows().size()); ++i) {
            const CServerEntry* e = model.EntryAt(i);
            names.push_back(e ? e->State().info.name : "<gone>");
        }
        return names;
    }
    // Joins the two find fields of a row: a rule search fills both, as in "sv_gravity=800", while
    // a player search leaves the second empty and shows the bare name.
    std::vector<std::string> FindColumn() {
        std::vector<std::string> out;
        for (const auto& row : model.Rows()) out.push_back(row.find1 + (row.find2.empty() ? "" : "=" + row.find2));
        return out;
    }
    const CServerEntry& Current() { return controller.GetCurrentServer(); }

    FakeView view;
    ScriptedLookup lookup;
    // Declared after the view and the lookup because it is given references to both: members are
    // built in this order and destroyed in reverse, so the model never outlives either.
    AddressBarModel model{controller, lookup, view};
};

TEST(AddressBarSearch, TypedTextGrammar) {
    // The expected values stand in the order find, name words, rule, player. In "/find rule: sv_
    // x" the blank after the colon is skipped, so "sv_" is the rule and "x" is left as a name
    // word. Quotes hold two words together. The command counts only in lower case and at the very
    // start; otherwise the result equals a default Search.
    struct Case {
        const char* text;
        Search want;
    } cases[] = {
        {"/find a b player: bob", {true, {"a", "b"}, "", "bob"}},
        {"/find rule:", {true, {}, "", ""}},
        {"/find rule: sv_ x", {true, {"x"}, "sv_", ""}},
        {"/find rule:sv_ player:al", {true, {}, "sv_", "al"}},
        {"/find \"two words\" rule:", {true, {"two words"}, "", ""}},
        {"/find", {true, {}, "", ""}},
        {"/FIND a", {}},
        {"x /find a", {}},
        {"1.2.3.4:27015", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Search got = AddressBarModel::ParseSearch(c.text);
        EXPECT_EQ(got.find, c.want.find);
        EXPECT_EQ(got.nameWords, c.want.nameWords);
        EXPECT_EQ(got.rule, c.want.rule);
        EXPECT_EQ(got.player, c.want.player);
    }
}

TEST_F(AddressBarModelTest, FindListsMatchingPlayersOfServersNamedByEveryWord) {
    const auto players = [](CServerEntry& e, std::initializer_list<const char*> names) {
        for (const char* n : names) e.State().players.Add(NewPlayer(0, n, CPlayerInfo::kNoValue, 0));
    };
    // The three servers separate the conditions: "Alpha Bravo" and "b and A" contain both "a" and
    // "b" in some case and order, while "alpha only" has no "b" and drops out although its player
    // bob would match.
    players(Listed("10.0.0.1", 27015, "Alpha Bravo"), {"Bob", "alice", "bobby"});
    players(Listed("10.0.0.2", 27015, "alpha only"), {"bob"});
    players(Listed("10.0.0.3", 27015, "b and A"), {"xbobx"});
    model.Init();

    model.EditChanged("/find a b player: bob");
    EXPECT_TRUE(view.open);
    EXPECT_EQ(model.GetMode(), AddressBarModel::kFindActive);
    // One row per matching player, not per server: Bob and bobby both come from "Alpha Bravo",
    // which is why that name stands twice below. "xbobx" shows that the text may be found anywhere
    // in the name.
    EXPECT_EQ(FindColumn(), (std::vector<std::string>{"Bob", "bobby", "xbobx"}));
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Alpha Bravo", "Alpha Bravo", "b and A"}));
    EXPECT_EQ(model.SeparatorRow(), -1);
    EXPECT_FALSE(Current().IsValid()) << "a search is no address";

    // Leaving the search closes the list.
    model.EditChanged("10.0.0.1");
    EXPECT_FALSE(view.open);
    EXPECT_EQ(model.GetMode(), AddressBarModel::kNormal);
}

TEST_F(AddressBarModelTest, FindByRuleTakesTheNextWordAndBothRuleLists) {
    CServerEntry& a = Listed("10.0.0.1", 27015, "one");
    a.State().rules = CRuleList{{"sv_gravity", "800"}, {"mp_timelimit", "20"}};
    a.State().infoRules = CRuleList{{"sv_os", "linux"}};
    Listed("10.0.0.2", 27015, "two").State().rules = CRuleList{{"mp_x", "1"}};
    Listed("10.0.0.3", 27015, "three");
    model.Init();

    model.EditChanged("/find rule: sv_");
    EXPECT_EQ(model.GetSearch().rule, "sv_");
    // Rows from rules come before those from infoRules. mp_timelimit does not contain "sv_" and
    // gives no row, and neither do servers without a matching rule.
    EXPECT_EQ(FindColumn(), (std::vector<std::string>{"sv_gravity=800", "sv_os=linux"}));

    // "rule:" alone searches no rule: every server once.
    model.EditChanged("/find rule:");
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(FindColumn(), (std::vector<std::string>{"", "", ""}));
}

TEST_F(AddressBarModelTest, RecentServersHeadTheListLatestFirst) {
    Listed("10.0.0.1", 1, "a");
    Listed("10.0.0.2", 1, "b");
    Listed("10.0.0.3", 1, "c");
    model.Init();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(model.SeparatorRow(), -1) << "never joined: no recent rows";

    CServerList& list = controller.GetCurrentServerList();
    // The list is changed behind the model's back here, so the rows stay as they were until the
    // Rebuild() below.
    list.RemoveAll();
    // Seven joined; d and e joined at the same time, d is earlier in the list.
    const int64_t times[] = {10, 70, 30, 50, 50, 20, 60};
    for (int i = 0; i < 7; ++i) {
        const std::string ip = "10.0.1." + std::to_string(i + 1);
        Listed(ip.c_str(), 1, std::string(1, char('a' + i)).c_str(), times[i]);
    }
    model.Rebuild();
    // Five recent rows come first, by falling time: b 70, g 60, d 50, e 50, c 30. The times 20 (f)
    // and 10 (a) no longer fit. The whole list follows in its own order, so a recent server shows
    // twice.
    EXPECT_EQ(RowNames(),
              (std::vector<std::string>{"b", "g", "d", "e", "c", "a", "b", "c", "d", "e", "f", "g"}));
    // The separator belongs to the last recent row, counted from zero: five recent rows give 4.
    EXPECT_EQ(model.SeparatorRow(), 4);
}

TEST_F(AddressBarModelTest, KeystrokesThatAddToASearchNarrowItsRows) {
    const auto players = [](CServerEntry& e, std::initializer_list<const char*> names) {
        for (const char* n : names) e.State().players.Add(NewPlayer(0, n, CPlayerInfo::kNoValue, 0));
    };
    CServerEntry& alpha = Listed("10.0.0.1", 1, "alpha");
    players(alpha, {"bob", "boris", "ann"});
    players(Listed("10.0.0.2", 1, "beta"), {"Bobby"});
    model.Init();
    const auto type = [&](const char* text) {
        model.EditChanged(text);
        return FindColumn();
    };
    using Names = std::vector<std::string>;
    // The first search reads the whole list; the next two only add to it, so they can be answered
    // from the rows already there. "bob" drops boris, and "al" then drops Bobby of the server
    // beta.
    EXPECT_EQ(type("/find player:bo"), (Names{"bob", "boris", "Bobby"}));
    EXPECT_EQ(type("/find player:bob"), (Names{"bob", "Bobby"}));
    EXPECT_EQ(type("/find al player:bob"), (Names{"bob"}));
    EXPECT_EQ(type("/find al rule:bob"), (Names{})) << "another kind of search reads the list again";
    EXPECT_EQ(type("/find al player:bob"), (Names{"bob"}));

    // Rows older than a second are not narrowed: a player who came since shows.
    players(alpha, {"bobo"});
    EXPECT_EQ(type("/find al player:bobx"), (Names{}));
    // Narrowing the empty result for "bobx" could give nothing here. Reading the list again brings
    // back bob and also finds bobo, who was added after the earlier rows were made.
    EXPECT_EQ(type("/find al player:bob"), (Names{"bob", "bobo"})) << "fewer letters: read again";
    players(alpha, {"bobs"});
    // "bobs" adds to "bob" and would normally narrow rows that lack the new player. With the rows
    // a full second old the list is read again and bobs appears, so the limit is reached at
    // exactly 1000 ms.
    clock.Advance(1000);
    EXPECT_EQ(type("/find al player:bobs"), (Names{"bobs"}));
}

TEST_F(AddressBarModelTest, FindStopsAtAThousandRows) {
    for (int s = 0; s < 200; ++s) {
        const std::string ip = "10.0." + std::to_string(s / 100) + "." + std::to_string(s % 100 + 1);
        CServerEntry& e = Listed(ip.c_str(), 27015, "server");
        for (int p = 0; p < 6; ++p) e.State().players.Add(NewPlayer(0, "player" + std::to_string(p), CPlayerInfo::kNoValue, 0));
    }
    model.Init();
    model.EditChanged("/find player:player");
    // 200 servers with 6 matching players each would give 1200 rows, so the cap cuts off the last
    // 200.
    EXPECT_EQ(model.Rows().size(), 1000u);
}

TEST_F(AddressBarModelTest, SortsDescendingStablyAndLeavesRecentRowsAlone) {
    Listed("10.0.0.5", 1, "alpha");
    Listed("10.0.0.1", 1, "Zeta", 5);
    Listed("10.0.0.9", 1, "Zeta");
    Listed("10.0.0.3", 1, "beta", 9);
    const auto ips = [&] {
        std::vector<std::string> out;
        for (const auto& row : model.Rows()) out.push_back(row.address.host);
        return out;
    };
    model.Init();

    // The sort order is read from the settings when the rows are built, so writing it has no
    // effect on the rows until Rebuild().
    CRegistrySettings::WriteDword("Settings", "ServerListSortType", AddressBarModel::kByName);
    model.Rebuild();
    // Rows 0 and 1 are the recent ones, by time (9, then 5), and only the four below are sorted.
    // Letter case must not count: by byte value "Z" comes before "b", and a descending sort would
    // then put Zeta last.
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"beta", "Zeta", "Zeta", "Zeta", "beta", "alpha"}));
    EXPECT_EQ(ips()[1], "10.0.0.1");
    // The two Zeta servers are listed as .1, then .9. Sorting upwards and turning the result round
    // would swap them, so descending order needs a stable sort of its own.
    EXPECT_EQ(ips()[2], "10.0.0.1") << "equal names keep list order";
    EXPECT_EQ(ips()[3], "10.0.0.9");

    CRegistrySettings::WriteDword("Settings", "ServerListSortType", AddressBarModel::kByAddress);
    model.Rebuild();
    EXPECT_EQ(ips(), (std::vector<std::string>{"10.0.0.3", "10.0.0.1", "10.0.0.9", "10.0.0.5", "10.0.0.3",
                                               "10.0.0.1"}));
}

TEST_F(AddressBarModelTest, TypedAddressBecomesTheCurrentServer) {
    CServerEntry& listed = Listed("10.0.0.7", 27015, "listed");
    listed.comment = "mine";
    controller.GetCurrentServerList().ChangeServerAddr(listed, listed.Address(), 27016);
    model.Init();

    struct Case {
        const char* text;
        const char* address;  // "" for the empty current server
        const char* comment;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4:27015", ""},
        {"1.2.3.4:27960 the name", "1.2.3.4:27960", ""},
        {"1.2.3.4:27015:1023", "", ""},
        {"1.2.3.4:27015:1024", "1.2.3.4:27015:1024", ""},
        {"10.0.0.7", "10.0.0.7:27015:27016", "mine"},
        {"10.0.0.7:27015:27016", "10.0.0.7:27015:27016", "mine"},
        {"qvox://pw@10.0.0.7:27015", "10.0.0.7:27015:27016", "mine"},
        {"/find x", "", ""},
        {"", "", ""},
    };
    // The cases share one model and run in order, so each also checks that nothing of the previous
    // server is left. A missing port becomes 27015, text after a blank is ignored, and a second
    // port of 1023 is refused where 1024 is taken.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model.EditChanged(c.text);
        EXPECT_EQ(Current().GetAddressText(true, false), c.address);
        EXPECT_EQ(Current().comment, c.comment);
        EXPECT_EQ(model.CurrentUsable(), *c.address != '\0');
    }
    // An earlier case typed a password for the listed server; it must not stay with the current
    // server once the text is empty.
    EXPECT_EQ(Current().password, "") << "the last text was empty";
    model.EditChanged("qvox://pw@10.0.0.7:27015");
    EXPECT_EQ(Current().password, "pw");
    EXPECT_TRUE(lookup.requests.empty()) << "dotted addresses need no lookup";
}

TEST_F(AddressBarModelTest, HostNamesResolveOnceCommittedAndLateAnswersAreDropped) {
    model.Init();
    model.EditChanged("game.example");
    EXPECT_TRUE(lookup.requests.empty()) << "a name being typed is not looked up";
    model.Commit();
    ASSERT_EQ(lookup.requests.size(), 1u);
    EXPECT_EQ(lookup.requests[0].name, "game.example");
    EXPECT_FALSE(model.CurrentUsable()) << "not current before the answer";
    model.Commit();
    EXPECT_EQ(lookup.requests.size(), 1u) << "one lookup per committed text";

    // A keystroke during the lookup: the earlier answer is dropped unseen.
    model.EditChanged("game.example.org:27960");
    EXPECT_EQ(lookup.cancels, 1);
    // The fake still delivers the cancelled request, so this answer really reaches the model's
    // callback, and the model has to recognise it as belonging to an older text.
    lookup.Answer(0, Ip("10.9.9.9"));
    EXPECT_FALSE(model.CurrentUsable());
    EXPECT_FALSE(model.LookupPending());

    // Return (Add) on a name looks it up and adds the server once found.
    model.Add();
    ASSERT_EQ(lookup.requests.size(), 2u);
    EXPECT_TRUE(model.LookupPending());
    EXPECT_FALSE(controller.IsCurrentServerInList());
    lookup.Answer(1, Ip("10.1.2.3"));
    // The entry keeps the typed name for display, while the endpoint holds the address that was
    // found.
    EXPECT_EQ(Current().GetAddressText(true, false), "game.example.org:27960");
    EXPECT_EQ(Current().Address().endpoint.ip, Ip("10.1.2.3"));
    EXPECT_TRUE(controller.IsCurrentServerInList());
    EXPECT_FALSE(model.AddButtonShown());
    EXPECT_TRUE(ui.statusTexts.empty()) << "nothing failed, nothing said";
}

TEST_F(AddressBarModelTest, OnlyACommittedTextsFailedLookupIsReportedUntilTheNextEdit) {
    model.Init();
    // Typed key by key: no prefix is looked up, nothing is reported.
    for (const char* whole : {"127.0.0.1:27995", "localhost:46105"}) {
        const std::string text = whole;
        // Feeds each prefix in turn, from "1" up to the full text, just as typing would. Many of
        // them, such as "l" or "localhost:4", are incomplete.
        for (size_t n = 1; n <= text.size(); ++n) model.EditChanged(text.substr(0, n));
    }
    EXPECT_TRUE(lookup.requests.empty());
    EXPECT_TRUE(ui.statusTexts.empty());

    model.EditChanged("127.0.0.1:27995");
    EXPECT_TRUE(model.CurrentUsable()) << "a dotted address is current as typed";
    model.Commit();
    EXPECT_TRUE(lookup.requests.empty());

    // A name that does not resolve: the empty current server, and the status bar says why.
    model.EditChanged("nowhere.invalid");
    model.Commit();
    ASSERT_EQ(lookup.requests.size(), 1u);
    lookup.Answer(0, kIpNone, "not found");
    ASSERT_EQ(ui.statusTexts.size(), 1u);
    EXPECT_EQ(ui.statusTexts.back(), "Cannot find the address of nowhere.invalid: not found");
    EXPECT_FALSE(Current().IsValid());
    EXPECT_FALSE(model.AddButtonShown());
    model.Commit();
    EXPECT_EQ(lookup.requests.size(), 1u) << "the focus leaving asks nothing again";

    // The next keystroke clears it, once.
    model.EditChanged("nowhere.invali");
    model.EditChanged("nowhere.inval");
    // Two edits but a single empty text: the first edit after the failure clears the status bar,
    // the second finds nothing left to clear.
    EXPECT_EQ(ui.statusTexts, (std::vector<std::string>{"Cannot find the address of nowhere.invalid: not found", ""}));
    model.EditChanged("/find alpha");
    model.Commit();
    EXPECT_EQ(lookup.requests.size(), 1u) << "a search is no name";

    // A server made current elsewhere while a typed name is looked up: the
    // late failure neither shows nor takes the current server away.
    model.EditChanged("late.invalid");
    model.Commit();
    ASSERT_EQ(lookup.requests.size(), 2u);
    controller.SetCurrentServer(Answering("10.0.0.9", 27015, GameKind::HL), kServerChangeAll, nullptr);
    lookup.Answer(1, kIpNone, "not found");
    EXPECT_EQ(Current().GetAddressText(true, false), "10.0.0.9:27015");
    // Still the failure and its clearing from above; the late answer added no third text.
    EXPECT_EQ(ui.statusTexts.size(), 2u);
}

TEST_F(AddressBarModelTest, RowsOutliveTheirEntries) {
    for (int i = 1; i <= 6; ++i) Listed(("10.0.0." + std::to_string(i)).c_str(), 1, std::to_string(i).c_str());
    model.Init();
    model.SetSelectedRow(5);
    ASSERT_EQ(model.Rows().size(), 6u);

    // Gone without news: the rows resolve to nothing, never to a freed entry.
    CServerList& list = controller.GetCurrentServerList();
    // Removing directly from the list sends the model no notice, so its six rows stay and each
    // must be checked against the list when it is resolved. The entry "3" has meanwhile moved from
    // index 2 to index 1, yet row 2 still finds it.
    list.RemoveServer(Host("10.0.0.6", 1).endpoint, 0);
    list.RemoveServer(Host("10.0.0.1", 1).endpoint, 0);
    EXPECT_EQ(model.EntryAt(5), nullptr);
    EXPECT_EQ(model.EntryAt(0), nullptr);
    EXPECT_EQ(model.EntryAt(2)->State().info.name, "3") << "found by address once moved";

    // Deleted through the controller while closed: rebuilt before the step.
    controller.DeleteServer(Host("10.0.0.3", 1).endpoint, false);
    // Row 5 was selected, but the rebuild clears the selection, so this step has nothing to start
    // from and returns the current server's text unchanged.
    EXPECT_EQ(model.Step(-1), controller.GetCurrentServer().GetAddressBarText());
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"2", "4", "5"}));
    EXPECT_EQ(model.SelectedRow(), -1) << "the row went with the rebuild";
    // With nothing selected a step forward lands on row 0, the next one on row 1. From there a
    // step of 5 would reach row 6 of only three rows, so selection and current server stay.
    EXPECT_EQ(model.Step(1), "10.0.0.2:1 2");
    EXPECT_EQ(model.Step(1), "10.0.0.4:1 4");
    EXPECT_EQ(model.Step(5), "10.0.0.4:1 4") << "beyond the rows: stays";
    EXPECT_EQ(Current().State().info.name, "4");
}

TEST_F(AddressBarModelTest, RefreshReportsChangedRowsThatWereDrawn) {
    CServerEntry& a = Listed("10.0.0.1", 1, "a");
    Listed("10.0.0.2", 1, "b");
    model.Init();
    // Asking for a record counts as drawing the row: RefreshRows() compares with what was handed
    // out here.
    EXPECT_EQ(model.RecordAt(0).name, "a");
    EXPECT_FALSE(model.RefreshRows(0, 2));
    a.State().info.map = "de_dust";
    a.State().info.players = 3;
    EXPECT_TRUE(model.RefreshRows(0, 2));
    EXPECT_EQ(model.RecordAt(0).map, "de_dust");
    // The previous call also took over the new values, so the same change is reported once only.
    EXPECT_FALSE(model.RefreshRows(0, 2));
}

TEST_F(AddressBarModelTest, SelectionTypeAheadFocusAndFindTexts) {
    Listed("10.0.0.1", 1, "[42] Bravo");
    Listed("10.0.0.2", 1, "alpha");
    Listed("10.0.0.3", 1, "bravo two");
    model.Init();
    // Row 0 would match too, since "[42] " is skipped and leaves "Bravo", but the search starts
    // behind it and finds row 2 first.
    EXPECT_EQ(model.TypeAhead('B'), 2) << "from row 1 when nothing is selected";
    model.SetSelectedRow(2);
    EXPECT_EQ(model.TypeAhead('b'), 0) << "wraps; what is no letter is skipped";
    EXPECT_EQ(model.TypeAhead('z'), -1);

    EXPECT_EQ(model.FocusLost(), std::nullopt) << "no usable current server";
    EXPECT_EQ(model.TakeSelection(), "10.0.0.3:1 bravo two");
    // Taking the selection has made row 2 the current server, so losing the focus now has an
    // address text to put back.
    EXPECT_EQ(model.FocusLost(), "10.0.0.3:1 bravo two");

    EXPECT_EQ(AddressBarModel::FindCommandText(AddressBarModel::kCmdFindName), "/find ");
    EXPECT_EQ(AddressBarModel::FindCommandText(AddressBarModel::kCmdFindPlayer), "/find player:");
    EXPECT_EQ(AddressBarModel::FindCommandText(AddressBarModel::kCmdFindRule), "/find rule:");
}

TEST_F(AddressBarModelTest, ConsoleTextOpensTheDebugConsole) {
    model.Init();
    // Must exist before the edit, because the console text is printed during EditChanged() and not
    // at Commit().
    testsupport::ConsoleCapture console;
    model.EditChanged("CONSOLE");
    EXPECT_TRUE(console.Contains("Console ... \n"));
    model.Commit();
    EXPECT_EQ(lookup.requests.size(), 1u) << "then handled as any other text";
}

}  // namespace
