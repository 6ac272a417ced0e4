// A command script drained into Debian's openarena-server through the
// program's own socket, the server ended mid-script and started again on its
// port: the console says each once, the script waits while the server is
// gone and goes on once it answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../rcon/RconLive.h"
#include "RconLiveFixture.h"
#include "config/games/GameDef.h"
#include "model/LogLine.h"
#include "views/RconServerWatch.h"

namespace {

// Drains a sixteen-line command script into a real game server, ends that server mid-script and
// starts it again on the same port, then checks what the console said and what was sent.
// Everything is judged from the current server's cached console lines, which the helpers count
// afresh at each call: notes by exact text, script lines by prefix and answered state. The 100 ms
// steps that work the queue run inside RunUntil, so each action is followed by a wait for its
// effect.
class RconScriptLive : public viewtest::RconLiveFixture {
protected:
    CServerState& State() { return path.controller.GetCurrentServer().State(); }
    int Notes(std::string_view text) {
        int n = 0;
        for (const CServerLogLine& line : State().Rcon().Lines()) n += line.kind == RLK_NOTE && line.text == text;
        return n;
    }
    // The script's lines sent so far, and those answered.
    int Sent(bool answered = false) {
        int n = 0;
        for (const CServerLogLine& line : State().Rcon().Lines())
            n += line.IsCommand() && line.text.starts_with("echo qvox: line ") &&
                 (!answered || line.GetState() == kStateAnswered);
        return n;
    }
    // The first cached command with exactly this text decides, and a command not yet in the cache
    // counts as unanswered.
    bool Answered(const std::string& text) {
        for (const CServerLogLine& line : State().Rcon().Lines())
            if (line.IsCommand() && line.text == text) return line.GetState() == kStateAnswered;
        return false;
    }
};

TEST_F(RconScriptLive, OpenArenaEndedMidScriptIsSaidOnceAndTheScriptWaitsUntilItAnswersAgain) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    constexpr int kLines = 16;
    const std::filesystem::path configs = path.settings.Dir() / "configs";
    std::filesystem::create_directories(configs);
    {
        std::ofstream script(configs / "lines.cfg");
        for (int i = 1; i <= kLines; ++i) script << "echo qvox: line " << i << "\n";
    }
    path.engine.Rcon().SetConfigsFolder(configs);
    CRegistrySettings::WriteDword("Settings", "RconCache", 2000);

    auto server = std::make_unique<rcontest::OpenArenaRconServer>(program, port, "secret", 300);
    ASSERT_TRUE(server->IsRunning());
    MakeCurrent(port, FindGameDef("Q3"), "secret");
    // The current server's query cycle rides on the 100 ms tick, as in the program.
    timer100.Connect(&path.app, "CQVOXApp");
    CRconServerWatch watch(path.controller);
    // Both parts are needed: infoTime stays 0 until a first answer, and failingSince is set again
    // whenever a server that once answered falls silent.
    const auto answering = [&] { return State().infoTime != 0 && State().failingSince == 0; };
    ASSERT_TRUE(RunUntil(answering, 30000)) << server->Log();

    path.controller.SendRconToCurrentServer("/exec lines.cfg", 0, 0);
    ASSERT_TRUE(RunUntil([&] { return Sent(true) >= 3; }, 20000)) << Console() << server->Log();
    const std::string stopped = "QVOX: The server stopped answering.", again = "QVOX: The server answers again.";
    EXPECT_EQ(Notes(stopped) + Notes(again), 0);

    server.reset();
    ASSERT_TRUE(RunUntil([&] { return Notes(stopped) == 1; }, 30000)) << Console();
    // Taken only after the note is in, so this count also holds lines that went out but were never
    // answered.
    const int held = Sent();
    EXPECT_LT(held, kLines) << "the script was still draining";
    // A condition that is never true makes this run the full 8 seconds, giving the queue time to
    // send a line it should be holding back.
    RunUntil([] { return false; }, 8000);
    EXPECT_EQ(Sent(), held) << "nothing more sent to the ended server\n" << Console();
    EXPECT_EQ(path.List().At(0).GetPingText().substr(0, 7), "Timeout");

    server = std::make_unique<rcontest::OpenArenaRconServer>(program, port, "secret", 300);
    ASSERT_TRUE(RunUntil([&] { return Notes(again) == 1; }, 60000)) << Console() << server->Log();
    const std::string last = "echo qvox: line " + std::to_string(kLines);
    // The limit grows with the script: 16 * 3 / 2 + 30 gives 54 seconds.
    ASSERT_TRUE(RunUntil([&] { return Answered(last); }, (kLines * 3 / 2 + 30) * 1000)) << Console() << server->Log();
    EXPECT_EQ(Sent(), kLines) << Console();
    // Three answers came before the stop, and each line not yet sent then must be answered now.
    // With 5 lines held that means at least 16 - 5 + 3 = 14 answers.
    EXPECT_GE(Sent(true), kLines - held + 3) << "the rest went to the server that answers again\n" << Console();
    EXPECT_EQ(Notes(stopped), 1);
    EXPECT_EQ(Notes(again), 1);
}

}  // namespace
