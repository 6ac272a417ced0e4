// The Savage answer built by hand (no captured ones exist): the pairs, the
// colour codes, the team and player list, the information and limits of the
// interpretation, and hostile answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "QueryHarness.h"
#include "ScriptedServer.h"
#include "foundation/text/Str.h"
#include "query/GameDetection.h"
#include "query/Savage.h"

using namespace std::string_literals;
using querytest::FromHex;
using querytest::RecordingQuery;

namespace {

// Colours keep red in the lowest byte, then green, then blue.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// The answer of the pairs, the text cut in two parts at split.
std::string Answer(const std::vector<std::pair<std::string, std::string>>& pairs, size_t split = 0) {
    std::string text;
    // The byte ff stands between pairs and fe between a name and its value. No ff goes before the
    // first pair.
    for (const auto& [name, value] : pairs) text += (text.empty() ? "" : "\xff") + name + "\xfe" + value;
    // Without the limit, a split beyond the text would make substr throw.
    split = std::min(split, text.size());
    // The five bytes after cf are nonzero here and zero in other tests, and both are accepted, so
    // the parser must not depend on them. With split 0 the first text is empty and everything is
    // in the second.
    return FromHex("9e4c230000 cf 0102030405") + text.substr(0, split) + '\0' + text.substr(split) + '\0';
}

// A query with the answer parsed and interpreted.
struct Parsed {
    explicit Parsed(const std::string& answer) {
        used = q.ParseAnswer(answer);
        // Interpretation runs only on an accepted answer; a refused one leaves the query as it was
        // built.
        if (used) q.Apply_Parse();
    }
    RecordingQuery q;
    bool used = false;
};

// Number, name and team go into one string, such as "1:Ann@Alpha", so a failed comparison shows
// all three.
std::vector<std::string> PlayerTexts(const CPlayerList& players) {
    std::vector<std::string> out;
    for (const CPlayerInfo& p : players) out.push_back(std::to_string(p.number) + ":" + p.name + "@" + p.team);
    return out;
}

}  // namespace

TEST(SavageAnswers, PiecesBecomeRules) {
    // The literals are broken after \xfe and \xff because a hexadecimal escape would swallow a
    // following digit or letter such as 1 or b.
    const std::string text = "a\xfe" "1\xff" "noSeparator\xff\xfe" "empty name\xff" "b\xfe" "x\xfe" "y";
    RecordingQuery q;
    // The cut after 7 bytes falls inside "noSeparator", so the two texts must be joined before
    // they are split into pieces.
    ASSERT_TRUE(q.ParseAnswer(FromHex("9e4c230000 cf 0000000000") + text.substr(0, 7) + '\0' + text.substr(7) + '\0'));
    // A piece without fe is dropped, while one with an empty name is kept. Only the first fe
    // separates, so the second one stays in the value of b.
    EXPECT_EQ(q.rules, (CRuleList{{"a", "1"}, {"", "empty name"}, {"b", "x\xfe" "y"}}));
    EXPECT_EQ(q.flags, uint32_t(QF_RULES | QF_ANSWERED | QF_GAME));
    EXPECT_EQ(q.parseFamily, PF_SAVAGE);
    EXPECT_EQ(q.game, g_FamilyDefaultGames[PF_SAVAGE]);

    const std::string good = Answer({{"a", "1"}});
    // Each answer breaks the expected layout: the cf byte, two texts that each end in zero, and
    // nothing after them. The s suffix keeps the zeros inside a literal, which would otherwise end
    // at the first.
    const std::pair<const char*, std::string> refused[] = {
        {"not 0xCF", FromHex("9e4c230000 ce 0000000000") + "a\xfe" "1\0\0"s},
        {"a byte after the second text", good + "x"},
        {"no second zero", good.substr(0, good.size() - 1)},
        {"one text only", FromHex("9e4c230000 cf 0000000000") + "a\xfe" "1\0"s},
        {"header only", FromHex("9e4c230000 cf 00")},
    };
    for (const auto& [what, answer] : refused) {
        RecordingQuery r;
        EXPECT_FALSE(r.ParseAnswer(answer)) << what;
        // A refused answer must leave no trace, neither rules nor flags.
        EXPECT_TRUE(r.rules.empty()) << what;
        EXPECT_EQ(r.flags, 0u) << what;
    }
}

