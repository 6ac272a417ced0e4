// The Tribes 2 answers: information and status answers built by hand (no
// captured ones exist), the team and player block, name escapes, the host
// name brought in from the stored information, and hostile answers.
#include <gtest/gtest.h>

#include "QueryHarness.h"
#include "ScriptedServer.h"
#include "foundation/text/Str.h"
#include "query/ColorRuns.h"
#include "query/GameDetection.h"

using namespace std::string_literals;
using querytest::BoundRecords;
using querytest::Bytes;
using querytest::FromHex;
using querytest::RecordingQuery;

namespace {

// The colour constants hold blue in the high byte, so 0xFF0000 is blue here and not red.
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kDefault = ColorRun::kDefaultColor;

// Writes one length byte and then the text, with no terminator. The length is cut to eight bits,
// so a text over 255 characters would get a length byte that no longer matches it.
Bytes& Pascal(Bytes& b, std::string_view text) { return b.U8(uint8_t(text.size())).Text(text); }

// Builds an information answer in reading order: six header bytes, the version, the 32-bit numbers
// and the host name. The version decides how many numbers the parser reads, two for VER3 and three
// for VER4, so a caller has to keep both arguments in step or mean the mismatch.
std::string InfoAnswer(std::string_view version, std::initializer_list<uint32_t> numbers, std::string_view host) {
    Bytes b;
    b.Hex("10 02 ff ff ff ff");
    Pascal(b, version);
    for (uint32_t n : numbers) b.U32(n);
    Pascal(b, host);
    return b;
}

// Builds a status answer whose fixed fields stay the same, so that a test varies only the status
// bits, the game name or the team and player block. blockLengthChange alters the length that is
// announced and leaves the text alone, which gives a block that claims to be longer or shorter
// than it is.
std::string StatusAnswer(std::string_view block, uint8_t bits = 5, std::string_view game = "Classic",
                         int blockLengthChange = 0) {
    Bytes b;
    b.Hex("14 02 ff ff ff ff");
    Pascal(b, game);
    Pascal(b, "CTF");
    Pascal(b, "Katabatic");
    // These are the status bits, 2 players, 32 maximum, 1 bot and the cpu value 1400. The player
    // count is a field of its own and need not agree with the player lines in the block.
    b.U8(bits).U8(2).U8(32).U8(1).U16(1400);
    Pascal(b, "Welcome");
    // The announced length has 16 bits, so a block must stay below 65,536 bytes. With a block of 3
    // bytes and a change of -1 the unsigned sum wraps round to 2, as wanted.
    b.U16(uint16_t(block.size() + blockLengthChange)).Text(block);
    return b;
}

// The name field of a player: the first character is no part of the name.
std::string Name(std::string_view name) { return "\x10" + std::string(name); }

// One player line has three fields parted by tabs, and the name field carries its extra first
// character from Name. A tab or line feed within the name would therefore break the line apart.
std::string Player(std::string_view name, std::string_view team, int score) {
    return Name(name) + "\t" + std::string(team) + "\t" + std::to_string(score);
}

// Puts a line feed between the lines and none after the last, because a trailing one counts as a
// further, empty line and makes the answer invalid. The separator depends on the block having text
// already, so an empty first line would vanish.
std::string Block(std::initializer_list<std::string> lines) {
    std::string block;
    for (const std::string& line : lines) block += (block.empty() ? "" : "\n") + line;
    return block;
}

// The fallback text tells a rule that is missing from a rule that is there with an empty value.
std::string Rule(const CRuleList& rules, const char* name) { return rules.GetStringOr(name, "<absent>"); }

}  // namespace

