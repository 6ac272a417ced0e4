// The Unreal Engine 2 answers: the text field, the information answer, the
// rules and players collected per address and completed by the sweep, the
// rule interpretation, captured rounds of real servers and hostile answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "QueryHarness.h"
#include "ScriptedServer.h"
#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "config/lang/ConfigValue.h"
#include "foundation/text/Str.h"
#include "foundation/text/TextConvert.h"
#include "platform/Clock.h"
#include "query/GameDetection.h"
#include "query/Unreal2.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using querytest::BoundRecords;
using querytest::Bytes;
using querytest::FromHex;
using querytest::RecordingQuery;

namespace {

// A text field with a one-byte length, terminator counted.
Bytes& Text(Bytes& b, std::string_view text) { return b.U8(uint8_t(text.size() + 1)).Str(text); }

// The header takes five bytes, four for the protocol number and one for the answer type: 0 is
// information, 1 rules and 2 players. Tests that swap the header cut the answer at offset 5.
Bytes Header(uint32_t protocol, uint8_t type) {
    Bytes b;
    b.U32(protocol).U8(type);
    return b;
}

// Builds an information answer that ends right after the maximum, the last field the parser needs.
// The counts are signed so that a test can send -1.
std::string Info(uint32_t protocol, std::string_view gameType, int32_t players = 3, int32_t max = 16) {
    Bytes b = Header(protocol, 0);
    b.U32(0);
    Text(b, "1.2.3.4");
    // The first number is the game port and the second the query port. The parser has to report
    // the first one.
    b.U32(7777).U32(7778);
    Text(b, "Host");
    Text(b, "DM-Rankin");
    Text(b, gameType);
    b.U32(uint32_t(players)).U32(uint32_t(max));
    return b;
}

// The pairs follow the header without a count, so the parser reads until the data ends.
std::string Rules(const std::vector<std::pair<std::string, std::string>>& rules, uint32_t protocol = 0x80) {
    Bytes b = Header(protocol, 1);
    for (const auto& [name, value] : rules) {
        Text(b, name);
        Text(b, value);
    }
    return b;
}

// Each rule's value is its index, and the prefix keeps two sets apart, so a merged list shows
// which part an entry came from.
std::vector<std::pair<std::string, std::string>> NumberedRules(const char* prefix, int count) {
    std::vector<std::pair<std::string, std::string>> rules;
    for (int i = 0; i < count; ++i) rules.emplace_back(prefix + std::to_string(i), std::to_string(i));
    return rules;
}

// One counter drives both the frags and the user id: with firstFrags 10 the first player has 10
// frags and id 110. This tells players of different parts apart beyond their names.
std::string Players(const std::vector<std::string>& names, int32_t firstFrags = 0) {
    Bytes b = Header(0x80, 2);
    int32_t frags = firstFrags;
    for (const std::string& name : names) {
        b.U32(uint32_t(100 + frags));
        Text(b, name);
        // The ping 0x12345 needs more than 16 bits on purpose, so that a test can see only its low
        // half being kept.
        b.U32(0x12345).U32(uint32_t(frags++)).U32(0);
    }
    return b;
}

// A server's records as the controller keeps them, filled from every query
// object that finished.
struct Server {
    BoundRecords records;
    uint16_t gamePort = 0;
    int delivered = 0;

    // Copies just the parts whose flags are set, so a players result leaves the stored information
    // and rules as they are. The counter goes up for each finished query object, whatever its
    // flags are, and so tells how often a result was delivered.
    void Store(const CServerQuery& q) {
        ++delivered;
        if (q.flags & QF_INFO) records.info = q.info;
        if (q.flags & QF_INFO_VALUES) records.infoValues = q.infoValues;
        if (q.flags & QF_RULES) records.rules = q.rules;
        if (q.flags & QF_PLAYERS) records.players = q.players;
        if (q.flags & QF_LIMITS) records.limits = q.limits;
        if (q.flags & QF_GAME) records.game = q.game;
        if (q.flags & QF_GAME_PORT) gamePort = q.gamePort;
    }
};

// A query object bound to the server that interprets and stores its result
// when it finishes, as the controller does.
class StoringQuery : public RecordingQuery {
public:
    StoringQuery(const CEndpoint& from, CPendingAnswers* pending, Server& server)
        : RecordingQuery(from, pending), server_(server) {
        // Binding lets Apply_Parse read what earlier answers of this server stored, such as the
        // password from the rules when an information answer is interpreted.
        BindTo(server.records);
    }
    void OnQueryFinished() override {
        // Interpretation must come before storing, because it changes the values and flags that
        // Store then copies.
        Apply_Parse();
        server_.Store(*this);
    }

private:
    // Held by reference, so the server has to outlive the query object.
    Server& server_;
};

// Datagrams from one server's query port, a hand-driven clock and the sweep.
struct Round {
    // The clock must be declared before the collections, which are built from it: members are
    // initialised in the order of their declaration.
    platform::ManualClock clock;
    CPendingAnswers pending{clock};
    Server server;
    CEndpoint address = querytest::Address(10, 0, 0, 5, 7778);

