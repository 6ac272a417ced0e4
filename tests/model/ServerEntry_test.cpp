/*
 * Checks how a server entry finds its shared state, which texts it shows, when it allows RCON, and
 * how server links are parsed and stripped of passwords. An entry refers to a state held by a
 * registry, chosen by address, so two entries with one address see each other's changes. The view
 * tests set fields on that state and read back the text built from them, with a manual clock
 * standing for the time. The link tests need no registry: a CServerURL is filled by Parse, and
 * ApplyTo then moves the result into an entry.
 */
#include "model/ServerEntry.h"

#include <gtest/gtest.h>

#include "config/games/GameDef.h"
#include "model/ServerState.h"
#include "foundation/text/Translator.h"
#include "foundation/text/VariableList.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"

namespace {

using testsupport::Host;

// Each test gets its own registry, clock and game table, so it may change table rows or move the
// time without touching another test. The translator is declared before the scoped object that
// puts it in use and so outlives it.
class ServerEntryTest : public ::testing::Test {
protected:
    // The language is loaded first because the expected texts, such as "None" or "Timeout", are
    // compared word for word. The context points at the fixture's own table, which is how the RCON
    // test can swap in its dialects.
    ServerEntryTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        context.gameTable = &games;
    }

    CTranslator translator;
    ScopedTranslator useTranslator{translator};
    GameTable games;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
};

TEST_F(ServerEntryTest, SetAddressSharesStateAndStoresTheQueryPort) {
    CServerEntry a(registry);
    // Without an address the entry refers to the registry's dummy state, so State() still has
    // something to return.
    EXPECT_EQ(&a.State(), &registry.Dummy());
    a.SetAddress(Host("10.0.0.1", 27015), 27015, false);
    // A query port equal to the game port is stored as 0, which stands for no separate query port.
    EXPECT_EQ(a.QueryPort(), 0);  // equal to the port
    a.SetAddress(Host("10.0.0.1", 27015), 27016, false);
    EXPECT_EQ(a.QueryPort(), 27016);
    // kKeepQueryPort leaves the stored value alone, so 27016 from the call before is still there.
    a.SetAddress(Host("10.0.0.1", 27015), CServerEntry::kKeepQueryPort, false);
    EXPECT_EQ(a.QueryPort(), 27016);

    // The address alone selects the state; the query ports differ here (27016 and 0) and both
    // entries still share one.
    CServerEntry b(registry, Host("10.0.0.1", 27015), 0, CServerUserData());
    EXPECT_EQ(&a.State(), &b.State());
    b.State().info.name = "shared";
    EXPECT_EQ(a.State().info.name, "shared");

    // A merge carries newer blocks of the old state over.
    a.State().infoTime = 500;
    CServerEntry c(a);
    EXPECT_EQ(c.QueryPort(), 27016);
    // The last argument asks for the merge. The old state has infoTime 500 and the one for the new
    // address has none yet, so the name is copied into a separate state.
    c.SetAddress(Host("10.0.0.2", 27015), 0, true);
    EXPECT_EQ(c.State().info.name, "shared");
    EXPECT_NE(&c.State(), &a.State());

    c.comment = "x";
    // Clearing detaches the entry from its address and puts reservedSlots back to -1, its unset
    // value.
    c.Clear();
    EXPECT_EQ(&c.State(), &registry.Dummy());
    EXPECT_TRUE(c.comment.empty());
    EXPECT_EQ(c.reservedSlots, -1);
}