TEST(Tribes2Answers, InformationAnswer) {
    RecordingQuery three;
    ASSERT_TRUE(three.ParseAnswer(InfoAnswer("VER3", {12, 345}, "Tribes Host")));
    EXPECT_EQ(three.infoValues, (CRuleList{{"Query Version", "VER3"},
                                           {"Min. Net. Protocol", "12"},
                                           {"Build Version", "345"},
                                           {"hostname", "Tribes Host"}}));
    // The flags are compared as a whole: QF_INFO must not be set, because the host name goes only
    // into the information values and not into info.name.
    EXPECT_EQ(three.flags, uint32_t(QF_INFO_VALUES | QF_ANSWERED | QF_GAME));
    EXPECT_EQ(three.parseFamily, PF_TRIBES2);
    EXPECT_EQ(three.game, g_FamilyDefaultGames[PF_TRIBES2]);

    RecordingQuery four;
    // VER4 puts one more number in front of the two of VER3. The value 0xFFFFFFFF shows that the
    // numbers are printed unsigned, as 4294967295 and not as -1. The empty host name still gives a
    // hostname entry.
    ASSERT_TRUE(four.ParseAnswer(InfoAnswer("VER4", {0xFFFFFFFF, 12, 345}, "")));
    EXPECT_EQ(four.infoValues, (CRuleList{{"Query Version", "VER4"},
                                          {"Net. Protocol", "4294967295"},
                                          {"Min. Net. Protocol", "12"},
                                          {"Build Version", "345"},
                                          {"hostname", ""}}));

    const std::string good = InfoAnswer("VER3", {1, 2}, "H");
    // In the VER4 row the parser wants three numbers, 12 bytes, but only 8 bytes of numbers and
    // the 2 bytes of the host name follow, so it runs out of data. The last two rows show that the
    // host name must end exactly where the answer ends.
    const std::pair<const char*, std::string> refused[] = {
        {"VER0", InfoAnswer("VER0", {1, 2}, "H")},
        {"V3", InfoAnswer("V3", {1, 2}, "H")},
        {"VERx", InfoAnswer("VERx", {1, 2}, "H")},
        {"VER4 with two numbers", InfoAnswer("VER4", {1, 2}, "H")},
        {"a byte after the host name", good + "x"},
        {"cut host name", good.substr(0, good.size() - 1)},
    };
    for (const auto& [what, answer] : refused) {
        RecordingQuery q;
        // The entry put in beforehand shows that a refused answer empties the list; without it, a
        // list that was never touched would pass as well.
        q.infoValues.Add("old", "value");
        EXPECT_FALSE(q.ParseAnswer(answer)) << what;
        EXPECT_TRUE(q.infoValues.empty()) << what;
        EXPECT_EQ(q.flags, 0u) << what;
    }
}

// In the three cases bit 1 gives the password value. Bits 0 and 2 are set or clear together, and
// serverType and os are then both 2 or both 1: 5 is binary 101 and gives 2, 0, 2, while 2 is
// binary 010 and gives 1, 1, 1.
TEST(Tribes2Answers, StatusFieldsAndStatusBits) {
    struct Case {
        uint8_t bits;
        const char* game;
        int serverType, password, os;
        const char* gameDir;
    };
    // The game name "base" leaves the game directory empty, but "Base" is kept, so the comparison
    // minds the case. The gamevariant rule keeps the name as sent in both cases.
    const Case cases[] = {{5, "Classic", 2, 0, 2, "Classic"}, {2, "base", 1, 1, 1, ""}, {7, "Base", 2, 1, 2, "Base"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(StatusAnswer("0\n0", c.bits, c.game)));
        // QF_LIMITS is set although the answer holds no limits. A caller that copies records by
        // flag thus replaces old limits with the default ones checked below.
        EXPECT_EQ(q.flags, uint32_t(QF_RULES | QF_PLAYERS | QF_INFO | QF_GAME_PORT | QF_LIMITS));
        EXPECT_EQ(q.parseFamily, PF_TRIBES2);
        // The answer has no port field and this query object is made without an address, so the
        // port is 0 while QF_GAME_PORT is set all the same.
        EXPECT_EQ(q.gamePort, 0);
        EXPECT_EQ(q.info.gameDir, c.gameDir);
        EXPECT_EQ(q.info.description, c.gameDir);
        EXPECT_EQ(q.info.gameType, "CTF");
        EXPECT_EQ(q.info.map, "Katabatic");
        // The count comes from the fixed field and not from the block, which lists no players
        // here; the player list is empty at the same time.
        EXPECT_EQ(q.info.players, 2);
        EXPECT_EQ(q.info.maxPlayers, 32);
        EXPECT_EQ(q.info.bots, 1);
        EXPECT_EQ(q.info.serverType, c.serverType);
        EXPECT_EQ(q.info.password, c.password);
        EXPECT_EQ(q.info.os, c.os);
        EXPECT_EQ(q.rules, (CRuleList{{"gamevariant", c.game},
                                      {"gametype", "CTF"},
                                      {"mapname", "Katabatic"},
                                      {"serverstatus", std::to_string(c.bits)},
                                      {"cpu", "1400"},
                                      {"serverinfo", "Welcome"}}));
        EXPECT_EQ(q.limits, CServerLimits());
        EXPECT_TRUE(q.players.empty());
    }
}