    // Whether the query object used the datagram; one with a result is
    // finished at once.
    bool Receive(const std::string& datagram) {
        // Each datagram gets a query object of its own, as separate datagrams do. Parts of one
        // answer therefore meet only in the pending collections, under the sender's address.
        StoringQuery q(address, &pending, server);
        if (!q.ParseAnswer(datagram)) return false;
        // An information answer sets flags and finishes here. Rules and players datagrams only go
        // into their collection and are accepted without a result; the sweep delivers them later.
        if (q.flags & (QF_INFO | QF_PLAYERS | QF_INFO_VALUES)) q.OnQueryFinished();
        return true;
    }
    void Sweep(uint32_t afterMs) {
        // The clock moves first, so the sweep sees the new time; a collection completes when 250
        // ms have passed since its first datagram.
        clock.Advance(afterMs);
        // The sweep asks for a new query object for each collection that is due and finishes it
        // with the collected data, which leads back to OnQueryFinished and Store.
        pending.CheckPendingAnswers([&](const CEndpoint& from, uint16_t port) {
            EXPECT_EQ(from, address);
            EXPECT_EQ(port, uint16_t(address.port - 1));  // the query port less one
            return std::make_unique<StoringQuery>(from, &pending, server);
        });
    }
};

template <class Players>
std::vector<std::string> Names(const Players& players) {
    std::vector<std::string> names;
    for (const CPlayerInfo& p : players) names.push_back(p.name);
    return names;
}

}  // namespace

