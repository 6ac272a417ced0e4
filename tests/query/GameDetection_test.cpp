/*
 * Checks how a query object settles which game a server runs and what it then derives from the
 * rules. The tests fill a RecordingQuery by hand, with rules, flags, parse family and a game
 * number, instead of parsing a datagram, then call one detection step and compare what it left in
 * the object. Steps that depend on game definitions need a game table committed first and kept in
 * use while the query works, so those tests hold a table object on their stack. The last test
 * covers the text helpers for durations, versions and matching.
 */
#include "query/GameDetection.h"

#include <gtest/gtest.h>

#include "QueryHarness.h"
#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "support/TestSupport.h"
#include "query/ColorRuns.h"

using querytest::BoundRecords;
using querytest::RecordingQuery;

namespace {

// The official kinds, with a few flags and one add-on group, in use for the
// lifetime of the object.
class TestGameTable {
public:
    static constexpr int kListedGame = 40;  // "HL2", marked not detectable
    TestGameTable() {
        auto table = std::make_unique<GameTable>();
        // The order of the entries matters, since the add-on test expects its results in the order
        // of this group. The group ends with an empty entry because a definition points at the
        // first element and carries no count.
        table->addOnGroups.push_back({"Test",
                                      {
                                          {AddOnType::AntiCheatTool, "AC", nullptr, "ac_version", nullptr, "ac_active",
                                           nullptr, nullptr},
                                          {AddOnType::Plugin, "Mut", nullptr, nullptr, nullptr, nullptr, "MutX", nullptr},
                                          {AddOnType::Ranking, "Rank", nullptr, "rank_version", "r%-%", nullptr,
                                           nullptr, nullptr},
                                          {AddOnType::Plugin, "Meta", nullptr, "metamod_version", nullptr, nullptr,
                                           nullptr, nullptr},
                                          {},
                                      }});
        // The pointer goes into the vector's own storage. It stays good after the table is moved
        // into CommitGameTable, because moving the unique_ptr does not move the table, but adding
        // to this group afterwards could invalidate it.
        table->defs[14].AddOns = table->addOnGroups[0].AddOns.data();
        table->defs[36].Flags |= kGameProtocol;
        table->defs[kListedGame].Flags |= kGameNotDetectable;
        CommitGameTable(std::move(table));
    }

private:
    // As a member it is constructed before the constructor body runs, so the scope is already open
    // when the table is committed.
    ScopedGameTable scope_;
};

void AddRules(CRuleList& rules, std::initializer_list<const char*> names) {
    for (const char* name : names) rules.Add(name, "1");
}

}  // namespace

TEST(GameDetection, FirstSignatureWhoseRulesAreAllPresent) {
    RecordingQuery q;
    q.parseFamily = PF_Q3STATUS;
    AddRules(q.rules, {"g_gametype", "gamename", "mapname", "protocol", "shortversion", "sv_maxclients", "sv_pure"});
    // The rules so far leave the signature incomplete, and a partial match counts as none. Adding
    // PSWRD completes it, while the unrelated rule "other" does no harm.
    EXPECT_EQ(q.DetectGame(), nullptr);
    AddRules(q.rules, {"PSWRD", "other"});  // names compare without case
    const GameSignature* found = q.DetectGame();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->game, 31);
    EXPECT_TRUE(found->answeredFlag);
    // The same rules under another parse family match nothing, so a signature applies only to
    // answers of its own family.
    q.parseFamily = PF_GS2;
    EXPECT_EQ(q.DetectGame(), nullptr);

    // Both the Vietnam and the Star Wars lists: the first record wins.
    RecordingQuery gs2;
    gs2.parseFamily = PF_GS2;
    // Taking the names from the signature table itself satisfies both records completely, whatever
    // rules they list, so only their order can decide between 35 and 43.
    for (const GameSignature& s : g_GameSignatures)
        if (s.game == 35 || s.game == 43)
            for (const char* name : s.ruleNames) gs2.rules.Add(name, "x");
    found = gs2.DetectGame();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->game, 35);
    EXPECT_STREQ(found->gameName, "bfvietnam");
    EXPECT_FALSE(found->answeredFlag);
    // Only the bound rules hold them: no match, detection reads the answer's own.
    RecordingQuery bound;
    BoundRecords records;
    records.rules = gs2.rules;
    bound.BindTo(records);
    bound.parseFamily = PF_GS2;
    EXPECT_EQ(bound.DetectGame(), nullptr);
}

TEST(GameDetection, ApplyParseSettlesTheGame) {
    TestGameTable table;
    struct Case {
        QueryParseFamily family;
        int stateGame;
        uint32_t flags;
        int game;
        int expectedGame;
        bool gameFlag;
    } cases[] = {
        {PF_HL, 0, 0, 0, 1, true},
        {PF_GS2, 0, 0, 0, 36, true},
        {PF_Q3INFO, 0, 0, 0, 0, false},
        {PF_VENTRILO, 0, 0, 0, 0, false},
        // A server whose state has a game gets no family default.
        {PF_HL, 3, 0, 0, 0, false},
        // A listed game that cannot be detected wins over a protocol row...
        {PF_GS2, TestGameTable::kListedGame, QF_GAME, 36, TestGameTable::kListedGame, true},
        // ...but not over a real game, and another listed game does not win.
        {PF_GS2, TestGameTable::kListedGame, QF_GAME, 30, 30, true},
        {PF_GS2, 1, QF_GAME, 36, 36, true},
    };
    // A query without a game takes its family's default, such as 1 for PF_HL, only if the server's
    // state has none. QF_GAME must follow: it is set exactly in the rows that end with a game.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.stateGame << " " << c.game);
        RecordingQuery q;
        q.parseFamily = c.family;
        q.stateGame = c.stateGame;
        q.flags = c.flags;
        q.game = c.game;
        q.Apply_Parse();
        EXPECT_EQ(q.game, c.expectedGame);
        EXPECT_EQ((q.flags & QF_GAME) != 0, c.gameFlag);
    }
}