// Checks the line grammar of the block: a team count, that many lines of name and score, a player
// count, and that many lines of name, team and score. The counts must account for all lines
// exactly, except that the block may be empty or stop after the teams.
TEST(Tribes2Answers, TeamAndPlayerBlock) {
    struct Case {
        const char* what;
        std::string block;
        int blockLengthChange = 0;
        // The defaults suit the refused rows, which can leave out the team and player numbers
        // because those are not looked at when used is false.
        bool used = true;
        size_t teams = 0, players = 0;
    };
    // The value 2147483648 is one more than a signed 32-bit number holds, so it must be refused
    // and not turn negative. In the last two rows a block of 3 bytes is announced as 4, which runs
    // past the end, and as 2, which leaves a byte over; both are refused.
    const Case cases[] = {
        {"two teams, one player", Block({"2", "Alpha\t10", "Beta\t20", "1", Player("Ann", "Alpha", 5)}), 0, true, 2, 1},
        {"ends after the team lines", Block({"2", "Alpha\t10", "Beta\t20"}), 0, true, 2, 0},
        {"no teams go straight to the players", Block({"0", "1", Player("Ann", "", 1)}), 0, true, 0, 1},
        {"empty block", "", 0, true, 0, 0},
        {"player count 3, two lines", Block({"1", "A\t1", "3", Player("a", "A", 1), Player("b", "A", 2)}), 0, false},
        {"player count 1, two lines", Block({"0", "1", Player("a", "A", 1), Player("b", "A", 2)}), 0, false},
        {"team line of three fields", Block({"1", "A\t1\tx", "0"}), 0, false},
        {"player line of two fields", Block({"0", "1", "\x10p\tA"}), 0, false},
        {"team count of two fields", Block({"1\t2", "A\t1"}), 0, false},
        {"negative team count", Block({"-1", "0"}), 0, false},
        {"team count beyond the lines", Block({"3", "A\t1", "B\t2"}), 0, false},
        {"team count 2^31", Block({"2147483648", "0"}), 0, false},
        {"negative player count", Block({"0", "-1"}), 0, false},
        {"player count 2^31", Block({"0", "2147483648"}), 0, false},
        {"trailing line feed", Block({"0", "1", Player("a", "A", 1)}) + "\n", 0, false},
        {"block length past the end", Block({"0", "0"}), 1, false},
        {"block length short of the end", Block({"0", "0"}), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingQuery q;
        // The old rule has to be gone after a refusal too. Many of these answers fail only in the
        // block, after the fixed fields were read, so rules read up to then must not stay behind
        // either.
        q.rules.Add("old", "rule");
        EXPECT_EQ(q.ParseAnswer(StatusAnswer(c.block, 5, "Classic", c.blockLengthChange)), c.used);
        if (!c.used) {
            EXPECT_TRUE(q.rules.empty());
            EXPECT_EQ(q.flags, 0u);
            continue;
        }
        // Six rules come from the fixed fields and each team adds a name and a score, so two teams
        // make 6 + 2 * 2 = 10.
        EXPECT_EQ(q.rules.size(), 6 + 2 * c.teams);
        EXPECT_EQ(q.players.size(), c.players);
    }
    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(StatusAnswer(Block({"2", "Alpha\t10", "Beta\t20", "1", Player("Ann", "Beta", -7)}))));
    // The rule names count the teams from 0, whereas the player numbers below count from 1.
    EXPECT_EQ(Rule(q.rules, "team_t0"), "Alpha");
    EXPECT_EQ(Rule(q.rules, "score_t0"), "10");
    EXPECT_EQ(Rule(q.rules, "team_t1"), "Beta");
    EXPECT_EQ(Rule(q.rules, "score_t1"), "20");
    ASSERT_EQ(q.players.size(), 1u);
    EXPECT_EQ(q.players[0].number, 1);
    EXPECT_EQ(q.players[0].name, "Ann");
    EXPECT_EQ(q.players[0].team, "Beta");
    EXPECT_EQ(q.players[0].score, -7);
}

