/*
 * Checks how Quake-style server answers become a RecordingQuery, without any live server. Most
 * tests build a datagram as text, hand it to ParseAnswer and compare the fields it fills: info,
 * rules, players, flags and game. The limits and friendly fire come from a second step,
 * Apply_Parse_Q3, which reads the rules the parse left behind, so it has to run after the parse or
 * after a test has set family, flags and rules by hand. Tests that name a game by its id load the
 * game definitions first. Captured datagrams are compared with another client's results where they
 * are present, and cut short at each length to look for crashes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "QueryHarness.h"
#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "query/QuakeColors.h"
#include "support/TestSupport.h"

using namespace querytest;

namespace {

// Colours keep red in the lowest byte, so the hex code ^xFF8000, written red first, is expected as
// 0x0080FF.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kDefault = ColorRun::kDefaultColor;

std::string Status(std::string_view text) { return "\xff\xff\xff\xffstatusResponse\n" + std::string(text); }
std::string Info(std::string_view text) { return "\xff\xff\xff\xffinfoResponse\n" + std::string(text); }

// Takes its text by value because ParseQuakeColors strips the codes in place; the null pointer
// says that the runs are not wanted.
std::string Clean(std::string text) {
    ParseQuakeColors(text, nullptr);
    return text;
}

}  // namespace

// A run holds a length and a colour, the length being the plain characters since the previous run.
// "^1Red^7White" gives red after 0 characters and white after 3 more. A second code at the same
// place replaces the first, a repeated colour adds no run, and default colour at the start of
// "^8abc^1def" adds none either. In "^^11" the first caret stays as text, ^1 is taken as the code
// and the last 1 is red text at offset 1.
TEST(QuakeColors, CodesBecomeRuns) {
    struct Case {
        const char* text;
        const char* clean;
        ColorRuns runs;
    } cases[] = {
        {"^1Red^7White", "RedWhite", {{0, kRed}, {3, kWhite}}},
        {"^^11", "^1", {{1, kRed}}},  // a caret after a caret is no code
        {"^xFF8000Name", "Name", {{0, 0x0080FF}}},
        {"ab^xFF80", "abFF80", {}},  // short hex: only ^x goes, to the default colour
        {"ab^x", "ab", {}},
        {"end^", "end^", {}},
        {"a^ b", "a^ b", {}},
        {"^1^2Text", "Text", {{0, kGreen}}},
        {"^1ab^1cd", "abcd", {{0, kRed}}},
        {"^8abc^1def", "abcdef", {{3, kRed}}},
        {"^", "^", {}},
        {"", "", {}},
        {"^a^A^p^8", "", {{0, kDefault}}},
        {"x^%^:^~y", "x^%^:^~y", {}},
        {"\xc3(^1\xff", "\xc3(\xff", {{2, kRed}}},  // bytes kept as they are
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // Starts with a junk run so that rows expecting no runs also prove that the old contents
        // are cleared.
        ColorRuns runs{{9, 9}};
        ParseQuakeColors(text, &runs);
        EXPECT_EQ(text, c.clean) << c.text;
        EXPECT_EQ(runs, c.runs) << c.text;
    }
    // A gap longer than a run's length byte still puts the colour in place.
    std::string longName = std::string(600, 'a') + "^1b";
    ColorRuns runs;
    ParseQuakeColors(longName, &runs);
    size_t at = 0;
    // Lengths are relative, so a position is the sum of the lengths up to that run. A gap of 600
    // does not fit in one byte and has to be spread over several runs, for instance 255 + 255 +
    // 90; the test accepts any split with the right total. Writing i + 1 < size() avoids the wrap
    // that size() - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < runs.size(); ++i) at += runs[i].length;
    EXPECT_EQ(at + runs.back().length, 600u);
    EXPECT_EQ(runs.back().color, kRed);
}

// The status form puts frags and ping before the quoted name, while a line with one number gives
// only the ping. Players_Red and Players_Blue list players by line number counted from 1: "1 3 0
// 9" marks the first and third as Red, and 0 and 9 match none of the four players. The last line
// fits no form and is dropped, so it does not count in info.players either.
TEST(QuakeAnswers, Quake3PlayerFormsTeamsAndRules) {
    RecordingQuery status;
    ASSERT_TRUE(status.ParseAnswer(Status(
        "\\sv_hostname\\^1Red^7Host\\mapname\\q3dm17\\sv_maxclients\\16\\Players_Red\\1 3 0 9\\Players_Blue\\2\\"
        "g_needpass\\1\\sv_privateClients\\2\\gamename\\\\fs_game\\osp\\odd\n"
        "5 40 \"^2One\"\n"
        "7 50 1 \"Two Words\"\n"
        "60 \"^3Three\"\n"
        "4 30 \"Four\" 2\n"
        "this line has far too many words\n")));
    EXPECT_EQ(status.parseFamily, PF_Q3STATUS);
    // Masked to the four flags of interest, so other flags may be set without failing the test.
    EXPECT_EQ(status.flags & (QF_RULES | QF_PLAYERS | QF_INFO | QF_GAME), QF_RULES | QF_PLAYERS | QF_INFO | QF_GAME);
    EXPECT_EQ(status.info.name, "RedHost");
    EXPECT_EQ(status.info.nameColors, (ColorRuns{{0, kRed}, {3, kWhite}}));
    // The host name moves out of the rules into info.name, so the rule list must no longer hold
    // it.
    EXPECT_EQ(status.rules.Find("sv_hostname"), -1);
    EXPECT_EQ(status.rules.back().name, "fs_game");  // "odd" had no value
    EXPECT_EQ(status.info.map, "q3dm17");
    EXPECT_EQ(status.info.maxPlayers, 16);
    EXPECT_EQ(status.info.players, 4);
    EXPECT_EQ(status.info.gameDir, "osp");  // empty gamename falls back
    EXPECT_EQ(status.info.description, "osp");
    EXPECT_EQ(status.info.password, 1);
    EXPECT_EQ(status.info.reservedSlots, 2);
    ASSERT_EQ(status.players.size(), 4u);
    const CPlayerInfo& one = status.players[0];
    EXPECT_EQ(std::tuple(one.number, one.frags, one.ping, one.name, one.team), std::tuple(1, 5, 40, "One", "Red"));
    EXPECT_EQ(one.nameColors, (ColorRuns{{0, kGreen}}));
    const CPlayerInfo& two = status.players[1];
    EXPECT_EQ(std::tuple(two.number, two.frags, two.ping, two.name, two.team),
              std::tuple(2, 7, 50, "Two Words", "Blue"));
    const CPlayerInfo& three = status.players[2];
    // With no frags in the line, the field must hold kNoValue and not 0, which would read as a
    // real score.
    EXPECT_EQ(std::tuple(three.number, three.frags, three.ping, three.name, three.team),
              std::tuple(3, CPlayerInfo::kNoValue, 60, "Three", "Red"));
    EXPECT_EQ(std::tuple(status.players[3].name, status.players[3].team), std::tuple("Four", "Red"));  // read as the information form

    RecordingQuery info;
    // In the information form a team number follows the name: 0 is Spectator, 2 is Red, 1 gives no
    // team name, and an unknown number such as 9 is kept as its own text. Frags of -9999 mean that
    // there is no score and become kNoValue.
    ASSERT_TRUE(info.ParseAnswer(Info("\\hostname\\plain\n"
                                      "-9999 0 \"Spec\" 0\n"
                                      "3 20 \"A\" 2\n"
                                      "3 20 \"B\" 1\n"
                                      "3 20 \"C\" 9\n")));
    EXPECT_EQ(info.parseFamily, PF_Q3INFO);
    EXPECT_EQ(info.info.name, "plain");
    ASSERT_EQ(info.players.size(), 4u);
    EXPECT_EQ(info.players[0].frags, CPlayerInfo::kNoValue);
    EXPECT_EQ(info.players[0].team, "Spectator");
    EXPECT_EQ(info.players[1].team, "Red");
    EXPECT_EQ(info.players[2].team, "");
    EXPECT_EQ(info.players[3].team, "9");

    // Neither host name rule: an empty name, every rule kept; no text at all
    // gives nothing.
    RecordingQuery bare;
    // An empty value between two rules is kept, as with "b" here, whereas a last key with no value
    // after it, like "odd" above, is dropped.
    ASSERT_TRUE(bare.ParseAnswer(Status("\\a\\1\\b\\\\c\\3")));
    EXPECT_EQ(bare.info.name, "");
    EXPECT_EQ(bare.rules, (CRuleList{{"a", "1"}, {"b", ""}, {"c", "3"}}));
    RecordingQuery empty;
    ASSERT_TRUE(empty.ParseAnswer(Status("")));
    EXPECT_TRUE(empty.rules.empty());
    EXPECT_TRUE(empty.players.empty());
}

// The lines are found a batch at a time: lines past the first batch, CR LF
// endings and a last line without a line feed read as any others; numbers
// keep their signs and wrap as the rules' numbers do.
TEST(QuakeAnswers, Quake3PlayerLinesPastTheFirstBatch) {
    // 4294967297 is 2^32 + 1 and wraps to 1, which is the frag count expected for "b". The third
    // line shows that an empty name still counts as a player.
    std::string text = "\\sv_hostname\\many\n-5 +7 \"a\"\n4294967297 -1 \"b\"\r\n1 2 \"\"\n";
    // Odd lines end in LF and even ones in CR LF, so both endings occur throughout the batches.
    for (int k = 4; k <= 70; ++k)
        text += std::to_string(k) + " " + std::to_string(2 * k) + " \"p" + std::to_string(k) + "\"" + (k % 2 ? "\n" : "\r\n");
    text.resize(text.size() - 2);  // the last line ends without one
    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(Status(text)));
    ASSERT_EQ(q.players.size(), 70u);
    const auto read = [&](size_t i) {
        const CPlayerInfo& p = q.players[i];
        return std::tuple(int(p.number), p.frags, int(p.ping), p.name);
    };
    EXPECT_EQ(read(0), std::tuple(1, -5, 7, "a"));
    EXPECT_EQ(read(1), std::tuple(2, 1, -1, "b"));
    EXPECT_EQ(read(2), std::tuple(3, 1, 2, ""));
    // Players are stored in line order, so line k is found at index k - 1 and carries the number
    // k.
    for (int k = 4; k <= 70; ++k) EXPECT_EQ(read(size_t(k - 1)), std::tuple(k, k, 2 * k, "p" + std::to_string(k))) << k;
    EXPECT_EQ(q.info.players, 70);
}

TEST(QuakeAnswers, Quake3GameFromVersionFolderOrRules) {
    ShippedGames games;
    ASSERT_TRUE(games.loaded);
    struct Case {
        const char* rules;
        const char* game;
        const char* version;
        const char* gameDir;
        int os;
    } cases[] = {
        {"\\version\\ioq3 1.36_GIT linux-x86_64\\gamename\\baseq3", "Q3", "v1.36_GIT", "baseq3", 2},
        {"\\version\\ET 2.60b win-x86\\gamename\\etpro", "ET", "v2.60b", "etpro", 1},
        // The key without its blank does not match; the folder does.
        {"\\version\\ETL v2.77\\gamename\\etmain", "ET", "v2.77", "", 0},
        {"\\version\\CoD2 MP 1.3 build\\gamename\\Call of Duty 2", "CoD2", "v1.3", "", 0},
        {"\\gamename\\Call of Duty 2\\fs_game\\mymod\\shortversion\\1.3", "CoD2", "v1.3", "mymod", 0},
        {"\\version\\Unknown 1.0\\gamename\\whatever", "Q3Comp", "", "whatever", 0},
        {"\\gamename\\Warsow\\fs_game\\basewsw\\version\\2.01 x86_64 Linux", "WSW", "v2.01", "basewsw", 2},
    };
    // The version is the word after the matched key, given a "v" unless it has one: "ET 2.60b
    // win-x86" gives v2.60b and "ETL v2.77" gives v2.77. Without a version rule, shortversion
    // supplies it. A gamename such as "Call of Duty 2" is not reported as a folder, and fs_game is
    // used if present. If nothing matches, the game is Q3Comp and the version stays empty. The
    // system is 1 for Windows, 2 for Linux and 0 when the text names neither.
    for (const Case& c : cases) {
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(Status(c.rules)));
        EXPECT_EQ(q.game, FindGameDef(c.game)) << c.rules;
        EXPECT_EQ(q.info.version, c.version) << c.rules;
        EXPECT_EQ(q.info.gameDir, c.gameDir) << c.rules;
        EXPECT_EQ(q.info.os, c.os) << c.rules;
    }
}

TEST(QuakeAnswers, Quake2AndQuakeWorld) {
    RecordingQuery q2;
    // A "print" answer whose text begins with a backslash is a Quake 2 status; any other text is a
    // plain message, as a later test shows. The long version word checks that it is not cut and
    // that the system is still found behind it.
    ASSERT_TRUE(q2.ParseAnswer("\xff\xff\xff\xffprint\n\\hostname\\Q2 Box\\mapname\\q2dm1\\maxclients\\8\\gamedir\\baseq2"
                               "\\needpass\\1\\version\\R1Q2-" +
                               std::string(80, 'x') + " i386 Linux\n0 12 \"Alpha\"\nbroken line with words\n"));
    EXPECT_EQ(q2.parseFamily, PF_Q2);
    EXPECT_EQ(q2.game, 3);
    EXPECT_EQ(q2.info.name, "Q2 Box");
    EXPECT_EQ(q2.rules.Find("hostname"), -1);
    // The stock folder baseq2 is not reported as a mod, so both the folder and the description
    // stay empty.
    EXPECT_EQ(q2.info.gameDir, "");
    EXPECT_EQ(q2.info.description, "");
    EXPECT_EQ(q2.info.map, "q2dm1");
    EXPECT_EQ(q2.info.maxPlayers, 8);
    EXPECT_EQ(q2.info.password, 1);
    EXPECT_EQ(q2.info.os, 2);
    EXPECT_EQ(q2.info.version, "R1Q2-" + std::string(80, 'x'));  // kept whole
    ASSERT_EQ(q2.players.size(), 1u);
    EXPECT_EQ(std::tuple(q2.players[0].number, q2.players[0].frags, q2.players[0].ping, q2.players[0].name),
              std::tuple(1, 0, 12, "Alpha"));

    RecordingQuery qw;
    // QuakeWorld lines carry an id, frags, minutes, ping, name and skin. The id 12 is not used as
    // the number: the player gets 2, matching its place after the unreadable first line. Three
    // minutes become 180 seconds. The name byte 0xE1 loses its high bit and becomes 0x61, the
    // letter a.
    ASSERT_TRUE(qw.ParseAnswer("\xff\xff\xff\xffn\\hostname\\QW\\map\\e1m1\\*gamedir\\qw\\*version\\QWwin 2.40\n"
                               "skip me\n"
                               "12 7 3 25 \"N\xe1me\" \"base\" 4 4\n"));
    EXPECT_EQ(qw.game, 2);
    EXPECT_EQ(qw.info.map, "e1m1");
    EXPECT_EQ(qw.info.gameDir, "qw");
    EXPECT_EQ(qw.info.description, "qw");
    EXPECT_EQ(qw.info.os, 1);
    EXPECT_EQ(qw.info.version, "QWwin");
    ASSERT_EQ(qw.players.size(), 1u);
    const CPlayerInfo& p = qw.players[0];
    EXPECT_EQ(std::tuple(p.number, p.frags, p.time, p.ping, p.name, p.model), std::tuple(2, 7, 180u, 25, "Name", "base"));
}

TEST(QuakeAnswers, PrintBannedAndTheMoHAAForms) {
    RecordingQuery print;
    // A plain message counts as handled, so ParseAnswer returns true, but it leaves parseFamily at
    // PF_NONE because no server data was read.
    EXPECT_TRUE(print.ParseAnswer("\xff\xff\xff\xffprint\nhello\n"));
    EXPECT_EQ(print.printed, std::vector<std::string>{"hello\n"});
    EXPECT_EQ(print.parseFamily, PF_NONE);
    RecordingQuery banned;
    EXPECT_TRUE(banned.ParseAnswer("\xff\xff\xff\xffprint\nYou have been banned from this server.\n"));
    EXPECT_TRUE(banned.flags & QF_BANNED);

    RecordingQuery mohStatus;
    // The same answers with a 0x01 byte before the keyword must give the same results as the form
    // without it.
    EXPECT_TRUE(mohStatus.ParseAnswer("\xff\xff\xff\xff\x01statusResponse\n\\sv_hostname\\M\n1 2 \"p\"\n"));
    EXPECT_EQ(mohStatus.info.name, "M");
    EXPECT_EQ(mohStatus.players.size(), 1u);
    RecordingQuery mohPrint;
    EXPECT_TRUE(mohPrint.ParseAnswer("\xff\xff\xff\xff\x01print\ntext"));
    EXPECT_EQ(mohPrint.printed, std::vector<std::string>{"text"});

    // "disconnect" asks for the status in the 0x02 form, through the reply gate.
    for (bool allowed : {false, true}) {
        RecordingQuery moh(Address(10, 0, 0, 7, 12203));
        moh.repliesAllowed = allowed;
        // The literal is split because d is a hex digit: written together, \x01d would be read as
        // the single byte 0x1D. The result is false since the packet carries no server data, even
        // when it causes a request to be sent.
        EXPECT_FALSE(moh.ParseAnswer("\xff\xff\xff\xff\x01" "disconnect"));
        if (allowed) {
            ASSERT_EQ(moh.sent.size(), 1u);
            // The length 14 is four 0xFF bytes, the 0x02 byte and the nine letters of getstatus,
            // with no terminating zero.
            EXPECT_EQ(moh.sent[0].first, std::string("\xff\xff\xff\xff\x02getstatus", 14));
            EXPECT_EQ(moh.sent[0].second, Address(10, 0, 0, 7, 12203));
        } else {
            EXPECT_TRUE(moh.sent.empty());
        }
    }
    RecordingQuery other;
    EXPECT_FALSE(other.ParseAnswer("\xff\xff\xff\xff\x01whatever"));
}

TEST(QuakeAnswers, RuleInterpretation) {
    struct Case {
        CRuleList rules;
        int friendlyFire;
        CServerLimits limits;
    };
    // The defaults describe a server that sets no limits: 0 for each limit and -1 for an unknown
    // time left. The time limit is in minutes and the time left in seconds.
    auto Limits = [](int timeLimit, int timeLeft, int fragLimit = 0, int roundLimit = 0, int scoreLimit = 0) {
        CServerLimits l;
        l.timeLimit = timeLimit;
        l.timeLeft = timeLeft;
        l.fragLimit = fragLimit;
        l.roundLimit = roundLimit;
        l.scoreLimit = scoreLimit;
        return l;
    };
    const Case cases[] = {
        {{}, 255, Limits(0, -1)},
        {{{"g_friendlyfire", "2"}}, 100, Limits(0, -1)},
        {{{"g_friendlyfire", "1"}, {"scr_friendlyfire", "0"}}, 0, Limits(0, -1)},
        {{{"G_FRIENDLYFIRE", "-3"}}, 255, Limits(0, -1)},
        {{{"timelimit", "20"}, {"time_remaining", "5:30"}}, 255, Limits(20, 330)},
        {{{"Score_Time", "12:00"}}, 255, Limits(0, 720)},
        {{{"time_remaining", "90"}, {"Score_Time", "1:00"}}, 255, Limits(0, 60)},
        {{{"timelimit", "5"}, {"g_match_time", "12:30 / 20:00"}}, 255, Limits(20, 750)},
        {{{"g_match_time", "12:30/20:45"}}, 255, Limits(20, 750)},
        {{{"timelimit", "5"}, {"g_match_time", "12:30"}}, 255, Limits(5, -1)},
        {{{"fraglimit", "30"}, {"roundlimit", "4"}, {"capturelimit", "8"}}, 255, Limits(0, -1, 30, 4, 8)},
        // Numbers far beyond int saturate instead of overflowing.
        {{{"g_match_time", "99999999999:59 / 99999999999:0"}}, 255, Limits(INT_MAX, INT_MAX)},
        {{{"g_match_time", "-99999999999:0 / -99999999999:0"}}, 255, Limits(INT_MIN, INT_MIN)},
    };
    // A time such as "5:30" gives 5 * 60 + 30 = 330 seconds. "12:30/20:45" gives 750 seconds left
    // and a limit of 20 whole minutes, which takes the place of timelimit; without the slash,
    // g_match_time is ignored. Rule names match in either case. Friendly fire stays at 255 when no
    // rule gives a usable value, so "-3" leaves it unknown, while "2" gives 100.
    for (const Case& c : cases) {
        for (QueryParseFamily family : {PF_Q2, PF_Q3STATUS}) {
            RecordingQuery q;
            // No parse runs here, so the family and QF_RULES, which the parse would have set, are
            // filled in by hand.
            q.parseFamily = family;
            q.flags = QF_RULES;
            q.rules = c.rules;
            q.Apply_Parse_Q3();
            EXPECT_TRUE(q.flags & QF_LIMITS);
            EXPECT_EQ(q.info.friendlyFire, c.friendlyFire) << testing::PrintToString(c.rules.size());
            EXPECT_EQ(q.limits, c.limits) << (c.rules.empty() ? "" : c.rules.back().value);
        }
    }
    // Rules alone are not enough: with neither the family nor the flag set, the interpretation
    // must leave the limits untouched.
    RecordingQuery none;
    none.rules = {{"timelimit", "20"}};
    none.Apply_Parse_Q3();
    EXPECT_FALSE(none.flags & QF_LIMITS);

    // The parse finds the limit rules for the interpretation, which still
    // reads the list as it stands when it changed in between: a list of the
    // same size in another order, and a rule removed.
    const std::string answer = Status("\\timelimit\\20\\fraglimit\\10\\sv_hostname\\x\n");
    RecordingQuery unchanged;
    ASSERT_TRUE(unchanged.ParseAnswer(answer));
    unchanged.Apply_Parse_Q3();
    EXPECT_EQ(unchanged.limits, Limits(20, -1, 10));
    RecordingQuery reordered;
    ASSERT_TRUE(reordered.ParseAnswer(answer));
    // The parse took sv_hostname out, leaving two rules, so this list has the same size as the
    // parsed one. Positions remembered from the parse would swap the values and give a time limit
    // of 7 and a frag limit of 3.
    reordered.rules = {{"fraglimit", "7"}, {"timelimit", "3"}};
    reordered.Apply_Parse_Q3();
    EXPECT_EQ(reordered.limits, Limits(3, -1, 7));
    RecordingQuery removed;
    ASSERT_TRUE(removed.ParseAnswer(answer));
    // Removing the first rule moves fraglimit from index 1 to 0, so a remembered position would
    // point past the end of the list.
    removed.rules.Remove("timelimit");
    removed.Apply_Parse_Q3();
    EXPECT_EQ(removed.limits, Limits(0, -1, 10));
}

namespace {

// The status answer of a captured round: the one datagram that carries players.
const std::string* StatusDatagram(const CapturedRound& round) {
    // The backslash after "print\n" is what separates a Quake 2 status from a printed message. The
    // pointer refers into round.datagrams, so the round must outlive it, and it is null when no
    // datagram matches.
    for (const std::string& d : round.datagrams)
        if (d.starts_with("\xff\xff\xff\xffstatusResponse") || d.starts_with("\xff\xff\xff\xffprint\n\\")) return &d;
    return nullptr;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Codes from 0x80 to 0xFF take two bytes in UTF-8: 0xE1 becomes 0xC3, from 0xC0 | 3,
            // and 0xA1, from 0x80 | 0x21. The unsigned cast above matters because a signed char of
            // this range would be negative and pass the test for ASCII.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

TEST(QuakeAnswers, CapturedStatusAnswers) {
    ShippedGames games;
    ASSERT_TRUE(games.loaded);
    // Each folder of captures is paired with the game it must be detected as; a null id leaves the
    // game unchecked while all other comparisons still run. Kingpin is expected to be detected as
    // Q2.
    const std::pair<const char*, const char*> folders[] = {
        {"Quake3", "Q3"}, {"Cod", "CoD"},       {"Cod2", "CoD2"},        {"Cod4", nullptr},
        {"Coduo", "CoDUO"}, {"Et", "ET"},       {"Jediacademy", nullptr}, {"Jedioutcast", "JK2"},
        {"Sof2", "SoF2"}, {"Urbanterror", nullptr}, {"Warsow", "WSW"},   {"Quake2", "Q2"},
        {"Kingpin", "Q2"},
    };
    int rounds = 0;
    for (const auto& [folder, gameId] : folders) {
        for (const CapturedRound& round : LoadCaptured(folder)) {
            const std::string* datagram = StatusDatagram(round);
            ASSERT_TRUE(datagram) << round.name;
            ++rounds;
            RecordingQuery q;
            ASSERT_TRUE(q.ParseAnswer(*datagram)) << round.name;
            q.Apply_Parse();
            const nlohmann::json& r = round.result;
            // The two families name the host name and the player limit differently, so the family
            // found by the parse picks the keys to look up in the reference.
            const bool quake2 = q.parseFamily == PF_Q2;
            EXPECT_EQ(q.info.name, Clean(JsonText(r, quake2 ? "hostname" : "sv_hostname"))) << round.name;
            EXPECT_EQ(q.info.map, JsonText(r, "mapname")) << round.name;
            EXPECT_EQ(q.info.maxPlayers, std::stoi(JsonText(r, quake2 ? "maxclients" : "sv_maxclients"))) << round.name;
            EXPECT_EQ(q.info.players, std::stoi(JsonText(r, "clients"))) << round.name;
            const nlohmann::json players = r.value("players", nlohmann::json::array());
            // Has to stop the test on a mismatch, since the loop below uses one index for both
            // lists.
            ASSERT_EQ(q.players.size(), players.size()) << round.name;
            for (size_t i = 0; i < players.size(); ++i) {
                const CPlayerInfo& p = q.players[i];
                // The other client trims blanks from names; we keep them as sent.
                // It also reads names as Latin-1; we keep the bytes.
                const std::string expected = Trimmed(Clean(JsonText(players[i], "name")));
                // The bytes are compared as they are first, and only a difference is tried again
                // as Latin-1, so names that are already UTF-8 are not converted a second time.
                if (Trimmed(p.name) != expected) {
                    EXPECT_EQ(Latin1ToUtf8(Trimmed(p.name)), expected) << round.name;
                }
                EXPECT_EQ(p.ping, std::stoi(JsonText(players[i], "ping"))) << round.name;
                const int frags = std::stoi(JsonText(players[i], "frags"));
                // The reference keeps -9999 for a player without a score where the parse stores
                // kNoValue, so that pair counts as equal.
                if (!(p.frags == CPlayerInfo::kNoValue && frags == -9999)) {
                    EXPECT_EQ(p.frags, frags) << round.name;
                }
            }
            // Only rules that the reference holds under the same name as text are compared; the
            // others are passed over.
            for (const CServerRule& rule : q.rules) {
                if (r.contains(rule.name) && r[rule.name].is_string()) {
                    EXPECT_EQ(Trimmed(rule.value), Trimmed(r[rule.name].get<std::string>()))
                        << round.name << " " << rule.name;
                }
            }
            if (gameId) {
                EXPECT_EQ(q.game, FindGameDef(gameId)) << round.name;
            }
            std::string seedName = round.name;
            // Round names can contain slashes, which would otherwise be taken as folders in the
            // seed's file name. The seed itself leaves out the four leading 0xFF bytes.
            std::replace(seedName.begin(), seedName.end(), '/', '_');
            WriteFuzzSeed("query_quake", seedName, datagram->substr(4));
        }
    }
    // Without captures the loops check nothing, so the test reports itself as skipped instead of
    // passed.
    if (rounds == 0) GTEST_SKIP() << "the captured answers are absent";
    // Spot checks of the values themselves.
    const auto quake3 = LoadCaptured("Quake3");
    if (quake3.empty()) return;
    RecordingQuery q;
    // The pointer can be used without a check because the loop above has already stopped the test
    // if a Quake3 round had no status datagram.
    ASSERT_TRUE(q.ParseAnswer(*StatusDatagram(quake3[0])));
    EXPECT_EQ(q.info.name, "XXXADULTS*ONLYXXX");
    EXPECT_EQ(q.players[0].name, "*ES*Brochillin");
    EXPECT_EQ(q.info.version, "v1.32c");
    EXPECT_EQ(q.info.os, 2);
}

TEST(QuakeAnswers, HostileAnswersGiveAResultNeverACrash) {
    std::vector<std::string> answers;
    for (const char* folder : {"Quake3", "Et", "Quake2", "Warsow"})
        for (const CapturedRound& round : LoadCaptured(folder))
            if (const std::string* d = StatusDatagram(round))
                for (size_t n = 0; n <= d->size(); ++n) answers.push_back(d->substr(0, n));
    std::string many = "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\^";
    while (many.size() < 65000) many += "1 2 \"^x1^1\xff\xfe name\"\n";
    answers.push_back(many);
    answers.push_back(Status("\\Players_X\\1 2 99999999999 -1\\sv_hostname\\^x12"));
    answers.push_back(Status("\\a\n\"unclosed quote\n\\\\\\\n1 2 3 4 5\n"));
    answers.push_back("\xff\xff\xff\xffn\\*version\\\n1 2 3 4 5 6 7 8\n");
    answers.push_back("\xff\xff\xff\xffprint\n\\");
    for (const std::string& a : answers) {
        RecordingQuery q;
        // The result is ignored on purpose, since a refusal is as good as an answer here.
        // Apply_Parse runs in both cases, so it must cope with a query that was left empty or half
        // filled.
        q.ParseAnswer(a);
        q.Apply_Parse();
    }
    RecordingQuery big;
    ASSERT_TRUE(big.ParseAnswer(many));
    EXPECT_GT(big.players.size(), 2000u);
    // The count must equal the list's size even with thousands of players, so it may not be cut to
    // a byte.
    EXPECT_EQ(big.info.players, big.players.size());
    EXPECT_EQ(big.players[0].name, "1\xff\xfe name");  // bytes kept; the short ^x goes
}

TEST(QuakeAnswers, CustomGamesAreDetectedThroughCustomCfg) {
    // Urban Terror and CoD4 X are no official games: a Custom.cfg beside the
    // shipped files detects them by game folder or version key.
    testsupport::TempDir dir;
    // The shipped files are copied to a temporary folder so that Custom.cfg can lie beside them
    // without touching the source tree.
    for (const auto& file : std::filesystem::directory_iterator(testsupport::SourceDir() / "resources/cfg"))
        std::filesystem::copy_file(file.path(), dir.path() / file.path().filename());
    testsupport::WriteFile(dir.path() / "Custom.cfg",
                           "['Games']['_Custom:UrbanTerror'] = { ['Name'] = 'Urban Terror'; };\n"
                           "['Games']['_Custom:CoD4X'] = { ['Name'] = 'CoD4 X'; };\n"
                           "['Query']['Q3']['GameDir']['q3urt43'] = { ['Game'] = 'UrbanTerror'; };\n"
                           "['Query']['Q3']['Version']['CoD4 X'] = { ['Game'] = 'CoD4X'; };\n");
    ScopedGameTable scope;
    std::string error;
    ASSERT_TRUE(LoadGameConfigFiles(dir.path().string(), CConfigValue(), error)) << error;
    // Stops here if the custom game was not added; otherwise a failed lookup could compare equal
    // to a failed detection in the loop below.
    ASSERT_GT(FindGameDef("UrbanTerror"), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"\\version\\ioQ3 1.35 urt 4.3.4 linux-x86_64\\gamename\\q3urt43", "UrbanTerror"},
        {"\\version\\CoD4 X 1.7a win_mingw-x86\\gamename\\Call of Duty 4", "CoD4X"},
    };
    // The first answer is detected by its folder q3urt43 and the second by the version key "CoD4
    // X", as its gamename has no entry in Custom.cfg.
    for (const auto& [rules, id] : cases) {
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(Status(rules)));
        EXPECT_EQ(q.game, FindGameDef(id)) << rules;
    }
}
