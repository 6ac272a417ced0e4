/*
 * Tests the small services that the model is built on: error logging, an interface that answers
 * without a window, the context that hands each model its own clock and game table, and a map
 * keyed by endpoint. Time comes from manual clocks, so a test decides how old a request is. The
 * one event loop that runs is ended by the callback under test.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "model/EndpointHashMap.h"
#include "model/ErrorLog.h"
#include "model/ServerState.h"
#include "config/games/GameDef.h"
#include "platform/PollEventLoop.h"
#include "support/FakeUserInterface.h"

namespace {

TEST(ErrorLog, LineCarriesLocalTimePlaceAndMessage) {
    platform::ManualClock clock;
    // 2012-01-01 12:34:56 local time, whatever the zone.
    struct tm local {};
    // Years count from 1900, so 112 is 2012, and the month left at zero is January.
    local.tm_year = 112;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_min = 34;
    local.tm_sec = 56;
    // With -1, mktime works out for itself whether daylight saving applies.
    local.tm_isdst = -1;
    // Unix seconds become milliseconds and are shifted to the clock's 1601 base. The extra 999 ms
    // must be cut off, since rounding up would show 12:34:57.
    clock.SetNow(int64_t(mktime(&local)) * 1000 + platform::kUnixEpochMs1601 + 999);

    testsupport::FakeUserInterface ui;
    core::CErrorLog log(clock, &ui);
    log.LogError("CQVOXSocket::SendTo", "Addr invalid (%s)", "0.0.0.0:0");
    ASSERT_EQ(ui.statusTexts.size(), 1u);
    EXPECT_EQ(ui.statusTexts[0], "12:34:56 ERROR in CQVOXSocket::SendTo: Addr invalid (0.0.0.0:0)");
    // A message is data, never a format.
    log.LogError("x", "%s", "100%s %n");
    // The first 9 characters are the time and its space.
    EXPECT_EQ(ui.statusTexts[1].substr(9), "ERROR in x: 100%s %n");
    // Logging must still work with no interface attached, and the detached one gets nothing more.
    log.SetUserInterface(nullptr);
    log.LogError("x", "no window");
    EXPECT_EQ(ui.statusTexts.size(), 2u);
}

TEST(UserInterface, HeadlessAnswersNoAndLaterAnswersWaitForTheLoop) {
    platform::PollEventLoop loop;
    core::CNoUserInterface ui(loop);
    // With nobody to ask, the refusing button is chosen: No here, Cancel for OkCancel below, and
    // Ok where it is the sole button.
    EXPECT_EQ(ui.Ask("Delete?", "", core::MessageButtons::YesNo, core::MessageIcon::Question),
              core::MessageAnswer::No);
    EXPECT_EQ(ui.Ask("Note", "", core::MessageButtons::Ok, core::MessageIcon::None), core::MessageAnswer::Ok);
    bool answered = false;
    // The callback must not run inside this call. It captures locals by reference, so the loop has
    // to run before they go out of scope.
    ui.AskLater("Delete?", "", core::MessageButtons::OkCancel, core::MessageIcon::Question,
                [&](core::MessageAnswer a) {
                    EXPECT_EQ(a, core::MessageAnswer::Cancel);
                    answered = true;
                    loop.Quit();
                });
    EXPECT_FALSE(answered);
    loop.Run();
    EXPECT_TRUE(answered);
}

// Two models side by side, each with its own game table and clock, as two
// controllers in one test would have: neither sees the other's, nor the
// program's.
TEST(ServerModelContext, TwoModelsShareNoService) {
    // The clock is declared before the context that is built on it. The context points at the
    // table beside it, so a Model must not be copied or moved.
    struct Model {
        platform::ManualClock clock;
        GameTable table;
        core::ServerModelContext context{clock};
        explicit Model(const char* name) {
            table.defs[1].Name = table.strings.Copy(name);
            context.gameTable = &table;
        }
    };
    Model a("Alpha"), b("Beta");
    b.clock.Advance(86'400'000);
    CServerState stateA(a.context), stateB(b.context);
    stateA.StartRequest(kRequestInfo);
    stateB.StartRequest(kRequestInfo);
    // Only the first clock moves: its request is now 5000 ms old, past the 3000 ms limit, while
    // the other is still new.
    a.clock.Advance(5000);
    EXPECT_FALSE(stateA.IsRequestPending(kRequestInfo, 3000));
    EXPECT_TRUE(stateB.IsRequestPending(kRequestInfo, 3000));

    // A ping of -1 starts a failing period, stamped from the state's own clock. The two clocks lie
    // nearly a day apart, so a shared one would show.
    stateA.AddPingSample(-1);
    stateB.AddPingSample(-1);
    EXPECT_EQ(stateA.failingSince.Value(), a.clock.NowMs1601());
    EXPECT_EQ(stateB.failingSince.Value(), b.clock.NowMs1601());

    EXPECT_STREQ(a.context.GameDef(1)->Name, "Alpha");
    EXPECT_STREQ(b.context.GameDef(1)->Name, "Beta");
    const char* current = CurrentGameTable().defs[1].Name;
    EXPECT_TRUE(current == nullptr || (std::string(current) != "Alpha" && std::string(current) != "Beta"));
}

TEST(EndpointHashMap, KeysAreAddressAndPort) {
    CEndpointHashMap<int> map;
    map.FindOrInsert(CEndpoint(1, 2)) = 5;
    // A new key starts with the value 0, and the reference writes straight into the map.
    int& slot = map.FindOrInsert(CEndpoint(1, 3));
    EXPECT_EQ(slot, 0);
    slot = 6;
    EXPECT_EQ(*map.Find(CEndpoint(1, 2)), 5);
    EXPECT_EQ(*map.Find(CEndpoint(1, 3)), 6);
    EXPECT_EQ(map.Find(CEndpoint(2, 1)), nullptr);  // ip + port alike, another key
    EXPECT_EQ(map.Remove(CEndpoint(1, 2)), 1u);
    EXPECT_EQ(map.Remove(CEndpoint(1, 2)), 0u);
    EXPECT_EQ(map.Size(), 1u);
    map.Clear();
    EXPECT_TRUE(map.Empty());
}

}  // namespace