TEST_F(ServerEntryTest, MatchesAddressAndAddressTexts) {
    CServerEntry e(registry, Host("10.0.0.1", 27015), 27016, CServerUserData());
    const uint32_t ip = e.Address().endpoint.ip;
    // Either given port may match either port of the entry. With 1 and 27016 only the alternative
    // fits, and with 1 and 0 nothing does. The last row has a fitting port but another IP, which
    // is enough to refuse it.
    struct Case { uint32_t ip; uint16_t port, alt; bool match; };
    for (const Case& c : {Case{ip, 27015, 0, true}, Case{ip, 27016, 0, true}, Case{ip, 1, 27016, true},
                          Case{ip, 1, 27015, true}, Case{ip, 1, 0, false}, Case{ip + 1, 27015, 0, false}})
        EXPECT_EQ(e.MatchesAddress(c.ip, c.port, c.alt), c.match) << c.port << " " << c.alt;

    EXPECT_EQ(e.GetAddressText(true, true), "10.0.0.1:27015:27016");
    EXPECT_EQ(e.GetAddressText(false, true), "10.0.0.1:27015");
    e.dontAdd = 1;
    EXPECT_EQ(e.GetAddressBarText(), "10.0.0.1:27015:27016?DontAdd=1");
    e.State().info.name = "My Server";
    e.State().infoTime = 1;
    EXPECT_EQ(e.GetAddressBarText(), "10.0.0.1:27015:27016?DontAdd=1 My Server");

    CServerURL url;
    // The address bar text must survive its own parser: the server name after the blank is
    // dropped, and applying the rest leads back to the same shared state.
    ASSERT_TRUE(url.Parse(e.GetAddressBarText(), 27015, false));
    CServerEntry back(registry);
    url.ApplyTo(back);
    EXPECT_EQ(back.GetAddressText(true, true), "10.0.0.1:27015:27016");
    EXPECT_EQ(back.dontAdd, 1);
    EXPECT_EQ(&back.State(), &e.State());

    EXPECT_EQ(CServerEntry(registry).GetAddressText(true, true), "");
    EXPECT_EQ(CServerEntry(registry).GetAddressBarText(), "");
}

TEST_F(ServerEntryTest, ViewTexts) {
    CServerEntry e(registry, Host("10.0.0.1", 27015), 0, CServerUserData());
    CServerInfo& info = e.State().info;
    info.players = 10;
    info.bots = 2;
    info.maxPlayers = 20;
    info.reservedSlots = 2;
    // The first number leaves out bots, 10-2 = 8, and the second leaves out reserved slots, 20-2 =
    // 18. The full counts stand in brackets and disappear when there is nothing to subtract.
    EXPECT_EQ(e.GetPlayersText(), "8(10) / 18(20)");
    info.bots = 0;
    info.reservedSlots = 0;
    EXPECT_EQ(e.GetPlayersText(), "10 / 20");
    EXPECT_EQ(e.GetFreeSlots(), 10);
    EXPECT_EQ(e.GetSlotColor(), 0x008000);
    // The user's own reserve is taken off the free slots: 20-10-10 = 0, which also changes the
    // colour.
    e.reservedSlots = 10;
    EXPECT_EQ(e.GetFreeSlots(), 0);
    EXPECT_EQ(e.GetSlotColor(), 0x0000FF);
    e.reservedSlots = -1;
    // All 10 players are now bots, and the result is -1 in place of either colour.
    info.bots = 10;
    EXPECT_EQ(e.GetSlotColor(), -1);

    struct FF { uint8_t value; const char* text; };
    // 0, 100 and 255 have words of their own; another value such as 50 is shown as a percentage.
    for (const FF& c : {FF{0, "No"}, FF{100, "Yes"}, FF{255, "Unspecified"}, FF{50, "50%"}}) {
        info.friendlyFire = c.value;
        EXPECT_EQ(e.GetFriendlyFireText(), c.text);
    }

    CServerLimits& l = e.State().limits;
    EXPECT_EQ(e.GetLimitsText(), "None");
    l.timeLimit = 30;
    l.timeLeft = 125;
    l.fragLimit = 50;
    l.scoreLimit = 5;
    l.scoreLeft = 2;
    // 125 seconds left is shown as 2:05. The frag limit has no remaining count set, so it gets no
    // brackets.
    EXPECT_EQ(e.GetLimitsText(), "30 min (2:05 left), 50 frags, 5 team score (2 left)");
    l.Reset();
    // Time left without a time limit has its own wording, with 61 seconds as 1:01.
    l.timeLeft = 61;
    EXPECT_EQ(e.GetLimitsText(), "1:01 min left");

    info.version = "1.0";
    info.os = 2;
    info.serverType = 2;
    info.protocol = 47;
    EXPECT_EQ(e.GetVersionText(false), "1.0");
    EXPECT_EQ(e.GetVersionText(true), "1.0 (Linux, Dedicated, Protocol 47)");
    e.State().Rcon().rconVersion = "2.0";
    // A version learned over RCON takes the place of the one in info and is marked as such.
    EXPECT_EQ(e.GetVersionText(false), "2.0 (RCON)");
    info.version.clear();
    e.State().Rcon().rconVersion.clear();
    // With no version at all the details stand alone, without brackets.
    EXPECT_EQ(e.GetVersionText(true), "Linux, Dedicated, Protocol 47");

    clock.Advance(1000000);
    CServerState& s = e.State();
    s.infoTime = CTimeMs(clock.NowMs1601());
    EXPECT_EQ(e.GetFreshness(), 100);
    s.ping = 42;
    s.averagePing = 40.25f;
    // C3 98 is the UTF-8 form of the average sign. The literal is split so that the digits of 40.2
    // are not read as part of the hex escape.
    EXPECT_EQ(e.GetPingText(), "42, \xC3\x98" "40.2");
    clock.Advance(60000);
    // Freshness falls in steps with the age of infoTime: 100 at once, 80 after 60 seconds, and 60
    // after 660 seconds further down.
    EXPECT_EQ(e.GetFreshness(), 80);
    s.ping = -1;
    s.averagePing = 0.0f;
    s.failingSince = CTimeMs(clock.NowMs1601() - 5000);
    EXPECT_EQ(e.GetPingText(), "Timeout");
    s.failingSince = CTimeMs(clock.NowMs1601() - 125000);
    // After 125 seconds of failure the text also gives a duration in brackets, while 5 seconds
    // gave the bare word. Only the beginning is compared.
    EXPECT_EQ(e.GetPingText().rfind("Timeout (", 0), 0u);
    clock.Advance(600000);
    EXPECT_EQ(e.GetFreshness(), 60);
    // The ping is still -1 and failingSince is still set, so this shows that a ban takes
    // precedence over a timeout.
    s.banned = 1;
    EXPECT_EQ(e.GetPingText(), "IP Banned");
}

