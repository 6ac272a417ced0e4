// The Half-Life and Source answers and their rule interpretation: captured
// rounds of real servers with the values they must give, hand-made answers
// for the edge cases, and hostile ones that must be read within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QueryHarness.h"
#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "config/lang/ConfigValue.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using querytest::BoundRecords;
using querytest::Bytes;
using querytest::RecordingQuery;

namespace {

// The mark in front of a connectionless datagram. ParseConnectionless is given the bytes after it,
// while ParseAnswer gets the datagram whole.
const std::string kFF = "\xff\xff\xff\xff"s;

// The 'm' answer up to its seven bytes.
Bytes InfoM(std::string_view dir, uint8_t players, uint8_t max, uint8_t protocol, char type, uint8_t mod,
            std::string_view description = "Half-Life") {
    // The letter 'm' is not included; callers put it in front. They also append what follows these
    // bytes, so the optional tail can differ from case to case.
    Bytes b;
    b.Str("1.2.3.4:27015").Str("Name").Str("crossfire").Str(dir).Str(description);
    // The last byte tells whether a mod block follows: with 1 the callers append two texts, a
    // byte, two 32-bit numbers and two more bytes. The fixed 'l' is the system, which the test
    // expects as os 2.
    b.U8(players).U8(max).U8(protocol).U8(uint8_t(type)).U8('l').U8(0).U8(mod);
    return b;
}

// The 'I' answer of an application.
Bytes InfoI(uint16_t app, std::string_view version = "1.0.0.22") {
    Bytes b;
    // The directory has a capital on purpose: the test expects it back as cstrike.
    b.U8(17).Str("Source Name").Str("de_dust").Str("Cstrike").Str("Counter-Strike: Source").U16(app);
    // Players, slots and bots, then server type, system and two flags. The tests expect them as 5,
    // 24, botcount 2, serverType 2 and os 1.
    b.U8(5).U8(24).U8(2).U8('d').U8('w').U8(1).U8(1);
    if (app == 2400) b.U8(0).U8(2).U8(1);
    b.Str(version);
    return b;
}

// A query bound to records, with the answer parsed.
struct Parsed {
    explicit Parsed(const std::string& bytes, int game = 1) {
        // Set before the parse, so the query already sees the server's game while it reads the
        // answer.
        records.game = game;
        q.BindTo(records);
        // Parses but does not interpret. The tests can therefore add rules or change the state in
        // between, and then call Apply_Parse_HL themselves.
        used = q.ParseConnectionless(bytes);
    }
    // Declared before q, so that it is built first and destroyed last: q is bound to it for its
    // whole life.
    BoundRecords records;
    RecordingQuery q;
    bool used = false;
};

// The marker keeps an absent value apart from one that is present but empty.
std::string InfoValue(const CRuleList& list, const char* name) { return list.GetStringOr(name, "<absent>"); }

}  // namespace

