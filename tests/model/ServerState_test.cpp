/*
 * Exercises the live state of one server and the registry that hands out one state per address.
 * The fixture drives time through a manual clock, so ping stamps and request timeouts can be
 * checked to the millisecond. State tests follow what a change of game kind, a merge or a reset
 * clears and what it keeps. Location lookup and the player id database are reached through
 * pointers in the shared context, which the tests point at small fakes. The registry tests cover
 * address sharing, the dummy state for unusable addresses, and the sets gathered from all states.
 */
#include "model/ServerState.h"

#include <gtest/gtest.h>

#include "config/games/GameDef.h"
#include "model/ServerChange.h"
#include "support/IsolatedSettings.h"

namespace {

CEndpoint Addr(uint32_t ipHostOrder, uint16_t port) {
    CEndpoint e;
    e.SetIpHostOrder(ipHostOrder);
    e.port = port;
    return e;
}

// Answers according to known and counts the calls, so a test can tell a repeated question from a
// remembered answer. On failure out is left untouched.
struct FakeLocations : core::ILocationLookup {
    bool known = false;
    int calls = 0;
    uint32_t lastIp = 0;
    bool LookupIPSpace(uint32_t ip, core::IPSpaceRange& out, bool) override {
        ++calls;
        lastIp = ip;
        if (!known) return false;
        out.shortName = "DE";
        out.longName = "Some ISP";
        out.link = "http://isp.example/";
        return true;
    }
};

struct FakePlayerIds : core::IPlayerIdDatabase {
    std::vector<std::string> names;
    // The flags are checked inside the call itself: an automatic addition must be marked as such
    // and must not replace the names already stored for the id.
    void AddName(const CGlobalPlayerID& id, std::string_view name, bool replaceAll, bool autoAdded) override {
        EXPECT_FALSE(replaceAll);
        EXPECT_TRUE(autoAdded);
        names.push_back(id.ToString() + "=" + std::string(name));
    }
};

class ServerStateTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse; the context needs the clock, and
    // the state needs the context, so the three must not be rearranged.
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerState state{context, Addr(0x0A000001, 27015)};
};

TEST_F(ServerStateTest, PingAverageAndFailureStamps) {
    state.AddPingSample(80);
    EXPECT_EQ(state.averagePing, 80.0f);
    EXPECT_EQ(state.lastPingTime, clock.NowMs1601());
    state.AddPingSample(100);
    // The first sample is taken as it is, and the next moves the average by a tenth of the
    // difference: 80 + (100 - 80) / 10 = 82.
    EXPECT_EQ(state.averagePing, 82.0f);
    EXPECT_EQ(state.failingSince, 0);

    clock.Advance(1000);
    const int64_t firstFailure = clock.NowMs1601();
    state.pingSentTick = 5;
    // A negative sample stands for a failed ping. It clears the sent tick and sets ping to -1, but
    // the average keeps its last good value.
    state.AddPingSample(-1);
    EXPECT_EQ(state.ping, -1);
    EXPECT_EQ(state.pingSentTick, 0u);
    EXPECT_EQ(state.averagePing, 82.0f);
    EXPECT_EQ(state.failingSince, firstFailure);
    clock.Advance(1000);
    state.AddPingSample(-1);
    // The stamp marks the start of the failing streak, so a second failure does not move it; the
    // next good sample sets it back to 0.
    EXPECT_EQ(state.failingSince, firstFailure);
    state.AddPingSample(90);
    EXPECT_EQ(state.failingSince, 0);
    EXPECT_EQ(state.ping, 90);
}

TEST_F(ServerStateTest, RequestTimersUseTheTickAndWrap) {
    // This is 256 ms before the 32-bit tick wraps. Elapsed time has to be taken as an unsigned
    // difference: 0x2E7 + 0x100 = 0x3E7, which is 999.
    clock.SetTick(0xFFFFFF00u);
    state.StartRequest(kRequestRules);
    EXPECT_TRUE(state.IsRequestPending(kRequestRules, 1000));
    clock.SetTick(0x000002E7u);  // 999 ms later, across the wrap
    EXPECT_TRUE(state.IsRequestPending(kRequestRules, 1000));
    // Exactly 1000 ms have passed, and the timeout is already over at that point, not one tick
    // later.
    clock.SetTick(0x000002E8u);
    EXPECT_FALSE(state.IsRequestPending(kRequestRules, 1000));
    state.StartRequest(kRequestRules);
    state.MarkAnswered(kRequestRules);
    EXPECT_FALSE(state.IsRequestPending(kRequestRules, 1000));
}

TEST_F(ServerStateTest, SetGameKindClearsWhatDependsOnTheKind) {
    state.info.gameDir = "cstrike";
    // Asking before the change matters: it gives the state a result that the last check can tell
    // apart from a fresh detection.
    EXPECT_EQ(state.GetModId(), kModOther);
    state.masterReportTime = 5;
    state.Rcon().challenge = 77;
    // The kind is 0 already, so nothing changes: the call returns false and must leave the master
    // report time and the rcon challenge alone.
    EXPECT_FALSE(state.SetGameKind(0));
    EXPECT_EQ(state.masterReportTime, 5);
    EXPECT_TRUE(state.SetGameKind(6));
    EXPECT_EQ(state.GetGameKind(), 6);
    EXPECT_EQ(state.masterReportTime, 0);
    EXPECT_EQ(state.Rcon().challenge, 0u);
    state.info.gameDir.clear();
    EXPECT_EQ(state.GetModId(), kModNoGameDir);  // detected anew after the change
}

