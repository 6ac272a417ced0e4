// Answers applied to a listed server: parse results set by hand, then
// OnQueryFinished, checked on the shared state, the list and the datagrams.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "engine/ServerListQuery.h"
#include "model/ServerChange.h"

namespace {

using controllertest::Host;

// Checks what an answer does to the model once it is parsed. One test hands a bare ParsedAnswer to
// StoreAnswer and compares the returned mask with what landed in a CServerState. The fixture's
// tests build a CServerListQuery on an entry, set its flags and fields as a parse would, and call
// OnQueryFinished. Effects are then read from the entry's state, the controller's list, the
// recorded datagrams and the beep count. Since an answer can change an entry's ports, the port
// tests look entries up again by address after each one.
class ListQueryTest : public controllertest::ControllerFixture {
protected:
    ListQueryTest() {
        // Reads the members at call time, so a test can change manualAdd after the fixture is
        // built. Any name other than ManualAddMode gets beepSetting.
        queryServices.setting = [this](const char* name) { return std::string(name) == "ManualAddMode" ? manualAdd : beepSetting; };
        queryServices.beep = [this] { ++beeps; };
    }
    CServerList& List() { return controller.GetCurrentServerList(); }
    // The entry passed in is a temporary, so the reference returned comes from a fresh lookup in
    // the list.
    CServerEntry& Listed(const char* dotted, uint16_t port, uint16_t queryPort = 0) {
        List().AddServer(CServerEntry(registry, Host(dotted, port), queryPort, CServerUserData()));
        return *List().FindServer(Host(dotted, port).endpoint.ip, port);
    }