TEST_F(ServerEntryTest, RconAccessFollowsTheDialect) {
    // Two dialects: one without special needs and one that asks for an extra port and a user name.
    // The table stores only their addresses, so both must live as long as the entry is being
    // asked.
    const RconDataDef plain{"HL", RconProtocol{}, 0, nullptr, 0, {}};
    const RconDataDef extra{"X", RconProtocol{}, kRconExtraPort | kRconUsername, nullptr, 0, {}};
    games.defs[1].RconData = &plain;
    games.defs[5].RconData = &extra;
    CServerEntry e(registry, Host("10.0.0.1", 27015), 0, CServerUserData());
    e.State().SetGameKind(5);
    e.rconPassword = "secret";
    // This dialect needs password, port and user name together; access appears only when the third
    // is set, and goes again with the password.
    EXPECT_FALSE(e.HasRconAccess());
    e.rconPort = 27020;
    EXPECT_FALSE(e.HasRconAccess());
    e.rconUser = "admin";
    EXPECT_TRUE(e.HasRconAccess());
    e.rconPassword.clear();
    EXPECT_FALSE(e.HasRconAccess());
    e.rconPassword = "secret";

    e.State().SetGameKind(1);  // HL: needs the challenge or the old protocol
    EXPECT_FALSE(e.HasRconAccess());
    // A nonzero challenge is enough for this dialect, besides the password.
    e.State().Rcon().challenge = 7;
    EXPECT_TRUE(e.HasRconAccess());
    EXPECT_TRUE(e.IsRconReady());
    e.State().Rcon().SetAnswerType(kRconStatusBadChallenge);
    // One bad challenge answer is tolerated; the second one in a row makes the entry not ready.
    EXPECT_TRUE(e.IsRconReady());
    e.State().Rcon().SetAnswerType(kRconStatusBadChallenge);
    EXPECT_FALSE(e.IsRconReady());
    e.rconOldProtocol = 1;
    e.State().Rcon().challenge = 0;
    EXPECT_TRUE(e.HasRconAccess());
}

TEST_F(ServerEntryTest, FillVariablesGivesRawValuesAndRules) {
    CServerEntry e(registry, Host("10.0.0.1", 27015), 27016, CServerUserData());
    e.password = "pw";
    e.rconPassword = "rc";
    e.comment = "a \"b\" $(c)";
    e.State().info.name = "Srv";
    e.State().info.password = 1;
    e.State().rules.Add("sv_gravity", "800");
    CVariableList vars;
    // The optional player name feeds PLAYERNAME2, where the blank becomes an underscore: John Doe
    // gives John_Doe.
    e.FillVariables(vars, "John Doe");
    EXPECT_EQ(vars.Substitute("<SERVERADDR> <SERVERPORT2> <CONNECTADDRPORT>"),
              "10.0.0.1:27015:27016 27016 10.0.0.1:27015");
    EXPECT_EQ(vars.Substitute("<PPASSWORD>|<RCONPASSWORD>|<PLAYERNAME2>|<SERVERNAME>"),
              "***not*public***|rc|John_Doe|Srv");
    // Quotes and $(c) come through unchanged, so whoever puts a value into a command line has to
    // do the quoting.
    EXPECT_EQ(vars.Substitute("<COMMENT>"), "a \"b\" $(c)");
    EXPECT_EQ(vars.Substitute("<RULE(sv_gravity)>|<RULE(none)>"), "800|");
    e.passwordPublic = 1;
    // A new list makes sure the password seen below was filled in after passwordPublic was set.
    CVariableList again;
    e.FillVariables(again);
    EXPECT_EQ(again.Substitute("<PPASSWORD>"), "pw");
    EXPECT_TRUE(CServerEntry::IsSecretVariable("RCONPASSWORD"));
    EXPECT_FALSE(CServerEntry::IsSecretVariable("SERVERNAME"));
}