TEST_F(ServerStateTest, MergeTakesOnlyBlocksWithALaterTime) {
    CServerState other(context);
    // Equal times count as nothing new, so the first merge must copy none of the three blocks.
    other.infoTime = state.infoTime = 100;
    other.rulesTime = state.rulesTime = 100;
    other.playersTime = state.playersTime = 100;
    other.info.name = "theirs";
    other.rules.Add("a", "1");
    other.players.Add(CPlayerInfo());
    other.ping = 33;
    state.MergeFrom(other);
    EXPECT_TRUE(state.info.name.empty());
    EXPECT_TRUE(state.rules.empty());
    EXPECT_TRUE(state.players.empty());

    other.playersTime = 101;
    state.MergeFrom(other);
    EXPECT_EQ(state.players.size(), 1u);
    EXPECT_EQ(state.playersTime, 101);
    EXPECT_TRUE(state.rules.empty());
    // The ping travels with the info block, not with the players, so it is still unset after a
    // merge that took just the player list.
    EXPECT_EQ(state.ping, -1);

    other.infoTime = 200;
    ASSERT_TRUE(other.SetGameKind(1));
    other.limits.fragLimit = 30;
    other.limits.time = 150;
    state.masterReportTime = 9;
    // Only infoTime is later this time, so kind, ping and limits all arrive with the info block.
    // The kind goes from 0 to 1, which also clears the master report time.
    state.MergeFrom(other);
    EXPECT_EQ(state.info.name, "theirs");
    EXPECT_EQ(state.GetGameKind(), 1);
    EXPECT_EQ(state.masterReportTime, 0);
    EXPECT_EQ(state.ping, 33);
    EXPECT_EQ(state.limits, other.limits);
}

TEST_F(ServerStateTest, ResetKeepsTheAddress) {
    state.info.name = "x";
    state.SetGameKind(3);
    state.challenge = 5;
    state.limits.timeLeft = 10;
    state.Reset();
    EXPECT_EQ(state.GetGameKind(), 0);
    // The unset value here is -1, unlike the rcon challenge, which is cleared to 0.
    EXPECT_EQ(state.challenge, -1);
    EXPECT_EQ(state.limits, CServerLimits());
    EXPECT_TRUE(state.info.name.empty());
    EXPECT_EQ(state.Address(), Addr(0x0A000001, 27015));
}

TEST_F(ServerStateTest, LocationIsLookedUpUntilKnown) {
    FakeLocations locations;
    // The state was built before this pointer was set, so it has to look into the context at the
    // time of the call.
    context.locations = &locations;
    state.LookupLocation(true);
    EXPECT_EQ(locations.calls, 1);
    EXPECT_EQ(locations.lastIp, 0x0A000001u);
    EXPECT_TRUE(state.locationShort.empty());
    locations.known = true;
    state.LookupLocation(false);
    EXPECT_EQ(state.locationShort, "DE");
    EXPECT_EQ(state.locationLong, "DE - Some ISP");
    EXPECT_EQ(state.locationLink, "http://isp.example/");
    state.LookupLocation(false);
    EXPECT_EQ(locations.calls, 2);  // known now: not asked again

    CServerState unresolved(context);
    // A state without an address has nothing to look up, and the count staying at 2 shows that the
    // lookup was not even asked.
    unresolved.LookupLocation(false);
    EXPECT_EQ(locations.calls, 2);

    // A value that reads as true hides the long text and leaves the short one. "maybe" is no known
    // word, so the location stays visible, as it does without the rule.
    struct {
        const char* value;
        const char* want;
    } cases[] = {{"1", "DE"}, {"yes", "DE"}, {"true", "DE"}, {"0", "DE - Some ISP"}, {"maybe", "DE - Some ISP"}};
    for (const auto& c : cases) {
        state.rules = CRuleList({{"qvox_hidelocation", c.value}});
        EXPECT_EQ(state.GetLocationText(), c.want) << c.value;
    }
    state.rules.clear();
    EXPECT_EQ(state.GetLocationText(), "DE - Some ISP");
}

