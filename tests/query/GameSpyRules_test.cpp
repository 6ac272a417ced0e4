// The GameSpy rule interpretation: rule sets of the games it singles out with
// the information and limits they must give, hostile values that must give
// the defaults, and the captured rounds interpreted with the shipped
// configuration.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "QueryHarness.h"
#include "foundation/text/TextConvert.h"
#include "platform/Clock.h"

using namespace std::string_literals;
using namespace querytest;

namespace {

namespace G = GameKind;

using RulePairs = std::vector<std::pair<std::string, std::string>>;

// A bound query whose answer carried these rules (and players), of a game.
struct Interpreted {
    // Puts the query in the state it would have after parsing, then interprets it. QF_GAME is set
    // with the game so that the given kind is kept and not detected from the rules. The
    // configuration entry has to be in place before Apply_Parse, which is where it takes effect.
    Interpreted(int gameKind, const RulePairs& ruleList, uint32_t answerFlags = QF_RULES, CPlayerList playerList = {},
                const char* gsKey = nullptr) {
        q.BindTo(records);
        q.parseFamily = PF_GS2;
        q.game = gameKind;
        q.flags = answerFlags | QF_GAME;
        for (const auto& [name, value] : ruleList) q.rules.Add(name, value);
        q.players = std::move(playerList);
        if (gsKey) q.queryConfig = GetQueryConfig("GS").GetEntry(gsKey);
        q.Apply_Parse();
    }
    // Both members are ready before the constructor body binds them, and the records outlive the
    // query that refers to them.
    BoundRecords records;
    RecordingQuery q;
};

CPlayerInfo Player(const char* name, const char* team = "", uint8_t bot = 0) {
    CPlayerInfo p;
    p.name = name;
    p.team = team;
    p.bot = bot;
    return p;
}

}  // namespace