TEST(HalfLifeAnswers, OlderEngineInfo) {
    struct Case {
        const char* what;
        std::string answer;
        // Protocol 46 gives game 34; the rows with protocol 47 or 48 give game 1.
        int game;
        // Lower case, and empty for valve, the base game. The gamedir value beside it keeps the
        // name: a sent "Valve" gives an empty gameDir but gamedir=valve.
        const char* gameDir;
        const char* gamedirValue;
        // The directories czero and csv15 bring their own description, whatever the server sent:
        // "Whatever" becomes Condition Zero and "X" becomes Counter-Strike 1.5.
        const char* description;
        // A slot byte of 255 with two 32-bit numbers at the end means that those are the real
        // counts, so the last row expects 300 of 500 and not 1 of 255.
        int players, max;
        const char* secure;
        const char* botcount;
    };
    const Case cases[] = {
        {"protocol 46 is the WON game", InfoM("cstrike", 3, 20, 46, 'd', 1).Str("").Str("").U8(0).U32(1).U32(2).U8(1).U8(0),
         34, "cstrike", "cstrike", "Half-Life", 3, 20, "<absent>", "<absent>"},
        {"protocol 47", InfoM("cstrike", 3, 20, 47, 'd', 1).Str("i").Str("d").U8(0).U32(1).U32(2).U8(1).U8(0).U8(1).U8(4),
         1, "cstrike", "cstrike", "Half-Life", 3, 20, "1", "4"},
        {"capital CZERO", InfoM("CZERO", 1, 2, 48, 'd', 1, "Whatever").Str("").Str("").U8(0).U32(0).U32(0).U8(0).U8(0),
         1, "czero", "czero", "Condition Zero", 1, 2, "<absent>", "<absent>"},
        {"csv15", InfoM("csv15", 1, 2, 48, 'd', 1, "X").Str("").Str("").U8(0).U32(0).U32(0).U8(0).U8(0),
         1, "csv15", "csv15", "Counter-Strike 1.5", 1, 2, "<absent>", "<absent>"},
        {"non-mod listen valve", InfoM("valve", 1, 2, 47, 'l', 0), 1, "", "valve", "Half-Life", 1, 2, "<absent>", "<absent>"},
        {"non-mod proxy cstrike", InfoM("cstrike", 1, 2, 47, 'p', 0), 1, "cstrike", "cstrike", "Half-Life", 1, 2,
         "<absent>", "<absent>"},
        {"non-mod proxy Valve", InfoM("Valve", 1, 2, 47, 'p', 0), 1, "", "valve", "Half-Life", 1, 2, "<absent>",
         "<absent>"},
        {"255 slots with real counts at the end", InfoM("valve", 1, 255, 47, 'd', 0).U8(1).U8(7).U32(300).U32(500),
         1, "", "valve", "Half-Life", 300, 500, "1", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingQuery q;
        ASSERT_TRUE(q.ParseConnectionless("m" + c.answer));
        // Compared as a whole, so an additional flag fails the row too.
        EXPECT_EQ(q.flags, uint32_t(QF_INFO | QF_INFO_VALUES | QF_GAME_PORT | QF_ANSWERED | QF_GAME));
        EXPECT_EQ(q.parseFamily, PF_HL);
        EXPECT_EQ(q.game, c.game);
        EXPECT_EQ(q.info.name, "Name");
        EXPECT_EQ(q.info.map, "crossfire");
        EXPECT_EQ(q.info.gameDir, c.gameDir);
        EXPECT_EQ(InfoValue(q.infoValues, "gamedir"), c.gamedirValue);
        EXPECT_EQ(q.info.description, c.description);
        EXPECT_EQ(q.info.players, c.players);
        EXPECT_EQ(q.info.maxPlayers, c.max);
        // clientmax must follow the final slot count, which is 500 in the row with the large
        // counts.
        EXPECT_EQ(InfoValue(q.infoValues, "clientmax"), std::to_string(c.max));
        EXPECT_EQ(InfoValue(q.infoValues, "secure"), c.secure);
        EXPECT_EQ(InfoValue(q.infoValues, "botcount"), c.botcount);
        EXPECT_EQ(q.info.os, 2);
    }
    RecordingQuery mod;
    // none
    ASSERT_TRUE(mod.ParseConnectionless(
        "m" + std::string(InfoM("ts", 1, 2, 47, 'd', 1).Str("http://info").Str("http://dl").U8(0).U32(0xFFFFFFFF)
                              .U32(1234).U8(1).U8(0))));
    // The mod block is stored as text values. The version 0xFFFFFFFF must print as 4294967295,
    // that is unsigned, and not as -1.
    EXPECT_EQ(InfoValue(mod.infoValues, "mod_url_info"), "http://info");
    EXPECT_EQ(InfoValue(mod.infoValues, "mod_url_dl"), "http://dl");
    EXPECT_EQ(InfoValue(mod.infoValues, "mod_version"), "4294967295");
    EXPECT_EQ(InfoValue(mod.infoValues, "mod_size"), "1234");
    EXPECT_EQ(InfoValue(mod.infoValues, "mod_svonly"), "1");
    EXPECT_EQ(InfoValue(mod.infoValues, "mod_cldll"), "0");
    EXPECT_EQ(mod.info.serverType, 2);
}

TEST(HalfLifeAnswers, SourceInfoFindsTheGameByApplication) {
    querytest::ShippedGames table;
    // The application number is turned into a game through the shipped table, so the test cannot
    // go on without it.
    ASSERT_TRUE(table.loaded);
    RecordingQuery css;
    ASSERT_TRUE(css.ParseConnectionless("I" + std::string(InfoI(240))));
    // Application 240 must lead to game 40, though the query started without a game.
    EXPECT_EQ(css.game, 40);
    EXPECT_EQ(css.info.protocol, 17);
    EXPECT_EQ(css.info.name, "Source Name");
    EXPECT_EQ(css.info.gameDir, "cstrike");
    EXPECT_EQ(InfoValue(css.infoValues, "gamename"), "Counter-Strike: Source");
    EXPECT_EQ(InfoValue(css.infoValues, "steamid"), "240");
    EXPECT_EQ(InfoValue(css.infoValues, "botcount"), "2");
    EXPECT_EQ(InfoValue(css.infoValues, "secure"), "1");
    EXPECT_EQ(css.info.players, 5);
    EXPECT_EQ(css.info.maxPlayers, 24);
    // The version is stored with a v in front, the form in which the rule tests below write it
    // too.
    EXPECT_EQ(css.info.version, "v1.0.0.22");
    EXPECT_EQ(css.info.serverType, 2);
    EXPECT_EQ(css.info.os, 1);
    EXPECT_EQ(css.info.password, 1);
    EXPECT_TRUE(css.queryConfig.IsUndef());

    RecordingQuery messiah;
    ASSERT_TRUE(messiah.ParseConnectionless("I" + std::string(InfoI(2100))));
    EXPECT_EQ(messiah.game, FindGameDef("DarkMessiah"));
    // Without this line a lookup that gave 0 on both sides would pass the comparison above.
    EXPECT_NE(messiah.game, 0);
    // This game has settings of its own in the table and the query takes them along; for
    // application 240 the same member stayed undefined.
    EXPECT_TRUE(messiah.queryConfig.IsHash());

    // The Ship's three extra bytes stand before the version.
    RecordingQuery ship;
    ASSERT_TRUE(ship.ParseConnectionless("I" + std::string(InfoI(2400, "1.0.0.16"))));
    // If the three bytes were not stepped over, the version would be read from the wrong place.
    EXPECT_EQ(ship.info.version, "v1.0.0.16");
}

TEST(HalfLifeAnswers, RulesReadEveryCompletePair) {
    struct Case {
        const char* what;
        // A two-byte count with the low byte first, then names and values, each ended by a zero
        // byte.
        std::string body;
        // A pair counts once its value has begun: the cut value "2" is kept without its zero byte,
        // but a name with nothing after it is dropped.
        std::vector<CServerRule> rules;
    };
    const Case cases[] = {
        {"shorter than 7 bytes but complete", "\x01\0a\0\0"s, {{"a", ""}}},
        {"a last one-letter rule", "\x02\0sv_gravity\0" "800\0x\0\0"s, {{"sv_gravity", "800"}, {"x", ""}}},
        {"a name without its zero", "\x01\0abc"s, {}},
        {"a name without a value", "\x01\0abc\0"s, {}},
        {"a cut last value", "\x02\0a\0" "1\0b\0" "2"s, {{"a", "1"}, {"b", "2"}}},
        {"no count", "\x01"s, {}},
        {"contact groups become rules",
         "\x02\0sv_contact\0x {mail=a@b\\}c} {web=w}\0mail\0old\0"s,
         {{"sv_contact", "x {mail=a@b\\}c} {web=w}"}, {"mail", "a@b}c"}, {"web", "w"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingQuery q;
        // Any value but 0, to show that a rules answer resets the port; QF_GAME_PORT must report
        // it.
        q.gamePort = 9;
        // Even the body without a full count is accepted as an answer, with an empty rule list.
        ASSERT_TRUE(q.ParseConnectionless("E" + c.body));
        EXPECT_EQ(q.flags, uint32_t(QF_RULES | QF_GAME_PORT));
        EXPECT_EQ(q.gamePort, 0);
        // In the contact row each {name=value} group becomes a rule. The backslash keeps the first
        // closing brace inside the value, giving a@b}c, and that value wins over the mail rule the
        // server sent itself.
        EXPECT_EQ(std::vector<CServerRule>(q.rules.begin(), q.rules.end()), c.rules);
    }
}

TEST(HalfLifeAnswers, PlayersSkipEmptyRecordsAndMarkBots) {
    Bytes b;
    b.U8(5);
    // Skipped because the name is empty, the score is 0 and 0.4 seconds cut to 0. The players
    // after it still keep their numbers, so Bot is number 2.
    b.U8(0).Str("").U32(0).F32(0.4f);          // skipped
    // A time of exactly -1 marks a bot, whose time is then stored as 0.
    b.U8(1).Str("Bot").U32(3).F32(-1.0f);      // a bot
    // The score is read as signed, so these bits mean -2. A time too large for an int has to stop
    // at INT32_MAX, because converting such a float directly is undefined in C++.
    b.U8(2).Str("Long").U32(uint32_t(-2)).F32(1e30f);
    // NaN compares false with everything, so plain range checks can let it through; it has to end
    // as 0.
    b.U8(3).Str("NaN").U32(0).F32(std::numeric_limits<float>::quiet_NaN());
    // Negative, but not -1: the time becomes 0 and the player is no bot.
    b.U8(4).Str("Neg").U32(0).F32(-std::numeric_limits<float>::infinity());
    RecordingQuery q;
    ASSERT_TRUE(q.ParseConnectionless("D" + b.str()));
    EXPECT_EQ(q.flags, uint32_t(QF_PLAYERS));
    ASSERT_EQ(q.players.size(), 4u);
    EXPECT_EQ(q.players[0].number, 2);
    EXPECT_EQ(q.players[0].name, "Bot");
    EXPECT_EQ(q.players[0].bot, 1);
    EXPECT_EQ(q.players[0].time, 0u);
    EXPECT_EQ(q.players[0].frags, 3);
    EXPECT_EQ(q.players[1].frags, -2);
    EXPECT_EQ(q.players[1].time, uint32_t(INT32_MAX));
    EXPECT_EQ(q.players[2].time, 0u);
    EXPECT_EQ(q.players[3].number, 5);
    EXPECT_EQ(q.players[3].time, 0u);
    EXPECT_EQ(q.players[3].bot, 0);

    // A count of 255 with two records, the second cut.
    RecordingQuery cut;
    Bytes few;
    // The count promises 255 records. Reading stops where the data ends, and the second record,
    // which lacks its time, is dropped as a whole.
    few.U8(255).U8(0).Str("One").U32(1).F32(10.5f).U8(1).Str("Two").U32(2);
    ASSERT_TRUE(cut.ParseConnectionless("D" + few.str()));
    ASSERT_EQ(cut.players.size(), 1u);
    // 10.5 seconds are cut, not rounded.
    EXPECT_EQ(cut.players[0].time, 10u);
}

TEST(HalfLifeAnswers, LogModStatus) {
    auto answer = [](uint32_t contents, uint16_t mask, int format = 1) {
        Bytes b;
        // A negative format leaves the byte out, as the 0.4 (MM) row needs.
        if (format >= 0) b.U8(uint8_t(format));
        // In contents, 4 announces players, while 1 and 2 lead to a refusal: 5 is 4 + 1 and 6 is 4
        // + 2. In mask, 2 is the name, which must be there, and a bit from 0xF000 is refused.
        b.U32(contents).U16(mask);
        return b;
    };
    struct Case {
        const char* what;
        std::string body;
        // Reaches the parser as a rule of the bound server. The version 0.4 (MM) tells it to
        // expect no format byte.
        const char* logmodVersion;
        bool used;
        // The flags of the query that has an entry. An answer without the players bit is used but
        // sets no flag.
        uint32_t flags;
    };
    const Case cases[] = {
        {"wrong format byte", answer(4, 2, 2), "", false, 0},
        {"no format byte for 0.4 (MM)", answer(4, 2, -1).U8(0), "0.4 (MM)", true, QF_PLAYERS | QF_PLAYERS_PARTIAL},
        {"contents bit 1", answer(5, 2), "", false, 0},
        {"contents bit 2", answer(6, 2), "", false, 0},
        {"no players bit", answer(0, 2), "", true, 0},
        {"mask without the name", answer(4, 1), "", false, 0},
        {"mask with 0xF000", answer(4, 0x1002), "", false, 0},
        {"no players", answer(4, 2).U8(0), "", true, QF_PLAYERS | QF_PLAYERS_PARTIAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundRecords records;
        records.rules.Add("logmod_version", c.logmodVersion);
        RecordingQuery q;
        q.BindTo(records);
        EXPECT_TRUE(q.ParseConnectionless("LogMod: StatusResponse\0"s + c.body));
        // Without an entry the answer is accepted and just asks for a binding, even with a body
        // that is refused once the entry is there.
        EXPECT_EQ(q.flags, uint32_t(QF_NEEDS_BINDING));  // unbound so far
        CServerEntry* entry = reinterpret_cast<CServerEntry*>(&records);  // stands for a listed server; never read
        // A new object, so that QF_NEEDS_BINDING from the first parse cannot show up in the flags
        // compared below.
        RecordingQuery bound;
        bound.BindTo(records);
        bound.entry = entry;
        EXPECT_EQ(bound.ParseConnectionless("LogMod: StatusResponse\0"s + c.body), c.used);
        EXPECT_EQ(bound.flags, c.flags);
    }

    // Every field, for a Counter-Strike server and a Half-Life one.
    Bytes all = answer(4, 0x0FFF);
    // The mask 0x0FFF has twelve bits set, and both records below carry twelve fields.
    all.U8(2);
    all.U8(3).Str("Alice").U16(uint16_t(-5)).U32(42).U32(12345).U16(50).U16(2).U8(1).Str("gign").U16(20000).U8(1)
        .Str("STEAM_0:1:99");
    all.U8(4).Str("Bob").U16(7).U32(43).U32(0xFFFFFFFF).U16(60).U16(0).U8(255).Str("sas").U16(9999).U8(0).Str("");
    // The same bytes are read for two directories, because the meaning of the team number depends
    // on the game.
    for (const char* dir : {"cstrike", "valve"}) {
        SCOPED_TRACE(dir);
        BoundRecords records;
        records.game = 1;
        records.info.gameDir = dir;
        RecordingQuery q;
        q.BindTo(records);
        q.entry = reinterpret_cast<CServerEntry*>(&records);
        ASSERT_TRUE(q.ParseConnectionless("LogMod: StatusResponse\0"s + all.str()));
        ASSERT_EQ(q.players.size(), 2u);
        const CPlayerInfo& a = q.players[0];
        EXPECT_EQ(a.slot, 3);
        EXPECT_EQ(a.name, "Alice");
        // Sent in 16 bits and read as signed, so the stored pattern of -5 must not come out as
        // 65,531.
        EXPECT_EQ(a.frags, -5);
        EXPECT_EQ(a.userId, 42u);
        EXPECT_EQ(a.ping, 50);
        EXPECT_EQ(a.loss, 2);
        // Team 1 is CT under cstrike and has no name under valve, while Bob's 255 is Spectator
        // under both.
        EXPECT_EQ(a.team, std::string(dir) == "cstrike" ? "CT" : "");
        EXPECT_EQ(a.model, "gign");
        EXPECT_EQ(a.rate, 20000u);
        // One above the byte that was sent: Alice's 1 gives 2 and Bob's 0 gives 1.
        EXPECT_EQ(a.aliveState, 2);
        EXPECT_EQ(a.globalId, CGlobalPlayerID::Parse("STEAM_0:1:99"));
        const CPlayerInfo& b = q.players[1];
        EXPECT_EQ(b.team, "Spectator");
        EXPECT_EQ(b.aliveState, 1);
        // An empty id text leaves the player without a global id.
        EXPECT_EQ(b.globalId.GetKind(), CGlobalPlayerID::kNone);
    }
}

TEST(HalfLifeRules, LimitsAndTimeLeft) {
    struct Case {
        std::vector<CServerRule> rules;
        // In minutes, while timeLeft is in seconds: 12:05 is 12 * 60 + 5 = 725 and 1:00:01 is
        // 3601. A time limit of 0 or an unreadable text gives -1, and a negative time gives 0.
        int timeLimit, timeLeft;
    };
    const Case cases[] = {
        {{{"mp_timelimit", "30"}, {"amx_timeleft", "12:05"}}, 30, 725},
        {{{"mp_timelimit", "30"}, {"cm_timeleft", "1:00:01"}, {"amx_timeleft", "12:05"}}, 30, 3601},
        {{{"mp_timelimit", "0"}, {"amx_timeleft", "12:05"}, {"mp_timeleft", "5"}}, 0, -1},
        {{{"mp_timelimit", "20"}, {"mp_timeleft", "-5"}}, 20, 0},
        {{{"mp_timelimit", "20"}, {"amx_timeleft", "soon"}}, 20, -1},
    };
    for (const Case& c : cases) {
        // A rules answer with a count of 0. It sets QF_RULES, without which the limits are not
        // worked out, and leaves the list free for the rules added next.
        Parsed p("E\0\0"s);
        for (const CServerRule& r : c.rules) p.q.rules.Add(r.name, r.value);
        p.q.rules.Add("mp_maxrounds", "3");
        p.q.rules.Add("mp_winlimit", "4");
        p.q.rules.Add("mp_fraglimit", "50");
        p.q.Apply_Parse_HL();
        EXPECT_TRUE(p.q.flags & QF_LIMITS);
        EXPECT_EQ(p.q.limits.timeLimit, c.timeLimit);
        EXPECT_EQ(p.q.limits.timeLeft, c.timeLeft);
        EXPECT_EQ(p.q.limits.roundLimit, 3);
        EXPECT_EQ(p.q.limits.scoreLimit, 4);
        EXPECT_EQ(p.q.limits.fragLimit, 50);
        EXPECT_EQ(p.q.limits.fragsLeft, 0);
    }
}

TEST(HalfLifeRules, InformationFromTheAnswerOrTheState) {
    // Info only: limits untouched, slots and friendly fire from the state's rules.
    Parsed info("I" + std::string(InfoI(240, "1.0.1.0")), 40);
    // The info answer carries no rules, so these are put into the server's stored state, where the
    // interpretation has to find them.
    info.records.rules.Add("reserve_slots", "2");
    info.records.rules.Add("mp_friendlyfire", "1");
    info.q.Apply_Parse_HL();
    EXPECT_FALSE(info.q.flags & QF_LIMITS);
    // Compares with a fresh object: without a rules answer not one limit may change.
    EXPECT_EQ(info.q.limits, CServerLimits());
    EXPECT_EQ(info.q.info.reservedSlots, 2);  // v1.0.1.0 counts as old
    EXPECT_EQ(info.q.info.friendlyFire, 100);
    // Taken from the bot count inside the info answer itself.
    EXPECT_EQ(info.q.info.bots, 2);

    // Rules only, for a known server: its information is copied.
    Parsed rules("E\x01\0mp_friendlyfire\0" "0\0"s, 1);
    // The stored name makes this a known server. The last block has no stored information, and
    // there QF_INFO must stay off.
    rules.records.info.name = "Known";
    rules.records.info.protocol = 47;
    rules.records.infoValues.Add("clientmax", "18");
    rules.q.Apply_Parse_HL();
    EXPECT_TRUE(rules.q.flags & QF_INFO);
    EXPECT_EQ(rules.q.info.name, "Known");
    // Not stored anywhere: it is worked out from protocol 47.
    EXPECT_EQ(rules.q.info.version, "v1.1.2.0+");
    // The slot count comes from the stored clientmax value.
    EXPECT_EQ(rules.q.info.maxPlayers, 18);
    EXPECT_EQ(rules.q.info.friendlyFire, 0);

    // Rules only, for a server not seen yet: nothing beyond the limits.
    Parsed unknown("E\x01\0mp_friendlyfire\0" "0\0"s, 1);
    unknown.q.Apply_Parse_HL();
    EXPECT_FALSE(unknown.q.flags & QF_INFO);
    // 255 stands for unknown. The answer did hold the rule, but without information about the
    // server it is not applied.
    EXPECT_EQ(unknown.q.info.friendlyFire, 255);
}

TEST(HalfLifeRules, VersionOfOldHalfLifeServers) {
    struct Case {
        int protocol;
        std::vector<const char*> rules;
        // Whether botcount is among the info values. For protocol 46 this and the rules narrow the
        // version down.
        bool botcount;
        const char* description;
        const char* version;
    };
    const Case cases[] = {
        {0, {}, false, "", "?"},
        {45, {}, false, "", "v1.1.0.8/9"},
        {46, {}, true, "Counter-Strike", "v1.1.1.0/1"},
        {46, {"x"}, true, "Counter-Strike", "v1.1.1.0"},
        {46, {"MAX_QUERIES_SEC"}, false, "Counter-Strike", "v1.1.1.1"},
        {46, {"max_queries_sec"}, true, "CounterStrike", "v1.1.1.1d"},
        {46, {"max_queries_sec"}, true, "Counter-Strike", "v1.1.2.0+"},
        {46, {"max_queries_sec"}, true, "Half-Life", "v1.1.1.1d/2.0"},
        {47, {}, false, "", "v1.1.2.0+"},
        {48, {}, false, "", "Protocol 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Parsed p("E\0\0"s, 34);
        // The name is matched without regard to case, as the row in capitals shows.
        for (const char* r : c.rules) p.q.rules.Add(r, "1");
        // Set by hand so that the information written into the query below is used; without the
        // flag it would be taken from the stored state.
        p.q.flags |= QF_INFO;
        p.q.info.protocol = uint16_t(c.protocol);
        p.q.info.description = c.description;
        if (c.botcount) p.records.infoValues.Add("botcount", "0");
        p.q.Apply_Parse_HL();
        EXPECT_EQ(p.q.info.version, c.version);
    }
}

TEST(HalfLifeRules, SlotsFriendlyFireBotsAndNextMap) {
    struct Case {
        const char* what;
        const char* version;
        std::vector<CServerRule> rules;
        // Starting from 18 slots: ami 20 gives 20 slots, of which 20 - 18 = 2 are reserved, and
        // reserve_slots is ignored. An equal ami keeps 18 and takes reserve_slots, and a smaller
        // one gives no reserve.
        int maxPlayers, reserved;
    };
    const Case cases[] = {
        {"ami raises the slots", "v1.1.2.0+", {{"ami_sv_maxplayers", "20"}, {"reserve_slots", "3"}}, 20, 2},
        {"ami equal adds reserve", "v1.1.2.0+", {{"ami_sv_maxplayers", "18"}, {"reserve_slots", "3"}}, 18, 3},
        {"ami smaller", "v1.1.2.0+", {{"ami_sv_maxplayers", "10"}, {"reserve_slots", "3"}}, 18, 0},
        {"ami ignored when old", "v1.0.1.0", {{"ami_sv_maxplayers", "20"}, {"reserve_type", "1"}}, 18, 1},
        {"negative real slots", "v1.1.2.0+", {{"amx_real_res_slots", "-2"}}, 20, 2},
        {"negative real slots when old", "v1.0.1.0", {{"cm_real_reservedslots", "-2"}}, 18, 2},
        {"reservedslot absolute", "v1.1.2.0+", {{"reservedslot", "-3"}}, 18, 3},
        {"smallest int saturates", "v1.1.2.0+",
         {{"amx_real_res_slots", "-2147483648"}, {"reservedslot", "-2147483648"}}, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p("E\0\0"s, 40);
        for (const CServerRule& r : c.rules) p.q.rules.Add(r.name, r.value);
        p.q.flags |= QF_INFO;
        p.q.info.version = c.version;
        p.records.infoValues.Add("clientmax", "18");
        p.q.Apply_Parse_HL();
        // The counts stop at 65,535. The row with the smallest int also covers the sign change,
        // since its positive counterpart does not fit an int.
        EXPECT_EQ(p.q.info.maxPlayers, c.maxPlayers);
        EXPECT_EQ(p.q.info.reservedSlots, c.reserved);
    }

    // The rule is cut to one byte: 0 means off, 255 unknown and anything else 100 percent. So 256
    // becomes 0, and -1 becomes 255, the same as an absent rule.
    for (auto [value, expected] : std::vector<std::pair<const char*, int>>{
             {"1", 100}, {"0", 0}, {"256", 0}, {nullptr, 255}, {"-1", 255}, {"50", 100}}) {
        Parsed p("E\0\0"s, 40);
        if (value) p.q.rules.Add("mp_friendlyfire", value);
        p.q.flags |= QF_INFO;
        p.q.Apply_Parse_HL();
        EXPECT_EQ(p.q.info.friendlyFire, expected) << (value ? value : "absent");
    }

    Parsed p("E\0\0"s, 40);
    p.q.flags |= QF_INFO;
    // Fewer players than the botcount of 5 below, so the number of bots must be held to 3.
    p.q.info.players = 3;
    p.q.info.nextMap = "kept";
    p.records.infoValues.Add("botcount", "5");
    p.q.rules.Add("amx_nextmap", "de_dust");
    // nextmap wins over amx_nextmap although it was added later, and both win over the map already
    // stored.
    p.q.rules.Add("nextmap", "de_aztec");
    p.q.Apply_Parse_HL();
    EXPECT_EQ(p.q.info.bots, 3);
    EXPECT_EQ(p.q.info.nextMap, "de_aztec");
}

TEST(HalfLifeRules, ChangeDirAndAddOns) {
    ScopedGameTable scope;
    auto table = std::make_unique<GameTable>();
    // The empty entry at the end of the list closes it, because the game definition gets a bare
    // pointer without a length.
    table->addOnGroups.push_back({"HL",
                                  {
                                      {AddOnType::Plugin, "AMX", nullptr, "amx_version", nullptr, nullptr, nullptr,
                                       nullptr},
                                      {AddOnType::Plugin, "AMXX", nullptr, "amxmodx_version", nullptr, nullptr,
                                       nullptr, nullptr},
                                      {},
                                  }});
    // Points into a vector the same table owns. Moving the unique_ptr below hands the table over
    // without moving it, so the pointer stays valid.
    table->defs[1].AddOns = table->addOnGroups[0].AddOns.data();
    CommitGameTable(std::move(table));
    // With amx_version 1.76, the same as the AMXX version, AMX is left out of the list; with 0.9
    // both are listed.
    for (auto [amx, removed] : std::vector<std::pair<const char*, bool>>{{"1.76", true}, {"0.9", false}}) {
        Parsed p("E\0\0"s, 1);
        p.q.flags |= QF_INFO;
        p.q.info.gameDir = "olddir";
        // Must vanish: the list is rebuilt from the rules, and a leftover entry would make the
        // size in the first round 2 instead of 1.
        p.q.info.addOns.push_back({0, "stale", "", ""});
        CConfigValue config;
        // The settings map an old directory name to a new one; the query's own directory is the
        // key.
        config.EntryAt("ChangeDir").EntryAt("olddir").SetString("newdir");
        p.q.queryConfig = config;
        p.q.rules.Add("amx_version", amx);
        p.q.rules.Add("amxmodx_version", "1.76");
        p.q.Apply_Parse_HL();
        EXPECT_EQ(p.q.info.gameDir, "newdir");
        ASSERT_EQ(p.q.info.addOns.size(), removed ? 1u : 2u);
        EXPECT_EQ(p.q.info.addOns.back().name, "AMXX");
    }
}

// Every captured round of the two generations, folded into one server's
// records as the controller stores them, gives the values the result file
// holds.
TEST(HalfLifeCaptured, RoundsGiveTheResultValues) {
    querytest::ShippedGames table;
    ASSERT_TRUE(table.loaded);
    const char* games[] = {"Cs15", "Cs16", "Cscz", "Dod", "Hl1", "Css", "Dods",
                           "Gmod", "Hl2dm", "L4d", "L4d2", "Ship", "Tf2"};
    int rounds = 0;
    int seeds = 0;
    for (const char* game : games) {
        for (const querytest::CapturedRound& round : querytest::LoadCaptured(game)) {
            SCOPED_TRACE(round.name);
            ++rounds;
            platform::ManualClock clock;
            // Shared by all datagrams of a round, so that answers split over several datagrams can
            // be joined.
            CPendingAnswers pending{clock};
            BoundRecords records;
            // Keeps a round without a player answer apart from one whose player list is empty.
            bool anyPlayers = false;
            for (const std::string& datagram : round.datagrams) {
                // Datagrams with another start are left out of the seeds, since the seeds hold
                // what follows the four bytes.
                if (datagram.starts_with(kFF))
                    querytest::WriteFuzzSeed("query_hl", "captured" + std::to_string(seeds++), datagram.substr(4));
                RecordingQuery q(querytest::Address(10, 0, 0, 5, 27015), &pending);
                // Each query is bound to the state the earlier datagrams of the round have filled,
                // so the order of the captured datagrams matters.
                q.BindTo(records);
                if (!q.ParseAnswer(datagram)) continue;
                EXPECT_EQ(q.parseFamily, PF_HL);
                // Has to run before the copies below, because it adds to the information that is
                // then stored.
                q.Apply_Parse();
                // The flags say which parts an answer brought. Copying without them would
                // overwrite stored values with empty ones.
                if (q.flags & QF_INFO) records.info = q.info;
                if (q.flags & QF_INFO_VALUES) records.infoValues = q.infoValues;
                if (q.flags & QF_RULES) records.rules = q.rules;
                if (q.flags & QF_PLAYERS) {
                    records.players = q.players;
                    anyPlayers = true;
                }
                if (q.flags & QF_GAME) records.game = q.game;
            }
            const nlohmann::json& r = round.result;
            EXPECT_EQ(records.info.name, r.value("hostname", ""));
            EXPECT_EQ(records.info.map, r.value("map", ""));
            // The info value is compared and not info.gameDir, which is empty for valve.
            EXPECT_EQ(InfoValue(records.infoValues, "gamedir"), r.value("game_dir", ""));
            EXPECT_EQ(records.info.maxPlayers, r.value("max_players", -1));
            if (r.contains("num_bots") && records.infoValues.Find("botcount") >= 0) {
                EXPECT_EQ(InfoValue(records.infoValues, "botcount"), std::to_string(r.value("num_bots", -1)));
            }
            // The other client counts its player list where it has one.
            const int listed = int(r.value("players", nlohmann::json::array()).size());
            // When both numbers agree, the file's number may be the length of its list and not
            // what the server reported, so the comparison is left out.
            if (r.value("num_players", -1) != listed) {
                EXPECT_EQ(records.info.players, r.value("num_players", -1));
            }

            // The players the other client lists, less the empty records.
            std::vector<std::pair<std::string, int>> expected, got;
            for (const auto& p : r.value("players", nlohmann::json::array())) {
                const std::string name = p.value("name", "");
                const int score = p.value("score", 0);
                const double time = p.value("time", 0.0);
                // The same test the parser makes: no name, no score and a time that cuts to 0 mean
                // an empty record.
                if (!name.empty() || score != 0 || int(time) != 0) expected.emplace_back(name, score);
            }
            for (const CPlayerInfo& p : records.players) got.emplace_back(p.name, p.frags);
            if (anyPlayers) {
                EXPECT_EQ(got, expected);
            }

            int compared = 0;
            for (const CServerRule& rule : records.rules) {
                auto it = r.find(rule.name);
                if (it == r.end() || !it->is_string()) continue;
                EXPECT_EQ(rule.value, it->get<std::string>()) << rule.name;
                ++compared;
            }
            if (!records.rules.empty()) {
                // More than half of the rules must have been found in the file: of 10 rules at
                // least 6.
                EXPECT_GT(compared, int(records.rules.size()) / 2);
            }
        }
    }
    if (rounds == 0) GTEST_SKIP() << "no captured answers here";
}

// Every cut of every answer form, junk times and counts, bound and unbound.
TEST(HalfLifeHostile, EveryCutIsReadWithinBounds) {
    querytest::ShippedGames table;
    std::vector<std::string> answers = {
        "m" + std::string(InfoM("cstrike", 1, 255, 47, 'd', 1).Str("i").Str("d").U8(0).U32(1).U32(2).U8(1).U8(0)
                              .U8(1).U8(2).U32(300).U32(500)),
        "I" + std::string(InfoI(240)),
        "I" + std::string(InfoI(2400)),
        "E\x02\0a\0" "1\0sv_contact\0{x=y}\0"s,
        "D" + std::string(Bytes().U8(255).U8(0).Str("n\xff\xfe").U32(1).F32(std::nanf("")).U8(1).Str("m").U32(2)
                              .F32(std::numeric_limits<float>::infinity())),
        "L" + std::string(Bytes().U8(1).U32(4).U16(0x0FFF).U8(255).U8(1).Str("a").U16(1)
                                                      .U32(2).U32(3).U16(4).U16(5).U8(1).Str("m").U16(6).U8(0)
                                                      .Str("STEAM_0:0:1")),
    };
    for (const std::string& answer : answers) {
        querytest::WriteFuzzSeed("query_hl", "hostile" + std::to_string(&answer - &answers[0]), answer);
        // Runs from the empty datagram up to and including the whole answer.
        for (size_t length = 0; length <= answer.size(); ++length) {
            const std::string cut = answer.substr(0, length);
            // The LogMod answer is fed after its fixed text, as the fuzz target does.
            const std::string datagram = cut.starts_with('L') ? "LogMod: StatusResponse\0"s + cut.substr(1) : cut;
            // No game, game 1 and game 40, so that the interpretation takes its different paths on
            // the same bytes.
            for (int game : {0, 1, 40}) {
                // The constructor already parses once without an entry. The second parse below,
                // with one set, takes the LogMod answer past the binding check.
                Parsed p(datagram, game);
                p.q.entry = reinterpret_cast<CServerEntry*>(&p.records);  // stands for a listed server; never read
                // No values are checked here: a read outside the data has to show as a crash or as
                // a report of a memory checker.
                if (p.q.ParseConnectionless(datagram)) p.q.Apply_Parse();
            }
        }
    }
    // Bad UTF-8 in a name is kept as bytes.
    RecordingQuery q;
    // The literal is split before the b because "\xc0b" would be read as a single hexadecimal
    // escape. The score of 1 and the time of 0 follow the name.
    ASSERT_TRUE(q.ParseConnectionless("D\x01\x00" "a\xff\xc0" "b\0\x01\0\0\0\0\0\0\0"s));
    ASSERT_EQ(q.players.size(), 1u);
    EXPECT_EQ(q.players[0].name, "a\xff\xc0" "b");
}
