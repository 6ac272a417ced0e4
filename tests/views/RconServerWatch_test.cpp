// The console's notes of a server that stops answering mid-session and
// answers again: once each, not for a single lost ping, not for a server
// already silent when it became current, and none without a session.
#include "engine/controller/ControllerTestSupport.h"
#include "views/RconServerWatch.h"

#include <gtest/gtest.h>

#include "model/ServerChange.h"
#include "model/ServerRconData.h"

namespace {

using controllertest::ControllerFixture;

class RconServerWatchTest : public ControllerFixture {
protected:
    RconServerWatchTest() {
        controller.SetCurrentServer(Answering("10.0.0.1", 27015, GameKind::HL), kServerChangeAll, nullptr);
        Current().State().Rcon();  // a console session
    }
    CServerEntry& Current() { return controller.GetCurrentServer(); }
    // What the query step does on a lost ping of the current server.
    void LosePing() {
        Current().State().AddPingSample(-1, context.Now());
        controller.CurrentServerPingLost(Current());
    }
    void Answer() {
        Current().State().AddPingSample(40, context.Now());
        controller.SetCurrentServer(Current(), kServerChangePing, nullptr);
    }
    std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        if (const CServerRconData* rcon = Current().State().RconIfAny())
            for (const CServerLogLine& line : rcon->Lines())
                if (line.kind == RLK_NOTE) notes.push_back(line.text);
        return notes;
    }

    CRconServerWatch watch{controller};
};

const std::string kStopped = "QVOX: The server stopped answering.";
const std::string kAgain = "QVOX: The server answers again.";

TEST_F(RconServerWatchTest, SaysOnceWhenTheServerStopsAndOnceWhenItAnswersAgain) {
    // A single lost ping, answered by the next: no outage.
    LosePing();
    clock.Advance(1000);
    Answer();
    EXPECT_TRUE(Notes().empty());

    LosePing();
    clock.Advance(CRconServerWatch::kDownAfterMs);
    LosePing();
    EXPECT_EQ(Notes(), std::vector<std::string>{kStopped});
    for (int i = 0; i < 5; ++i) {
        clock.Advance(3000);
        LosePing();
    }
    controller.SetCurrentServer(Current(), kServerChangeRconText, nullptr);
    EXPECT_EQ(Notes(), std::vector<std::string>{kStopped}) << "said once";

    Answer();
    Answer();
    EXPECT_EQ(Notes(), (std::vector<std::string>{kStopped, kAgain}));
}

TEST_F(RconServerWatchTest, ASilentServerMadeCurrentOrOneWithoutASessionGetsNoNote) {
    CServerEntry silent = Answering("10.0.0.2", 27015, GameKind::HL);
    silent.State().AddPingSample(-1, context.Now() - 60000);
    silent.State().Rcon();
    controller.SetCurrentServer(silent, kServerChangeAll, nullptr);
    LosePing();
    EXPECT_TRUE(Notes().empty()) << "silent before it became current";
    Answer();
    EXPECT_EQ(Notes(), std::vector<std::string>{kAgain});

    controller.SetCurrentServer(Answering("10.0.0.3", 27015, GameKind::HL), kServerChangeAll, nullptr);
    LosePing();
    clock.Advance(CRconServerWatch::kDownAfterMs);
    LosePing();
    Answer();
    EXPECT_EQ(Current().State().RconIfAny(), nullptr) << "no console data made for the notes";
}

}  // namespace