// Feeds single name fields through a whole status answer and checks the cleaned name, its colour
// runs and the log. Escape bytes that set a colour leave no character, 0x11 is dropped silently,
// and unknown ones appear as their hex code in brackets.
TEST(Tribes2Answers, NameEscapes) {
    struct Case {
        std::string field;
        std::string name;
        ColorRuns runs;
        size_t logLines;
    };
    // The first number of a run is the distance from the run before it, not a position in the
    // name: "abc" in the second row turns green after 1 character and blue 2 characters later. The
    // literals are split because a hex escape takes in the hex digits after it, so "\x08b" would
    // be one character. The row with the lone 0x0e shows that the first character is dropped even
    // if it is a colour code.
    const Case cases[] = {
        {"\x10\x0e" "A\x08" "b", "Ab", {{0, kBlue}, {1, kDefault}}, 0},
        {"\x10" "a\x0b" "bc\x0e", "abc", {{1, kGreen}, {2, kBlue}}, 0},  // the last run stays
        {"\x10" "a\x11" "b", "ab", {}, 0},
        {"\x10" "a\x05" "b", "a[05]b", {}, 1},
        {"\x10\x05\x05\x01", "[05][05][01]", {}, 2},
        {"\x0e", "", {}, 0},
        {"\x10\xc3\xa9\xff", "\xc3\xa9\xff", {}, 0},  // bytes kept as they came
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(StatusAnswer(Block({"0", "1", c.field + "\tT\t1"}))));
        ASSERT_EQ(q.players.size(), 1u);
        EXPECT_EQ(q.players[0].name, c.name);
        EXPECT_EQ(q.players[0].nameColors, c.runs);
        // An unknown code is logged once however often it occurs, so the name with 0x05 twice and
        // 0x01 once gives two lines.
        EXPECT_EQ(q.logs.size(), c.logLines);
    }
    RecordingQuery logged;
    ASSERT_TRUE(logged.ParseAnswer(StatusAnswer(Block({"0", "1", "\x10\x05\tT\t1"}))));
    EXPECT_EQ(logged.logs, (std::vector<std::string>{"Unknown Tribes 2 name escape code: 0x05"}));
}

TEST(Tribes2Answers, TwoTeamsOfEightWithEveryEscape) {
    std::vector<std::string> lines = {"2", "Storm\t3", "Inferno\t5", "16"};
    for (int i = 0; i < 16; ++i) {
        // Every escape byte once per name: the two colours, back to the
        // default, the dropped one and an unknown one.
        const std::string field = "\x10\x0e" "P\x0b" + std::to_string(i) + "\x08" "x\x11\x1f";
        // The teams alternate and the scores go up by ten, so a player that got another one's line
        // would show.
        lines.push_back(field + "\t" + (i % 2 ? "Inferno" : "Storm") + "\t" + std::to_string(i * 10));
    }
    std::string block;
    // The lines are joined here by hand because Block takes only an initializer list and not a
    // vector.
    for (const std::string& line : lines) block += (block.empty() ? "" : "\n") + line;
    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(StatusAnswer(block)));
    ASSERT_EQ(q.players.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        const CPlayerInfo& p = q.players[size_t(i)];
        const std::string number = std::to_string(i);
        EXPECT_EQ(p.number, i + 1);
        EXPECT_EQ(p.name, "P" + number + "x[1F]");
        // The default colour returns after the digits, so the last distance is their count: for
        // player 12 the name is "P12x[1F]" and the distance is 2.
        EXPECT_EQ(p.nameColors, (ColorRuns{{0, kBlue}, {1, kGreen}, {uint8_t(number.size()), kDefault}}));
        EXPECT_EQ(p.team, i % 2 ? "Inferno" : "Storm");
        EXPECT_EQ(p.score, i * 10);
    }
    // All sixteen names hold the unknown byte 0x1f, yet there is one log line: the memory of what
    // was logged spans the whole answer and not a single name.
    EXPECT_EQ(q.logs.size(), 1u);
}

