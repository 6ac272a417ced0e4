// What log lines change in the player list built by each test: teams and IDs,
// counters, health and damage, the Counter-Strike round state, the sender of
// a reported RCON command, and the log address set again after a map start.
#include "rcon/log/LogBookkeeping.h"

#include <gtest/gtest.h>

#include "model/ServerChange.h"
#include "foundation/settings/RegistrySettings.h"
#include "LogTestServer.h"
#include <algorithm>
#include <cstdint>

using logtest::Server;

namespace {

// The parts are name, user number, ID and team. Tests that list these players under "T" rely on
// the long team name being shortened.
const char* const kBob = "\"Bob<2><STEAM_0:0:5><TERRORIST>\"";
const char* const kAl = "\"Al<3><STEAM_0:0:7><CT>\"";

TEST(LogBookkeeping, TerroristIsShortOnCounterStrikeOnly) {
    for (const char* gameDir : {"cstrike", "valve"}) {
        SCOPED_TRACE(gameDir);
        Server s(gameDir);
        // Alive state and role start at 1, so that the reset on joining a team, which happens for
        // cstrike only, can be seen.
        s.Add("Bob")->aliveState = 1;
        s.Edit("Bob")->role = 1;
        // Cleared after the edits, so that the bits checked below come from the log line.
        s.query.ChangeMask() = 0;
        s.Log(std::string(kBob) + " joined team \"TERRORIST\"");
        const bool cs = std::string_view(gameDir) == "cstrike";
        const CPlayerInfo& bob = s.Player("Bob");
        EXPECT_EQ(bob.team, cs ? "T" : "TERRORIST");
        EXPECT_EQ(bob.aliveState, cs ? 0 : 1);
        EXPECT_EQ(bob.role, cs ? 0 : 1);
        EXPECT_EQ(bob.userId, 2u);
        EXPECT_EQ(bob.globalId.ToString(), "STEAM_0:0:5");
        EXPECT_EQ(s.Last().event->player1.team, cs ? "T" : "TERRORIST");
        EXPECT_NE(s.query.ChangeMask() & kServerChangePlayers, 0u);
    }
}

TEST(LogBookkeeping, KillsTeamKillsAndUnlistedKillers) {
    Server s;
    s.Add("Bob", "T")->health = 90;
    s.Add("Al", "CT")->health = 80;
    s.Add("Cy", "CT");
    // Bob, a T, kills a CT and gets a kill. Cy shares Al's team, so the second line is a team kill
    // and adds nothing to Cy's kills. The stats are kills, team kills, deaths and suicides in that
    // order, and Al ends with two deaths.
    s.Log(std::string(kBob) + " killed " + kAl + " with \"ak47\"");
    s.Log("\"Cy<4><STEAM_0:0:9><CT>\" killed \"Al<3><STEAM_0:0:7><CT>\" with \"m4a1\"");
    EXPECT_EQ(s.Player("Bob").counters.Get().stats, (CPlayerStats{1, 0, 0, 0}));
    EXPECT_EQ(s.Player("Bob").aliveState, 1);
    EXPECT_EQ(s.Player("Cy").counters.Get().stats, (CPlayerStats{0, 1, 0, 0}));
    EXPECT_EQ(s.Player("Al").counters.Get().stats, (CPlayerStats{0, 0, 2, 0}));
    EXPECT_EQ(s.Player("Al").health, 0);
    EXPECT_EQ(s.Player("Al").aliveState, 2);

    // A killer missing from the list counts nothing, yet the victim is dead.
    s.Edit("Bob")->aliveState = 1;
    s.Log("\"Zed<9><STEAM_0:0:1><CT>\" killed " + std::string(kBob) + " with \"knife\"");
    EXPECT_EQ(s.Player("Bob").counters.Get().stats.deaths, 0);
    EXPECT_EQ(s.Player("Bob").aliveState, 2);
    EXPECT_EQ(s.Players().FindByName("Zed"), -1);

    s.Log(std::string(kBob) + " committed suicide with \"world\"");
    EXPECT_EQ(s.Player("Bob").counters.Get().stats.suicides, 1);
}

TEST(LogBookkeeping, RoundRestartsStartsAndEnds) {
    Server s;
    // All four counters are above zero, so a restart that clears only some of them fails the
    // comparison.
    s.Add("Bob", "T")->counters.Edit().stats = {3, 1, 2, 1};
    // Spec has no team. A round start must therefore leave this player at 0 while it brings Bob
    // back to life.
    s.Add("Spec");
    s.Edit("Spec")->aliveState = 1;
    s.Edit("Bob")->role = 2;

    // A restart in 0 seconds leaves the counters alone; the one in 1 second further down clears
    // them.
    s.Log("World triggered \"Restart_Round_(0_seconds)\"");
    EXPECT_EQ(s.Player("Bob").counters.Get().stats, (CPlayerStats{3, 1, 2, 1}));
    // The end of a round clears Spec's alive state but not the role 2 that Bob holds.
    s.Log("World triggered \"Round_End\"");
    EXPECT_EQ(s.Player("Bob").role, 2);  // the VIP stays
    EXPECT_EQ(s.Player("Spec").aliveState, 0);
    s.Log("World triggered \"Round_Start\"");
    EXPECT_EQ(s.Player("Bob").aliveState, 1);
    EXPECT_EQ(s.Player("Bob").health, 100);
    EXPECT_EQ(s.Player("Spec").aliveState, 0);
    // A real restart goes further than a round end: counters, role and alive state all go back to
    // their initial values.
    s.Log("World triggered \"Restart_Round_(1_second)\"");
    EXPECT_EQ(s.Player("Bob").counters.Get().stats, CPlayerStats());
    EXPECT_EQ(s.Player("Bob").role, 0);
    EXPECT_EQ(s.Player("Bob").aliveState, 0);
}

TEST(LogBookkeeping, BombAndVipRoles) {
    Server s;
    s.Add("Bob", "T");
    s.Add("Al", "CT")->role = 1;
    // The rows run in sequence on one server, each starting from the roles the row before it left.
    // Al holds the bomb at first and loses it when Bob gets it, since one player carries it at a
    // time. An unknown trigger leaves Bob's role 2 as it was.
    const struct {
        const char* trigger;
        int bob;
        int al;
    } cases[] = {
        {"Got_The_Bomb", 1, 0},      {"Dropped_The_Bomb", 0, 0},     {"Spawned_With_The_Bomb", 1, 0},
        {"Planted_The_Bomb", 0, 0},  {"Became_VIP", 2, 0},           {"Something_Else", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        s.Log(std::string(kBob) + " triggered \"" + c.trigger + "\"");
        EXPECT_EQ(s.Player("Bob").role, c.bob);
        EXPECT_EQ(s.Player("Al").role, c.al);
    }
}

TEST(LogBookkeeping, HealthArmourAndDamage) {
    // The damage properties add to the attacker's sums and do not lower the victim's health, which
    // stays 50 in the first row. The plain health and armor properties set the victim's values,
    // limited to 0 through 255: -20 becomes 0 and 300 becomes 255.
    const struct {
        const char* properties;
        int health;
        int armor;
        int damageHealth;
        int damageArmor;
    } cases[] = {
        {"(damage \"health:30\") (damage \"armor:5\")", 50, 40, 30, 5},
        {"(health \"-20\") (armor \"0\")", 0, 0, 0, 0},
        {"(health \"70\")", 50, 40, 0, 0},
        {"(health \"300\") (armor \"256\")", 255, 255, 0, 0},  // not 44 and 0
        {"(damage \"health:2147483647\") (damage \"armor:-2147483648\")", 50, 40, 2147483647, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        Server s;
        // Starting at 1 and -1 makes the last row pass both ends of the 32-bit range: 2147483647 +
        // 1 and -2147483648 - 1.
        s.Add("Bob", "T")->counters.Edit().damageHealth = 1;
        s.Edit("Bob")->counters.Edit().damageArmor = -1;
        {
            // The block ends the life of the handle, so no edit of Al is open while the log line
            // is processed.
            auto al = s.Add("Al", "CT");
            al->health = 50;
            al->armor = 40;
        }
        s.Log(std::string(kBob) + " attacked " + kAl + " with \"ak47\" " + c.properties);
        EXPECT_EQ(s.Last().event->kind, LOGEVENT_ATTACKED);
        EXPECT_EQ(s.Player("Al").health, c.health);
        EXPECT_EQ(s.Player("Al").armor, c.armor);
        // Sums saturate instead of wrapping round.
        const int64_t h = std::min<int64_t>(int64_t(c.damageHealth) + 1, INT32_MAX);
        const int64_t a = std::max<int64_t>(int64_t(c.damageArmor) - 1, INT32_MIN);
        EXPECT_EQ(s.Player("Bob").counters.Get().damageHealth, h);
        EXPECT_EQ(s.Player("Bob").counters.Get().damageArmor, a);
    }
}

TEST(LogBookkeeping, EnteringAndRenaming) {
    Server s("valve");
    // The connect line is the only one with the address. It is remembered without a list entry and
    // given to the player on entering the game.
    s.Log("\"Bob<2><STEAM_0:0:5><>\" connected, address \"10.0.0.5:27005\"");
    EXPECT_TRUE(s.Players().empty());  // only entering the game adds a player
    s.Log("\"Bob<2><STEAM_0:0:5><>\" entered the game");
    ASSERT_EQ(s.Players().size(), 1u);
    EXPECT_EQ(s.Player("Bob").address, "10.0.0.5:27005");
    EXPECT_EQ(s.Player("Bob").userId, 2u);

    // For a listed player the event is turned round: player1 carries the new name and the first
    // argument the old one. The entry keeps its address.
    s.Log("\"Bob<2><STEAM_0:0:5><>\" changed name to \"Robert\"");
    EXPECT_EQ(s.Players().FindByName("Bob"), -1);
    EXPECT_EQ(s.Player("Robert").address, "10.0.0.5:27005");
    EXPECT_EQ(s.Last().event->player1.name, "Robert");
    EXPECT_EQ(s.Last().event->args[0], "Bob");

    // An unknown player's rename swaps nothing.
    s.Log("\"Eve<7><STEAM_0:0:8><>\" changed name to \"Mallory\"");
    EXPECT_EQ(s.Last().event->player1.name, "Eve");
    EXPECT_EQ(s.Last().event->args[0], "Mallory");
}

TEST(LogBookkeeping, RconSenderIsNamedInTheLine) {
    Server s;
    // The address with its port links an RCON command to a player; the user number 12 and the ID
    // come from the line below.
    s.Add("Bob", "CT", "10.0.0.5:27005");
    s.Log("\"Bob<12><STEAM_0:1:42><CT>\" entered the game");
    const std::string id = s.Player("Bob").globalId.ToString();
    s.Log("Rcon: \"rcon 12345 \"secret\" status\" from \"10.0.0.5:27005\"");
    const CServerLogLine& line = s.Last();
    EXPECT_EQ(line.event->kind, LOGEVENT_RCON);
    // The sender's name, number, ID and team are appended to the stored text, while the arguments
    // hold the bare command and its source.
    EXPECT_TRUE(line.text.ends_with(" (qvoxinfo \"Bob<12><" + id + "><CT>\")")) << line.text;
    EXPECT_EQ(line.event->args[0], "status");
    EXPECT_EQ(line.event->args[1], "10.0.0.5:27005");

    // Another address matches no listed player, so nothing is appended.
    s.Log("Rcon: \"rcon 12345 \"secret\" status\" from \"10.0.0.6:27005\"");
    EXPECT_EQ(s.Last().text.find("qvoxinfo"), std::string::npos);
}

TEST(LogBookkeeping, LogAddressAfterAMapStart) {
    // The first row meets every condition, and each later row breaks just one. In 0x0200A8C0 the
    // lowest byte comes first: C0, A8, 00, 02 is 192.168.0.2.
    const struct {
        const char* name;
        CEndpoint logAddress;
        uint32_t setting;
        bool fromLogStream;
        const char* expected;
    } cases[] = {
        {"set", CEndpoint(0x0200A8C0, 27500), 1, true, "logaddress 192.168.0.2 27500"},
        {"setting off", CEndpoint(0x0200A8C0, 27500), 0, true, nullptr},
        {"no address", CEndpoint(), 1, true, nullptr},
        {"broadcast", CEndpoint(kIpNone, 27500), 1, true, nullptr},
        {"no port", CEndpoint(0x0200A8C0, 0), 1, true, nullptr},
        {"in a reply", CEndpoint(0x0200A8C0, 27500), 1, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server s;
        s.Rcon().logAddress = c.logAddress;
        // Written for every row, because a value left by the row before would otherwise decide
        // this one.
        CRegistrySettings::WriteDword("Settings", "RconLogaddressMapchange", c.setting);
        s.Log("Started map \"de_dust\" (CRC \"-1\")", c.fromLogStream);
        ASSERT_EQ(s.Last().event->kind, LOGEVENT_STARTED_MAP);
        if (!c.expected) {
            EXPECT_TRUE(s.query.sent.empty());
            continue;
        }
        ASSERT_EQ(s.query.sent.size(), 1u);
        EXPECT_EQ(s.query.sent[0].command, c.expected);
        EXPECT_EQ(s.query.sent[0].origin, kRconOriginAutomatic);
        // No console line existed when the command was sent, so the command goes ahead of the map
        // start line.
        EXPECT_EQ(s.query.sent[0].linesBefore, 0u);  // before the line is stored
    }
}

}  // namespace
