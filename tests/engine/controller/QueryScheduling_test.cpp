#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ControllerTestSupport.h"
#include "query/QueryScheduling.h"

namespace controllertest {
namespace {

using Sent = std::vector<std::pair<std::string, int>>;

class QuerySchedulingTest : public ControllerFixture {
protected:
    bool Contains(const Sent& sent, int row, int port) {
        return std::find(sent.begin(), sent.end(), Row(row, port)) != sent.end();
    }
};

TEST_F(QuerySchedulingTest, HalfLifeServerGetsEachRequestOnItsSubStep) {
    CServerEntry hl = Answering("10.0.0.1", 27015, GameKind::HL);
    const struct {
        int subStep;
        uint32_t mask;
        Sent expected;
    } cases[] = {
        {0, 15, {Row(QP_HL_DETAILS, 27015)}},
        {2, 15, {Row(QP_HL_PLAYERS, 27015)}},
        {5, 15, {Row(QP_HL_RULES, 27015)}},
        {1, 15, {}},
        {0, 0x02, {}},  // its only ping step needs the Quake protocol
        {25, 15, {}},   // rules every 20 sub-steps: 5, 25 is 5 mod 20 but...
    };
    for (const auto& c : cases) {
        clock.Advance(5000);  // nothing outstanding
        sender.QueryServer(hl, c.subStep, c.mask);
        if (c.subStep == 25) {
            EXPECT_EQ(Take(), (Sent{Row(QP_HL_RULES, 27015)})) << "sub-step 25 is phase 5 of period 20";
            continue;
        }
        EXPECT_EQ(Take(), c.expected) << "sub-step " << c.subStep << " mask " << c.mask;
    }
}

TEST_F(QuerySchedulingTest, UnknownGameIsProbedWithEveryProtocol) {
    CServerEntry unknown(registry, Host("10.0.0.2", 7777), 0, CServerUserData());
    ASSERT_TRUE(IsProbing(unknown));
    sender.QueryServer(unknown, 0, 15);
    Sent sent = Take();
    for (auto [row, port] : {std::pair{QP_HL_DETAILS, 7777}, {QP_HL2_INFO, 7777}, {QP_Q3_GETSTATUS, 7777},
                             {QP_UT2003_INFO, 7778}, {QP_UT2003_INFO, 7777}, {QP_UT2004_INFO, 7778},
                             {QP_GS_BASIC, 7777}, {QP_GS_BASIC, 7778}, {QP_GS_BASIC, 7787}, {QP_GS_BASIC, 7788}})
        EXPECT_TRUE(Contains(sent, row, port)) << "row " << row << " to " << port;
    EXPECT_FALSE(Contains(sent, QP_HL_PLAYERS, 7777));  // normal-mode rows stay out
    EXPECT_NE(unknown.State().probeSince, 0);

    // Not throttled: the same sub-step again sends the same again.
    sender.QueryServer(unknown, 0, 15);
    EXPECT_EQ(Take().size(), sent.size());

    // The extra GameSpy ports only every 100 sub-steps.
    sender.QueryServer(unknown, 30, 15);
    sent = Take();
    EXPECT_TRUE(Contains(sent, QP_GS_BASIC, 7777));
    EXPECT_FALSE(Contains(sent, QP_GS_BASIC, 7778));
    EXPECT_FALSE(Contains(sent, QP_GS_BASIC, 7787));

    // Answered: probing stops.
    unknown.State().SetGameKind(GameKind::HL);
    unknown.State().infoTime = context.Now();
    sender.QueryServer(unknown, 3, 15);
    EXPECT_EQ(unknown.State().probeSince, 0);
}

TEST_F(QuerySchedulingTest, UnrealAndSecondDestinationPorts) {
    // A UT2003 server whose query port is not port+1 is asked for rules on port+1 alone.
    CServerEntry ut = Answering("10.0.0.3", 7777, GameKind::UT2003, 7790);
    sender.QueryServer(ut, 0, 15);
    EXPECT_EQ(Take(), Sent{});
    sender.QueryServer(ut, 3, 15);
    EXPECT_EQ(Take(), (Sent{Row(QP_UT2003_RULES, 7778)}));
    // With the query port at port+1 the information comes from there too.
    CServerEntry ut1 = Answering("10.0.0.4", 7777, GameKind::UT2003, 7778);
    sender.QueryServer(ut1, 0, 15);
    EXPECT_EQ(Take(), (Sent{Row(QP_UT2003_INFO, 7778)}));

    // Probing a GameSpy server with a separate query port: the game port as second destination.
    CServerEntry gs(registry, Host("10.0.0.5", 27015), 27016, CServerUserData());
    gs.State().SetGameKind(GameKind::BF1942);
    gs.State().failingSince = context.Now() - 61000;  // silent for a minute: probed
    sender.QueryServer(gs, 30, 0x01);
    Sent basic = Take();
    std::erase_if(basic, [](const auto& d) { return d.first != GetQueryPacket(QP_GS_BASIC); });
    EXPECT_EQ(basic, (Sent{Row(QP_GS_BASIC, 27016), Row(QP_GS_BASIC, 27015)}));
}

// Probing is for servers that stopped answering, not for servers nobody
// asked lately: a pass longer than a minute must not probe its whole list.
TEST_F(QuerySchedulingTest, OnlyAServerSilentForAMinuteIsProbed) {
    const Sent hlOnly{Row(QP_HL_DETAILS, 27015)};
    CServerEntry answered = Answering("10.0.0.8", 27015, GameKind::HL);
    clock.Advance(10 * 60000);  // the rest of a long pass
    EXPECT_FALSE(IsProbing(answered)) << "answered its last query";
    sender.QueryServer(answered, 0, 15);
    EXPECT_EQ(Take(), hlOnly);

    // A listed game taken from a saved list is trusted until a query goes unanswered.
    CServerEntry loaded(registry, Host("10.0.0.9", 27015), 0, CServerUserData());
    loaded.State().SetGameKind(GameKind::HL);
    EXPECT_FALSE(IsProbing(loaded));

    // Silent: the ping is lost, and only a minute later does probing start.
    sender.QueryServer(loaded, 0, 15);
    EXPECT_EQ(Take(), (Sent{Row(QP_HL_DETAILS, 27015)}));
    const struct {
        int64_t advanceMs;
        bool probing;
    } steps[] = {{3000, false}, {30000, false}, {29999, false}, {2, true}};
    for (const auto& step : steps) {
        clock.Advance(step.advanceMs);
        sender.QueryServer(loaded, 0, 15);  // each lost ping is recorded; the first one starts the minute
        EXPECT_EQ(IsProbing(loaded), step.probing) << "after " << step.advanceMs;
        Take();
    }
    EXPECT_NE(loaded.State().failingSince, 0);
    // An answer ends it.
    loaded.State().AddPingSample(40, context.Now());
    EXPECT_FALSE(IsProbing(loaded));
}

TEST_F(QuerySchedulingTest, PendingRequestIsNotRepeatedAndLostPingIsRecordedFirst) {
    CServerEntry hl = Answering("10.0.0.6", 27015, GameKind::HL);
    sender.QueryServer(hl, 2, 15);
    EXPECT_EQ(Take().size(), 1u);
    clock.Advance(1999);
    sender.QueryServer(hl, 2, 15);
    EXPECT_EQ(Take().size(), 0u) << "players request still outstanding";
    clock.Advance(1);
    sender.QueryServer(hl, 2, 15);
    EXPECT_EQ(Take().size(), 1u) << "timed out: sent again";

    CServerState& s = hl.State();
    sender.QueryServer(hl, 0, 15);
    EXPECT_EQ(s.pingSentTick, clock.TickMs());
    EXPECT_EQ(Take().size(), 1u);
    clock.Advance(3000);
    const CTimeMs before = s.lastPingTime;
    sender.QueryServer(hl, 0, 15);
    EXPECT_EQ(s.ping, -1);
    EXPECT_GT(s.lastPingTime, before);
    EXPECT_EQ(s.pingSentTick, clock.TickMs()) << "a new measurement started";
    EXPECT_EQ(Take(), (Sent{Row(QP_HL_DETAILS, 27015)}));
}

// A run of sub-steps in one call sends what one call per sub-step sends and
// leaves the state the same, including a lost ping that ends probing midway.
TEST_F(QuerySchedulingTest, SubStepRunMatchesOneCallPerSubStep) {
    const auto probingAfterLostPing = [&](const char* ip) {
        CServerEntry e(registry, Host(ip, 27015), 0, CServerUserData());
        e.State().SetGameKind(GameKind::HL);
        e.State().pingSentTick = clock.TickMs() - 5000;
        return e;
    };
    const struct {
        const char* name;
        std::function<CServerEntry(const char*)> make;
        int first, last;
    } cases[] = {
        {"answering Half-Life", [&](const char* ip) { return Answering(ip, 27015, GameKind::HL); }, 0, 9},
        {"part of a pass", [&](const char* ip) { return Answering(ip, 27015, GameKind::HL); }, 3, 7},
        {"unknown game, probed", [&](const char* ip) { return CServerEntry(registry, Host(ip, 7777), 0, CServerUserData()); }, 0, 9},
        {"Unreal, query port apart", [&](const char* ip) { return Answering(ip, 7777, GameKind::UT2003, 7778); }, 0, 9},
        {"GameSpy probed on two ports", [&](const char* ip) {
             CServerEntry e(registry, Host(ip, 27015), 27016, CServerUserData());
             e.State().SetGameKind(GameKind::BF1942);
             e.State().failingSince = context.Now() - 61000;
             return e;
         }, 0, 9},
        {"probe ended by a lost ping", probingAfterLostPing, 0, 9},
    };
    // The Ventrilo request is scrambled with a fresh key each time: datagrams
    // compare by length and port.
    const auto shape = [](const Sent& sent) {
        std::vector<std::pair<size_t, int>> out;
        for (const auto& [bytes, port] : sent) out.emplace_back(bytes.size(), port);
        return out;
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string a = "10.1.0." + std::to_string(++n), b = "10.2.0." + std::to_string(n);
        CServerEntry single = c.make(a.c_str()), run = c.make(b.c_str());
        Sent expected;
        for (int sub = c.first; sub <= c.last; ++sub) {
            sender.QueryServer(single, sub, 15);
            for (auto& d : Take()) expected.push_back(d);
        }
        sender.QueryServerSteps(run, c.first, c.last, 15);
        EXPECT_EQ(shape(Take()), shape(expected)) << c.name;
        const CServerState &x = single.State(), &y = run.State();
        EXPECT_EQ(y.probeSince, x.probeSince) << c.name;
        EXPECT_EQ(y.pingSentTick, x.pingSentTick) << c.name;
        EXPECT_EQ(y.ping, x.ping) << c.name;
        EXPECT_EQ(y.lastPingTime, x.lastPingTime) << c.name;
        EXPECT_EQ(y.lastQueryTime, x.lastQueryTime) << c.name;
        for (int slot = 0; slot < kRequestSlots; ++slot)
            EXPECT_EQ(y.IsRequestPending(slot, 2000), x.IsRequestPending(slot, 2000)) << c.name << " slot " << slot;
    }
}

TEST_F(QuerySchedulingTest, RconChallengeAndConsoleMessage) {
    RconDataDef dialect{};
    dialect.RconProtocol = RconProtocol::HL;
    games.defs[GameKind::HL].RconData = &dialect;
    CServerEntry hl = Answering("10.0.0.7", 27015, GameKind::HL);
    sender.QueryServer(hl, 1, 0x40);
    EXPECT_EQ(Take(), Sent{}) << "no RCON password";
    hl.rconPassword = "secret";
    sender.QueryServer(hl, 1, 0x40);
    EXPECT_EQ(Take(), (Sent{{std::string("\xFF\xFF\xFF\xFF" "challenge rcon"), 27015}}));
    clock.Advance(5000);
    sender.QueryServer(hl, 1, 0x40);
    EXPECT_EQ(Take(), Sent{}) << "asked less than 5 s ago";
    clock.Advance(1);
    sender.QueryServer(hl, 1, 0x40);
    EXPECT_EQ(Take().size(), 1u);

    sender.SendConsoleMessage(hl.Address().endpoint, "hello");
    EXPECT_EQ(Take(), (Sent{{std::string("\xFF\xFF\xFF\xFFlhello"), 27015}}));
}

}  // namespace
}  // namespace controllertest
