// 300 queued commands of the program (origin 1) to Debian's openarena-server:
// the queue spaces them so that the server's budget of connectionless answers
// is never exceeded, and every command pairs with its own reply. About five
// minutes; runs only with QVOX_SOAK=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "rcon/RconLive.h"

using namespace rcontest;

namespace {

constexpr int kCommands = 300;

TEST(RconSoak, ThreeHundredQueuedCommandsAllAnswered) {
    const char* soak = std::getenv("QVOX_SOAK");
    if (!soak || std::string(soak) != "1") GTEST_SKIP() << "set QVOX_SOAK=1 to run the five-minute soak";
    const std::string program = FindServerProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    OpenArenaRconServer server(program, port, "secret", 900);
    ASSERT_TRUE(server.IsRunning());
    LiveRig rig(GameKind::Q3, RconProtocol::Q3, kRconQueue, port, "secret");
    bool up = false;
    for (int i = 0; i < 30 && !up; ++i) {
        rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());
        rig.Command("echo qvox: up", 1, true);
        up = rig.RunUntil([&] { return rig.NewestReply() != nullptr; }, 1500);
    }
    ASSERT_TRUE(up) << server.Log();
    rig.Wait(3500);  // past the probes' answer window
    rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());

    // Each reply must find its own command answered, and only once.
    std::set<int> paired;
    int strays = 0;
    rig.onLine = [&](CServerLogLine& line) {
        if (line.IsCommand() || !line.text.starts_with("qvox: ")) return;
        const int n = std::atoi(line.text.c_str() + 6);
        bool own = false;
        for (const CServerLogLine& l : rig.Rcon().Lines())
            if (l.IsCommand() && l.text == "echo qvox: " + std::to_string(n)) own = l.GetState() == kStateAnswered;
        if (own && line.GetOrigin() == 1 && paired.insert(n).second)
            return;
        ++strays;
    };
    for (int i = 1; i <= kCommands; ++i)
        ASSERT_NE(rig.Command("echo qvox: " + std::to_string(i), 1), RCON_FAILED);
    EXPECT_TRUE(rig.RunUntil([&] { return int(paired.size()) + strays >= kCommands; }, (kCommands + 60) * 1000));
    rig.Wait(2000);
    EXPECT_EQ(int(paired.size()), kCommands);
    EXPECT_EQ(strays, 0);
    EXPECT_FALSE(rig.flow.HasQueue(rig.entry.State().Address()));
}

}  // namespace
