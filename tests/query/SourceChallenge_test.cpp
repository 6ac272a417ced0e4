// The requests sent again with a Source server's challenge: which go, with
// which bytes, and that each goes once.
#include <gtest/gtest.h>

#include "QueryHarness.h"
#include "config/games/GameDef.h"
#include "model/ModelServices.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "query/SourceChallenge.h"

using querytest::Address;
using querytest::RecordingSender;
using querytest::ToHex;

namespace {

class SourceChallengeTest : public testing::Test {
protected:
    SourceChallengeTest() : context(clock), state(context, Address(10, 0, 0, 5, 27015)) {
        clock.SetTick(1000);
        state.SetGameKind(GameKind::HL2);
    }
    std::vector<std::string> Resend(int32_t challenge) { return ResendTo(challenge, state.Address()); }
    std::vector<std::string> ResendTo(int32_t challenge, const CEndpoint& destination) {
        RecordingSender sender;
        const int count = ResendWithChallenge(state, challenge, destination, sender);
        EXPECT_EQ(count, int(sender.sent.size()));
        std::vector<std::string> out;
        for (const auto& [bytes, to] : sender.sent) {
            EXPECT_EQ(to, destination);
            out.push_back(ToHex(bytes));
        }
        return out;
    }

    querytest::ShippedGames games;  // the games and the protocols they query with
    platform::ManualClock clock;
    core::ServerModelContext context;
    CServerState state;
};

const std::string kInfo = "ffffffff54536f7572636520456e67696e6520517565727900";

}  // namespace

TEST_F(SourceChallengeTest, EveryPendingRequestGoesAgainOnceWithTheChallenge) {
    for (int slot : {kRequestInfo, kRequestRules, kRequestPlayers, kRequestPing}) state.StartRequest(slot);
    EXPECT_EQ(Resend(0x11223344),
              (std::vector<std::string>{kInfo + "44332211", "ffffffff5544332211", "ffffffff5644332211"}));
    // The answers to the other two requests bring the challenge again.
    EXPECT_TRUE(Resend(0x11223344).empty());
    EXPECT_TRUE(Resend(0x55667788).empty());

    // A new send of a request may be repeated again.
    state.StartRequest(kRequestRules);
    EXPECT_EQ(Resend(-1), (std::vector<std::string>{"ffffffff56ffffffff"}));
}

TEST_F(SourceChallengeTest, OnlyRequestsStillWaitingOfASourceServer) {
    state.StartRequest(kRequestInfo);
    state.StartRequest(kRequestPlayers);
    state.StartRequest(kRequestRules);
    state.MarkAnswered(kRequestInfo);
    clock.Advance(kChallengeResendMs - 1);
    EXPECT_EQ(Resend(7), (std::vector<std::string>{"ffffffff5507000000", "ffffffff5607000000"}));

    state.StartRequest(kRequestPlayers);
    clock.Advance(kChallengeResendMs);
    EXPECT_TRUE(Resend(7).empty());  // too late

    for (int kind : {0, int(GameKind::HL), int(GameKind::Q3)}) {
        state.SetGameKind(kind);
        state.StartRequest(kRequestPlayers);
        EXPECT_TRUE(Resend(7).empty()) << kind;
    }
    // A second Source game of the table repeats too.
    state.SetGameKind(GameKind::DarkMessiah);
    state.StartRequest(kRequestPlayers);
    EXPECT_EQ(Resend(7), (std::vector<std::string>{"ffffffff5507000000"}));
}

TEST_F(SourceChallengeTest, InfoOfAProbedServerGoesOncePerRequestToWhereItWent) {
    // A server of no game yet, probed on its query port: no request timer runs.
    state.SetGameKind(0);
    const CEndpoint queryPort = Address(10, 0, 0, 5, 27016);
    state.lastQueryTime = context.Now();
    clock.Advance(kChallengeResendMs - 1);
    EXPECT_EQ(ResendTo(9, queryPort), std::vector<std::string>{kInfo + "09000000"});
    EXPECT_TRUE(ResendTo(9, queryPort).empty());  // once per request

    // The next probe: again; too late, or after the information came: not.
    state.lastQueryTime = context.Now();
    EXPECT_EQ(ResendTo(9, queryPort).size(), 1u);
    state.lastQueryTime = context.Now();
    clock.Advance(kChallengeResendMs);
    EXPECT_TRUE(ResendTo(9, queryPort).empty());
    state.lastQueryTime = context.Now();
    state.infoTime = context.Now();
    EXPECT_TRUE(ResendTo(9, queryPort).empty());

    // A Source server whose info request is pending gets it once, not twice.
    state.SetGameKind(GameKind::HL2);
    clock.Advance(10);
    state.StartRequest(kRequestInfo);
    state.lastQueryTime = context.Now();
    EXPECT_EQ(ResendTo(9, queryPort), std::vector<std::string>{kInfo + "09000000"});
    EXPECT_TRUE(ResendTo(9, queryPort).empty());
}
