/*
 * Feeds hand-made datagrams to the query base class and checks what each one leaves in the object:
 * the return value, the flags, the address and whatever reached a hook. RecordingQuery keeps what
 * its hooks receive, while CDiscardingQuery shows how the plain base hooks answer. The later tests
 * turn to the getters, which choose between an object's own results and records bound from
 * outside, and to the guards that log text and replies pass on their way out.
 */
#include "query/ServerQuery.h"

#include <gtest/gtest.h>

#include "QueryHarness.h"
#include "model/ModelServices.h"
#include "platform/Clock.h"
#include "query/DiscardingQuery.h"

using namespace std::string_literals;
using querytest::Address;
using querytest::BoundRecords;
using querytest::FromHex;
using querytest::RecordingQuery;

namespace {

// Four 0xff bytes open the unsplit answers here. Plain literals joined to this end at their first
// zero byte, so cases that need one add it as a char or use the s suffix.
const std::string kConnectionless = "\xff\xff\xff\xff"s;

}  // namespace

// The letter after the prefix picks the branch, and the length can still refuse it: "A" wants
// exactly four more bytes, so three or five leave the flags at 0.
TEST(ServerQuery, SmallAnswersOfThisClass) {
    struct Case {
        std::string datagram;
        // What ParseAnswer returns; a log line counts as used although it sets no flag.
        bool used;
        uint32_t flags;
        QueryParseFamily family = PF_NONE;
        // The text handed to the log hook, and whether it came in the "R" form (true) or the "l"
        // form (false). The text stops at the first zero byte, so "after" is not part of it.
        std::vector<std::pair<std::string, bool>> logLines = {};
    } cases[] = {
        {kConnectionless + "A\x01\x02\x03\x04", true, QF_CHALLENGE, PF_HL},
        {kConnectionless + "A\x01\x02\x03", false, 0},
        {kConnectionless + "A\x01\x02\x03\x04\x05", false, 0},
        {kConnectionless + "lBanned by server\n", true, QF_BANNED},
        {kConnectionless + "lYou have been banned from this server.\n"s + '\0', true, QF_BANNED},
        // Anything else, the same text without its line feed too, is a log line.
        {kConnectionless + "lBanned by server", true, 0, PF_NONE, {{"Banned by server", false}}},
        {kConnectionless + "lL 01/02/2006 - 10:00:00: \"x\" connected\n"s + '\0' + "after",
         true, 0, PF_NONE, {{"L 01/02/2006 - 10:00:00: \"x\" connected\n", false}}},
        {kConnectionless + "RL 01/02/2006 - 10:00:00: text"s + '\0', true, 0, PF_NONE,
         {{"L 01/02/2006 - 10:00:00: text", true}}},
        {kConnectionless + "ack", true, QF_ANSWERED},
        {kConnectionless + "j", true, QF_ANSWERED},
        {kConnectionless + "a", false, 0},
        {kConnectionless, false, 0},
        {kConnectionless + "Z", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.datagram));
        RecordingQuery q;
        EXPECT_EQ(q.ParseAnswer(c.datagram), c.used);
        EXPECT_EQ(q.flags, c.flags);
        EXPECT_EQ(q.parseFamily, c.family);
        EXPECT_EQ(q.logLines, c.logLines);
        // Refused datagrams must be silent too: noise from the network may not fill the log.
        EXPECT_TRUE(q.logs.empty());
    }

    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(kConnectionless + "A\x01\x02\x03\x04"));
    // The four bytes are read lowest first, so 01 02 03 04 gives 0x04030201. The value is signed:
    // fe ff ff ff is -2.
    EXPECT_EQ(q.challenge, 0x04030201);
    RecordingQuery negative;
    ASSERT_TRUE(negative.ParseAnswer(kConnectionless + "A\xfe\xff\xff\xff"));
    EXPECT_EQ(negative.challenge, -2);
}

