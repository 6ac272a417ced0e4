// Commands to Debian's openarena-server through the program's whole path, the
// server current and its list refreshing as on screen: the queries and the
// queued commands draw on the one budget of answers the server grants an
// address, so every command must be answered and each reply pair with its own
// command. 30 commands in every run; 300 with QVOX_SOAK=1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "../../query/QueryHarness.h"
#include "../../rcon/RconLive.h"
#include "../intake/WholePath.h"
#include "config/games/GameDef.h"
#include "model/LogLine.h"

namespace {

class CurrentServerConsole {
public:
    explicit CurrentServerConsole(uint16_t port) {
        CServerUserData data;
        data.rconPassword = "secret";
        CServerEntry added(path.registry, controllertest::Host("127.0.0.1", port), 0, data);
        added.State().SetGameKind(FindGameDef("Q3"));
        path.List().AddServer(added);
        path.controller.SetCurrentServer(path.List().At(0), kServerReplaced, nullptr);
        path.model.rcvRconData = [this](CServerState&, CServerLogLine& line) {
            if (onLine) onLine(line);
        };
    }
    CServerRconData& Rcon() { return path.controller.GetCurrentServer().State().Rcon(); }
    RconSendResult Command(const std::string& text) { return path.engine.Rcon().SendRconToCurrentServer(text, 1, false); }
    // The list's refresh every 10 ms, the current server's queries and the
    // console's queues every 100 ms, as the program runs them.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        return path.RefreshUntil([&] {
            if (Clock::now() >= next) {
                next += std::chrono::milliseconds(100);
                path.app.OnEvent(kEventTimer100, 0, 0);
                path.controller.OnTimer100();
                path.engine.Rcon().ProcessPending();
            }
            return done();
        }, timeoutMs);
    }
    bool Answered(const std::string& text) {
        for (const CServerLogLine& line : Rcon().Lines())
            if (line.IsCommand() && line.text == text) return line.GetState() == kStateAnswered;
        return false;
    }

    intaketest::WholePath path;
    std::function<void(CServerLogLine&)> onLine;
};

void RunCommands(int commands) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    rcontest::OpenArenaRconServer server(program, port, "secret", 120 + commands * 2);
    ASSERT_TRUE(server.IsRunning());
    CurrentServerConsole console(port);
    ASSERT_TRUE(console.path.ok);
    // Every command and reply of the run stays in the console's cache.
    CRegistrySettings::WriteDword("Settings", "RconCache", uint32_t(commands * 20 + 200));

    bool up = false;
    for (int i = 0; i < 30 && !up; ++i) {
        const std::string probe = "echo qvox: up" + std::to_string(i);
        // Queued: a query went to the server moments ago.
        console.Command(probe);
        up = console.RunUntil([&] { return console.Answered(probe); }, 3000);
    }
    ASSERT_TRUE(up) << server.Log();
    // The refresh has had the server's answers by now: it is queried as on screen.
    ASSERT_TRUE(console.RunUntil([&] { return console.path.List().At(0).State().playersTime != 0; }, 10000));
    console.RunUntil([] { return false; }, 3000);

    std::set<int> paired;
    int strays = 0;
    console.onLine = [&](CServerLogLine& line) {
        if (line.IsCommand() || !line.text.starts_with("qvox: ")) return;
        const int n = std::atoi(line.text.c_str() + 6);
        if (line.GetOrigin() == 1 && console.Answered("echo qvox: " + std::to_string(n)) && paired.insert(n).second)
            return;
        ++strays;
    };
    console.Rcon().RemoveAt(0, console.Rcon().GetCount());
    for (int i = 1; i <= commands; ++i) {
        const std::string text = "echo qvox: " + std::to_string(i);
        ASSERT_NE(console.Command(text), RCON_FAILED) << text;
    }
    const auto allAnswered = [&] {
        for (const CServerLogLine& line : console.Rcon().Lines())
            if (line.IsCommand() && line.GetOrigin() == 1 && line.GetState() != kStateAnswered) return false;
        return !console.path.engine.Rcon().HasQueue(console.path.controller.GetCurrentServer().State().Address());
    };
    EXPECT_TRUE(console.RunUntil(allAnswered, (commands * 3 / 2 + 30) * 1000)) << server.Log();
    console.RunUntil([] { return false; }, 2000);

    int answered = 0;
    for (const CServerLogLine& line : console.Rcon().Lines())
        answered += line.IsCommand() && line.GetOrigin() == 1 && line.GetState() == kStateAnswered ? 1 : 0;
    EXPECT_EQ(answered, commands);
    EXPECT_EQ(int(paired.size()), commands);
    EXPECT_EQ(strays, 0);
    // The server stayed in the refresh: it answered queries around the commands.
    EXPECT_NE(console.path.List().At(0).State().infoTime, 0);
}

TEST(RconBudget, ThirtyCommandsToTheRefreshedCurrentServerAreAllAnswered) { RunCommands(30); }

TEST(RconBudget, ThreeHundredCommandsSoak) {
    const char* soak = std::getenv("QVOX_SOAK");
    if (!soak || std::string(soak) != "1") GTEST_SKIP() << "set QVOX_SOAK=1 to run the six-minute soak";
    RunCommands(300);
}

}  // namespace
