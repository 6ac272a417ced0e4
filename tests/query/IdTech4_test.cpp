// The id Tech 4 answers (Doom 3, Quake 4, Prey): captured rounds of real
// servers with the values they must give, hand-made answers for the edge
// cases, the console's print answer, and hostile answers read within bounds.
#include <gtest/gtest.h>

#include <sstream>

#include "QueryHarness.h"
#include "foundation/text/TextConvert.h"
#include "query/IdTech4.h"
#include "query/QuakeColors.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using querytest::Bytes;
using querytest::JsonText;
using querytest::LoadCaptured;
using querytest::RecordingQuery;
using querytest::ShippedGames;

namespace {

// Colours hold red in the lowest byte: "^1" is expected as 0x0000FF further down, so blue is the
// highest of the three.
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kDefault = ColorRun::kDefaultColor;

// The closing zero byte belongs to the prefix, and the s suffix keeps it. Later code relies on
// size() counting it when it cuts the prefix off.
const std::string kInfoPrefix = "\xff\xffinfoResponse\0"s;
const std::string kPrintPrefix = "\xff\xffprint\0"s;

// The head of an information answer: challenge echo and version.
Bytes InfoHead(uint16_t major, uint16_t minor = 41) {
    // The head is eight bytes: four of echo, then minor, then major. The parser gives minor back
    // as info.protocol and major as the rule "query_protocol".
    Bytes b;
    b.Text(kInfoPrefix).Text("QVOX").U16(minor).U16(major);
    return b;
}

// No zero byte is added after the text, so each case decides for itself whether its text is
// closed.
std::string Print(uint32_t type, std::string_view text) {
    return Bytes().Text(kPrintPrefix).U32(type).Text(text).str();
}

// The text is taken by value because ParseQuakeColors strips the codes in place.
std::string Clean(std::string text) {
    ParseQuakeColors(text, nullptr);
    return text;
}

// A Quake 4 answer with every part: rules, two players with clans, the
// trailing numbers and a suffix.
std::string FullQuake4Answer() {
    // Major version 2 matters for the layout: its player records carry a clan text after the name,
    // which version 1 records lack.
    Bytes b = InfoHead(2);
    b.Str("si_version").Str("Quake4  V1.4.2 linux-x86 Jun 15 2007");
    b.Str("fs_game").Str("q4max");
    b.Str("si_name").Str("^1Red^7Server");
    b.Str("si_map").Str("mp/q4dm10");
    b.Str("si_maxPlayers").Str("65537");  // kept in 16 bits
    b.Str("si_usepass").Str("1");
    b.Str("net_serverDedicated").Str("0");
    b.Str("si_gameType").Str("CTF");
    b.Str("si_fragLimit").Str("20");
    b.Str("si_timeLimit").Str("15");
    b.Str("si_captureLimit").Str("8");
    b.Str("si_teamDamage").Str("1");
    // Only an empty name with an empty value ends the rules. An empty name with a value is still a
    // rule, as the short answers below show.
    b.Str("").Str("");
    // A record is slot, 16-bit ping, 32-bit rate, name and clan.
    b.U8(3).U16(50).U32(25000).Str("Bob").Str("ABC");
    b.U8(7).U16(0xFFFF).U32(16000).Str("^2Al").Str("");
    // Slot 32 closes the player list. The two numbers after it become the rules "Unknown1" and
    // "Port", and the bytes left over become "UnknownSuffix" in hex.
    b.U8(32).U32(uint32_t(-5)).U32(28004).Hex("01 ab");
    return b;
}

}  // namespace

TEST(IdTech4, MessageTableIsSortedAndUnique) {
    ASSERT_EQ(g_D3Messages.size(), 10u);
    // Strictly less between neighbours proves the order and the absence of duplicates at once.
    for (size_t i = 1; i < g_D3Messages.size(); ++i) EXPECT_LT(g_D3Messages[i - 1].id, g_D3Messages[i].id);
    EXPECT_STREQ(GetD3MessageText(104847), "Bad rcon password.\n");
    EXPECT_STREQ(GetD3MessageText(108024), "Press %s to enter follow mode");
    // 104850 lies between known ids but has no text. 4847 finds nothing either, although the print
    // answer "#str_04847" gives the text of 104847: that mapping is made outside this lookup.
    EXPECT_EQ(GetD3MessageText(104850), nullptr);
    EXPECT_EQ(GetD3MessageText(4847), nullptr);
}