TEST(GameSpyRules, GamesAndEdgeCases) {
    // The cases need the shipped definitions and configuration, and the object must live until the
    // last case has run.
    ShippedGames games;
    ASSERT_TRUE(games.loaded);
    struct Case {
        const char* what;
        int game;
        RulePairs rules;
        // Runs after the interpretation, on the finished query. The fields below it have defaults,
        // so a case names them only when it needs players, other flags or a configuration entry.
        std::function<void(const RecordingQuery&)> check;
        uint32_t flags = QF_RULES;
        CPlayerList players = {};
        const char* gsKey = nullptr;
    } cases[] = {
        {"HALO options 0,0", G::HALO, {{"player_flags", "0,0"}},
         [](const RecordingQuery& q) {
             EXPECT_EQ(q.rules.GetStringOr("NumberOfLives", "?"), "Infinite");
             EXPECT_EQ(q.rules.GetStringOr("MaximumHealth", "?"), "50%");
             EXPECT_EQ(q.rules.GetStringOr("Shields", "?"), "1");
             EXPECT_EQ(q.rules.GetStringOr("RespawnTime", "?"), "0");
             EXPECT_EQ(q.rules.GetStringOr("WeaponSet", "?"), "Normal");
             EXPECT_EQ(q.rules.GetStringOr("FriendlyFire", "?"), "Off");
             EXPECT_EQ(q.rules.GetStringOr("VehicleRespawn", "?"), "0");
             EXPECT_EQ(q.rules.GetStringOr("RedVehicleSet", "?"), "Default");
             EXPECT_EQ(q.rules.GetStringOr("BlueVehicleSet", "?"), "Default");
             // The total also covers the derived rules not named above, so one added or lost shows
             // up here.
             EXPECT_EQ(q.rules.size(), 21u);
             EXPECT_EQ(q.info.friendlyFire, 0);
         }},
        {"HALO friendly fire bit 25", G::HALO, {{"player_flags", "33554432,0"}},
         [](const RecordingQuery& q) {
             // 33554432 is 2 to the power 25, in the first of the two numbers. The rule gets the
             // word and the information gets the share, 100 for "On" and 0 for "Off".
             EXPECT_EQ(q.rules.GetStringOr("FriendlyFire", "?"), "On");
             EXPECT_EQ(q.info.friendlyFire, 100);
         }},
        {"HALO every bit", G::HALO, {{"player_flags", "4294967295,4294967295"}},
         [](const RecordingQuery& q) {
             // With every bit set each field holds its largest value. Where the list of names is
             // shorter than the field can count, as for the health, the result must be an empty
             // text and not a read past the list. Shields are inverted: a set bit means 0.
             EXPECT_EQ(q.rules.GetStringOr("NumberOfLives", "?"), "5");
             EXPECT_EQ(q.rules.GetStringOr("MaximumHealth", "?"), "");
             EXPECT_EQ(q.rules.GetStringOr("Shields", "?"), "0");
             EXPECT_EQ(q.rules.GetStringOr("FriendlyFire", "?"), "Explosives Only");
             EXPECT_EQ(q.rules.GetStringOr("VehicleRespawn", "?"), "");
         }},
        {"HALO flags of one number", G::HALO, {{"player_flags", "12"}},
         [](const RecordingQuery& q) {
             // A negative index means the rule is absent. Without a comma nothing is decoded, and
             // friendly fire keeps 255, the value for not known. A lone comma is different: both
             // halves read as 0, so the options are decoded as for "0,0".
             EXPECT_LT(q.rules.Find("NumberOfLives"), 0);
             EXPECT_EQ(q.info.friendlyFire, 255);
         }},
        {"HALO flags of a lone comma", G::HALO, {{"player_flags", ","}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.rules.GetStringOr("NumberOfLives", "?"), "Infinite"); }},
        {"HALO teams", G::HALO, {}, [](const RecordingQuery& q) {
             // The interpretation replaces the team number sent for the player by the team's name,
             // 0 for Red and 1 for Blue.
             EXPECT_EQ(q.players[0].team, "Red");
             EXPECT_EQ(q.players[1].team, "Blue");
         }, QF_RULES | QF_PLAYERS, {Player("a", "0"), Player("b", "1")}},
        {"counts out of range", G::GS2Prot, {{"maxplayers", "300"}, {"numplayers", "-3"}},
         [](const RecordingQuery& q) {
             // Counts outside the range become 0 and are not cut to the nearest limit, so 300 does
             // not turn into 255.
             EXPECT_EQ(q.info.maxPlayers, 0);
             EXPECT_EQ(q.info.players, 0);
             // The answer carried only rules, yet a count of 0 already tells the whole player
             // list: it is empty, and the flag says that it is known.
             EXPECT_TRUE(q.flags & QF_PLAYERS);
             EXPECT_TRUE(q.players.empty());
         }},
        {"host name, map, password, version, reserved slots", G::GS2Prot,
         {{"hostname", "Host"}, {"mapname", "m1"}, {"password", "True"}, {"gamever", "'v1.2 beta'"},
          {"reservedslots", "2"}, {"bf2142_reservedslots", "5"}, {"numplayers", "3"}, {"maxplayers", "16"},
          {"gamename", "desc"}, {"dedicated", "0"}},
         [](const RecordingQuery& q) {
             EXPECT_EQ(q.info.name, "Host");
             // The host name moves into the information and leaves the rule list, so it is not
             // shown twice.
             EXPECT_LT(q.rules.Find("hostname"), 0);
             EXPECT_EQ(q.info.map, "m1");
             EXPECT_EQ(q.info.password, 1);
             // The quotes go, the text ends at the space, and the v already there is not doubled.
             EXPECT_EQ(q.info.version, "v1.2");
             // Both reserved slot rules are present, and the game's own one, with 5, wins over the
             // general one with 2.
             EXPECT_EQ(q.info.reservedSlots, 5);
             EXPECT_EQ(q.info.players, 3);
             EXPECT_EQ(q.info.maxPlayers, 16);
             EXPECT_EQ(q.info.description, "desc");
             // A dedicated value of 0 makes it a listen server, type 1.
             EXPECT_EQ(q.info.serverType, 1);
         }},
        {"platform Win32 is not known", G::GS2Prot, {{"platform", "Win32"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.os, 0); }},
        {"rule linux without platform", G::GS2Prot, {{"linux", "1"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.os, 2); }},
        {"bf2_os wins over platform", G::GS2Prot, {{"platform", "win"}, {"bf2_os", "linux-64"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.os, 2); }},
        {"friendly fire share", G::GS2Prot, {{"friendlyfire", "50%"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.friendlyFire, 50); }},
        {"friendly fire share past 100", G::GS2Prot, {{"friendlyfire", "300%"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.friendlyFire, 100); }},
        {"friendly fire share below 0", G::GS2Prot, {{"soldier_friendly_fire", "-20%"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.friendlyFire, 0); }},
        {"friendly fire without a share", G::GS2Prot, {{"friendlyfire", "1"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.friendlyFire, 255); }},
        {"friendly fire switch wins", G::GS2Prot, {{"friendlyfire", "50%"}, {"ff", "1"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.friendlyFire, 100); }},
        {"limits", G::GS2Prot,
         {{"roundTime", "600"}, {"timeleft", "5"}, {"fraglimit", "20"}, {"Number Of Rounds", "4"},
          {"goalteamscore", "7"}},
         [](const RecordingQuery& q) {
             EXPECT_TRUE(q.flags & QF_LIMITS);
             // The units differ: roundTime is in seconds, so 600 becomes 10 minutes, while
             // timeleft is in minutes, so 5 becomes 300 seconds. That multiplication can pass the
             // range of int, as with 99999999 minutes, and then has to stop at INT_MAX. A mission
             // time is a duration text, and "1:30" gives 90 seconds.
             EXPECT_EQ(q.limits.timeLimit, 10);
             EXPECT_EQ(q.limits.timeLeft, 300);
             EXPECT_EQ(q.limits.fragLimit, 20);
             EXPECT_EQ(q.limits.roundLimit, 4);
             EXPECT_EQ(q.limits.scoreLimit, 7);
         }},
        {"no time left", G::GS2Prot, {{"timeleft", "0"}}, [](const RecordingQuery& q) { EXPECT_EQ(q.limits.timeLeft, 0); }},
        {"a huge time left", G::GS2Prot, {{"timeleft", "99999999"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.limits.timeLeft, INT_MAX); }},
        {"mission time", G::GS2Prot, {{"mission_time", "1:30"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.limits.timeLeft, 90); }},
        {"BF2 time limit in seconds", G::BF2, {{"timelimit", "1800"}},
         [](const RecordingQuery& q) {
             // This game sends its time limit in seconds, 1800 / 60 = 30, where the limit is kept
             // in minutes.
             EXPECT_EQ(q.limits.timeLimit, 30);
             // With no bf2_dedicated rule the server counts as dedicated, type 2. The rule with
             // value 0 turns it into type 1.
             EXPECT_EQ(q.info.serverType, 2);
         }},
        {"BF2 listen server", G::BF2, {{"bf2_dedicated", "0"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.serverType, 1); }},
        {"BF2 bots", G::BF2, {{"bf2_bots", "1"}, {"numplayers", "1"}},
         [](const RecordingQuery& q) {
             // The server's count of 1 leaves out the bot, so the bot is added: 1 + 1 = 2, which
             // agrees with the two players listed.
             EXPECT_EQ(q.info.bots, 1);
             EXPECT_EQ(q.info.players, 2);
         }, QF_RULES | QF_PLAYERS, {Player("a"), Player("b", "", 1)}},
        {"AAO rounds", G::AAO, {{"current_round", "3/10"}},
         [](const RecordingQuery& q) {
             // The text is the current round over the total, so 10 - 3 = 7 rounds are left. With
             // the extreme int values the difference is 4294967295, which does not fit and must
             // end at INT_MAX.
             EXPECT_EQ(q.limits.roundLimit, 10);
             EXPECT_EQ(q.limits.roundsLeft, 7);
         }},
        {"AAO rounds far apart", G::AAO, {{"current_round", "-2147483648/2147483647"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.limits.roundsLeft, INT_MAX); }},
        {"BF1942 cut", G::BF1942, {{"numplayers", "2"}, {"gameId", "bf1942"}, {"gametype", "conquest"}},
         [](const RecordingQuery& q) {
             // The list is cut to the server's count of 2 from its end, so a and b stay while c
             // and d go.
             ASSERT_EQ(q.players.size(), 2u);
             EXPECT_EQ(q.players[1].name, "b");
             EXPECT_EQ(q.info.gameDir, "bf1942");
             EXPECT_EQ(q.info.gameType, "conquest");
         }, QF_RULES | QF_PLAYERS, {Player("a"), Player("b"), Player("c"), Player("d")}, "bfield1942"},
        {"Tactical Ops teams", G::UT, {{"gametype", "s_SWATGame"}},
         [](const RecordingQuery& q) {
             // The game type alone identifies the mod. It sets the folder and also decides which
             // names the team numbers 0 and 1 get.
             EXPECT_EQ(q.info.gameDir, "TO");
             EXPECT_EQ(q.players[0].team, "Terrorists");
             EXPECT_EQ(q.players[1].team, "Special Forces");
         }, QF_RULES | QF_PLAYERS, {Player("a", "0"), Player("b", "1")}, "ut"},
        {"MoHAA has no mod folder", G::MoHAA, {{"gametype", "Team-Match"}},
         [](const RecordingQuery& q) { EXPECT_EQ(q.info.gameDir, g_GameDefs[G::MoHAA].NoModGameDir ?: ""); }},
        {"Painkiller colours", G::PK, {{"hostname", "#1Red#2Green"}},
         [](const RecordingQuery& q) {
             // The colour codes leave the text and become runs, one for each code, for the server
             // name and for player names alike.
             EXPECT_EQ(q.info.name, "RedGreen");
             EXPECT_EQ(q.info.nameColors.size(), 2u);
             EXPECT_EQ(q.players[0].name, "pk");
             EXPECT_EQ(q.players[0].nameColors.size(), 1u);
         }, QF_RULES | QF_PLAYERS, {Player("#3pk")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Interpreted r(c.game, c.rules, c.flags, c.players, c.gsKey);
        // Information must come out of every case, even the one with an empty rule list.
        EXPECT_TRUE(r.q.flags & QF_INFO);
        c.check(r.q);
    }
}

TEST(GameSpyRules, PlayersOnlyAnswerTakesTheStateInformation) {
    BoundRecords records;
    // The answer brings no game, since QF_GAME is not among its flags, so the kind comes from the
    // bound state, as do the name and the minplayers value.
    records.game = G::GS2Prot;
    records.info.name = "Bound";
    records.info.players = 4;
    records.infoValues.Add("minplayers", "8");
    RecordingQuery q;
    q.BindTo(records);
    q.parseFamily = PF_GS2;
    q.flags = QF_PLAYERS;
    q.players = {Player("a"), Player("b"), Player("c")};
    q.Apply_Parse();
    EXPECT_TRUE(q.flags & QF_INFO);
    // Limits come from rules, and this answer has none.
    EXPECT_FALSE(q.flags & QF_LIMITS);
    EXPECT_EQ(q.info.name, "Bound");
    // The state counts 4 players and the answer lists 3, and the difference is the one bot.
    EXPECT_EQ(q.info.bots, 1);
}

TEST(GameSpyRules, HostileValuesGiveDefaults) {
    ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const char* names[] = {"player_flags", "numplayers", "maxplayers", "reservedslots", "bf2_reservedslots",
                           "gamever", "friendlyfire", "FF", "roundTime", "time", "timelimit", "roundTimeRemain",
                           "current_round", "mission_time", "timeleft", "bf2_bots", "bf2_dedicated", "platform",
                           "linux", "dedicated", "password", "hostname", "gametype"};
    // Each value aims at one kind of reading: empty and lone signs, numbers at or past the ends of
    // 32 and 64 bits, pairs with one half missing, durations too long for int, unpaired quotes and
    // unfinished colour codes.
    const char* values[] = {"", "-", "%", "99999999999999999999%", "-2147483648", "2147483647", "4294967296",
                            "x", ",", "1,", ",1", "-1/", "/", "99999999:99999999", "'", "''", "#", "#1#"};
    for (int game : {G::GSProt, G::GS2Prot, G::HALO, G::BF2, G::BF2142, G::BF1942, G::AAO, G::PK, G::UT, G::MoHAA}) {
        for (const char* value : values) {
            RulePairs rules;
            // All names get the same value at once, so rules that override each other are hostile
            // together. The value also serves as a player's name and team below.
            for (const char* name : names) rules.emplace_back(name, value);
            Interpreted r(game, rules, QF_RULES | QF_PLAYERS, {Player(value, value), Player("b", "1", 1)});
            // The flag is set even when no limit could be read, because the rules themselves were
            // there.
            EXPECT_TRUE(r.q.flags & QF_LIMITS);
            EXPECT_LE(r.q.info.maxPlayers, 255);
            // A share is either a percentage up to 100 or 255 for not known, and nothing in
            // between may appear.
            EXPECT_TRUE(r.q.info.friendlyFire <= 100 || r.q.info.friendlyFire == 255);
        }
    }
}

namespace {

// A server's state as the program keeps it: each answer replaces what it
// carried.
struct ServerState {
    BoundRecords records;
    // The query is bound to the records, so a later datagram is interpreted with what earlier ones
    // left there.
    void Take(const std::string& datagram, CPendingAnswers& pending) {
        // The sender is the same for all datagrams of a round, so that parts of one answer can be
        // joined through the pending answers.
        RecordingQuery q(Address(10, 0, 0, 5, 23000), &pending);
        q.BindTo(records);
        // A part that still waits for others changes nothing in the state.
        if (!q.ParseAnswer(datagram)) return;
        q.Apply_Parse();
        // Only what the flags announce is copied, and it replaces the old value as a whole.
        // Copying without the check would wipe, for example, the rules when an answer carries only
        // players.
        if (q.flags & QF_RULES) records.rules = q.rules;
        if (q.flags & QF_INFO) records.info = q.info;
        if (q.flags & QF_PLAYERS) records.players = q.players;
        if (q.flags & QF_INFO_VALUES) records.infoValues = q.infoValues;
        if (q.flags & QF_GAME) records.game = q.game;
    }
};

}  // namespace

TEST(GameSpyRules, CapturedRounds) {
    ShippedGames games;
    ASSERT_TRUE(games.loaded);
    int rounds = 0;
    for (const char* folder : {"Ut", "Bf1942", "Mohaa", "Halo", "Swat4", "Arma", "Bf2", "Crysis"}) {
        for (const CapturedRound& round : LoadCaptured(folder)) {
            SCOPED_TRACE(round.name);
            ++rounds;
            // Clock, pending answers and state are new for each round, so an unfinished answer of
            // one capture cannot mix with the next.
            platform::ManualClock clock;
            CPendingAnswers pending(clock);
            ServerState server;
            for (std::string d : round.datagrams) {
                // The captured answers carry the id of the client that asked. Bytes 1 to 4 after
                // the leading zero byte are replaced by QVOX, the id this program sends, and the
                // size check keeps the replacement inside the text. Answers that start with
                // another byte have no such id and stay as they are. The loop takes a copy, so the
                // capture itself is not changed.
                if (!d.empty() && d[0] == '\0' && d.size() >= 5) d.replace(1, 4, "QVOX");
                server.Take(d, pending);
            }
            const CServerInfo& info = server.records.info;
            const nlohmann::json& r = round.result;
            // The other client reads text as Latin-1.
            const std::string name = Trimmed(info.name);
            const std::string expected = Trimmed(JsonText(r, "hostname"));
            // The names are compared as they are first. Only when they differ are the bytes read
            // as Latin-1 and converted, so a difference in decoding passes but a different name
            // does not.
            if (name != expected) {
                EXPECT_EQ(std::string(Latin1ToUtf8(name)), expected);
            }
            EXPECT_EQ(info.map, JsonText(r, "mapname"));
            // A missing or unreadable number makes std::stoi throw, which fails the test.
            EXPECT_EQ(info.maxPlayers, std::stoi(JsonText(r, "maxplayers")));
            // BF1942 lists players who left; the count is the server's.
            EXPECT_EQ(info.players, std::stoi(JsonText(r, "numplayers")));
            // Not all captures have this key, and the ones that do write it as a number or as a
            // word.
            if (r.contains("password")) {
                const std::string password = JsonText(r, "password");
                EXPECT_EQ(info.password != 0, password == "1" || password == "True");
            }
            if (server.records.game == G::HALO) {
                // Found means that real player flags were decoded, and the teams below must all
                // have been turned from numbers into names.
                EXPECT_GE(server.records.rules.Find("NumberOfLives"), 0);
                for (const CPlayerInfo& p : server.records.players) EXPECT_TRUE(p.team == "Red" || p.team == "Blue");
            }
        }
    }
    // Without captures the loops check nothing, so the test reports a skip and not a pass.
    if (rounds == 0) GTEST_SKIP() << "the captured answers are absent";
}