// The hooks get the text behind the recognised words with its line feed still on it, so "challenge
// rcon 2345678\n" arrives as "2345678\n".
TEST(ServerQuery, ConsoleAnswersReachTheirHooks) {
    RecordingQuery q;
    EXPECT_TRUE(q.ParseAnswer(kConnectionless + "challenge rcon 2345678\n"));
    EXPECT_EQ(q.rconChallenges, std::vector<std::string>{"2345678\n"});
    EXPECT_TRUE(q.ParseAnswer(kConnectionless + "9Bad challenge.\n"));
    EXPECT_EQ(q.rejects, std::vector<std::string>{"Bad challenge.\n"});
    // The log hook's result becomes the result of ParseAnswer. The flags stay 0 since none of
    // these three answers sets one.
    q.logResult = false;
    EXPECT_FALSE(q.ParseAnswer(kConnectionless + "RL text"));
    EXPECT_EQ(q.flags, 0u);

    // The base hooks: a challenge is taken, a log line is not.
    CDiscardingQuery plain(Address(10, 0, 0, 5, 27015));
    EXPECT_TRUE(plain.ParseAnswer(kConnectionless + "challenge rcon 1\n"));
    EXPECT_TRUE(plain.ParseAnswer(kConnectionless + "9reason"));
    EXPECT_FALSE(plain.ParseAnswer(kConnectionless + "RL text"));
    EXPECT_FALSE(plain.ParseAnswer(kConnectionless + "lsome text"));
}

// A wrapper names the server an inner answer belongs to; "-" stands for the sender's own IP, so
// only the port changes.
TEST(ServerQuery, ForwardedAnswers) {
    const CEndpoint sender = Address(10, 0, 0, 5, 5000);
    const std::string j = kConnectionless + "j";
    // The zero byte separates the address text from the inner datagram. It is added as a char
    // because a literal would end there.
    auto wrap = [](const std::string& text, const std::string& inner) { return "LOGFWD " + text + '\0' + inner; };
    struct Case {
        std::string datagram;
        bool used;
        // A refused datagram can still have moved the address: "-:0" leaves port 0, and three
        // nested wrappers leave the port of the second.
        CEndpoint address;                  // afterwards
        // With nested wrappers this stays the real sender, port 5000, not the address named by the
        // outer wrapper.
        CEndpoint forwardedBy = CEndpoint();  // the sender once a wrapper was taken
    } cases[] = {
        {wrap("-:27015", j), true, Address(10, 0, 0, 5, 27015), sender},
        {wrap("-:0", j), false, Address(10, 0, 0, 5, 0)},
        {wrap("192.168.1.2:27016", j), true, Address(192, 168, 1, 2, 27016), sender},
        {wrap("10.0.0.5:27016", j), true, Address(10, 0, 0, 5, 27016), sender},
        // Names are never looked up; a missing port is port 0.
        {wrap("localhost:27015", j), false, sender},
        {wrap("server.example:27015", j), false, sender},
        {wrap("192.168.1.2", j), false, sender},
        {wrap("255.255.255.255:27015", j), false, sender},
        {"LOGFWD -:27015"s + j, false, sender},  // no zero byte
        // Two levels nest; a third is refused.
        {wrap("-:27015", wrap("-:27016", j)), true, Address(10, 0, 0, 5, 27016), sender},
        {wrap("-:27015", wrap("-:27016", wrap("-:27017", j))), false, Address(10, 0, 0, 5, 27016), sender},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.datagram));
        RecordingQuery q(sender);
        EXPECT_EQ(q.ParseAnswer(c.datagram), c.used);
        EXPECT_EQ(q.address, c.address);
        EXPECT_EQ(q.forwardedBy, c.forwardedBy);
        // The inner "j" sets just this flag, so it shows that the unwrapped answer was parsed.
        EXPECT_EQ(q.flags, c.used ? uint32_t(QF_ANSWERED) : 0u);
    }
}

TEST(ServerQuery, GameSpyTextWithoutQueryIdIsNoGameSpyAnswer) {
    // Keys and values alternate between the backslashes, and an empty value takes its turn too: in
    // the third case "final" has the value "", which makes "queryid" a key again. Case matters.
    const std::pair<std::string, bool> cases[] = {
        {"\\hostname\\x\\queryid\\1.1", true},
        {"\\queryid\\1", true},
        {"\\final\\\\queryid\\2.1", true},
        {"\\hostname\\queryid", false},  // a value, not a key
        {"\\hostname\\x", false},
        {"\\", false},
        {"\\QUERYID\\1", false},
    };
    for (const auto& [text, has] : cases) EXPECT_EQ(HasGameSpyQueryId(text), has) << text;
}

TEST(ServerQuery, ReadNulString) {
    // Eight bytes, with zeros at 3 and 4; the s suffix keeps them and what follows.
    const std::string buffer = "abc\0\0def"s;
    struct Case {
        size_t offset;
        std::string text;
        // Where the offset ends: just past the zero byte, or at the buffer's size when there is
        // none. An offset of 100 is pulled back to 8.
        size_t after;
    } cases[] = {{0, "abc", 4}, {3, "", 4}, {4, "", 5}, {5, "def", 8}, {6, "ef", 8}, {8, "", 8}, {100, "", 8}};
    for (const Case& c : cases) {
        size_t offset = c.offset;
        EXPECT_EQ(CServerQuery::ReadNulString(buffer, offset), c.text) << c.offset;
        EXPECT_EQ(offset, c.after) << c.offset;
    }
}