TEST(IdTech4, PrintAnswers) {
    const std::string hello = "hello\0"s;
    // Type 2 text ends at its first zero byte, or at the end of the datagram. A known "#str_" id
    // is replaced by its message without the final newline, while plain text keeps its own, as
    // "line\n" shows; an unknown id is printed as it came. Type 0 is accepted here only with the
    // five-digit id "#str_04847"; the other type 0 texts, and type 4294967295, give the error line
    // with a hex dump of the text.
    const struct Case {
        std::string datagram;
        std::string printed;
    } cases[] = {
        {Print(2, "#str_104847\0"s), "Bad rcon password."},
        {Print(2, "#str_104848\0"s), "rcon command successful."},
        {Print(2, "#str_999999\0"s), "#str_999999"},
        {Print(2, "#str_04847\0"s), "Bad rcon password."},
        {Print(0, "#str_04847\0"s), "Bad rcon password."},
        {Print(0, "#str_104847\0"s),
         "Invalid rcon packet (type 0)\n" + HexDump("#str_104847\0"s)},
        {Print(0, hello), "Invalid rcon packet (type 0)\n" + HexDump(hello)},
        {Print(0xFFFFFFFF, ""), "Invalid rcon packet (type 4294967295)\n"},
        // sscanf's "%6d" reads six digits and ignores the seventh.
        {Print(2, "#str_1048479\0"s), "Bad rcon password."},
        {Print(2, "#str_\0"s), "#str_"},
        {Print(2, "#str_x104847\0"s), "#str_x104847"},
        {Print(2, "#str_ 104849"), "No map running."},
        {Print(2, "#str_108023 and more\0"s), "Voting disabled on server"},
        {Print(2, "no zero byte"), "no zero byte"},
        {Print(2, "line\n\0after\0"s), "line\n"},
        {Print(2, ""), ""},
        {Print(2, "\xc3\x28\xff\0"s), "\xc3\x28\xff"},  // bad UTF-8 kept as bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.datagram));
        RecordingQuery q;
        EXPECT_TRUE(q.ParseAnswer(c.datagram));
        ASSERT_EQ(q.printed.size(), 1u);
        EXPECT_EQ(q.printed[0], c.printed);
        // A print answer is accepted without setting a flag, so it does not pass for server
        // information.
        EXPECT_EQ(q.flags, 0u);
    }
    // Fewer than four bytes carry no type: refused, nothing passed on.
    for (size_t length = 0; length < 4; ++length) {
        RecordingQuery q;
        EXPECT_FALSE(q.ParseAnswer(kPrintPrefix + std::string(length, '\x02')));
        EXPECT_TRUE(q.printed.empty());
    }
}