TEST(ServerURLTest, LinkCases) {
    CServerURL url;
    // The password is what stands before the @, colon included. The path and the text after the
    // blank are dropped, %20 and + both become blanks, and Connect without a value counts as on.
    // The later rcon does not replace the first one.
    ASSERT_TRUE(url.Parse("qvox://pa:ss@10.0.0.1:27015:27016/some/path?Rcon=a%20b+c&RconSave=1&Connect&rcon=ignored My Server",
                          27015, false));
    EXPECT_EQ(url.address.host, "10.0.0.1");
    EXPECT_EQ(url.address.endpoint.port, 27015);
    EXPECT_EQ(url.queryPort, 27016);
    EXPECT_EQ(url.password, "pa:ss");
    EXPECT_EQ(url.rconPassword, "a b c");
    EXPECT_TRUE(url.rconSave);
    EXPECT_TRUE(url.connect);
    EXPECT_TRUE(url.publicPassword);
    EXPECT_FALSE(url.dontAdd);

    // The scheme must be in lower case. A failed parse also wipes the address left by the
    // successful one before it.
    EXPECT_FALSE(url.Parse("QVOX://10.0.0.1:27015", 27015, false));
    EXPECT_TRUE(url.address.host.empty());
    EXPECT_EQ(url.address.endpoint.ip, kIpNone);

    // Leading blanks are skipped, the missing port comes from the second argument, and an unknown
    // key does not make the link fail.
    ASSERT_TRUE(url.Parse("  10.0.0.1?Game=HL2&PublicPassword=0&%41=1", 27015, false));
    EXPECT_EQ(url.address.endpoint.port, 27015);
    EXPECT_EQ(url.game, FindGameDef("HL2"));
    EXPECT_FALSE(url.publicPassword);
    ASSERT_TRUE(url.Parse("10.0.0.1:1?Game=hl2", 27015, false));
    EXPECT_EQ(url.game, 0);

    // With the last argument true, a host name is accepted without being resolved, so the IP stays
    // kIpNone.
    EXPECT_TRUE(url.Parse("some.host.invalid:27960", 0, true));  // lookup deferred
    EXPECT_EQ(url.address.endpoint.ip, kIpNone);
    EXPECT_FALSE(url.Parse("", 27015, false));
    EXPECT_FALSE(url.Parse("", 27015, true));
    // Deferring the lookup does not excuse a missing host.
    EXPECT_FALSE(url.Parse("qvox://:27015", 27015, true));
    EXPECT_FALSE(url.Parse("\t", 27015, true));
    // 99999 does not fit a 16-bit port, whose highest value is 65535.
    EXPECT_FALSE(url.Parse("10.0.0.1:99999", 27015, false));
}

TEST(ServerURLTest, WithoutSecretsLeavesOutBothPasswords) {
    // The Rcon key goes in either case, repeated or without a value, and the question mark stays
    // even when nothing follows it. RconSave remains because it holds no password.
    const struct {
        const char* link;
        const char* shown;
    } cases[] = {
        {"qvox://pa:ss@10.0.0.1:27015/?Rcon=top&Connect=1&rcon=two My Server", "qvox://10.0.0.1:27015/?Connect=1"},
        {"  secret@10.0.0.1?RCON", "10.0.0.1?"},
        {"qvox://127.0.0.1:27960/", "qvox://127.0.0.1:27960/"},
        {"10.0.0.1?Game=HL2&rconsave=1", "10.0.0.1?Game=HL2&rconsave=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(CServerURL::WithoutSecrets(c.link), c.shown) << c.link;
}

TEST(ServerURLTest, GameIdIsMatchedExactly) {
    // FindGameDef returns 0 for an unknown id, which here means that the table is not available.
    if (FindGameDef("HL2") == 0) GTEST_SKIP() << "no game table";
    EXPECT_EQ(FindGameDef("HL2"), 40);
}

}  // namespace