// Each getter looks at its own flag, so one object can mix fresh results with older bound ones.
TEST(ServerQuery, ResultIsOwnWhenItsFlagIsSetElseTheBoundState) {
    RecordingQuery q;
    q.rules.Add("own", "1");
    q.players.Add(CPlayerInfo());
    q.info.map = "own_map";
    q.limits.timeLimit = 30;
    q.game = 7;
    // Unbound and without flags: empty records, game 0.
    EXPECT_TRUE(q.GetRules().empty());
    EXPECT_EQ(q.GetPlayerCount(), 0u);
    EXPECT_EQ(q.GetInfo().map, "");
    EXPECT_EQ(q.GetLimits(), CServerLimits());
    EXPECT_EQ(q.GetGame(), 0);

    BoundRecords bound;
    bound.rules.Add("bound", "2");
    bound.infoValues.Add("gamedir", "cstrike");
    bound.info.map = "bound_map";
    bound.limits.fragLimit = 50;
    bound.game = 40;
    // The object's own values are still there but stay hidden while the flags are 0.
    q.BindTo(bound);
    EXPECT_EQ(q.GetRules().GetStringOr("bound", ""), "2");
    EXPECT_EQ(q.GetInfoValues().GetStringOr("gamedir", ""), "cstrike");
    EXPECT_EQ(q.GetInfo().map, "bound_map");
    EXPECT_EQ(q.GetLimits().fragLimit, 50);
    EXPECT_EQ(q.GetGame(), 40);

    q.flags = QF_RULES | QF_PLAYERS | QF_INFO | QF_LIMITS | QF_GAME;
    EXPECT_EQ(q.GetRules().GetStringOr("own", ""), "1");
    EXPECT_EQ(q.GetPlayerCount(), 1u);
    EXPECT_EQ(q.GetInfo().map, "own_map");
    EXPECT_EQ(q.GetLimits().timeLimit, 30);
    EXPECT_EQ(q.GetGame(), 7);
    // QF_INFO_VALUES was not among the flags set, so this one still comes from the bound records.
    EXPECT_EQ(q.GetInfoValues().GetStringOr("gamedir", ""), "cstrike");
}

TEST(ServerQuery, BindsToAServerState) {
    platform::ManualClock clock;
    core::ServerModelContext context(clock);
    CServerState state(context, Address(10, 0, 0, 5, 27015));
    state.rules.Add("mp_timelimit", "20");
    state.SetGameKind(1);
    RecordingQuery q;
    q.BindState(state);
    // Comparing addresses shows that the query reads the live records of the state, not copies of
    // them.
    EXPECT_EQ(q.stateRules, &state.rules);
    EXPECT_EQ(q.stateInfoValues, &state.infoRules);
    EXPECT_EQ(q.statePlayers, &state.players);
    EXPECT_EQ(q.stateLimits, &state.limits);
    EXPECT_EQ(q.stateInfo, &state.info);
    EXPECT_EQ(q.GetGame(), 1);
    EXPECT_EQ(q.GetRules().GetStringOr("mp_timelimit", ""), "20");
}

TEST(ServerQuery, LogLinesAndRepliesLeaveThroughTheirGuards) {
    RecordingQuery q;
    q.Log("CServerQuery::Query_X: bad name \"a\nb\r\x01\x7f\xe9\"");
    ASSERT_EQ(q.logs.size(), 1u);
    // Line feed, carriage return, 0x01 and 0x7f each become one "?", while 0xe9 passes unchanged.
    EXPECT_EQ(q.logs[0], "CServerQuery::Query_X: bad name \"a?b???\xe9\"");

    const CEndpoint to = Address(10, 0, 0, 5, 27015);
    q.SendReply("reply", to);
    EXPECT_TRUE(q.sent.empty());
    q.repliesAllowed = true;
    q.SendReply("reply", to);
    // One entry, not two: the reply refused earlier was dropped, not held back until replies were
    // allowed.
    ASSERT_EQ(q.sent.size(), 1u);
    EXPECT_EQ(q.sent[0].second, to);

    // The base class lets nothing out.
    CDiscardingQuery plain(to);
    EXPECT_FALSE(plain.MayReplyTo(to));
}
