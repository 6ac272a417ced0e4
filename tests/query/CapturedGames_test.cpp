// Every captured round of a real server through the query objects with the
// shipped game configuration, as the server list would take it in: the
// official game it is detected as, or the generic game of its protocol for
// games that are not official.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "QueryHarness.h"
#include "config/games/GameDef.h"
#include "platform/Clock.h"

using querytest::BoundRecords;
using querytest::RecordingQuery;

namespace {

// The game of a server that was listed without one, after every datagram
// of a round went through a bound query object in the order they came.
struct RoundResult {
    int game = 0;
    std::string mod;  // the information's game folder
};

// GameSpy 2 answers carry the request id of the client that captured them;
// ours is put in its place.
std::string WithOurRequestId(std::string datagram) {
    if (datagram.size() >= 5 && datagram[0] == '\0') datagram.replace(1, 4, kQueryRequestId);
    return datagram;
}

RoundResult TakeIn(const querytest::CapturedRound& round, bool gameSpy2) {
    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    BoundRecords records;
    for (const std::string& captured : round.datagrams) {
        const std::string datagram = gameSpy2 ? WithOurRequestId(captured) : captured;
        RecordingQuery q(querytest::Address(10, 0, 0, 7, 27015), &pending);
        q.BindTo(records);
        if (!q.ParseAnswer(datagram)) continue;
        q.Apply_Parse();
        // What the server's state keeps of the answer.
        if (q.flags & QF_GAME) records.game = q.GetGame();
        if (q.flags & QF_RULES) records.rules = q.rules;
        if (q.flags & QF_INFO) records.info = q.info;
        if (q.flags & QF_INFO_VALUES) records.infoValues = q.infoValues;
    }
    // Unreal rules and players complete when their time is up.
    clock.Advance(CPendingAnswers::kUt2AgeMs);
    pending.CheckPendingAnswers([&](const CEndpoint& address, uint16_t) {
        auto q = std::make_unique<RecordingQuery>(address, &pending);
        q->BindTo(records);
        return q;
    });
    return {records.game, records.info.gameDir};
}

const char* GameId(int game) {
    return game > 0 && game < g_nGameDefs && g_GameDefs[game].Id ? g_GameDefs[game].Id : "?";
}

}  // namespace

TEST(CapturedGames, EachCaptureIsDetectedAsItsGame) {
    querytest::ShippedGames shipped;
    ASSERT_TRUE(shipped.loaded);
    const auto rounds = querytest::LoadAllCaptured();
    if (rounds.empty()) GTEST_SKIP() << "the captured answers are absent";
    struct Expected {
        const char* game;  // "" for no answer read
        const char* mod;   // the game folder; null when not checked
    };
    const std::map<std::string, Expected> byFolder = {
        {"Cs15", {"HLWON", "cstrike"}},
        // Half-Life 1 servers of today answer in the Source form.
        {"Cs16", {"HL", "cstrike"}},
        {"Cscz", {"HL", "czero"}},
        {"Dod", {"HL", "dod"}},
        {"Hl1", {"HL", "valve"}},
        {"Css", {"HL2", "cstrike"}},
        {"Dods", {"HL2", "dod"}},
        {"Gmod", {"HL2", "garrysmod"}},
        {"Hl2dm", {"HL2", nullptr}},
        {"L4d", {"HL2", "left4dead"}},
        {"L4d2", {"HL2", "left4dead2"}},
        {"Ship", {"HL2", "ship"}},
        {"Tf2", {"HL2", "tf"}},
        {"Quake2", {"Q2", nullptr}},
        {"Kingpin", {"Q2", nullptr}},  // no official game: the generic one
        {"Quake3", {"Q3", nullptr}},
        {"Cod", {"CoD", "main"}},
        {"Coduo", {"CoDUO", nullptr}},
        {"Cod2", {"CoD2", nullptr}},
        {"Cod4", {"Q3Comp", nullptr}},         // CoD4 is no official game
        {"Urbanterror", {"Q3Comp", "q3urt43"}},  // nor is Urban Terror
        {"Et", {"ET", nullptr}},
        {"Jediacademy", {"JK3", nullptr}},
        {"Jedioutcast", {"JK2", "basejk"}},
        {"Sof2", {"SoF2", "sof2mp"}},
        {"Warsow", {"WSW", "basewsw"}},
        {"Doom3", {"D3", nullptr}},
        {"Quake4", {"Q4", "q4mp"}},
        // Its "infoExResponse" is not a form the id Tech 4 family reads.
        {"Etqw", {"", nullptr}},
        {"Ut2004", {"UT2004", nullptr}},
        {"Killingfloor", {"UT2004", nullptr}},
        {"Ventrilo", {"Ventrilo", nullptr}},
        {"Ut", {"UT", nullptr}},
        {"Bf1942", {"BF1942", nullptr}},
        {"Mohaa", {"MoHAA", nullptr}},
        {"Halo", {"HALO", nullptr}},
        {"Swat4", {"SWAT4", nullptr}},
        {"Arma", {"GS2 Prot", nullptr}},  // no official game
        {"Bf2", {"BF2", nullptr}},
        {"Crysis", {"GS2 Prot", nullptr}},  // no official game
    };
    const std::set<std::string> gameSpy2 = {"Halo", "Swat4", "Arma", "Bf2", "Crysis"};
    // A server on an engine of its own, whose version names no game.
    const std::map<std::string, const char*> byRound = {{"Jediacademy/3", "Q3Comp"}};
    int checked = 0;
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        const std::string folder = round.name.substr(0, round.name.find('/'));
        const auto it = byFolder.find(folder);
        ASSERT_NE(it, byFolder.end()) << "a new capture folder";
        const RoundResult r = TakeIn(round, gameSpy2.contains(folder));
        const auto special = byRound.find(round.name);
        const std::string expected = special != byRound.end() ? special->second : it->second.game;
        EXPECT_EQ(expected.empty() ? "" : GameId(r.game), expected);
        if (expected.empty()) {
            EXPECT_EQ(r.game, 0);
        }
        if (it->second.mod) {
            EXPECT_EQ(r.mod, it->second.mod);
        }
        if (folder == "Bf1942") {
            // The mod of each round, as the other client read it.
            EXPECT_EQ(r.mod, round.result.value("gameId", "?"));
        }
        ++checked;
    }
    EXPECT_GT(checked, 80);
}