TEST(IdTech4, InformationAnswerWithEveryPart) {
    ShippedGames games;
    // FindGameDef is asked for "Q4" below, so the definitions have to be there before the answer
    // is parsed.
    ASSERT_TRUE(games.loaded);
    RecordingQuery q(querytest::Address(10, 0, 0, 5, 28004));
    ASSERT_TRUE(q.ParseAnswer(FullQuake4Answer()));
    EXPECT_EQ(q.parseFamily, PF_D3);
    const uint32_t expected = QF_RULES | QF_PLAYERS | QF_INFO | QF_GAME_PORT | QF_ANSWERED | QF_GAME | QF_LIMITS;
    // The flags are compared as a whole, so a flag too many fails as surely as a missing one.
    EXPECT_EQ(q.flags, expected);
    // The 28004 sent in the answer shows up in the rule "Port", not here.
    EXPECT_EQ(q.gamePort, 0);
    EXPECT_EQ(q.game, FindGameDef("Q4"));
    EXPECT_EQ(q.info.protocol, 41);
    EXPECT_EQ(q.info.version, "v1.4.2");
    EXPECT_EQ(q.info.os, 2);
    EXPECT_EQ(q.info.serverType, 1);
    EXPECT_EQ(q.info.gameDir, "q4max");
    EXPECT_EQ(q.info.description, "q4max");
    EXPECT_EQ(q.info.name, "RedServer");
    // Positions count in the stripped name: "Red" fills 0 to 2, so white starts at 3.
    EXPECT_EQ(q.info.nameColors, (ColorRuns{{0, 0x0000FF}, {3, 0xFFFFFF}}));
    EXPECT_EQ(q.info.map, "mp/q4dm10");
    // 65537 is 0x10001, and its low 16 bits are 1.
    EXPECT_EQ(q.info.maxPlayers, 1);
    EXPECT_EQ(q.info.password, 1);
    EXPECT_EQ(q.info.players, 2);

    // The parser puts this rule ahead of those the server sent.
    EXPECT_EQ(q.rules.front(), (CServerRule{"query_protocol", "2"}));
    EXPECT_EQ(q.rules.GetStringOr("si_name", ""), "^1Red^7Server");  // the rule keeps its codes
    // The number was sent as unsigned 32 bits but is written out as signed.
    EXPECT_EQ(q.rules.GetStringOr("Unknown1", ""), "-5");
    EXPECT_EQ(q.rules.GetStringOr("Port", ""), "28004");
    EXPECT_EQ(q.rules.back(), (CServerRule{"UnknownSuffix", "01 AB"}));

    ASSERT_EQ(q.players.size(), 2u);
    const CPlayerInfo& bob = q.players[0];
    // The number counts the records from 1 in the order they came; the slot is the one the server
    // sent.
    EXPECT_EQ(std::tuple(bob.number, bob.slot, bob.ping, bob.rate), std::tuple(1, 3, 50, 25000u));
    EXPECT_EQ(bob.name, "ABC Bob");
    // The clan goes in front of the name in blue. The default colour starts at 3, right after
    // "ABC", and so covers the blank too.
    EXPECT_EQ(bob.nameColors, (ColorRuns{{0, kBlue}, {3, kDefault}}));
    const CPlayerInfo& al = q.players[1];
    // A ping of 0xFFFF is read as a signed 16-bit value, hence -1.
    EXPECT_EQ(std::tuple(al.number, al.slot, al.ping, al.rate), std::tuple(2, 7, -1, 16000u));
    // An empty clan still leaves its blank in front of the name.
    EXPECT_EQ(al.name, " Al");

    // Friendly fire, game type and limits are checked only after this call, which works them out
    // from the rules already parsed. The capture limit of 8 ends up as the score limit.
    q.Apply_Parse();
    EXPECT_EQ(q.info.friendlyFire, 100);
    EXPECT_EQ(q.info.gameType, "CTF");
    EXPECT_EQ(q.limits.fragLimit, 20);
    EXPECT_EQ(q.limits.timeLimit, 15);
    EXPECT_EQ(q.limits.scoreLimit, 8);
}