// A status answer carries no host name, so Apply_Parse takes it from the information values in the
// bound records. The information answer must therefore be stored before the status answer is
// interpreted.
TEST(Tribes2Rules, HostNameFromTheStoredInformation) {
    BoundRecords records;
    RecordingQuery info;
    info.BindTo(records);
    ASSERT_TRUE(info.ParseAnswer(InfoAnswer("VER3", {1, 2}, "Stored Host")));
    info.Apply_Parse();
    EXPECT_FALSE(info.flags & QF_INFO);  // an information answer alone is not changed
    // The parser does not write into the records here; the test copies the values over, and the
    // next query object finds them through BindTo.
    records.infoValues = info.infoValues;

    RecordingQuery status;
    status.BindTo(records);
    // A block of just "0" is valid: no teams, and the player count may be left out.
    ASSERT_TRUE(status.ParseAnswer(StatusAnswer("0")));
    status.Apply_Parse();
    EXPECT_EQ(status.info.name, "Stored Host");
    EXPECT_EQ(status.GetGame(), g_FamilyDefaultGames[PF_TRIBES2]);

    BoundRecords none;
    RecordingQuery alone;
    alone.BindTo(none);
    ASSERT_TRUE(alone.ParseAnswer(StatusAnswer("0")));
    // With no stored host name the name is set to empty, not left as it was, and the "x" makes
    // that visible.
    alone.info.name = "x";
    alone.Apply_Parse();
    EXPECT_EQ(alone.info.name, "");
}

TEST(Tribes2Hostile, CutsFloodsAndEscapesStayWithinBounds) {
    const std::vector<std::string> answers = {
        InfoAnswer("VER3", {1, 2}, "Host"),
        InfoAnswer("VER4", {1, 2, 3}, "Host"),
        StatusAnswer(Block({"2", "Alpha\t10", "Beta\t20", "2", Player("Ann", "Alpha", 5), Player("Bob", "Beta", 1)})),
    };
    int seed = 0;
    for (const std::string& answer : answers) {
        // The seeds leave out the six header bytes, so they begin with the first length byte.
        querytest::WriteFuzzSeed("query_tribes2", "sample" + std::to_string(seed++), answer.substr(6));
        // The loop stops one short of the full length, as the complete answer would be accepted.
        // Everything shorter, down to an empty answer, has to be refused.
        for (size_t length = 0; length < answer.size(); ++length) {
            RecordingQuery q;
            EXPECT_FALSE(q.ParseAnswer(answer.substr(0, length))) << length;
        }
    }

    // 10,000 lines; a name of nothing but escape bytes.
    std::string many = "0\n9998";
    // The "x" is the dropped first character, so names, teams and scores are all empty, which is
    // allowed. The block comes to 6 + 9998 * 4 = 39,998 bytes and still fits the 16-bit length.
    for (int i = 0; i < 9998; ++i) many += "\nx\t\t";
    ASSERT_LT(many.size(), 65536u);
    RecordingQuery flood;
    ASSERT_TRUE(flood.ParseAnswer(StatusAnswer(many)));
    EXPECT_EQ(flood.players.size(), 9998u);
    // The player number wraps at 256, so the last of the 9,998 players gets 14.
    EXPECT_EQ(flood.players.back().number, uint8_t(9998));

    std::string escapes = "\x10";
    for (int i = 0; i < 3000; ++i) {
        const char c = char(1 + i % 31);
        escapes += c == '\t' || c == '\n' ? '\x05' : c;  // the block's separators stay out
    }
    RecordingQuery only;
    ASSERT_TRUE(only.ParseAnswer(StatusAnswer(Block({"0", "1", escapes + "\tT\t1"}))));
    ASSERT_EQ(only.players.size(), 1u);
    // The name uses byte values from 1 to 31 only, and a code is logged once, so the log cannot
    // grow with the length of the name.
    EXPECT_LE(only.logs.size(), 31u);
    // Switches with no character between them must not pile up, so there is at most one run before
    // each character and one after the last.
    EXPECT_LE(only.players[0].nameColors.size(), only.players[0].name.size() + 1);
    std::string colours = "\x10";
    // Three thousand colour switches without a character between them must shrink to at most one
    // run.
    for (int i = 0; i < 3000; ++i) colours += i % 2 ? "\x0e" : "\x0b";
    RecordingQuery runs;
    ASSERT_TRUE(runs.ParseAnswer(StatusAnswer(Block({"0", "1", colours + "\tT\t1"}))));
    EXPECT_EQ(runs.players[0].name, "");
    EXPECT_LE(runs.players[0].nameColors.size(), 1u);
}

