// The GameSpy 1, 2 and 3 answers: hand-made datagram sequences with the
// rules, players and flags they must give, malformed ones with their clean
// refusal, the challenge replies, and the captured rounds of real servers
// in every order their datagrams can arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "QueryHarness.h"
#include "foundation/text/TextConvert.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace querytest;

namespace {

// Joins the pairs as name=value with semicolons in list order, so one string comparison checks
// names, values, order and count together. An empty list gives an empty string. The tests use it
// for infoValues too.
std::string Rules(const CRuleList& rules) {
    std::string out;
    for (const CServerRule& r : rules) out += (out.empty() ? "" : ";") + std::string(r.name) + "=" + std::string(r.value);
    return out;
}

// "number name ping team" of each player.
std::string Players(const CPlayerList& players) {
    // Fields that were not sent still show: a player without a ping prints -1, and one without a
    // team ends in a blank, so a lone name A gives "1 A -1 ". The expected strings in the tables
    // must keep that last blank.
    std::string out;
    for (const CPlayerInfo& p : players)
        out += (out.empty() ? "" : ";") + std::to_string(p.number) + " " + p.name + " " + std::to_string(p.ping) +
               " " + p.team;
    return out;
}

// Datagrams from one server through one set of pending answers; each gets
// its own query object, as the program does.
struct Exchange {
    // Time stands still until a test calls Advance, so waiting parts can age without a real delay
    // and the result does not depend on how fast the machine is.
    platform::ManualClock clock;
    // Built from clock, so clock must stay declared above it: members are constructed in
    // declaration order.
    CPendingAnswers pending{clock};
    // What ParseAnswer returned, one entry per datagram in sending order. It keeps growing over
    // several Send calls, so back() is the newest datagram's result.
    std::vector<bool> used;
    std::unique_ptr<RecordingQuery> last;  // the object of the last datagram
    // Collected here because a query object is destroyed when the next datagram replaces it, and
    // its own logs go with it.
    std::vector<std::string> logs;

    void Send(const std::vector<std::string>& datagrams) {
        for (const std::string& d : datagrams) {
            // The address and port are the same for each datagram, so all parts count as one
            // server's. The query objects share nothing but the pending table, so parts of an
            // answer can meet only there.
            last = std::make_unique<RecordingQuery>(Address(10, 0, 0, 5, 23000), &pending);
            used.push_back(last->ParseAnswer(d));
            logs.insert(logs.end(), last->logs.begin(), last->logs.end());
        }
    }
};

// The s suffix is needed: the text starts with a zero byte, and read as a plain C string it would
// be empty. Its size is 5, which is the skip the GameSpy 2 seeds pass to FuzzRecords.
const std::string kGs2 = "\0QVOX"s;
// 14 bytes: the five of kGs2, the eight letters of splitnum and a zero byte that belongs to the
// string. The packet number of a split answer follows directly.
const std::string kGs3 = "\0QVOXsplitnum\0"s;

// The fuzz targets' record form: an opcode 0 and a 16-bit length before
// each datagram.
std::string FuzzRecords(const std::vector<std::string>& datagrams, size_t skip) {
    std::string out;
    for (const std::string& d : datagrams) {
        // Leaves out the first skip bytes, the header that is the same in each datagram of a
        // format. The min keeps substr from throwing on a datagram shorter than skip, which then
        // becomes a record of length 0.
        const std::string bytes = d.substr(std::min(skip, d.size()));
        out += '\0';
        // The length goes low byte first: 10,000 bytes are 0x2710, written as 0x10 and then 0x27.
        // Two bytes can hold lengths up to 65,535.
        out += static_cast<char>(bytes.size() & 0xFF);
        out += static_cast<char>(bytes.size() >> 8);
        out += bytes;
    }
    return out;
}

}  // namespace