TEST(IdTech4, VersionsGamesAndFolders) {
    ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const int d3 = FindGameDef("D3");
    const int q4 = FindGameDef("Q4");
    const int protocolOnly = FindGameDef("D3 Prot");
    // The game is chosen by the first word of the version. If no key matches, the game falls back
    // to "D3 Prot", the version stays empty and even "base" is kept as a folder, since there is no
    // known game whose own folder it could be. The system is found regardless: "DOOMED 1.0 win"
    // still gives 1. "lin" alone is not enough for Linux, and a folder is compared without regard
    // to case.
    const struct Case {
        const char* version;
        const char* gameDir;
        int game;
        const char* versionText;
        int os;
        const char* dirAfter;
    } cases[] = {
        {"DOOM 1.3.1.1304 win-x86", "", d3, "v1.3.1.1304", 1, ""},
        {"DOOM 1.3.1.1304 linux-x86", "d3xp", d3, "v1.3.1.1304", 2, "d3xp"},
        {"DOOM 1.3", "base", d3, "v1.3", 0, ""},       // the game's own folder means no mod
        {"DOOM 1.3", "BASE", d3, "v1.3", 0, ""},
        {"Quake4  V1.4.2 Win", "q4base", q4, "v1.4.2", 0, ""},  // "win" is lower case
        {"DOOMED 1.0 win", "base", protocolOnly, "", 1, "base"},  // a key must end in a blank
        {"DOOM", "", protocolOnly, "", 0, ""},
        {"", "x", protocolOnly, "", 0, "x"},
        {"Prey 1.4 lin", "", FindGameDef("PREY"), "v1.4", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RecordingQuery q;
        Bytes b = InfoHead(1);
        // An empty version here means that the rule is absent, not that it is sent with an empty
        // value.
        if (*c.version) b.Str("si_version").Str(c.version);
        b.Str("fs_game").Str(c.gameDir).Str("").Str("").U8(32);
        ASSERT_TRUE(q.ParseAnswer(b.str()));
        EXPECT_EQ(q.game, c.game);
        EXPECT_EQ(q.info.version, c.versionText);
        EXPECT_EQ(q.info.os, c.os);
        EXPECT_EQ(q.info.gameDir, c.dirAfter);
        EXPECT_EQ(q.info.description, c.dirAfter);
    }
}

TEST(IdTech4, ShortAnswersAndTheirTails) {
    // 12 bytes: no rules, bytes 8 to 11 are "Unknown1".
    RecordingQuery twelve;
    ASSERT_TRUE(twelve.ParseAnswer(InfoHead(1).U32(1234).str()));
    // The number goes out low byte first as D2 04 00 00. Read as rules, those bytes would have
    // begun a name.
    EXPECT_EQ(twelve.rules, (CRuleList{{"query_protocol", "1"}, {"Unknown1", "1234"}}));
    EXPECT_TRUE(twelve.players.empty());
    EXPECT_EQ(twelve.game, 46);

    // With byte 8 the end of the list, the three bytes after it are a suffix.
    RecordingQuery ended;
    // This answer is 12 bytes long as well, so byte 8 alone decides between the two readings.
    ASSERT_TRUE(ended.ParseAnswer(InfoHead(1).U8(32).Hex("0a 0b 0c").str()));
    EXPECT_EQ(ended.rules, (CRuleList{{"query_protocol", "1"}, {"UnknownSuffix", "0A 0B 0C"}}));

    // Nothing but the head, and less.
    for (size_t length = 0; length <= 8; ++length) {
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(kInfoPrefix + InfoHead(3, 0x1234).str().substr(kInfoPrefix.size(), length)));
        EXPECT_EQ(q.rules.size(), 1u);
        // The minor version fills bytes 4 and 5 and the major one bytes 6 and 7. A number that is
        // cut short counts as 0, and the answer is still accepted: at length 7 the protocol is
        // known but "query_protocol" is "0".
        EXPECT_EQ(q.info.protocol, length >= 6 ? 0x1234 : 0);
        EXPECT_EQ(q.rules[0].value, length == 8 ? "3" : "0");
    }

    // A player list without its closing slot: the records that fit, and a
    // tail of fewer than eight bytes read as the numbers after it.
    Bytes open = InfoHead(1);
    open.Str("a").Str("1").Str("").Str("");
    open.U8(0).U16(10).U32(100).Str("first");
    open.U8(1).U16(20).U32(200).Text("second");  // no zero byte: runs to the end
    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(open.str()));
    ASSERT_EQ(q.players.size(), 2u);
    EXPECT_EQ(q.players[1].name, "second");
    // Just "query_protocol" and "a": the second name used up the datagram, so no trailing number
    // is left to become a rule.
    EXPECT_EQ(q.rules.size(), 2u);

    Bytes tail = InfoHead(1);
    tail.Str("k").Str("v").Str("").Str("");
    // After the first record six bytes remain, too few for another. The first four give 5, and the
    // last two cannot fill a number, so they become the suffix.
    tail.U8(0).U16(10).U32(100).Str("p").Hex("05 00 00 00 ff ff");
    RecordingQuery t;
    ASSERT_TRUE(t.ParseAnswer(tail.str()));
    EXPECT_EQ(t.players.size(), 1u);
    EXPECT_EQ(t.rules.GetStringOr("Unknown1", ""), "5");
    EXPECT_EQ(t.rules.back(), (CRuleList::value_type{"UnknownSuffix", "FF FF"}));

    // Rules whose last text has no zero byte, and an empty name with a value.
    RecordingQuery cut;
    // The empty name has the value "v", so reading goes on to "si_name" instead of ending the
    // list.
    ASSERT_TRUE(cut.ParseAnswer(InfoHead(1).Str("").Str("v").Str("si_name").Text("Half").str()));
    EXPECT_EQ(cut.rules, (CRuleList{{"query_protocol", "1"}, {"", "v"}, {"si_name", "Half"}}));
    EXPECT_EQ(cut.info.name, "Half");
}