TEST(CapturedGames, ShippedValuesTheCapturesAndQueryToolsCorrected) {
    querytest::ShippedGames shipped;
    ASSERT_TRUE(shipped.loaded);
    // Source-form information answers by application number.
    const std::pair<uint16_t, const char*> apps[] = {
        {10, "HL"}, {20, "HL"}, {30, "HL"},  {40, "HL"},   {50, "HL"},          {60, "HL"},
        {70, "HL"}, {80, "HL"}, {130, "HL"}, {240, "HL2"}, {2100, "DarkMessiah"}, {2130, "DarkMessiah"},
    };
    for (const auto& [app, id] : apps) {
        SCOPED_TRACE(app);
        querytest::Bytes b;
        b.Text("\xff\xff\xff\xffI").U8(48).Str("Name").Str("de_dust2").Str("cstrike").Str("Counter-Strike").U16(app);
        b.U8(3).U8(32).U8(0).U8('d').U8('l').U8(0).U8(1).Str("1.1.2.7/Stdio");
        BoundRecords records;
        RecordingQuery q;
        q.BindTo(records);
        ASSERT_TRUE(q.ParseAnswer(b.str()));
        q.Apply_Parse();
        EXPECT_STREQ(GameId(q.GetGame()), id);
    }
    // Medal of Honor: Breakthrough writes its name with a colon.
    for (const char* version : {"Medal of Honor: Breakthrough 2.40b Linux Nov 11 2003",
                                "Medal of Honor Breakthrough 2.40b"}) {
        SCOPED_TRACE(version);
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(std::string("\xff\xff\xff\xff\x01statusResponse\n\\sv_hostname\\M\\version\\") +
                                  version + "\n"));
        q.Apply_Parse();
        EXPECT_STREQ(GameId(q.GetGame()), "MoHAAB");
    }
    // Elite Force II is found on the LAN at its query port with the Quake 3
    // probe.
    const CGameDef& ef2 = g_GameDefs[FindGameDef("EF2")];
    EXPECT_EQ(ef2.LanDefaultQueryPort, 29253);
    EXPECT_EQ(ef2.LanProtocol, LanQueryFamily::Q3);
    // The LAN scan runs from the default port - 1 to + 10: SWAT 4 servers
    // answer on the join port (10480) + 1 or + 2.
    const CGameDef& swat = g_GameDefs[FindGameDef("SWAT4")];
    EXPECT_LE(swat.LanDefaultQueryPort - 1, 10480 + 1);
    EXPECT_GE(swat.LanDefaultQueryPort + 10, 10480 + 2);
}

TEST(CapturedGames, ShippedGameSpyValues) {
    querytest::ShippedGames shipped;
    ASSERT_TRUE(shipped.loaded);
    // GameSpy names of the public game list beside the older ones.
    const std::pair<const char*, const char*> names[] = {
        {"projectigi2r", "IGI2"}, {"igi2", "IGI2"},        {"nwn", "NWN"},          {"nwnights", "NWN"},
        {"swbfrontpc", "SWBF"},   {"swbfront", "SWBF"},    {"armygame", "AAO"},     {"swat 4", "SWAT4"},
    };
    for (const auto& [name, id] : names) {
        SCOPED_TRACE(name);
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(std::string("\\hostname\\H\\gamename\\") + name + "\\queryid\\1.1\\final\\"));
        EXPECT_STREQ(GameId(q.game), id);
    }
    // America's Army answers GameSpy 2 on 1717: that is its LAN probe and
    // its first query step; GameSpy 1 stays the second.
    const CGameDef& aao = g_GameDefs[FindGameDef("AAO")];
    EXPECT_EQ(aao.LanDefaultQueryPort, 1717);
    EXPECT_EQ(aao.LanProtocol, LanQueryFamily::GS2);
    EXPECT_EQ(aao.QuerySteps[0].Protocol, GameQueryProtocol::GS2);
    EXPECT_EQ(aao.QuerySteps[1].Protocol, GameQueryProtocol::GS);
    EXPECT_EQ(aao.QuerySteps[2].Protocol, GameQueryProtocol::None);

    // The rule that names a Battlefield 1942 mod is the one its servers send.
    const std::string modRule(GetQueryConfig("GS").GetEntry("bfield1942").GetEntry("ModDirRule").StringView());
    EXPECT_EQ(modRule, "gameId");
    std::set<std::string> mods;
    for (const auto& round : querytest::LoadCaptured("Bf1942")) {
        SCOPED_TRACE(round.name);
        platform::ManualClock clock;
        CPendingAnswers pending(clock);
        CRuleList rules;
        for (const std::string& d : round.datagrams) {
            RecordingQuery q(querytest::Address(10, 0, 0, 7, 23000), &pending);
            if (q.ParseAnswer(d) && (q.flags & QF_RULES)) rules = q.rules;
        }
        EXPECT_EQ(rules.Find("game_id"), -1);
        ASSERT_GE(rules.Find(modRule), 0);
        mods.insert(rules.GetStringOr(modRule, ""));
    }
    if (!mods.empty()) {
        EXPECT_EQ(mods, (std::set<std::string>{"bf1942", "xpack2"}));
    }
}