TEST(SavageAnswers, ColorCodes) {
    struct Case {
        std::string text;
        std::string plain;
        ColorRuns runs;
    };
    // A code is a caret with a known small letter or with three digits, each scaled from 0..9 to
    // 0..255 and rounded down: 1 gives 28, 2 gives 56, 3 gives 85. Anything else stays as text,
    // such as "^R", "^12" or a caret at the end. A run starts at an index of the plain text, and
    // of several codes at one place the last wins: "a^b^cb" has the single run {1, 0xFFFF00}.
    const Case cases[] = {
        {"^900Server", "Server", {{0, kRed}}},
        {"^rRed^wWhite", "RedWhite", {{0, kRed}, {3, kWhite}}},
        {"a^b^cb", "ab", {{1, 0xFFFF00}}},
        {"^R^x^", "^R^x^", {}},
        {"x^12", "x^12", {}},
        {"^123", "", {{0, (28u) | (56u << 8) | (85u << 16)}}},
        {"^g^k^m^y.", ".", {{0, 0x00FFFF}}},
        {"^^rA", "^A", {{1, kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // The stale run must be gone afterwards, also when the text holds no code.
        ColorRuns runs = {{9, 9}};
        ParseSavageColors(text, &runs);
        EXPECT_EQ(text, c.plain);
        EXPECT_EQ(runs, c.runs);
        std::string alone = c.text;
        ParseSavageColors(alone, nullptr);
        EXPECT_EQ(alone, c.plain);
    }
}

TEST(SavageRules, PlayersByTeam) {
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> players;
        bool logged = false;
    };
    // A first line that is no team header refuses the whole list. After a valid header, a line
    // that doesn't read as one is a player, which is how "Team 2 (Two Words):" joins team A. The
    // word lengths include the closing "):", so 30 letters make 32 characters and 98 make 100.
    // Player numbers run on across teams, and "--empty team--" is not a player.
    const Case cases[] = {
        {"two players of Alpha", "Team 1 (Alpha):\nAnn\nBob\nTeam 2 (Beta):\n--empty team--", {"1:Ann@Alpha", "2:Bob@Alpha"}},
        {"three teams", "Team 1 (Legion):\r\nAnn\r\nTeam 2 (Beasts):\r\n^rBob\r\nCid\r\nTeam 0 (Spec):\r\nDee\r\n",
         {"1:Ann@Legion", "2:Bob@Beasts", "3:Cid@Beasts", "4:Dee@Spec"}},
        {"a blank in the team name after a team", "Team 1 (A):\nTeam 2 (Two Words):",
         {"1:Team 2 (Two Words):@A"}},
        {"a blank in the team name first", "Team 2 (Two Words):\nAnn", {}, true},
        {"no header first", "Ann\nTeam 1 (A):\nBob", {}, true},
        {"header with colour codes", "^rTeam 1 (^wRed):\nAnn", {"1:Ann@Red"}},
        {"a 100-character word", "Team 1 (" + std::string(98, 'w') + "):\nAnn", {}, true},
        {"a word of 32 characters", "Team 1 (" + std::string(30, 'w') + "):\nAnn", {"1:Ann@" + std::string(30, 'w')}},
        {"empty word", "Team 1 ():\nAnn", {}, true},
        {"no number", "Team x (A):\nAnn", {}, true},
        {"no list", "", {}},
        {"bad UTF-8 kept", "Team 1 (\x80):\n\xc3(", {"1:\xc3(@\x80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The split after 3 bytes cuts the word "name", so the rules must survive the join here
        // too.
        Parsed p(Answer({{"name", "Host"}, {"players", c.list}, {"cnum", "2"}}, 3));
        ASSERT_TRUE(p.used);
        // The flag is expected even for a refused or empty list, where the player list itself is
        // empty.
        EXPECT_TRUE(p.q.flags & QF_PLAYERS);
        EXPECT_EQ(PlayerTexts(p.q.players), c.players);
        EXPECT_EQ(p.q.logs.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(p.q.logs[0], "CServerQuery::Apply_Parse_Savage: Invalid player field");
        }
        // The list leaves the rules in every case, including those where it is refused.
        EXPECT_EQ(p.q.rules.Find("players"), -1);
    }
}

TEST(SavageRules, InformationAndLimits) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> pairs;
        const char* version;
        const char* map;
        int timeLimit;
    };
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. A time of zero or less leaves the version
    // alone. The limit turns from seconds into minutes by cutting towards zero, so 1800 gives 30,
    // 90 gives 1 and -90 gives -1. "map" wins over "world", and "WORLD" shows that the case of a
    // name doesn't matter.
    const Case cases[] = {
        {"hours", {{"time", "3725"}, {"timelimit", "1800"}}, "(Running 1:02:05)", "", 30},
        {"minutes", {{"time", "125"}, {"timelimit", "90"}}, "(Running 2:05)", "", 1},
        {"zero", {{"time", "0"}, {"timelimit", "-90"}}, "kept", "", -1},
        {"negative", {{"time", "-5"}}, "kept", "", 0},
        {"world and map", {{"world", "eden"}, {"map", "crossroads"}}, "kept", "crossroads", 0},
        {"world", {{"WORLD", "eden"}}, "kept", "eden", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> pairs = {
            {"Name", "^900My ^wServer"}, {"cnum", "12"}, {"cmax", "70000"}, {"gametype", "RTSS"}};
        pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(Answer(pairs)));
        // Set between parsing and interpreting, so that "kept" proves Apply_Parse didn't write the
        // version.
        q.info.version = "kept";
        q.Apply_Parse();
        EXPECT_EQ(q.info.name, "My Server");
        // The second run starts at 3 because "My " has three characters once its code is removed.
        EXPECT_EQ(q.info.nameColors, (ColorRuns{{0, kRed}, {3, kWhite}}));
        EXPECT_EQ(q.rules.Find("name"), -1);
        EXPECT_EQ(q.info.players, 12);
        // The 70000 sent for cmax is limited to 65535, the largest 16-bit value.
        EXPECT_EQ(q.info.maxPlayers, 65535);
        EXPECT_EQ(q.info.description, "RTSS");
        EXPECT_EQ(q.info.gameDir, "RTSS");
        EXPECT_EQ(q.info.version, c.version);
        EXPECT_EQ(q.info.map, c.map);
        EXPECT_EQ(q.limits.timeLimit, c.timeLimit);
        EXPECT_EQ(q.limits.timeLeft, -1);
        EXPECT_TRUE(q.flags & QF_INFO);
        EXPECT_TRUE(q.flags & QF_LIMITS);
    }
}

TEST(SavageHostile, CutsAndOddPiecesStayWithinBounds) {
    const std::string answer = Answer({{"name", "^900Host"},
                                       {"players", "Team 1 (A):\nAnn\nTeam 2 (B):\n--empty team--"},
                                       {"world", "eden"},
                                       {"time", "99"}},
                                      20);
    // The seed leaves out the five leading bytes 9e4c230000 and starts at cf.
    querytest::WriteFuzzSeed("query_savage", "sample", answer.substr(5));
    // Every shorter length is refused, even the one that ends right after the first text's zero,
    // because the second text is then missing.
    for (size_t length = 0; length < answer.size(); ++length) {
        RecordingQuery q;
        EXPECT_FALSE(q.ParseAnswer(answer.substr(0, length))) << length;
    }
    // Pieces without a separator only, or with several; a long team word.
    for (const std::string& text : {"\xff\xff\xff"s, "a\xfe\xfe\xfe\xff\xfe"s, std::string(60000, '\xfe'),
                                    "players\xfeTeam 1 (" + std::string(5000, 'w') + "):\nAnn"}) {
        // The second text is empty, so each hostile text stands whole in the first. All of them
        // are accepted as answers but must yield no player.
        Parsed p(FromHex("9e4c230000 cf 0000000000") + text + '\0' + '\0');
        ASSERT_TRUE(p.used);
        EXPECT_TRUE(p.q.players.empty());
    }
}

TEST(SavageLoopback, StatusRowAndQuakestat) {
    // As servers send it: the pieces begin with a separator, and the second
    // text is empty.
    const std::string text = "\xff" "name\xfe" "Savage Loop\xff" "cnum\xfe" "2\xff" "cmax\xfe" "24\xff"
                             "world\xfe" "eden2\xff" "players\xfe"
                             "Team 1 (Legion):\nAnn\nTeam 2 (Beasts):\nBob\nTeam 0 (Spec):\n--empty team--";
    querytest::PeerScript script;
    // The rule holds the first five bytes of the request row, which goes on with ce 51 56 4f 58.
    script.Rule(FromHex("9e4c230000"), {FromHex("9e4c230000 cf 0000000000") + text + '\0' + '\0'});
    querytest::ScriptedServer peer(script);
    ASSERT_NE(peer.Port(), 0);
    querytest::LoopbackSender socket;
    socket.SendQueryPacket(peer.Address(), QP_SAVAGE, peer.Address(), -1);
    EXPECT_EQ(peer.NextRequest(), "got " + querytest::ToHex(GetQueryPacket(QP_SAVAGE)));
    auto answer = socket.Receive(5000);
    // This must stop the test, since the next line reads the optional.
    ASSERT_TRUE(answer);
    Parsed p(answer->first);
    ASSERT_TRUE(p.used);
    EXPECT_EQ(p.q.info.name, "Savage Loop");
    EXPECT_EQ(p.q.info.map, "eden2");
    EXPECT_EQ(p.q.info.players, 2);
    EXPECT_EQ(p.q.info.maxPlayers, 24);
    // The Spec team is empty and adds nobody, so the list agrees with the cnum of 2.
    EXPECT_EQ(PlayerTexts(p.q.players), (std::vector<std::string>{"1:Ann@Legion", "2:Bob@Beasts"}));

    // The same peer now answers quakestat, whose reading of the name, map and counts is compared
    // with ours. The comma splits the fields, so neither the name nor the map in the script may
    // contain one.
    const std::vector<std::string> lines =
        querytest::RunQuakestat({"-sas", "127.0.0.1:" + std::to_string(peer.Port()), "-raw", ",", "-timeout", "3"});
    // The skip comes after our own checks, which therefore count on machines without quakestat
    // too.
    if (lines.empty()) GTEST_SKIP() << "quakestat is not installed";
    // Type, address, name, map, maximum, players, ping, retries.
    CStrVector fields;
    fields.Split(lines[0], ",");
    // The checks below read up to index 5, so a shorter line must end the test here.
    ASSERT_GE(fields.size(), 6u) << lines[0];
    EXPECT_EQ(fields[2], p.q.info.name);
    EXPECT_EQ(fields[3], p.q.info.map);
    EXPECT_EQ(fields[4], std::to_string(p.q.info.maxPlayers));
    EXPECT_EQ(fields[5], std::to_string(p.q.info.players));
}
