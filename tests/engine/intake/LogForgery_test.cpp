// Log datagrams through the program's own intake on loopback: a fake
// Half-Life server sends its log, and a host at 127.0.0.2 sends the same
// kind of lines plain and wrapped in "LOGFWD " naming the server. Only the
// server's own lines are stored, and the wrapped one only when the server's
// "lm_addr" rule names 127.0.0.2 as its log forwarder; only the server hears
// back, whatever that rule names.
#include <gtest/gtest.h>

#include <chrono>

#include "../../query/QueryHarness.h"
#include "WholePath.h"
#include "config/games/GameDef.h"
#include "model/LogLine.h"
#include "model/ServerRconData.h"

namespace {

void RunLogPeer(const char* logHost, bool forwardedTaken) {
    SCOPED_TRACE(logHost);
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    testsupport::PythonPeer peer("log_peer.py", {std::to_string(path.socket.GetUDPPort())});
    if (peer.Port() == 0) GTEST_SKIP() << "the log peer did not start";
    const std::string other = peer.ReadLine();
    ASSERT_TRUE(other.starts_with("other ")) << other;

    CServerEntry listed(path.registry, controllertest::Host("127.0.0.1", uint16_t(peer.Port())), 0, CServerUserData());
    CServerState& s = listed.State();
    s.SetGameKind(GameKind::HL);
    s.info.gameDir = "cstrike";
    s.rules.Add("lm_addr", std::string(logHost) + ":" + other.substr(6));
    s.rules.Add("lm_port", std::to_string(peer.Port()));
    path.List().AddServer(listed);
    path.socket.SendTo("go", 2, s.Address());

    // The seven datagrams come 50 ms apart; held text is delivered by the
    // engine's periodic step.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int ticks = 0; std::chrono::steady_clock::now() < end; ++ticks) {
        path.loop.RunOnce(10);
        if (ticks % 10 == 0) CServerListQuery::RegisterFactory(path.engine.Services());
    }
    std::vector<std::string> heard;
    for (std::string line = peer.ReadLine(); line != "done" && !line.empty(); line = peer.ReadLine())
        heard.push_back(line);
    const std::string heartbeat = "ffffffff" + std::string("4c6f674d6f643a20486561727462656174");  // "LogMod: Heartbeat"
    EXPECT_EQ(heard, std::vector<std::string>{"got server " + heartbeat});

    const CServerRconData* lines = s.RconIfAny();
    ASSERT_NE(lines, nullptr);
    // Single, joined, Source, and the wrapped one from the log forwarder.
    ASSERT_EQ(lines->GetCount(), forwardedTaken ? 4u : 3u);
    for (size_t i = 0; i < lines->GetCount(); ++i) {
        const CServerLogLine& line = lines->ElementAt(i);
        EXPECT_EQ(line.text.find("forged plain"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("forged wrapped") != std::string::npos, i == 3) << line.text;
        ASSERT_TRUE(line.event);
        EXPECT_TRUE(line.event->flags & kEventFromLogStream) << line.text;
    }
}

TEST(LogForgery, OnlyTheServersOwnLogAndItsForwarderAreTaken) {
    RunLogPeer("127.0.0.3", false);
    RunLogPeer("127.0.0.2", true);
}

}  // namespace