TEST_F(ServerStateTest, AutoAppendPlayersOnlyWhenSwitchedOn) {
    // Must exist before the registry writes below, so that they go to the isolated settings.
    testsupport::IsolatedSettings settings;
    FakePlayerIds ids;
    context.playerIds = &ids;
    CPlayerInfo with;
    with.name = "Ann";
    with.globalId = CGlobalPlayerID::FromSteam("STEAM_0:1:5");
    CPlayerInfo without;
    without.name = "Nobody";
    state.players = CPlayerList{with, without};

    // Without a stored value the feature is off, just as with an explicit 0.
    EXPECT_EQ(state.AutoAppendPlayers(kServerChangePlayers), 0);
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "WONIDDBAutoAppend", 0));
    EXPECT_EQ(state.AutoAppendPlayers(kServerChangePlayers), 0);
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "WONIDDBAutoAppend", 1));
    // The setting is on now, but the change mask lacks the players bit, so the list is not looked
    // at.
    EXPECT_EQ(state.AutoAppendPlayers(kServerChangeInfo), 0);
    EXPECT_TRUE(ids.names.empty());
    // The result counts both players in the list, while just the one with a global id reaches the
    // database.
    EXPECT_EQ(state.AutoAppendPlayers(kServerChangePlayers | kServerChangeInfo), 2);
    EXPECT_EQ(ids.names, std::vector<std::string>{"STEAM_0:1:5=Ann"});
}

TEST(ServerStateRegistry, SharesOneStatePerAddressAndADummyForInvalidOnes) {
    platform::ManualClock clock;
    core::ServerModelContext context(clock);
    CServerStateRegistry registry(context);
    CServerState* a = registry.FindOrCreate(Addr(0x01020304, 27015));
    EXPECT_EQ(registry.FindOrCreate(Addr(0x01020304, 27015)), a);
    EXPECT_NE(registry.FindOrCreate(Addr(0x01020304, 27016)), a);
    EXPECT_EQ(a->Address(), Addr(0x01020304, 27015));
    // Many more states move nothing that was handed out.
    for (uint32_t i = 0; i < 5000; ++i) registry.FindOrCreate(Addr(0x0B000000 + i, 1));
    EXPECT_EQ(registry.FindOrCreate(Addr(0x01020304, 27015)), a);
    EXPECT_EQ(registry.Find(Addr(0x01020304, 27015)), a);

    CServerState* dummy = &registry.Dummy();
    // No address, a zero address and a zero port all lead to the one dummy, so callers get a
    // usable pointer instead of null.
    EXPECT_EQ(registry.FindOrCreate(CEndpoint(kIpNone, 27015)), dummy);
    EXPECT_EQ(registry.FindOrCreate(CEndpoint(0, 27015)), dummy);
    EXPECT_EQ(registry.FindOrCreate(Addr(0x01020304, 0)), dummy);
    // The two ports from the start and the 5000 from the loop; the dummy is not counted.
    EXPECT_EQ(registry.Size(), 5002u);
    registry.DestroyAll();
    EXPECT_EQ(registry.Size(), 0u);
    EXPECT_EQ(registry.Find(Addr(0x01020304, 27015)), nullptr);
}

TEST(ServerStateRegistry, Collectors) {
    platform::ManualClock clock;
    core::ServerModelContext context(clock);
    GameTable games;
    // The third entry stays zeroed and must add no name: kind 1 yields just the two names set
    // below.
    AddOnDef defined[3] = {};
    defined[0].Name = "MM";
    defined[1].Name = "AMX";
    games.defs[1].AddOns = defined;
    context.gameTable = &games;
    CServerStateRegistry registry(context);
    auto add = [&](uint16_t port, int kind, const char* dir, const char* map, const char* addOn) {
        CServerState* s = registry.FindOrCreate(Addr(0x01020304, port));
        s->SetGameKind(kind);
        s->info.gameDir = dir;
        s->info.map = map;
        if (*addOn) s->info.addOns.push_back({0, addOn, "", ""});
    };
    add(1, 1, "cstrike", "de_dust", "AMX");
    add(2, 1, "tfc", "2fort", "");
    add(3, 6, "baseq3", "q3dm17", "OSP");
    // This writes to the dummy, whose map must not turn up in any of the collected sets.
    registry.FindOrCreate(CEndpoint(kIpNone, 0))->info.map = "never";

    // The collectors replace the contents of the set, which is why the same variable can be passed
    // on from call to call.
    std::set<std::string> out = {"stale"};
    registry.CollectGameDirs(out, 1);
    EXPECT_EQ(out, (std::set<std::string>{"cstrike", "tfc"}));
    // Kind 0 and an empty directory each mean no restriction; the call after it narrows by both
    // and keeps just "2fort".
    registry.CollectMaps(out, 0, "");
    EXPECT_EQ(out, (std::set<std::string>{"de_dust", "2fort", "q3dm17"}));
    registry.CollectMaps(out, 1, "tfc");
    EXPECT_EQ(out, (std::set<std::string>{"2fort"}));
    registry.CollectAddOnNames(out, 0);
    EXPECT_TRUE(out.empty());  // 0 is no wildcard here
    // AMX comes from a server and from the game table but appears once, and MM is known from the
    // table alone. Kind 6 has no table entries here, so its name comes from the server.
    registry.CollectAddOnNames(out, 1);
    EXPECT_EQ(out, (std::set<std::string>{"AMX", "MM"}));
    registry.CollectAddOnNames(out, 6);
    EXPECT_EQ(out, (std::set<std::string>{"OSP"}));
}

}  // namespace