TEST(IdTech4, FriendlyFireAndLimits) {
    // The value is narrowed to eight bits before it is compared with 1: 257 becomes 1 and so gives
    // 100, while -2 becomes 254. Values other than 1 are kept as they are, and 255 stands for a
    // missing rule.
    const struct Case {
        const char* teamDamage;
        uint8_t friendlyFire;
    } cases[] = {{"1", 100}, {"0", 0}, {nullptr, 255}, {"2", 2}, {"257", 100}, {"-2", 254}};
    for (const Case& c : cases) {
        RecordingQuery q;
        Bytes b = InfoHead(1);
        if (c.teamDamage) b.Str("si_teamDamage").Str(c.teamDamage);
        ASSERT_TRUE(q.ParseAnswer(b.Str("").Str("").U8(32).str()));
        q.Apply_Parse();
        EXPECT_EQ(q.info.friendlyFire, c.friendlyFire) << (c.teamDamage ? c.teamDamage : "absent");
        EXPECT_EQ(q.limits.fragLimit, 0);
        EXPECT_EQ(q.info.gameType, "");
    }
    // Without information of its own the interpretation leaves all alone.
    RecordingQuery none;
    // Family and rule are set by hand without ParseAnswer, so no flag is set, and friendlyFire has
    // to keep the 255 it started with.
    none.parseFamily = PF_D3;
    none.rules.Add("si_teamDamage", "1");
    none.Apply_Parse_D3();
    EXPECT_EQ(none.info.friendlyFire, 255);
}

TEST(IdTech4, CapturedAnswers) {
    ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const struct {
        const char* folder;
        const char* gameId;
        int protocol;
    } folders[] = {{"Doom3", "D3", 41}, {"Quake4", "Q4", 85}};
    // Counted so that a checkout without captures skips the test, while one with only some of them
    // fails it.
    int rounds = 0;
    for (const auto& [folder, gameId, protocol] : folders) {
        for (const querytest::CapturedRound& round : LoadCaptured(folder)) {
            SCOPED_TRACE(round.name);
            ++rounds;
            ASSERT_EQ(round.datagrams.size(), 1u);
            RecordingQuery q;
            ASSERT_TRUE(q.ParseAnswer(round.datagrams[0]));
            q.Apply_Parse();
            const nlohmann::json& r = round.result;
            EXPECT_EQ(q.game, FindGameDef(gameId));
            EXPECT_EQ(q.info.protocol, protocol);
            // The recorded result still has the colour codes in the name, whereas info.name has
            // lost them.
            EXPECT_EQ(q.info.name, Clean(JsonText(r, "si_name")));
            EXPECT_EQ(q.info.map, JsonText(r, "si_map"));
            EXPECT_EQ(q.info.maxPlayers, std::stoi(JsonText(r, "si_maxPlayers")));
            EXPECT_EQ(q.info.password, std::stoi(JsonText(r, "si_usepass")));
            EXPECT_EQ(q.info.os, 2);
            EXPECT_EQ(q.info.serverType, 2);
            for (const CServerRule& rule : q.rules) {
                // Only names known to both sides can be compared, because the parser adds rules of
                // its own such as "query_protocol".
                if (r.contains(rule.name) && rule.name.starts_with("si_")) {
                    EXPECT_EQ(rule.value, JsonText(r, std::string(rule.name).c_str())) << rule.name;
                }
            }
            // A result without a player list stands for an empty one, so the parser must find no
            // players either.
            const nlohmann::json players = r.value("players", nlohmann::json::array());
            ASSERT_EQ(q.players.size(), players.size());
            EXPECT_EQ(q.info.players, players.size());
            for (size_t i = 0; i < players.size(); ++i) {
                const nlohmann::json& p = players[i];
                // The other client reads names as Latin-1; we keep the bytes.
                EXPECT_EQ(Windows1252ToUtf8(q.players[i].name),
                          Clean("^4" + JsonText(p, "clantag") + "^8 " + JsonText(p, "name")));
                EXPECT_EQ(q.players[i].ping, p["ping"].get<int>());
                EXPECT_EQ(q.players[i].rate, p["rate"].get<uint32_t>());
                EXPECT_EQ(q.players[i].slot, p["id"].get<int>());
            }
        }
    }
    // The skip leaves the test here, before the first Doom 3 round is indexed below.
    if (rounds == 0) GTEST_SKIP() << "no captured answers here";
    EXPECT_EQ(rounds, 4);

    const auto doom3 = LoadCaptured("Doom3");
    RecordingQuery d;
    ASSERT_TRUE(d.ParseAnswer(doom3[0].datagrams[0]));
    EXPECT_EQ(d.info.name, "ETS|European Tournament Squad!");
    EXPECT_EQ(d.info.version, "v1.3.1.1304");
    EXPECT_EQ(d.rules.GetStringOr("Unknown1", ""), "7");
    // The rule is missing because this answer ends too early for it, not because of version 1: the
    // loopback answer of that version below does give a "Port".
    EXPECT_EQ(d.rules.Find("Port"), -1);
    const auto quake4 = LoadCaptured("Quake4");
    RecordingQuery q4;
    ASSERT_TRUE(q4.ParseAnswer(quake4[0].datagrams[0]));
    EXPECT_EQ(q4.info.gameDir, "q4mp");
    // A port of zero is still listed as a rule.
    EXPECT_EQ(q4.rules.GetStringOr("Port", ""), "0");
    EXPECT_EQ(q4.rules.back(), (CServerRule{"UnknownSuffix", "01"}));

    // The later "infoExResponse" form is not ours.
    for (const querytest::CapturedRound& round : LoadCaptured("Etqw")) {
        for (const std::string& datagram : round.datagrams) {
            RecordingQuery e;
            EXPECT_FALSE(e.ParseAnswer(datagram)) << round.name;
            // The refusal has to come before the parser adds "query_protocol", or the list would
            // not be empty.
            EXPECT_TRUE(e.rules.empty());
        }
    }
}