TEST(Tribes2Loopback, InformationAndStatusRowsAndQuakestat) {
    // A Tribes 2 answer repeats the four id bytes of its request: ours are
    // ff ff ff ff, quakestat's 01 02 03 04.
    const std::string block = Block({"2", "Storm\t3", "Inferno\t5", "2", Player("Ann", "Storm", 10),
                                     Player("Bob", "Inferno", 20)});
    querytest::PeerScript script;
    for (const std::string id : {"ffffffff", "01020304"}) {
        const std::string info = InfoAnswer("VER3", {12, 345}, "Tribes Loop");
        const std::string status = StatusAnswer(block);
        // The first six bytes built by InfoAnswer are replaced by an answer header with the id of
        // the matching request; the rest is the same for both clients.
        script.Rule(FromHex("0e02" + id), {FromHex("1002" + id) + info.substr(6)});
        script.Rule(FromHex("1202" + id), {FromHex("1402" + id) + status.substr(6)});
    }
    querytest::ScriptedServer peer(script);
    ASSERT_NE(peer.Port(), 0);
    querytest::LoopbackSender socket;
    BoundRecords records;
    // The information row must come first, since interpreting the status answer needs the host
    // name stored from it.
    for (QueryPacket row : {QP_TRIBES2_INFO, QP_TRIBES2_STATUS}) {
        socket.SendQueryPacket(peer.Address(), row, peer.Address(), -1);
        EXPECT_EQ(peer.NextRequest(), "got " + querytest::ToHex(GetQueryPacket(row)));
        auto answer = socket.Receive(5000);
        ASSERT_TRUE(answer);
        RecordingQuery q(answer->second);
        q.BindTo(records);
        ASSERT_TRUE(q.ParseAnswer(answer->first));
        q.Apply_Parse();
        // Copying by flag keeps the status answer from wiping the stored information values, and
        // the information answer from wiping the server details.
        if (q.flags & QF_INFO_VALUES) records.infoValues = q.infoValues;
        if (q.flags & QF_INFO) records.info = q.info;
        if (q.flags & QF_PLAYERS) records.players = q.players;
    }
    EXPECT_EQ(records.info.name, "Tribes Loop");
    EXPECT_EQ(records.info.map, "Katabatic");
    EXPECT_EQ(records.info.players, 2);
    ASSERT_EQ(records.players.size(), 2u);
    EXPECT_EQ(records.players[1].name, "Bob");

    // An independent client asks the same scripted server, and its view is compared with the
    // values our parser stored. Our own checks are done by now, so skipping when the tool gives no
    // output loses only this comparison.
    const std::vector<std::string> lines =
        querytest::RunQuakestat({"-t2s", "127.0.0.1:" + std::to_string(peer.Port()), "-raw", ",", "-timeout", "3"});
    if (lines.empty()) GTEST_SKIP() << "quakestat is not installed";
    // Type, address, name, map, maximum, players, ping, retries.
    CStrVector fields;
    fields.Split(lines[0], ",");
    ASSERT_GE(fields.size(), 6u) << lines[0];
    EXPECT_EQ(fields[2], records.info.name);
    EXPECT_EQ(fields[3], records.info.map);
    EXPECT_EQ(fields[4], std::to_string(records.info.maxPlayers));
    EXPECT_EQ(fields[5], std::to_string(records.info.players));
}