TEST(GameDetection, AddOnsFromTheGamesDefinitions) {
    TestGameTable table;
    RecordingQuery q;
    q.flags = QF_GAME | QF_RULES | QF_INFO_VALUES;
    q.game = 14;
    q.rules.Add("ac_version", "ET 2.60 linux");
    q.rules.Add("ac_active", "0");  // present by its version rule, but switched off
    q.rules.Add("Mutator", "MutA");
    q.rules.Add("rank_version", "7");
    q.infoValues.Add("mutator", "MutX");
    q.infoValues.Add("Mutator", "MutB");
    q.infoValues.Add("metamod_version", "1.21 beta");
    // Definitions come first, in group order, then the mutators no definition claimed, from the
    // rules before the second list. MutX is claimed by the "Mut" entry and so is not listed again
    // under its own name. Both percent signs of "r%-%" take the version 7, giving "r7-7", while an
    // entry without a pattern gets the plain form "v1.21".
    q.DetectAddOns("Mutator");
    const CAddOnList expected = {
        {int(AddOnType::Plugin), "Mut", "", ""},
        {int(AddOnType::Ranking), "Rank", "r7-7", ""},
        {int(AddOnType::Plugin), "Meta", "v1.21", ""},
        {int(AddOnType::Plugin), "MutA", "", ""},
        {int(AddOnType::Plugin), "MutB", "", ""},
    };
    EXPECT_EQ(q.info.addOns, expected);

    // The second list decides the active rule over the rules.
    RecordingQuery active;
    active.flags = QF_GAME | QF_RULES | QF_INFO_VALUES;
    active.game = 14;
    active.rules.Add("ac_active", "0");
    active.infoValues.Add("ac_active", "yes");
    // No version rule is present here, so the active rule alone is enough to list the tool, with
    // an empty version.
    active.DetectAddOns(nullptr);
    EXPECT_EQ(active.info.addOns, (CAddOnList{{int(AddOnType::AntiCheatTool), "AC", "", ""}}));

    // A game without add-on definitions lists none, not even mutators.
    RecordingQuery none;
    none.flags = QF_GAME | QF_RULES;
    none.game = 1;
    none.rules.Add("Mutator", "MutA");
    none.DetectAddOns("Mutator");
    EXPECT_TRUE(none.info.addOns.empty());
}

TEST(GameDetection, GameWithoutItsOwnAddOnsUsesTheDefaultGroup) {
    ScopedGameTable scope;
    std::string error;
    ASSERT_TRUE(LoadGameConfigFiles((testsupport::SourceDir() / "tests/config/gamecfg").string(), CConfigValue(),
                                    error))
        << error;
    RecordingQuery q;
    q.flags = QF_GAME | QF_RULES;
    q.game = FindGameDef("Q1");
    // A lookup that failed must stop the test here, before the number is used as the query's game.
    ASSERT_GT(q.game, 0);
    q.rules.Add("sv_punkbuster", "1");
    q.DetectAddOns(nullptr);
    EXPECT_EQ(q.info.addOns, (CAddOnList{{int(AddOnType::AntiCheatTool), "PB", "", ""}}));
}

TEST(GameDetection, ContactRules) {
    RecordingQuery q;
    q.rules.Add("EMAIL", "old");
    q.rules.Add("other", "1");
    // Groups with an empty name, a space in the name or no closing brace are dropped, but an empty
    // value is kept. The escaped brace belongs to the value, and the new email replaces EMAIL
    // because names compare without case.
    q.ExpandContactRules("mail {email=a\\}b} x {web=} {=x} {a b=1} {open=never closed");
    const CRuleList expected = {{"other", "1"}, {"email", "a}b"}, {"web", ""}};
    EXPECT_EQ(q.rules, expected);
}

TEST(GameDetection, DurationAndVersionTexts) {
    const std::pair<const char*, int> durations[] = {
        {"12:34", 754},  {"1:02:03", 3723}, {" 5 : 07", 307}, {"1:75", 135}, {"90", -1},
        {"1:2:3:4", -1}, {"", -1},          {"1:x", -1},      {":", 0},      {"::", 0},
        {"99999999999:1", -1},  // beyond int
        {"35791394:07", 2147483647},
        {"35791394:08", -1},  // one second beyond int
        {"35791394:07:00", -1},
        {"596523:14:07", 2147483647},
    };
    // Parts weigh 60 to the next one, and a part above 59 is accepted: "1:75" is 60 + 75 = 135. At
    // least one colon is needed. The limit is exact: 35791394 * 60 + 7 = 2147483647.
    for (const auto& [text, seconds] : durations) EXPECT_EQ(ParseDurationText(text), seconds) << text;

    const std::pair<const char*, const char*> versions[] = {
        {"ET 2.60 linux", "v2.60"}, {"1.0", "v1.0"}, {"beta", "vbeta"}, {"Q3 1.32", "v3"}, {"", ""}, {"2.1 ", "v2.1"},
    };
    // The version starts at the first digit and ends at the next space, so "Q3 1.32" gives "v3".
    // Text without a digit is kept whole, and empty text gets no "v".
    for (const auto& [text, version] : versions) EXPECT_EQ(MakeVersionText(text), version) << text;

    EXPECT_TRUE(StringMatchNoCase("Ventrilo Server", "SERVER", -1));
    EXPECT_TRUE(StringMatchNoCase("Ventrilo Server", "server", 0, true));
    EXPECT_FALSE(StringMatchNoCase("Ventrilo Server", "server", 0));
}