TEST(IdTech4, HostileAnswersAreReadWithinBounds) {
    std::vector<std::string> answers = {FullQuake4Answer()};
    for (const char* folder : {"Doom3", "Quake4", "Etqw"})
        for (const auto& round : LoadCaptured(folder)) answers.push_back(round.datagrams[0]);
    // A version 1 answer by hand, so that records without a clan are cut as well even where no
    // captures exist.
    Bytes v1 = InfoHead(1);
    v1.Str("si_name").Str("x").Str("").Str("").U8(1).U16(2).U32(3).Str("p").U8(32).U32(4).U32(5);
    answers.push_back(v1);
    int seed = 0;
    for (const std::string& answer : answers) {
        // The fuzz target takes the bytes after the prefix.
        const size_t prefix = answer.starts_with(kInfoPrefix) ? kInfoPrefix.size() : 0;
        querytest::WriteFuzzSeed("query_d3", "answer" + std::to_string(seed++), answer.substr(prefix));
        // Copies of exactly the cut length: a read past one is a read past the allocation.
        for (size_t length = 0; length <= answer.size(); ++length) {
            RecordingQuery q;
            const std::string cut = answer.substr(0, length);
            if (q.ParseAnswer(cut)) q.Apply_Parse();
            // The smallest record is eight bytes: slot 1, ping 2, rate 4 and the zero byte of an
            // empty name. More players than that would mean records made from bytes that are not
            // there.
            EXPECT_LE(q.players.size(), cut.size() / 8);
        }
    }
    querytest::WriteFuzzSeed("query_d3", "print", Print(2, "#str_104847\0"s).substr(kPrintPrefix.size()));

    // 10,000 records without the closing slot.
    Bytes many = InfoHead(2);
    many.Str("").Str("");
    // The remainder keeps the slot between 0 and 31, since 32 would close the list. With two empty
    // texts a record takes nine bytes, 90,000 in all.
    for (int i = 0; i < 10000; ++i) many.U8(uint8_t(i % 32)).U16(1).U32(2).Str("").Str("");
    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(many.str()));
    EXPECT_EQ(q.players.size(), 10000u);
    EXPECT_EQ(q.info.players, 10000);
    // The player number is kept in eight bits and wraps: 10000 is 39 times 256 plus 16, so the
    // last one is 16. The player count does not wrap.
    EXPECT_EQ(q.players.back().number, uint8_t(10000));
    EXPECT_EQ(q.players.back().name, " ");
}