// Each row sends its datagrams in the given order through one Exchange and then looks at the query
// object of the last one. Rows with an incomplete set or a refused query id expect false and empty
// lists.
TEST(GameSpyAnswers, GameSpy1Datagrams) {
    struct Case {
        const char* what;
        std::vector<std::string> datagrams;
        // One value per datagram. A part that has to wait gives false and the one that completes
        // the set gives true, so the two-part rows expect false, true.
        std::vector<bool> used;
        const char* rules;
        const char* players;
        // All of these flags must be set. A flag named neither here nor in clear is not checked by
        // the row.
        uint32_t set;
        uint32_t clear;
        // The default lets rows leave this column out, but it still demands that infoValues is
        // empty.
        const char* infoValues = "";
    } cases[] = {
        // The rules keep their values when no game is identified.
        {"one final part", {"\\hostname\\A\\final\\\\queryid\\1.1"}, {true}, "hostname=A", "",
         QF_RULES | QF_INFO_VALUES, QF_PLAYERS},
        {"no final part yet", {"\\hostname\\A\\queryid\\1.1"}, {false}, "", "", 0, QF_RULES},
        {"parts in reverse order",
         {"\\mapname\\m\\final\\\\queryid\\2.2", "\\hostname\\A\\queryid\\2.1"}, {false, true}, "hostname=A;mapname=m",
         "", QF_RULES, 0},
        {"final marker after the query id", {"\\hostname\\A\\queryid\\8.1\\final\\"}, {true}, "hostname=A", "",
         QF_RULES, 0},
        {"a last part of only the final marker",
         {"\\hostname\\A\\queryid\\7.1", "\\final\\\\queryid\\7.2"}, {false, true}, "hostname=A", "", QF_RULES, 0},
        {"query id without a part number", {"\\hostname\\A\\final\\\\queryid\\1"}, {true}, "hostname=A", "",
         QF_RULES, 0},
        {"echo", {"\\echo\\x\\final\\\\queryid\\5.1"}, {true}, "echo=x", "", QF_ANSWERED, QF_RULES | QF_PLAYERS},
        {"name with a backslash", {"\\player_0\\A\\B\\ping_0\\20\\final\\\\queryid\\1.1"}, {true}, "", "1 A\\B 20 ",
         QF_PLAYERS, QF_RULES},
        {"team names", {"\\team_t0\\Red\\team_t1\\Blue\\player_0\\A\\team_0\\1\\final\\\\queryid\\1.1"}, {true}, "",
         "1 A -1 Blue", QF_PLAYERS | QF_INFO_VALUES, QF_RULES, "team_t0=Red;team_t1=Blue"},
        {"team 255 is the spectators", {"\\player_0\\A\\team_0\\255\\final\\\\queryid\\1.1"}, {true}, "",
         "1 A -1 SPEC", QF_PLAYERS, 0},
        {"nameless records are dropped", {"\\player_2\\A\\ping_3\\50\\ping_2\\9\\final\\\\queryid\\1.1"}, {true}, "",
         "1 A 9 ", QF_PLAYERS, 0},
        // The rule section keeps a leading unnumbered player key as a rule.
        {"playertype before any numbered key", {"\\playertype\\x\\player_0\\A\\final\\\\queryid\\1.1"}, {true},
         "playertype=x", "1 A -1 ", QF_RULES | QF_PLAYERS, 0},
        {"playertype of the current player", {"\\player_1\\A\\playertype\\Soldier\\final\\\\queryid\\1.1"}, {true},
         "", "1 A -1 Soldier", QF_PLAYERS, 0},
        {"player 128 ends the players", {"\\player_0\\A\\player_128\\B\\final\\\\queryid\\1.1"}, {true}, "",
         "1 A -1 ", QF_PLAYERS, 0},
        {"player -1 is no player key", {"\\player_-1\\A\\final\\\\queryid\\1.1"}, {true}, "player_-1=A", "",
         QF_RULES, QF_PLAYERS},
        {"part 0", {"\\a\\b\\final\\\\queryid\\1.0"}, {false}, "", "", 0, QF_RULES},
        {"part 17", {"\\a\\b\\final\\\\queryid\\1.17"}, {false}, "", "", 0, QF_RULES},
        {"query id 0", {"\\a\\b\\final\\\\queryid\\0.1"}, {false}, "", "", 0, QF_RULES},
        {"query id without a number", {"\\a\\b\\final\\\\queryid\\.1"}, {false}, "", "", 0, QF_RULES},
        {"a lone queryid", {"\\queryid"}, {false}, "", "", 0, QF_RULES},
        {"10,000 backslashes", {std::string(10000, '\\')}, {false}, "", "", 0, QF_RULES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh exchange for each row, since several rows use the same server address and query
        // id and waiting parts would otherwise carry over.
        Exchange x;
        x.Send(c.datagrams);
        EXPECT_EQ(x.used, c.used);
        // The object that completes the set must hold the whole answer. In the reverse order row
        // hostname arrives second, yet the rules are hostname and then mapname, because parts are
        // joined by part number and not by arrival.
        const RecordingQuery& q = *x.last;
        EXPECT_EQ(Rules(q.rules), c.rules);
        // The numbers count the players that are kept, from 1, and do not follow the key: in the
        // nameless row player_2 is the one record with a name and comes out as number 1.
        EXPECT_EQ(Players(q.players), c.players);
        // Team names are found by the number in their key, counted from 0: with team_0 set to 1
        // the player gets team_t1, Blue. The names themselves must land in infoValues and not in
        // the rules.
        EXPECT_EQ(Rules(q.infoValues), c.infoValues);
        EXPECT_EQ(q.flags & c.set, c.set);
        EXPECT_EQ(q.flags & c.clear, 0u);
        // After a used answer nothing of it may stay in the table. For a refused last datagram
        // neither the family nor the table is checked.
        if (x.used.back()) {
            EXPECT_EQ(q.parseFamily, PF_GS);
            EXPECT_EQ(x.pending.gsAnswers.Size(), 0u);
        }
        // The distance from the start of the array is the row number and names the seed, so c has
        // to be a reference into cases; a copy would give a meaningless distance.
        WriteFuzzSeed("query_gs1", std::to_string(&c - cases), FuzzRecords(c.datagrams, 0));
    }

    // Backslashes around a query id: read within bounds, the empty pairs as
    // rules.
    Exchange x;
    // The table's row of bare backslashes is refused for want of a query id. With an id and a
    // final marker behind them the same backslashes are a complete answer that must be accepted.
    x.Send({std::string(10000, '\\') + "queryid\\1.1\\final\\"});
    EXPECT_TRUE(x.used[0]);
    EXPECT_EQ(x.last->players.size(), 0u);
}

TEST(GameSpyAnswers, GameSpy1PartsWaitForTheirSetAndAgeOut) {
    Exchange x;
    // Part 3 carries the final marker, so the set is known to have three parts while part 2 is
    // still absent. Both datagrams therefore return false.
    x.Send({"\\a\\1\\queryid\\3.1", "\\c\\3\\final\\\\queryid\\3.3"});
    EXPECT_EQ(x.used, (std::vector<bool>{false, false}));
    // Parts are stored per answer: two waiting parts of query id 3 make one entry.
    EXPECT_EQ(x.pending.gsAnswers.Size(), 1u);
    // Another answer of the same server does not mix in.
    x.Send({"\\z\\9\\final\\\\queryid\\4.1"});
    EXPECT_EQ(Rules(x.last->rules), "z=9");
    x.Send({"\\b\\2\\queryid\\3.2"});
    EXPECT_TRUE(x.used.back());
    // The parts arrived as 1, 3, 2, but the rules come out in part order. z=9 of query id 4, which
    // was answered in between, must not appear.
    EXPECT_EQ(Rules(x.last->rules), "a=1;b=2;c=3");

    // A second part whose first never arrives, so that the table has an entry to age out.
    x.Send({"\\a\\1\\queryid\\5.2"});
    x.clock.Advance(3000);
    // Advancing the clock removes nothing by itself; the entry goes when CheckPendingAnswers runs.
    x.pending.CheckPendingAnswers({});
    EXPECT_EQ(x.pending.gsAnswers.Size(), 0u);
    // Without the table only a one-part answer is read.
    RecordingQuery alone;
    // This object was given no pending table. Part 1 with the final marker is complete by itself,
    // while a final part 2 needs a part 1 that could not be kept anywhere, so it is refused.
    EXPECT_TRUE(alone.ParseAnswer("\\a\\1\\final\\\\queryid\\9.1"));
    EXPECT_FALSE(alone.ParseAnswer("\\a\\1\\final\\\\queryid\\9.2"));
}

TEST(GameSpyAnswers, PlayerKeys) {
    struct Case {
        const char* key;
        const char* value;
        bool known;
        // Picks the one field the key should change, as text, so that numbers and strings share a
        // column. Lambdas without a capture convert to this plain function pointer.
        std::string (*field)(const CPlayerInfo&);
        // Some values change on the way: ping 70000 wraps at 65,536 to 4464, and AIBot 2 is stored
        // as 1, since bot is a yes or no.
        const char* expected;
    } cases[] = {
        {"ping", "70000", true, [](const CPlayerInfo& p) { return std::to_string(p.ping); }, "4464"},
        {"skin", "m", true, [](const CPlayerInfo& p) { return p.model.str(); }, "m"},
        {"characterlevel", "5", true, [](const CPlayerInfo& p) { return p.model.str(); }, "x (5)"},
        {"kia", "4", true, [](const CPlayerInfo& p) { return std::to_string(p.deaths); }, "4"},
        {"enemy", "6", true, [](const CPlayerInfo& p) { return std::to_string(p.frags); }, "6"},
        {"race", "Orc", true, [](const CPlayerInfo& p) { return p.team.str(); }, "Orc"},
        {"honor", "-3", true, [](const CPlayerInfo& p) { return std::to_string(p.honor); }, "-3"},
        {"pid", "1", true, [](const CPlayerInfo& p) { return std::to_string(p.bot); }, "1"},
        {"AIBot", "2", true, [](const CPlayerInfo& p) { return std::to_string(p.bot); }, "1"},
        {"kills", "9", true, [](const CPlayerInfo& p) { return std::to_string(p.kills); }, "9"},
        {"mesh", "x", true, [](const CPlayerInfo& p) { return p.model.str(); }, "x"},
        {"Ping", "5", false, [](const CPlayerInfo& p) { return std::to_string(p.ping); }, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        RecordingQuery q;
        CPlayerInfo player;
        // Needed by the characterlevel row, which adds the level to the model already there: x
        // becomes "x (5)".
        player.model = "x";
        // Keys are matched with their case: ping is known, but Ping is not and leaves the player's
        // ping at -1.
        EXPECT_EQ(q.Query_GS_PlayerKey(player, c.key, c.value), c.known);
        EXPECT_EQ(c.field(player), c.expected);
        // An unknown key must be logged exactly once, and a known one not at all.
        EXPECT_EQ(q.logs.size(), c.known ? 0u : 1u);
    }
    // The result is the position of the underscore that ends the field name: 6 for player_12, 4
    // for ping_.
    EXPECT_EQ(CServerQuery::Query_GS_SplitKey("player_12", true), 6);
    EXPECT_EQ(CServerQuery::Query_GS_SplitKey("ping_", true), 4);
    EXPECT_EQ(CServerQuery::Query_GS_SplitKey("team", true), 0);
    // 0 means no player key. An underscore at position 0 has no field name before it and so gives
    // the same result as a key without any underscore.
    EXPECT_EQ(CServerQuery::Query_GS_SplitKey("_5", true), 0);
    // The flag decides about playertype, which has no number: with false it belongs to the current
    // player, with true it is no player key. The two playertype rows of GameSpy1Datagrams show
    // both outcomes.
    EXPECT_EQ(CServerQuery::Query_GS_SplitKey("playertype", false), CServerQuery::kGsCurrentPlayerKey);
    EXPECT_EQ(CServerQuery::Query_GS_SplitKey("playertype", true), 0);
}

TEST(GameSpyAnswers, GameSpy2Answers) {
    struct Case {
        const char* what;
        // The literals are split before digits because "\01" would be read as one octal escape
        // instead of a zero byte and the digit 1.
        std::string answer;
        bool used;
        // On a refusal the sections read before the bad one stay in the object: the row with a bad
        // player header still expects a=1, and the rows with a bad team section still expect
        // player A.
        const char* rules;
        const char* players;
        const char* infoValues;
        uint32_t set;
        uint32_t clear;
        // Null demands that nothing was logged. Otherwise this must be the one and only log line,
        // which shows which check refused the answer.
        const char* log;
    } cases[] = {
        {"empty answer", kGs2, true, "", "", "", QF_ANSWERED, QF_RULES | QF_PLAYERS, nullptr},
        {"rules, players and teams",
         kGs2 + "hostname\0H\0map\0m\0\0" "\0\x02player_\0team_\0\0A\0" "1\0B\0" "2\0" "\0\x02team_t\0\0Red\0Blue\0"s, true,
         "hostname=H;map=m", "1 A -1 Red;2 B -1 Blue", "team_t1=Red;team_t2=Blue", QF_RULES | QF_PLAYERS | QF_INFO_VALUES,
         0, nullptr},
        {"no rule section", kGs2 + "\0\x01player_\0ping_\0\0A\0" "5\0"s, true, "", "1 A 5 ", "", QF_PLAYERS,
         QF_RULES | QF_INFO_VALUES, nullptr},
        {"_p field names", kGs2 + "\0\x01player_\0ping_p\0\0A\0" "7\0"s, true, "", "1 A 7 ", "", QF_PLAYERS, 0, nullptr},
        {"nameless rows are dropped", kGs2 + "\0\x03player_\0\0\0B\0\0"s, true, "", "2 B -1 ", "", QF_PLAYERS, 0,
         nullptr},
        {"a rule value past the end", kGs2 + "hostname\0H"s, false, "", "", "", 0, 0,
         "CServerQuery::Query_GS2: Invalid rules data"},
        {"player header not zero", kGs2 + "a\0" "1\0\0\x05\x01player_\0\0"s, false, "a=1", "", "", 0, 0,
         "CServerQuery::Query_GS2: PlayerUnknown not null"},
        {"player field past the end", kGs2 + "\0\x01player_"s, false, "", "", "", 0, 0,
         "CServerQuery::Query_GS2: Invalid player field"},
        {"player field without '_'", kGs2 + "\0\x01player_\0score\0\0"s, false, "", "", "", 0, 0,
         "CServerQuery::Query_GS2: Invalid player field (2)"},
        {"255 rows that never come", kGs2 + "\0\xffplayer_\0\0"s, false, "", "", "", 0, 0,
         "CServerQuery::Query_GS2: Invalid player data"},
        {"a name without its zero byte", kGs2 + "\0\x01player_\0\0Name"s, false, "", "", "", 0, 0,
         "CServerQuery::Query_GS2: Invalid player data"},
        {"team header not zero", kGs2 + "\0\x01player_\0\0A\0\x07\x01team_t\0\0"s, false, "", "1 A -1 ", "", 0, 0,
         "CServerQuery::Query_GS2: TeamUnknown not null"},
        {"team field past the end", kGs2 + "\0\x01player_\0\0A\0\0\x01team_t"s, false, "", "1 A -1 ", "", 0, 0,
         "CServerQuery::Query_GS2: Invalid team field"},
        {"team field without _t", kGs2 + "\0\x01player_\0\0A\0\0\x01team\0\0"s, false, "", "1 A -1 ", "", 0, 0,
         "CServerQuery::Query_GS2: Invalid team field (2)"},
        {"255 team rows that never come", kGs2 + "\0\x01player_\0\0A\0\0\xffteam_t\0\0"s, false, "", "1 A -1 ", "", 0,
         0, "CServerQuery::Query_GS2: Invalid team data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingQuery q;
        EXPECT_EQ(q.ParseAnswer(c.answer), c.used);
        // The family is set even when the answer is refused, because the header alone identifies
        // it.
        EXPECT_EQ(q.parseFamily, PF_GS2);
        EXPECT_EQ(Rules(q.rules), c.rules);
        // Numbers follow the row here, so dropping a nameless first row leaves B as number 2.
        // Teams count from 1: A has team 1, which is team_t1, Red.
        EXPECT_EQ(Players(q.players), c.players);
        EXPECT_EQ(Rules(q.infoValues), c.infoValues);
        EXPECT_EQ(q.flags & c.set, c.set);
        EXPECT_EQ(q.flags & c.clear, 0u);
        if (c.log) {
            EXPECT_EQ(q.logs, std::vector<std::string>{c.log});
        } else {
            EXPECT_TRUE(q.logs.empty());
        }
        WriteFuzzSeed("query_gs2", std::to_string(&c - cases), FuzzRecords({c.answer}, 5));
    }
}

TEST(GameSpyAnswers, GameSpy3SplitAnswers) {
    // Section type 0, then name and value pairs, each ended by a zero byte; an empty name ends the
    // section.
    const std::string rules = "\0hostname\0H\0\0"s;
    // Section type 1, a field name, the start index 0, the value A, an empty value that ends the
    // field's values and an empty name that ends the fields.
    const std::string onePlayer = "\x01player_\0\0A\0\0\0"s;
    struct Case {
        const char* what;
        // The first byte is the packet number, counted from 0, with 0x80 added on the last packet:
        // 0x82 is packet 2 and says that three belong to the set.
        std::vector<std::string> datagrams;  // each after "splitnum" and its zero byte
        // A packet that is merely stored returns true here, unlike a waiting GameSpy 1 part, so
        // both packets of a two-packet answer expect true.
        std::vector<bool> used;
        const char* rules;
        const char* players;
        const char* infoValues;
        // Null means that the logs are not compared. Otherwise the row's datagrams together must
        // give exactly this one line.
        const char* log;
        size_t stored;  // collections left in the table
    } cases[] = {
        {"one datagram", {"\x80"s + rules + "\x01player_\0\0A\0\0\0\x02team_t\0\0Red\0\0\0"s}, {true}, "hostname=H",
         "1 A -1 ", "team_t1=Red", nullptr, 0},
        {"two datagrams", {"\x81"s + onePlayer, "\x00"s + rules}, {true, true}, "hostname=H", "1 A -1 ", "", nullptr, 0},
        {"three datagrams, the last first",
         {"\x82\x01player_\0\x01" "B\0\0\0"s, "\x00"s + rules, "\x01\x01player_\0\0A\0\0\0"s}, {true, true, true},
         "hostname=H", "1 A -1 ;2 B -1 ", "", nullptr, 0},
        {"a repeated first rule replaces the cut one",
         {"\x00\x00" "a\0" "1\0long\0cut\0"s, "\x81\x00long\0whole\0b\0" "2\0\0"s}, {true, true}, "a=1;long=whole;b=2",
         "", "", nullptr, 0},
        {"values repeated from their start index",
         {"\x00\x01player_\0\0A\0Bcut\0"s, "\x81\x01player_\0\x01" "B\0\0score_\0\0" "1\0" "2\0\0\0"s}, {true, true}, "",
         "1 A -1 ;2 B -1 ", "", nullptr, 0},
        {"nameless rows are kept", {"\x80\x01ping_\0\0" "1\0" "2\0\0\0"s}, {true}, "", "1  1 ;2  2 ", "", nullptr, 0},
        {"player fields of different sizes", {"\x80\x01player_\0\0A\0\0ping_\0\0" "1\0" "2\0\0\0"s}, {false}, "", "",
         "", "CServerQuery::Query_GS2: Player field size differ", 0},
        {"team names from 1", {"\x80\x01player_\0\0A\0\0team_\0\0" "2\0\0\0\x02team_t\0\0Red\0Blue\0\0\0"s}, {true}, "",
         "1 A -1 Blue", "team_t1=Red;team_t2=Blue", nullptr, 0},
        {"the last never comes", {"\x00"s + rules, "\x01"s + onePlayer}, {true, true}, "", "", "", nullptr, 1},
        {"a packet beyond the last", {"\x81"s + rules, "\x05"s + onePlayer}, {true, false}, "", "", "", nullptr, 1},
        {"a start index past the values", {"\x80\x01player_\0\x05" "A\0\0"s}, {false}, "", "", "",
         "CServerQuery::Query_GS2Ex: Invalid key start position", 0},
        {"an unknown section", {"\x80\x07x\0"s}, {false}, "", "", "", "CServerQuery::Query_GS2Ex: Invalid Type", 0},
        {"a player field without '_'", {"\x80\x01player\0\0A\0\0\0"s}, {false}, "", "", "",
         "CServerQuery::Query_GS2Ex: Invalid player key", 0},
        {"team fields of different sizes", {"\x80\x02team_t\0\0Red\0\0score_t\0\0\0\0"s}, {false}, "", "", "",
         "CServerQuery::Query_GS2Ex: Team field size differ", 0},
        {"a team field without _t", {"\x80\x02team\0\0Red\0\0\0"s}, {false}, "", "", "",
         "CServerQuery::Query_GS2Ex: Invalid team key", 0},
        {"a rule value past the end", {"\x80\x00" "a\0" "1"s}, {false}, "", "", "",
         "CServerQuery::Query_GS2: Invalid rules data", 0},
        {"a field name past the end", {"\x80\x01player_"s}, {false}, "", "", "",
         "CServerQuery::Query_GS2Ex: Invalid key data", 0},
        {"a value past the end", {"\x80\x01player_\0\0A"s}, {false}, "", "", "",
         "CServerQuery::Query_GS2Ex: Parser error", 0},
        {"too short", {"\x80"s}, {false}, "", "", "", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exchange x;
        std::vector<std::string> datagrams;
        for (const std::string& d : c.datagrams) datagrams.push_back(kGs3 + d);
        x.Send(datagrams);
        EXPECT_EQ(x.used, c.used);
        const RecordingQuery& q = *x.last;
        // A packet only stored (or too short to be one) names no family
        // yet: a server of unknown game would show the protocol's game.
        const bool completes = c.stored == 0 && c.datagrams.back().size() >= 2;
        EXPECT_EQ(q.parseFamily, completes ? PF_GS2 : PF_NONE);
        EXPECT_EQ(Rules(q.rules), c.rules);
        // A start index lets a packet continue or overwrite a field's values: index 1 replaces
        // "Bcut" with "B". Nameless rows stay, unlike in GameSpy 2, and show as two blanks between
        // number and ping.
        EXPECT_EQ(Players(q.players), c.players);
        EXPECT_EQ(Rules(q.infoValues), c.infoValues);
        // A complete set leaves the table even when parsing it fails, so the malformed rows expect
        // 0 as well.
        EXPECT_EQ(x.pending.gs3SplitAnswers.Size(), c.stored);
        if (c.log) {
            EXPECT_EQ(x.logs, std::vector<std::string>{c.log});
        }
        WriteFuzzSeed("query_gs3", std::to_string(&c - cases), FuzzRecords(datagrams, kGs3.size()));
    }
}

TEST(GameSpyAnswers, ChallengeReplies) {
    struct Case {
        const char* what;
        std::string answer;
        // The number is sent as decimal text and kept in 32 bits: 4294967295 becomes -1, the same
        // bits as ffffffff in the reply.
        int32_t challenge;
        // Null skips both the value and the reply check. In a reply 51564f58 is QVOX, and the
        // challenge follows with its high byte first: 12345 is 00003039.
        const char* reply;  // hexadecimal; empty: none
        bool answered;
    } cases[] = {
        {"players request", "\x09QVO\x03" "12345\0"s, 12345, "fefd0051564f58" "00003039" "00ffff01", false},
        {"all request above the largest int", "\x09QVO\x04" "4294967295\0"s, -1, "fefd0051564f58" "ffffffff" "ffffff01",
         true},
        {"rules request", "\x09QVO\x02" "-2\0"s, -2, "fefd0051564f58" "fffffffe" "ff0000", true},
        {"the plain challenge request", "\x09QVO\x00" "77\0"s, 77, "", false},
        {"an id byte of no request", "\x09QVO\x09" "77\0"s, 77, "", false},
        {"far above 2^64", "\x09QVO\x03" "99999999999999999999999\0"s, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingQuery q;
        // The default refuses replies, as the query after the loop shows, so the rows have to
        // allow them.
        q.repliesAllowed = true;
        EXPECT_TRUE(q.ParseAnswer(c.answer));
        EXPECT_TRUE(q.flags & QF_CHALLENGE);
        EXPECT_EQ(q.parseFamily, PF_GS2);
        EXPECT_EQ(bool(q.flags & QF_ANSWERED), c.answered);
        if (!c.reply) continue;  // any value, but defined
        EXPECT_EQ(q.challenge, c.challenge);
        if (*c.reply) {
            // An ASSERT, because the next lines read sent[0].
            ASSERT_EQ(q.sent.size(), 1u);
            EXPECT_EQ(ToHex(q.sent[0].first), c.reply);
            EXPECT_EQ(q.sent[0].second, q.address);
        } else {
            EXPECT_TRUE(q.sent.empty());
        }
    }
    // Only to a server the program asked moments ago.
    RecordingQuery q;
    EXPECT_TRUE(q.ParseAnswer("\x09QVO\x03" "12345\0"s));
    EXPECT_EQ(q.challenge, 12345);
    EXPECT_TRUE(q.sent.empty());
    // The datagram ends before the fourth id byte, which tells the kind of request, so it is
    // refused.
    EXPECT_FALSE(RecordingQuery().ParseAnswer("\x09QVO"s));
}

namespace {

// The other client reads names as Latin-1 and trims them.
bool SameText(std::string_view ours, const std::string& theirs) {
    // The first comparison covers text that is the same on both sides, the second our raw Latin-1
    // bytes: a single byte E9 in ours equals C3 A9 in the result file.
    return Trimmed(ours) == Trimmed(theirs) || std::string(Latin1ToUtf8(Trimmed(ours))) == Trimmed(theirs);
}

// What one order of a round's datagrams gave.
struct RoundResult {
    CRuleList rules;
    CPlayerList players;
    int game = 0;
    int answers = 0;
};

RoundResult PlayRound(const std::vector<std::string>& datagrams) {
    RoundResult result;
    Exchange x;
    for (const std::string& d : datagrams) {
        x.Send({d});
        // Waiting parts are passed over here. A stored GameSpy 3 packet counts as used, but has
        // neither of the flags below and so changes nothing.
        if (!x.used.back()) continue;
        const RecordingQuery& q = *x.last;
        if (q.flags & QF_RULES) {
            // Rules and players may come from different answers of the round, so each is taken
            // when its flag is set, and a later answer replaces an earlier one.
            result.rules = q.rules;
            result.game = q.game;
            ++result.answers;
        }
        if (q.flags & QF_PLAYERS) {
            result.players = q.players;
            ++result.answers;
        }
    }
    return result;
}

}  // namespace

TEST(GameSpyAnswers, CapturedRounds) {
    ShippedGames games;
    // The game is looked up in the shipped table, so without it the comparison of game ids below
    // would mean nothing.
    ASSERT_TRUE(games.loaded);
    const std::pair<const char*, const char*> folders[] = {
        {"Ut", "UT"},     {"Bf1942", "BF1942"}, {"Mohaa", "MoHAA"}, {"Halo", "HALO"},
        {"Swat4", "SWAT4"}, {"Arma", "GS2 Prot"}, {"Bf2", "BF2"},   {"Crysis", "GS2 Prot"},
    };
    int rounds = 0;
    for (const auto& [folder, gameId] : folders) {
        for (const CapturedRound& round : LoadCaptured(folder)) {
            ++rounds;
            // A copy, because the four id bytes after a leading zero byte are overwritten with
            // QVOX to match the headers used here. GameSpy 1 datagrams start with a backslash and
            // stay as captured.
            std::vector<std::string> datagrams = round.datagrams;
            // The capturing client used its own request id.
            for (std::string& d : datagrams)
                if (!d.empty() && d[0] == '\0' && d.size() >= 5) d.replace(1, 4, "QVOX");
            const nlohmann::json& r = round.result;
            std::vector<size_t> order(datagrams.size());
            // The order must start sorted: next_permutation walks upwards from there and returns
            // false after the last one, so three datagrams are played in all 6 orders.
            std::iota(order.begin(), order.end(), 0);
            do {
                std::vector<std::string> sequence;
                for (size_t i : order) sequence.push_back(datagrams[i]);
                SCOPED_TRACE(round.name + " order " + std::to_string(order[0]));
                const RoundResult got = PlayRound(sequence);
                ASSERT_GT(got.answers, 0);
                EXPECT_EQ(got.game, FindGameDef(gameId));
                EXPECT_TRUE(SameText(got.rules.GetStringOr("hostname", "?"), JsonText(r, "hostname")));
                EXPECT_EQ(got.rules.GetStringOr("mapname", "?"), JsonText(r, "mapname"));
                int compared = 0;
                for (size_t i = 0; i < got.rules.size(); ++i) {
                    const CServerRule& rule = got.rules[i];
                    // The other client keeps the last of rules given twice.
                    if (got.rules.Find(rule.name, int(i) + 1) >= 0) continue;
                    // Rules the result file lacks or holds as something other than text are passed
                    // over.
                    if (!r.contains(rule.name) || !r[rule.name].is_string()) continue;
                    EXPECT_TRUE(SameText(rule.value, r[rule.name].get<std::string>())) << rule.name << "=" << rule.value;
                    ++compared;
                }
                // Guards against a round that passes because hardly any rule was found in the
                // result file.
                EXPECT_GT(compared, 5);
                const nlohmann::json players = r.value("players", nlohmann::json::array());
                // An ASSERT, since the loop indexes both lists together; the players must also
                // come in the same order.
                ASSERT_EQ(got.players.size(), players.size());
                for (size_t i = 0; i < players.size(); ++i) {
                    const CPlayerInfo& p = got.players[i];
                    const nlohmann::json& e = players[i];
                    const std::string name = e.contains("player") ? JsonText(e, "player") : JsonText(e, "playername");
                    EXPECT_TRUE(SameText(p.name, name)) << p.name << " / " << name;
                    if (e.contains("ping")) {
                        EXPECT_EQ(p.ping, ParseIntWrapping(JsonText(e, "ping"))) << name;
                    }
                    if (e.contains("score")) {
                        EXPECT_EQ(p.score, ParseIntWrapping(JsonText(e, "score"))) << name;
                    }
                    if (e.contains("frags")) {
                        EXPECT_EQ(p.frags, ParseIntWrapping(JsonText(e, "frags"))) << name;
                    }
                }
            } while (std::next_permutation(order.begin(), order.end()));

            std::string seed = round.name;
            std::replace(seed.begin(), seed.end(), '/', '_');
            if (datagrams[0].starts_with('\\')) {
                WriteFuzzSeed("query_gs1", seed, FuzzRecords(datagrams, 0));
            } else if (datagrams[0].starts_with(kGs3)) {
                WriteFuzzSeed("query_gs3", seed, FuzzRecords(datagrams, kGs3.size()));
            } else {
                WriteFuzzSeed("query_gs2", seed, FuzzRecords(datagrams, 5));
            }
        }
    }
    // Without captures the loops run zero times and would pass silently, so the test reports
    // itself as skipped.
    if (rounds == 0) GTEST_SKIP() << "the captured answers are absent";
}