// Checks ReadUt2String byte by byte, including where it stops, because the next field is read from
// there.
TEST(Unreal2Answers, TextFields) {
    struct Case {
        const char* what;
        std::string bytes;
        // Says whether a 0x01 right after the length is skipped; player names are read with this
        // off, so the byte stays in the text.
        bool skipMarker;
        bool ok;
        std::string text;
        size_t position;
    };
    const std::string x64(64, 'x');
    const std::string x192(192, 'y');
    // In the length, bit 7 marks UTF-16, bit 6 says that another byte follows, and the low six
    // bits are the first part of the count. So 41 01 is 1 + 1 * 64 = 65, or 64 characters and the
    // zero, and 41 03 is 1 + 3 * 64 = 193. With 83 the count is 3 units of two bytes, which puts
    // the end at 1 + 6 = 7. A skipped 0x01 is not counted, hence 1 + 1 + 5 = 7 in the first row.
    const Case cases[] = {
        {"0x01 after the length is skipped", FromHex("05 01 61 62 63 64 00 ff"), true, true, "abcd", 7},
        {"empty", FromHex("00 ff"), true, true, "", 1},
        {"no zero inside the length", FromHex("03 61 62 63 00"), true, true, "abc", 4},
        {"zero early", FromHex("04 61 00 62 00 7f"), true, true, "a", 5},
        {"players keep the 0x01", FromHex("04 01 61 62 00"), false, true, "\x01" "ab", 5},
        {"two length bytes", FromHex("41 01") + x64 + '\0', true, true, x64, 67},
        {"two length bytes, high", FromHex("41 03") + x192 + '\0', true, true, x192, 195},
        {"UTF-16", FromHex("83 61 00 e9 00 00 00"), true, true, "a\xC3\xA9", 7},
        {"UTF-16 pair", FromHex("83 3d d8 00 de 00 00"), true, true, "\xF0\x9F\x98\x80", 7},
        {"UTF-16 unpaired", FromHex("83 00 dc 41 00 00 00"), true, true, "\xEF\xBF\xBD" "A", 7},
        {"UTF-16 ends at its zero unit", FromHex("84 41 00 00 00 42 00 00 00"), true, true, "A", 9},
        {"UTF-16 zero byte inside a unit", FromHex("82 00 01 00 00"), true, true, "\xC4\x80", 5},
        {"nothing", "", true, false, "", 0},
        {"cut", FromHex("05 61 62"), true, false, "", 0},
        {"0x01 at the end", FromHex("05 01"), true, false, "", 0},
        {"odd UTF-16 at the end", FromHex("83 61 00 62"), true, false, "", 0},
        {"more follows at the end", FromHex("41"), true, false, "", 0},
        {"huge length", FromHex("7f ff ff ff 7f 61"), true, false, "", 0},
        {"huge UTF-16 length", FromHex("ff ff ff ff ff 61"), true, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.bytes;  // exact size
        ByteReader in(bytes);
        std::string text = "old";
        // The text starts as "old", so a successful read must replace it, even with an empty
        // string.
        EXPECT_EQ(ReadUt2String(in, text, c.skipMarker), c.ok);
        // A failed read must also leave the reader overrun, so a caller can read several fields in
        // a row and check once.
        EXPECT_EQ(in.Overrun(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(text, c.text);
            // The position follows the announced length and not the first zero: "zero early" gives
            // the text "a" but still moves past all four bytes, to 5.
            EXPECT_EQ(in.Position(), c.position);
        }
    }
}

TEST(Unreal2Answers, InformationAnswer) {
    // The game names below are looked up in the shipped table, so nothing can be checked if it did
    // not load.
    querytest::ShippedGames table;
    ASSERT_TRUE(table.loaded);
    struct Case {
        uint32_t protocol;
        const char* gameType;
        const char* game;
    };
    // The protocol number picks the generation, 0x78 and 0x79 for UT2003, 0x7F and 0x80 for
    // UT2004. A listed game type such as ROTeamGame can then choose another game, but only within
    // its generation: with 0x78 it stays UT2003.
    const Case cases[] = {
        {0x78, "xDeathMatch", "UT2003"}, {0x79, "Whatever", "UT2003"}, {0x7F, "xCTFGame", "UT2004"},
        {0x80, "Something", "UT2004"},   {0x80, "ROTeamGame", "ROO"},  {0x78, "ROTeamGame", "UT2003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.protocol) + " " + c.gameType);
        // The query port is 9000, so a port guessed as the query port less one would be 8999 and
        // could not be mistaken for the reported 7777.
        RecordingQuery q(querytest::Address(10, 0, 0, 5, 9000));
        ASSERT_TRUE(q.ParseAnswer(Info(c.protocol, c.gameType, -1, 16)));
        EXPECT_EQ(q.flags, uint32_t(QF_INFO | QF_GAME_PORT | QF_ANSWERED | QF_GAME));
        EXPECT_EQ(q.parseFamily, PF_UT2);
        EXPECT_EQ(q.game, FindGameDef(c.game));
        EXPECT_EQ(q.gamePort, 7777);  // the reported one, not the query port less one
        EXPECT_EQ(q.info.name, "Host");
        EXPECT_EQ(q.info.map, "DM-Rankin");
        EXPECT_EQ(q.info.description, c.gameType);
        EXPECT_EQ(q.info.gameDir, c.gameType);
        // The answer says -1 players, and a negative count becomes 0.
        EXPECT_EQ(q.info.players, 0);
        EXPECT_EQ(q.info.maxPlayers, 16);
    }
    RecordingQuery big;
    ASSERT_TRUE(big.ParseAnswer(Info(0x80, "x", 70000, 0x7FFFFFFF)));
    // Counts that are too large stop at 65535; cutting 70000 to 16 bits would give 4464 instead.
    EXPECT_EQ(big.info.players, 65535);
    EXPECT_EQ(big.info.maxPlayers, 65535);

    // Unknown answer types, protocol numbers and answers cut before the
    // maximum are refused.
    const std::string info = Info(0x80, "xDeathMatch");
    // The second answer is a valid one with only its header exchanged, so the protocol number 0x81
    // alone causes the refusal. The last one is a bare header.
    for (const std::string& bad : {std::string(Header(0x80, 3)), std::string(Header(0x81, 0)) + info.substr(5),
                                   info.substr(0, info.size() - 1), info.substr(0, 5)}) {
        RecordingQuery q;
        // Query_UT2 is called directly, so the refusal is that of this parser and not of the
        // choice of a parser before it.
        EXPECT_FALSE(q.Query_UT2(bad)) << testing::PrintToString(bad);
        EXPECT_EQ(q.flags, 0u);
    }
}

TEST(Unreal2Answers, DefaultNamingNoGameLeavesTheGameOpen) {
    testsupport::TempDir dir;
    // The shipped configuration files are copied because the loader reads the whole directory, and
    // the added file changes only one entry of them.
    for (const auto& file : std::filesystem::directory_iterator(testsupport::SourceDir() / "resources/cfg"))
        std::filesystem::copy_file(file.path(), dir.path() / file.path().filename());
    // The entry DEFAULT applies to game types that are not listed. Here it names a game that does
    // not exist, so the lookup gives no result.
    testsupport::WriteFile(dir.path() / "Custom.cfg", "['Query']['UT2b']['DEFAULT'] = vector('NoSuchGame', true);\n");
    ScopedGameTable scope;
    std::string error;
    ASSERT_TRUE(LoadGameConfigFiles(dir.path().string(), CConfigValue(), error)) << error;
    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(Info(0x80, "Unlisted")));
    // Parsing leaves the game at 0 with the flag clear, so nothing wrong is stored; Apply_Parse
    // then falls back to the default game of the family.
    EXPECT_EQ(q.game, 0);
    EXPECT_FALSE(q.flags & QF_GAME);
    q.Apply_Parse();
    EXPECT_EQ(q.game, g_FamilyDefaultGames[PF_UT2]);
}

// Follows one collection through its 250 ms: 100 + 149 = 249 ms give no result, and one more
// millisecond delivers it. Datagrams that arrive in between do not start the time again.
TEST(Unreal2Answers, RulesCollectedUntilTheSweep) {
    Round round;
    const std::string ten = Rules(NumberedRules("a", 10));
    const std::string fourteen = Rules(NumberedRules("b", 14));
    ASSERT_TRUE(round.Receive(ten));
    ASSERT_TRUE(round.Receive(ten));  // the only part again: nothing changes
    round.Sweep(100);
    // This part has more rules than the collected ten, so it goes in front of them, and the final
    // order is b, a, a.
    ASSERT_TRUE(round.Receive(fourteen));
    round.Sweep(149);
    EXPECT_EQ(round.server.delivered, 0);
    ASSERT_TRUE(round.Receive(ten));  // a second part is in: appended again
    // 250 ms after the first datagram, however late the others came.
    round.Sweep(1);
    ASSERT_EQ(round.server.delivered, 1);
    const CRuleList& values = round.server.records.infoValues;
    // Fourteen rules, then ten, then the ten that were appended again, and last the QueryProtocol
    // entry that the parser adds itself.
    ASSERT_EQ(values.size(), 14u + 10u + 10u + 1u);
    EXPECT_EQ(values[0].name, "b0");
    EXPECT_EQ(values[13].name, "b13");
    EXPECT_EQ(values[14].name, "a0");
    // The second copy of the ten begins at 14 + 10 = 24.
    EXPECT_EQ(values[24].name, "a0");
    EXPECT_EQ(values.back(), (CServerRule{"QueryProtocol", "0x80"}));
    // Delivery removes the collection, so a later datagram starts a new one with its own 250 ms.
    EXPECT_EQ(round.pending.ut2PendingRules.Size(), 0u);

    // A datagram with no pair, or with no collection to go to, is refused.
    EXPECT_FALSE(round.Receive(Header(0x80, 1)));
    // Without a collection store a rules datagram cannot be kept, so it is refused rather than
    // delivered as a partial list.
    RecordingQuery unpooled;
    EXPECT_FALSE(unpooled.ParseAnswer(ten));
    // The refused datagrams must not leave an empty collection behind, which the next sweep would
    // deliver as a result.
    EXPECT_EQ(round.pending.ut2PendingRules.Size(), 0u);
}

TEST(Unreal2Answers, PlayersCollectedUntilTheSweep) {
    Round round;
    ASSERT_TRUE(round.Receive(Players({"c1", "c2", "c3"})));
    ASSERT_TRUE(round.Receive(Players({"c1", "x", "y"})));  // as many, same first name: a repeat
    // Five players outnumber the three collected ones, so they are put in front. The frags from 10
    // upwards show that each record moved as a whole and not just its name.
    ASSERT_TRUE(round.Receive(Players({"f1", "f2", "f3", "f4", "f5"}, 10)));
    round.Sweep(250);
    ASSERT_EQ(round.server.delivered, 1);
    const CPlayerStore& players = round.server.records.players;
    EXPECT_EQ(Names(players), (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5", "c1", "c2", "c3"}));
    // The numbers are given by place in the merged list, so they run from 1 without gaps or
    // repeats although the parts changed places.
    for (size_t i = 0; i < players.size(); ++i) EXPECT_EQ(players[i].number, i + 1);
    // The id is 100 plus the first frag count of 10.
    EXPECT_EQ(players[0].userId, 110u);
    EXPECT_EQ(players[0].ping, 0x2345);  // the low 16 bits
    EXPECT_EQ(players[0].frags, 10);
    EXPECT_EQ(players[5].frags, 0);

    // As many players with another first name are appended; once the
    // collection holds more than one part, a repeat is appended too.
    ASSERT_TRUE(round.Receive(Players({"a", "b"})));
    ASSERT_TRUE(round.Receive(Players({"c", "d"})));
    ASSERT_TRUE(round.Receive(Players({"a", "b"})));
    round.Sweep(250);
    // The second "a", "b" has the size and first name of a part already held, but the test for
    // repeats works only while the collection is a single part.
    EXPECT_EQ(Names(round.server.records.players), (std::vector<std::string>{"a", "b", "c", "d", "a", "b"}));

    // An empty answer completes as an empty list; a record cut by the end is
    // dropped.
    ASSERT_TRUE(round.Receive(Header(0x80, 2)));
    round.Sweep(250);
    EXPECT_TRUE(round.server.records.players.empty());
    const std::string two = Players({"p", "q"});
    // Taking one byte off breaks only the last record: "q" is dropped, "p" is kept and the
    // datagram counts as used.
    ASSERT_TRUE(round.Receive(two.substr(0, two.size() - 1)));
    round.Sweep(250);
    EXPECT_EQ(Names(round.server.records.players), (std::vector<std::string>{"p"}));
    // Four sweeps each delivered one result, and the empty list counted as one.
    EXPECT_EQ(round.server.delivered, 4);
}

// Runs rules through the whole path of collecting, sweeping and interpreting, and then checks that
// a later information answer still agrees with them.
TEST(Unreal2Rules, InterpretationOfTheValues) {
    querytest::ShippedGames table;
    ASSERT_TRUE(table.loaded);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> rules;
        int serverType;
        int password;
        int friendlyFire;
        int timeLimit, roundLimit, fragLimit, scoreLimit;
    };
    // Rule names match in either case but the value must be exact: "Dedicated" leaves the kind at
    // 0. GoalScore becomes the frag limit and WinLimit the score limit. GamePassword overrides an
    // earlier password only if it is true or false, so "maybe" leaves it at 1. Without a friendly
    // fire rule the value is 255; "356" keeps its low byte, 356 - 256 = 100.
    const Case cases[] = {
        {"dedicated", {{"ServerMode", "dedicated"}, {"TimeLimit", "20"}, {"GoalScore", "25"}}, 2, 0, 255, 20, 0, 25, 0},
        {"listen", {{"servermode", "listen"}, {"RoundLimit", "3"}, {"WinLimit", "5"}}, 1, 0, 255, 0, 3, 0, 5},
        {"capital Dedicated", {{"servermode", "Dedicated"}}, 0, 0, 255, 0, 0, 0, 0},
        {"password then GamePassword", {{"password", "true"}, {"GamePassword", "false"}}, 0, 0, 255, 0, 0, 0, 0},
        {"GamePassword maybe", {{"password", "true"}, {"GamePassword", "maybe"}}, 0, 1, 255, 0, 0, 0, 0},
        {"friendly fire", {{"FriendlyFireScale", "0%"}}, 0, 0, 0, 0, 0, 0, 0},
        {"friendly fire low byte", {{"FriendlyFireScale", "356"}}, 0, 0, 100, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Round round;
        round.server.records.game = FindGameDef("UT2004");
        // A left-over value that the rules must clear: the limits are replaced as a whole, so
        // timeLeft ends up as -1 and not 99.
        round.server.records.limits.timeLeft = 99;
        // The information answer comes first so that the records hold a name. The rules result
        // then starts from that stored information instead of replacing it with an empty one.
        ASSERT_TRUE(round.Receive(Info(0x80, "xDeathMatch")));
        ASSERT_TRUE(round.Receive(Rules(c.rules)));
        round.Sweep(250);
        // This is a reference into the records, so it shows later deliveries too.
        const CServerInfo& info = round.server.records.info;
        EXPECT_EQ(info.name, "Host");  // copied from the state
        EXPECT_EQ(info.serverType, c.serverType);
        EXPECT_EQ(info.password, c.password);
        EXPECT_EQ(info.friendlyFire, c.friendlyFire);
        const CServerLimits& limits = round.server.records.limits;
        EXPECT_EQ(limits.timeLimit, c.timeLimit);
        EXPECT_EQ(limits.roundLimit, c.roundLimit);
        EXPECT_EQ(limits.fragLimit, c.fragLimit);
        EXPECT_EQ(limits.scoreLimit, c.scoreLimit);
        EXPECT_EQ(limits.timeLeft, -1);
        EXPECT_EQ(limits.fragsLeft, -1);

        // The next information answer takes kind and password from the
        // stored values, and gives no limits.
        round.server.records.limits.timeLimit = 77;
        ASSERT_TRUE(round.Receive(Info(0x80, "xDeathMatch")));
        EXPECT_EQ(round.server.records.info.serverType, c.serverType);
        EXPECT_EQ(round.server.records.info.password, c.password);
        // An information answer does not set QF_LIMITS, so the stored limits, marked here with 77,
        // have to survive it.
        EXPECT_EQ(round.server.records.limits.timeLimit, 77);
    }
}

TEST(Unreal2Rules, AddOnsFromTheMutators) {
    querytest::ShippedGames table;
    ASSERT_TRUE(table.loaded);
    Round round;
    round.server.records.game = FindGameDef("UT2004");
    // The rule names differ in case and the add-on from IsVacSecured stands between mutators, so
    // both sources must be gathered from the whole list.
    ASSERT_TRUE(round.Receive(Rules({{"Mutator", "MutAntiTCC"}, {"IsVacSecured", "true"}, {"mutator", "MutLowGrav"},
                                     {"Mutator", "AntiTCC"}, {"Mutator", "UTComp"}})));
    round.Sweep(250);
    std::vector<std::string> names;
    for (const CAddOnInfo& a : round.server.records.info.addOns) names.push_back(a.name);
    // The result does not follow the order of the rules: UTComp came last and stands second. A
    // mutator that is merely similar in name, MutAntiTCC beside AntiTCC, stays an entry of its
    // own.
    EXPECT_EQ(names, (std::vector<std::string>{"VAC", "UTComp", "AntiTCC", "MutAntiTCC", "MutLowGrav"}));
}

// Replays recorded datagrams through the same path as the hand-built ones and compares the outcome
// with what another client made of them. The two clients treat text and repeated names
// differently, so those parts are brought to a common form first.
TEST(Unreal2Captured, RoundsGiveTheResultValues) {
    querytest::ShippedGames table;
    ASSERT_TRUE(table.loaded);
    int rounds = 0;
    int seeds = 0;
    for (const char* game : {"Ut2004", "Killingfloor"}) {
        for (const querytest::CapturedRound& captured : querytest::LoadCaptured(game)) {
            SCOPED_TRACE(captured.name);
            ++rounds;
            Round round;
            for (const std::string& datagram : captured.datagrams) {
                // The seeds drop the four protocol bytes and start with the answer type.
                querytest::WriteFuzzSeed("query_ut2", "captured" + std::to_string(seeds++), datagram.substr(4));
                EXPECT_TRUE(round.Receive(datagram));
            }
            round.Sweep(250);
            // The information answer is delivered at once, and rules and players once each by the
            // sweep, however many datagrams they came in.
            EXPECT_EQ(round.server.delivered, 3);
            const nlohmann::json& r = captured.result;
            const CServerInfo& info = round.server.records.info;
            // The other client keeps texts as Latin-1 made UTF-8, and reads a
            // two-byte length as one, keeping the second byte as a character.
            const std::string host = r.value("servername", "");
            const std::string name = Latin1ToUtf8(info.name);
            // The second comparison allows for the extra character that the other client keeps at
            // the front of a long name.
            EXPECT_TRUE(host == name || host.substr(1) == name) << name;
            EXPECT_EQ(Latin1ToUtf8(info.map), r.value("mapname", ""));
            EXPECT_EQ(info.description, r.value("gametype", ""));
            EXPECT_EQ(info.players, r.value("numplayers", -1));
            EXPECT_EQ(info.maxPlayers, r.value("maxplayers", -1));
            EXPECT_EQ(round.server.gamePort, r.value("gameport", -1));
            EXPECT_EQ(info.serverType, 2);

            // Rules: every name given once has the value the other client
            // kept; every mutator it kept is among ours.
            const CRuleList& values = round.server.records.infoValues;
            // Names are counted in lower case first, because only a name that occurs once can be
            // compared with the single value the other client holds for it.
            std::map<std::string, int> seen;
            std::vector<std::string> mutators;
            for (const CServerRule& rule : values) {
                const std::string lower = CStr(rule.name).ToLower();
                ++seen[lower];
                if (lower == "mutator") mutators.emplace_back(rule.value);
            }
            int compared = 0;
            for (const CServerRule& rule : values) {
                const std::string lower = CStr(rule.name).ToLower();
                if (seen[lower] != 1 || !r.contains(lower) || !r[lower].is_string()) continue;
                EXPECT_EQ(rule.value, r[lower].get<std::string>()) << rule.name;
                ++compared;
            }
            // The loop above skips whatever it cannot compare, so this makes sure it did not pass
            // by skipping nearly everything.
            EXPECT_GT(compared, 10);
            for (const auto& [key, value] : r.items()) {
                // The mutator entries of the other client are found by the start of their key, and
                // each value must be among our repeated mutator rules. The reverse is not asked
                // for.
                if (!key.starts_with("mutator") || !value.is_string()) continue;
                EXPECT_NE(std::find(mutators.begin(), mutators.end(), value.get<std::string>()), mutators.end()) << key;
            }
            EXPECT_FALSE(info.addOns.empty());

            std::vector<std::pair<std::string, int>> expected, got;
            for (const auto& p : r.value("players", nlohmann::json::array()))
                expected.emplace_back(p.value("name", ""), p.value("score", 0));
            // The other client's score corresponds to our frags.
            for (const CPlayerInfo& p : round.server.records.players) got.emplace_back(p.name, p.frags);
            if (captured.name == "Killingfloor/1") {
                // Its first name is UTF-16: the other client read it as bytes
                // and lost the four players after it.
                ASSERT_EQ(got.size(), 14u);
                EXPECT_EQ(got[0].first, "\xC3\xA2\xCB\x9C\xE2\x80\xBAMR.QUAKER\xC3\xA2\xCB\x9C\xC5\xA1");
                EXPECT_EQ(Names(round.server.records.players).at(4), "Dr.Feels");
                // The misread first entry goes from the expected list, and from ours that same
                // player and the four lost after him, so nine players remain to compare.
                expected.erase(expected.begin());
                got.erase(got.begin(), got.begin() + 5);
            }
            // The larger part comes first here, so the order may differ.
            std::sort(got.begin(), got.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(got, expected);
        }
    }
    // Without recordings the loops above run zero times, and the test is reported as skipped
    // instead of passed.
    if (rounds == 0) GTEST_SKIP() << "no captured answers here";
}

TEST(Unreal2Hostile, CutsAndFloodsStayWithinBounds) {
    querytest::ShippedGames table;
    ASSERT_TRUE(table.loaded);
    const std::vector<std::string> answers = {
        Info(0x80, "xDeathMatch"),
        Rules({{"ServerMode", "dedicated"}, {"Mutator", "M"}}),
        Players({"a", "b"}),
        FromHex("8000000002 01000000 83 61 00 00 d8 00 00 05000000 06000000 07000000"),
        FromHex("8000000001 7f ff ff ff 7f"),
        FromHex("8000000000 00000000 ff"),
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(testing::PrintToString(answer));
        // The full length is included here, because even complete these answers hold bad lengths
        // or broken UTF-16. A new Round for each length keeps the collections of two cuts apart.
        for (size_t length = 0; length <= answer.size(); ++length) {
            Round round;
            const std::string cut = answer.substr(0, length);
            (void)round.Receive(cut);
            (void)round.Receive(cut);
            // The sweep matters too: it interprets whatever a cut datagram left in the
            // collections. No result is expected, as the point is that reading ends in order for
            // any length.
            round.Sweep(250);
        }
    }

    // 10,000 rules and players datagrams within 250 ms: the collections stay
    // capped, and the result is delivered once.
    Round round;
    for (int i = 0; i < 10000; ++i) {
        // The counter in the names makes each first rule new, so no datagram passes for a repeat.
        // With 1 to 7 rules each, 39,994 rules arrive in all, far above the cap of 4096, and
        // Receive must still accept the datagrams that no longer fit.
        ASSERT_TRUE(round.Receive(Rules(NumberedRules(("r" + std::to_string(i) + "_").c_str(), 1 + i % 7))));
        ASSERT_TRUE(round.Receive(Players({"p" + std::to_string(i)})));
    }
    // The collections have to be looked at before the sweep, which removes them. The clock has not
    // moved during the flood.
    const Ut2PendingRules* rules = round.pending.ut2PendingRules.Find(round.address);
    ASSERT_NE(rules, nullptr);
    EXPECT_LE(rules->rules.size(), 4096u);
    EXPECT_LE(rules->Bytes(), CPendingAnswers::kMaxCollectionBytes);
    const Ut2PendingPlayers* players = round.pending.ut2PendingPlayers.Find(round.address);
    ASSERT_NE(players, nullptr);
    EXPECT_LE(players->players.size(), 4096u);
    EXPECT_LE(players->Bytes(), CPendingAnswers::kMaxCollectionBytes);
    round.Sweep(250);
    // One result for the rules and one for the players, although 20,000 datagrams came in.
    EXPECT_EQ(round.server.delivered, 2);
    EXPECT_LE(round.server.records.players.size(), 4096u);
}

namespace {

// The same text field as the helper above, but as a string that can be joined to others. The
// single length byte has six bits for the count, so the text can have at most 62 characters plus
// the zero.
std::string UtText(std::string_view text) {
    std::string b(1, char(text.size() + 1));
    b.append(text);
    b += '\0';
    return b;
}

// The answers of the scripted server to protocol number protocol.
struct PeerAnswers {
    std::string info, rules1, rules2, players1, players2, allPlayers;
    // Rules and players are each split over two datagrams, so that the client has to put them
    // together. Both parts repeat the full header.
    explicit PeerAnswers(uint32_t protocol) {
        Bytes i = Header(protocol, 0);
        // Servers send an empty address text, and other clients expect one.
        i.U32(0).U8(0).U32(7777).U32(7778);
        // The rest of the information answer follows in the order the parser reads it: host, map,
        // game type, players and maximum.
        info = std::string(i) + UtText("Loop Host") + UtText("DM-Loop") + UtText("xDeathMatch");
        info += std::string(Bytes().U32(3).U32(16));
        rules1 = Rules({{"ServerMode", "dedicated"}, {"AdminName", "Me"}, {"Mutator", "MutA"}}, protocol);
        rules2 = Rules({{"TimeLimit", "20"}, {"GoalScore", "25"}}, protocol);
        // Writes one player record without a header, so several can be joined behind a single one.
        // The ping is 50 plus the id, which keeps the records distinct.
        const auto player = [](uint32_t id, std::string_view name, int32_t frags) {
            return std::string(Bytes().U32(id)) + UtText(name) +
                   std::string(Bytes().U32(50 + id).U32(uint32_t(frags)).U32(0));
        };
        const std::string head = Header(protocol, 2);
        players1 = head + player(1, "alpha", 5) + player(2, "beta", 3);
        players2 = head + player(3, "gamma", 1);
        // The third player is added as a bare record, giving a single players datagram with one
        // header and three records.
        allPlayers = players1 + player(3, "gamma", 1);
    }
};

std::string Hex(std::string_view bytes) { return querytest::ToHex(bytes); }

// The requests of both generations, and the type 3 request ("everything but
// the information") that quakestat sends with protocol 0x78.
querytest::PeerScript Script() {
    querytest::PeerScript script;
    // The numbers 0x78 and 0x79 belong to the UT2003 generation and 0x7F to UT2004. The answer
    // carries the protocol number of its request, from which the client tells the game.
    for (uint32_t protocol : {0x78u, 0x79u, 0x7Fu}) {
        const PeerAnswers a(protocol);
        script.Rule(Header(protocol, 0), {a.info});
        script.Rule(Header(protocol, 1), {a.rules1, a.rules2});
        script.Rule(Header(protocol, 2), {a.players1, a.players2});
        if (protocol == 0x78) script.Rule(Header(protocol, 3), {a.rules1, a.rules2, a.allPlayers});
    }
    return script;
}

}  // namespace

TEST(Unreal2Loopback, RequestsOfBothGenerationsAndQuakestat) {
    querytest::ShippedGames table;
    ASSERT_TRUE(table.loaded);
    querytest::ScriptedServer peer(Script());
    ASSERT_NE(peer.Port(), 0);
    const CEndpoint server = peer.Address();

    // The three request rows of a generation and the game their answers must lead to.
    struct Generation {
        QueryPacket info, rules, players;
        const char* game;
    };
    for (const Generation& g : {Generation{QP_UT2003_INFO, QP_UT2003_RULES, QP_UT2003_PLAYERS, "UT2003"},
                                Generation{QP_UT2004_INFO, QP_UT2004_RULES, QP_UT2004_PLAYERS, "UT2004"}}) {
        SCOPED_TRACE(g.game);
        querytest::LoopbackSender socket;
        Round round;
        // The collections are kept by sender, and Sweep checks the address it is handed, so the
        // round has to use the peer's real address instead of the default one.
        round.address = server;
        // All three requests go out before any answer is read, so the answers of the three kinds
        // can arrive mixed and are told apart by their type byte.
        for (QueryPacket row : {g.info, g.rules, g.players}) {
            socket.SendQueryPacket(server, row, server, -1);
            EXPECT_EQ(peer.NextRequest(), "got " + Hex(GetQueryPacket(row)));
        }
        // Five datagrams are due: one with information, two with rules and two with players.
        for (int i = 0; i < 5; ++i) {
            auto answer = socket.Receive(5000);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->second, server);
            EXPECT_TRUE(round.Receive(answer->first));
        }
        round.Sweep(250);
        const CServerInfo& info = round.server.records.info;
        EXPECT_EQ(round.server.records.game, FindGameDef(g.game));
        EXPECT_EQ(info.name, "Loop Host");
        EXPECT_EQ(info.map, "DM-Loop");
        EXPECT_EQ(info.players, 3);
        EXPECT_EQ(info.maxPlayers, 16);
        // The server kind comes from the first rules datagram and the two limits below from the
        // second, so these checks hold only if both were merged.
        EXPECT_EQ(info.serverType, 2);
        EXPECT_EQ(round.server.records.limits.timeLimit, 20);
        EXPECT_EQ(round.server.records.limits.fragLimit, 25);
        // The order does not depend on which part arrived first: the part with two players is put
        // in front of the one with a single player.
        EXPECT_EQ(Names(round.server.records.players), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    }

    // quakestat asks the port above the one it is given.
    const std::vector<std::string> lines = querytest::RunQuakestat(
        {"-ut2s", "127.0.0.1:" + std::to_string(peer.Port() - 1), "-P", "-raw", ",", "-timeout", "3"});
    if (lines.empty()) GTEST_SKIP() << "quakestat is not installed";
    // This confirms that quakestat reached the same scripted server, on the port above the one it
    // was given, with the request that the 0x78 rule answers.
    EXPECT_EQ(peer.NextRequest(), "got " + Hex(Header(0x78, 0).str()));
    // Type, address, name, map, maximum, players, ping, retries; then one
    // line per player, the name first.
    CStrVector fields;
    fields.Split(lines[0], ",");
    ASSERT_GE(fields.size(), 6u) << lines[0];
    EXPECT_EQ(fields[2], "Loop Host");
    EXPECT_EQ(fields[3], "DM-Loop");
    EXPECT_EQ(fields[4], "16");
    EXPECT_EQ(fields[5], "3");
    std::vector<std::string> names;
    // The first line describes the server, so the players start at index 1. The name is cut at the
    // first comma, which is the separator set by -raw.
    for (size_t i = 1; i < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find(',')));
    // The names are sorted because the order in which the other client prints players is not part
    // of the check.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
}