TEST(IdTech4, LoopbackAgainstScriptedPeerAndQuakestat) {
    using querytest::ToHex;
    // Both answers echo the four bytes after "getInfo" and its zero byte:
    // ours, and the zeros quakestat sends.
    auto answer = [](uint16_t major, std::string_view challenge) {
        Bytes b;
        // The challenge is a parameter because InfoHead always writes "QVOX", which would be the
        // wrong echo for quakestat.
        b.Text(kInfoPrefix).Text(challenge).U16(41).U16(major);
        b.Str("si_version").Str(major == 2 ? "Quake4  V1.4.2 linux-x86" : "DOOM 1.3.1.1304 linux-x86");
        b.Str("si_name").Str("^1Loop^7back").Str("si_map").Str("mp/arena").Str("si_maxPlayers").Str("8");
        b.Str("si_usepass").Str("0").Str("").Str("");
        for (int i = 0; i < 3; ++i) {
            b.U8(uint8_t(i)).U16(uint16_t(20 + i)).U32(25000).Str("p" + std::to_string(i));
            if (major == 2) b.Str("clan");
        }
        return b.U8(32).U32(0).U32(27666).str();
    };
    const std::string getInfo = "\xff\xffgetInfo\0"s;
    for (uint16_t major : {1, 2}) {
        SCOPED_TRACE(major);
        // One rule for each client, told apart by the four challenge bytes. Requests and replies
        // are written in hex, as the zero bytes and 0xFF could not stand in the JSON text as they
        // are.
        const std::string script = R"({"rules": [
            {"request": ")" + ToHex(getInfo + "QVOX") + R"(", "replies": [{"data": ")" + ToHex(answer(major, "QVOX")) + R"("}]},
            {"request": ")" + ToHex(getInfo + "\0\0\0\0"s) + R"(", "replies": [{"data": ")" +
                                   ToHex(answer(major, "\0\0\0\0"s)) + R"("}]}]})";
        querytest::ScriptedPeer server(script);
        ASSERT_NE(server.Port(), 0);
        testsupport::PythonPeer& peer = server.peer;
        const CEndpoint address = querytest::Loopback(static_cast<uint16_t>(peer.Port()));

        querytest::LoopbackSender socket;
        socket.SendQueryPacket(address, QP_D3_GETINFO, address, -1);
        // Checks the request as it arrived at the peer, before the answer is looked at.
        EXPECT_EQ(peer.ReadLine(), "got " + ToHex(GetQueryPacket(QP_D3_GETINFO)));
        auto got = socket.Receive(5000);
        ASSERT_TRUE(got);
        RecordingQuery q(got->second);
        ASSERT_TRUE(q.ParseAnswer(got->first));
        // The echo shows that the reply came from the rule for our own request, not from the one
        // with four zeros.
        EXPECT_EQ(got->first.substr(kInfoPrefix.size(), 4), "QVOX");
        EXPECT_EQ(q.info.name, "Loopback");
        EXPECT_EQ(q.info.map, "mp/arena");
        ASSERT_EQ(q.players.size(), 3u);
        EXPECT_EQ(q.players[2].name, major == 2 ? "clan p2" : "p2");
        EXPECT_EQ(q.rules.GetStringOr("Port", ""), "27666");

        const std::string quakestat = querytest::FindProgram("quakestat");
        // quakestat is optional: without it our own exchange has been checked already, and the
        // loop goes on with the next version.
        if (quakestat.empty()) continue;
        const std::string serverText = "127.0.0.1:" + std::to_string(peer.Port());
        testsupport::PeerProcess client(quakestat, {"-raw", "\t", "-nh", "-retry", "1", "-timeout", "3",
                                                   major == 2 ? "-q4s" : "-dm3s", serverText});
        ASSERT_TRUE(client.IsRunning());
        // TYPE, address, name, map, maximum players, players, ping, retries.
        const std::string line = client.ReadLine();
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // Stops the test here if the line is short, since the checks below index up to field 5.
        ASSERT_GE(fields.size(), 6u) << line;
        // Cleaned before comparing, so that colour codes left in by quakestat make no difference.
        EXPECT_EQ(Clean(fields[2]), q.info.name);
        EXPECT_EQ(fields[3], q.info.map);
        EXPECT_EQ(fields[4], std::to_string(q.info.maxPlayers));
        EXPECT_EQ(fields[5], std::to_string(q.players.size()));
    }
}