    // Built from inherited members, which exist before this one; the constructor body then fills
    // in the two callbacks.
    ServerListQueryServices queryServices{controller, sender, context};
    uint32_t manualAdd = 0;
    uint32_t beepSetting = 1;
    int beeps = 0;
};

// A parsed answer alone, with nothing bound.
class ParsedAnswer : public CServerQuery {
public:
    ParsedAnswer() : CServerQuery(CEndpoint(0x0100000A, 27960)) {}
    // These empty overrides keep the answer from sending or logging, so a test sees only what
    // StoreAnswer does with it.
    void OnQueryFinished() override {}
    void SendPacket(std::string, const CEndpoint&) override {}
    void WriteLog(const std::string&) override {}
};

TEST(StoreAnswer, EachPartGoesIntoTheStateWithItsTimeAndOneCountedChange) {
    platform::ManualClock clock;
    // A tick well above zero keeps a stored time apart from the 0 that the checks below expect for
    // a part never answered.
    clock.SetTick(50'000);
    core::ServerModelContext context{clock};
    const CTimeMs now = context.Now();
    const uint32_t tick = clock.TickMs();
    const struct {
        const char* what;
        uint32_t flags;
        // The expected return value. Parts may share a bit: banned reports as ping, information
        // values as rules. A mask of 0 means that nothing counted as changed.
        uint32_t mask;
    } cases[] = {
        {"a challenge alone", QF_CHALLENGE, 0},
        {"the same game", QF_GAME, 0},
        {"ping", QF_ANSWERED, kServerChangePing},
        {"banned", QF_BANNED, kServerChangePing},
        {"players", QF_PLAYERS, kServerChangePlayers},
        {"rules", QF_RULES, kServerChangeRules},
        {"information values", QF_INFO_VALUES, kServerChangeRules},
        {"limits", QF_LIMITS, kServerChangeLimits},
        {"information", QF_INFO, kServerChangeInfo},
        {"everything", QF_ANSWERED | QF_PLAYERS | QF_RULES | QF_LIMITS | QF_INFO,
         kServerChangePing | kServerChangePlayers | kServerChangeRules | kServerChangeLimits | kServerChangeInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each case, so the change counter starts at 0 and untouched fields still
        // hold their defaults.
        CServerState s(context, CEndpoint(0x0100000A, 27960));
        // Sent at 49,960 and answered at 50,000, which gives the ping of 40 expected below.
        s.pingSentTick = tick - 40;
        ParsedAnswer q;
        q.flags = c.flags;
        // Every part is filled whatever the flags say, so a part stored without its flag shows up
        // in the checks below.
        q.players.resize(1);
        q.rules.Add("sv_hostname", "Arena");
        q.infoValues.Add("teams", "2");
        q.limits.fragLimit = 20;
        q.info.name = "Arena";
        EXPECT_EQ(StoreAnswer(s, q, now, tick), c.mask);
        // The counter follows answers, not parts: the last case sets five bits and still counts
        // once.
        EXPECT_EQ(s.ChangeCount(), c.mask != 0 ? 1u : 0u);
        EXPECT_EQ(s.ChangeMask(), c.mask);
        // -1 is the ping of a state that has had no sample. The banned case keeps it, although its
        // mask carries the ping bit.
        EXPECT_EQ(s.ping, (c.flags & QF_ANSWERED) ? 40 : -1);
        EXPECT_EQ(s.banned, (c.flags & QF_BANNED) ? 1 : 0);
        EXPECT_EQ(s.players.size(), (c.flags & QF_PLAYERS) ? 1u : 0u);
        EXPECT_EQ(s.playersTime, (c.flags & QF_PLAYERS) ? now : CTimeMs(0));
        EXPECT_EQ(s.rules.size(), (c.flags & QF_RULES) ? 1u : 0u);
        EXPECT_EQ(s.infoRules.size(), (c.flags & QF_INFO_VALUES) ? 1u : 0u);
        EXPECT_EQ(s.limits.fragLimit, (c.flags & QF_LIMITS) ? 20 : 0);
        EXPECT_EQ(s.info.name, (c.flags & QF_INFO) ? "Arena" : "");
        EXPECT_EQ(s.infoTime, (c.flags & QF_INFO) ? now : CTimeMs(0));
        EXPECT_EQ(s.GetRequestTimer(kRequestInfo).answered, (c.flags & QF_INFO) ? tick : 0u);
    }

    // Another game is a change; the counter moves once per answer.
    CServerState s(context, CEndpoint(0x0100000A, 27960));
    ParsedAnswer q;
    q.flags = QF_GAME | QF_INFO;
    q.game = GameKind::HL;
    EXPECT_EQ(StoreAnswer(s, q, now, tick), uint32_t(kServerChangeGameKind | kServerChangeInfo));
    EXPECT_EQ(s.GetGameKind(), GameKind::HL);
    // The same answer again: the game is already HL, so only the information bit is left, and the
    // counter reaches 2 after two answers.
    EXPECT_EQ(StoreAnswer(s, q, now, tick), uint32_t(kServerChangeInfo));
    EXPECT_EQ(s.ChangeCount(), 2u);
}

TEST_F(ListQueryTest, PingWithinItsWindowAndPlayersByMode) {
    CServerEntry& e = Listed("10.0.0.1", 27960);
    CServerState& s = e.State();
    // An answer after 100 ms gives a ping of 100, while one after 5001 ms is too late and the ping
    // still reads -2. Both clear the send tick and report a ping change.
    for (const auto& [delay, sample] : {std::pair{100, 100}, std::pair{5001, -2}}) {
        s.ping = -2;
        s.pingSentTick = clock.TickMs();
        clock.Advance(delay);
        CServerListQuery q(queryServices, e);
        q.flags = QF_ANSWERED;
        q.OnQueryFinished();
        EXPECT_EQ(s.ping, sample) << delay;
        EXPECT_EQ(s.pingSentTick, 0u);
        EXPECT_TRUE(q.changeMask & kServerChangePing);
    }

    // No QF_ANSWERED here, so the mask checked at the end must not carry the ping bit.
    CServerListQuery q(queryServices, e);
    q.flags = QF_PLAYERS | QF_RULES;
    q.players.reserve(64);  // as a parse reserves for every line
    q.players.resize(2);
    q.players[0].name = "a";
    q.players[1].name = "b";
    q.rules.push_back({"sv_hostname", "x"});
    q.OnQueryFinished();
    EXPECT_EQ(s.players.size(), 2u);
    EXPECT_EQ(s.players[1].name, "b");
    // The list kept in every entry carries no room the parse reserved.
    EXPECT_LE(s.players.HeapBytes(), 2 * sizeof(uint32_t) + 32);
    EXPECT_EQ(s.rules.size(), 1u);
    EXPECT_EQ(s.playersTime, context.Now());
    EXPECT_EQ(q.changeMask, uint32_t(kServerChangePlayers | kServerChangeRules));
}

TEST_F(ListQueryTest, GamePortMovesTheEntryOrDropsItsQueryPort) {
    const uint32_t ip = Host("1.2.3.4", 0).endpoint.ip;
    Listed("1.2.3.4", 27016);
    // The lookup takes a game port or a query port: the second call still finds the entry by 27016
    // after its game port became 27015. A failed ASSERT_NE leaves only this lambda, not the test.
    auto answer = [&](uint16_t from, uint16_t reported) {
        CServerEntry* e = List().FindServer(ip, from);
        ASSERT_NE(e, nullptr);
        CServerListQuery q(queryServices, *e);
        q.address = CEndpoint(ip, from);
        q.flags = QF_GAME_PORT;
        q.gamePort = reported;
        q.OnQueryFinished();
    };
    // The entry was listed under 27016 without a query port. The answer names 27015 as game port,
    // so 27015 becomes its address and 27016 stays on as the port to query.
    answer(27016, 27015);
    ASSERT_EQ(List().Size(), 1u);
    EXPECT_EQ(List().At(0).Address().endpoint.port, 27015);
    EXPECT_EQ(List().At(0).QueryPort(), 27016);
    answer(27016, 27015);  // again: nothing changes
    EXPECT_EQ(List().At(0).Address().endpoint.port, 27015);
    EXPECT_EQ(List().At(0).QueryPort(), 27016);
    answer(27015, 0);  // no game port named: the query port goes
    EXPECT_EQ(List().At(0).Address().endpoint.port, 27015);
    EXPECT_EQ(List().At(0).QueryPort(), 0);
}

TEST_F(ListQueryTest, AGamePortAnotherEntryHoldsChangesNothing) {
    const uint32_t ip = Host("1.2.3.4", 0).endpoint.ip;
    Listed("1.2.3.4", 27960);
    CServerUserData stored;
    stored.comment = "clan server";
    stored.rconPassword = "secret";
    List().AddServer(CServerEntry(registry, Host("1.2.3.4", 27961), 0, stored));
    // Game port 27970, query port 27971, so that a reported port can also collide with a query
    // port alone.
    Listed("1.2.3.4", 27970, 27971);
    struct Case {
        const char* what;
        uint16_t reported;
        bool otherCurrent;
    } cases[] = {
        {"another entry's game port", 27961, false},
        {"another entry's query port", 27971, false},
        {"the current server's game port", 27961, true},
    };
    // All cases run on the same list, which works because each must leave it as it was. The one
    // that changes the current server comes last, as that choice would carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherCurrent) controller.SetCurrentServer(*List().FindServer(ip, 27961), kServerReplaced, nullptr);
        CServerListQuery q(queryServices, *List().FindServer(ip, 27960));
        q.address = CEndpoint(ip, 27960);
        q.flags = QF_GAME_PORT;
        q.gamePort = c.reported;
        q.OnQueryFinished();
        ASSERT_EQ(List().Size(), 3u);
        const CServerEntry* answering = List().FindServer(ip, 27960);
        ASSERT_NE(answering, nullptr);
        EXPECT_EQ(answering->Address().endpoint.port, 27960);
        EXPECT_EQ(answering->QueryPort(), 0);
        const CServerEntry* other = List().FindServer(ip, 27961);
        ASSERT_NE(other, nullptr);
        // The port alone would not show an entry overwritten by the answering one; the stored
        // comment and password do.
        EXPECT_EQ(other->comment, "clan server");
        EXPECT_EQ(other->rconPassword, "secret");
        EXPECT_EQ(List().FindServer(ip, 27970)->QueryPort(), 27971);
    }
}

TEST_F(ListQueryTest, ChallengeResentToTheQueryPortTheRequestWentTo) {
    CServerEntry& e = Listed("10.0.0.1", 27015, 27016);
    e.State().lastQueryTime = context.Now();  // probed, game unknown
    clock.Advance(10);
    CServerListQuery q(queryServices, e);
    q.address = CEndpoint(e.Address().endpoint.ip, 27016);
    q.flags = QF_CHALLENGE;
    // Four different bytes, so a challenge put into the request in the wrong byte order would not
    // match.
    q.challenge = 0x04030201;
    q.parseFamily = PF_HL;
    q.OnQueryFinished();
    ASSERT_EQ(sender.sent.size(), 1u);
    // The entry's game port is 27015; a resend addressed to it instead of the query port would
    // fail here.
    EXPECT_EQ(sender.sent[0].to.port, 27016);
    EXPECT_EQ(sender.sent[0].bytes, BuildHL2InfoRequest(0x04030201));
    EXPECT_EQ(e.State().challenge, 0x04030201);
}

TEST_F(ListQueryTest, CurrentServerIsAddedUnlessManualAndBeepsWhenPlayersRise) {
    // Manual mode has to come first: with 0 the server joins the list and stays there, and a later
    // manual pass would find it.
    for (uint32_t manual : {1u, 0u}) {
        manualAdd = manual;
        CServerEntry outside(registry, Host("10.0.0.9", 27015), 0, CServerUserData());
        // Sets the starting count anew in each pass, since the state for this address may still
        // hold the 119 of the pass before.
        outside.State().info.players = 118;
        controller.SetCurrentServer(outside, kServerChangeAll, nullptr);
        // Cleared after the server is made current, so only the two answers below are counted.
        beeps = 0;
        // From 118 to 120 is a rise and beeps; from 120 to 119 is a fall and stays silent. That
        // makes one beep per pass.
        for (uint16_t players : {120, 119}) {
            CServerListQuery q(queryServices, controller.GetCurrentServer());
            q.flags = QF_INFO;
            q.info.players = players;
            q.OnQueryFinished();
        }
        EXPECT_EQ(beeps, 1) << manual;
        EXPECT_EQ(List().FindServer(outside.Address().endpoint.ip, 27015) != nullptr, manual == 0) << manual;
    }
}

}  // namespace
