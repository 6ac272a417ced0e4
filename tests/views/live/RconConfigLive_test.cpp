// The "Rcon Config" page's rules through the program's own socket: Get Log
// (LAN) against the Half-Life console peer, whose log then reaches the line
// cache; and the password test against Debian's openarena-server.
#include <gtest/gtest.h>

#include "../../rcon/RconLive.h"
#include "RconLiveFixture.h"
#include "config/games/GameDef.h"
#include "support/PeerProcess.h"
#include "views/RconConfigPresenter.h"

namespace {

class RconConfigLive : public viewtest::RconLiveFixture {
protected:
    void MakeCurrent(uint16_t port, int kind, const std::string& password) {
        RconLiveFixture::MakeCurrent(port, kind, password);
        RconConfigPresenter::Services services(path.controller, path.ui, path.loop, path.clock, timer100);
        services.udpPort = [this] { return path.socket.GetUDPPort(); };
        presenter = std::make_unique<RconConfigPresenter>(std::move(services));
        presenter->Start();
    }

    std::unique_ptr<RconConfigPresenter> presenter;
};

TEST_F(RconConfigLive, LanLogFromTheHalfLifePeerReachesTheLineCache) {
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    testsupport::PythonPeer peer("rcon_udp_peer.py", {"hl", "secret"});
    ASSERT_NE(peer.Port(), 0);
    MakeCurrent(uint16_t(peer.Port()), FindGameDef("HL"), "secret");
    // A first command brings the console's challenge.
    path.controller.SendRconToCurrentServer("echo ready", 1, 0);
    ASSERT_TRUE(RunUntil([&] { return path.controller.GetCurrentServer().State().Rcon().challenge != 0; }, 10000));

    presenter->GetLog(true);
    const auto succeeded = [&] {
        for (const auto& m : path.ui.messages)
            if (m.text == "Successful receiving server log!") return true;
        return false;
    };
    ASSERT_TRUE(RunUntil(succeeded, 20000)) << Console();
    const CEndpoint own(htonl(INADDR_LOOPBACK), path.socket.GetUDPPort());
    EXPECT_EQ(path.controller.GetCurrentServer().State().Rcon().logAddress, own);
    EXPECT_EQ(presenter->Candidates(), std::vector<CEndpoint>{own});

    // The server's log now comes to the program.
    path.controller.SendRconToCurrentServer("say hello log", 0, 0);
    const auto said = [&] {
        for (const CServerLogLine& line : path.controller.GetCurrentServer().State().Rcon().Lines())
            if (line.event && (line.event->flags & kEventFromLogStream) && line.event->kind == LOGEVENT_SERVER_SAY)
                return true;
        return false;
    };
    EXPECT_TRUE(RunUntil(said, 20000)) << Console();
}

TEST_F(RconConfigLive, OpenArenaPasswordTestShowsOkOrBadRcon) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    rcontest::OpenArenaRconServer server(program, port, "secret", 120);
    ASSERT_TRUE(server.IsRunning());

    MakeCurrent(port, FindGameDef("Q3"), "secret");
    // The server may still be starting: test until it answers.
    const auto status = [&] { return path.controller.GetCurrentServer().State().Rcon().rconStatus; };
    for (int attempt = 0; attempt < 30 && status() != kRconStatusOk; ++attempt) {
        presenter->Test();
        RunUntil([&] { return status() == kRconStatusOk; }, 2000);
    }
    ASSERT_EQ(status(), kRconStatusOk) << Console() << server.Log();
    EXPECT_EQ(presenter->Form().status, "OK");
    EXPECT_EQ(presenter->Form().statusColor, MakeColorRef(0, 128, 0));

    presenter->PasswordEdited("wrong");
    presenter->Test();
    ASSERT_TRUE(RunUntil([&] { return status() == kRconStatusBadPassword; }, 15000)) << Console();
    EXPECT_EQ(presenter->Form().status, "Bad Rcon (1)");
    EXPECT_EQ(presenter->Form().statusColor, MakeColorRef(128, 0, 0));
}

}  // namespace
