// The "Rcon Config" page's rules through the program's own socket: Get Log
// (LAN) against the Half-Life console peer, whose log then reaches the line
// cache; and the password test against Debian's openarena-server.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../rcon/RconLive.h"
#include "RconLiveFixture.h"
#include "config/games/GameDef.h"
#include "support/PeerProcess.h"
#include "views/RconConfigPresenter.h"

namespace {

// Runs the config page's presenter, with no page, against live peers over the fixture's socket.
// MakeCurrent selects a server and then builds the presenter on it; the tests call the presenter's
// methods and pump RunUntil until the effect shows in the current server's remote console state,
// in the recorded messages or at the peer. The Half-Life tests first send a command to obtain a
// challenge, then start the log probe. The password test needs one good answer before it tries a
// wrong password.
class RconConfigLive : public viewtest::RconLiveFixture {
protected:
    // Hides the fixture's function of the same name and calls it first, so the presenter starts
    // with the server already current. A second call would replace the presenter.
    void MakeCurrent(uint16_t port, int kind, const std::string& password) {
        RconLiveFixture::MakeCurrent(port, kind, password);
        RconConfigPresenter::Services services(path.controller, path.ui, path.loop, path.clock, timer100);
        // The port is asked of the socket at each call rather than copied here.
        services.udpPort = [this] { return path.socket.GetUDPPort(); };
        presenter = std::make_unique<RconConfigPresenter>(std::move(services));
        presenter->Start();
    }

    // As a member of the derived class it is destroyed before the inherited path and timer it was
    // built on.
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
    // Success is told only through a message box, which the test's user interface records; the
    // text must match exactly.
    const auto succeeded = [&] {
        for (const auto& m : path.ui.messages)
            if (m.text == "Successful receiving server log!") return true;
        return false;
    };
    ASSERT_TRUE(RunUntil(succeeded, 20000)) << Console();
    // The address the peer should log to: loopback in network byte order with the program's own
    // UDP port. It must be the sole candidate as well as the stored log address.
    const CEndpoint own(htonl(INADDR_LOOPBACK), path.socket.GetUDPPort());
    EXPECT_EQ(path.controller.GetCurrentServer().State().Rcon().logAddress, own);
    EXPECT_EQ(presenter->Candidates(), std::vector<CEndpoint>{own});

    // The server's log now comes to the program.
    path.controller.SendRconToCurrentServer("say hello log", 0, 0);
    // The flag restricts the match to lines that arrived by the log stream, so the console's own
    // record of the sent command cannot pass. Lines without an event are skipped before it is
    // read.
    const auto said = [&] {
        for (const CServerLogLine& line : path.controller.GetCurrentServer().State().Rcon().Lines())
            if (line.event && (line.event->flags & kEventFromLogStream) && line.event->kind == LOGEVENT_SERVER_SAY)
                return true;
        return false;
    };
    EXPECT_TRUE(RunUntil(said, 20000)) << Console();
}

// Another server made current while the probe runs: the probed peer takes
// the probe's log address back (with its own password and challenge) and
// sends its log here no more; the other peer gets nothing, and no box comes.
TEST_F(RconConfigLive, AServerMadeCurrentMidProbeLeavesTheProbedServerNotLoggingHere) {
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    testsupport::PythonPeer probed("rcon_udp_peer.py", {"hl", "secret"});
    testsupport::PythonPeer other("rcon_udp_peer.py", {"hl", "other"});
    ASSERT_NE(probed.Port(), 0);
    ASSERT_NE(other.Port(), 0);
    MakeCurrent(uint16_t(probed.Port()), FindGameDef("HL"), "secret");
    path.controller.SendRconToCurrentServer("echo ready", 1, 0);
    ASSERT_TRUE(RunUntil([&] { return path.controller.GetCurrentServer().State().Rcon().challenge != 0; }, 10000));
    // The second server joins the list with its own password but is not made current yet, so the
    // probe starts on the first.
    CServerUserData data;
    data.rconPassword = "other";
    CServerEntry second(path.registry, controllertest::Host("127.0.0.1", uint16_t(other.Port())), 0, data);
    second.State().SetGameKind(FindGameDef("HL"));
    path.List().AddServer(second);
    // Looks only at the current server's lines, so it must be used before the switch.
    const auto sentCommand = [&](const std::string& text) {
        for (const CServerLogLine& line : path.controller.GetCurrentServer().State().Rcon().Lines())
            if (line.IsCommand() && line.text == text) return true;
        return false;
    };
    // Address and port are parted by a space, as the console commands below take them.
    const std::string own = "127.0.0.1 " + std::to_string(path.socket.GetUDPPort());

    presenter->GetLog(true);
    // The switch must wait until the add command is out; earlier, there might be no log address to
    // take back.
    ASSERT_TRUE(RunUntil([&] { return sentCommand("logaddress_add " + own); }, 10000)) << Console();
    path.controller.SetCurrentServer(*path.List().FindServer(htonl(INADDR_LOOPBACK), uint16_t(other.Port())),
                                     kServerReplaced, nullptr);
    // The predicate is never true, so this pumps for the whole probe timeout and one second more,
    // giving a late message box time to appear.
    RunUntil([] { return false; }, RconConfigPresenter::kLogTimeoutMs + 1000);
    EXPECT_EQ(presenter->GetLogState(), RconConfigPresenter::kLogIdle);
    // The streamed text is evaluated only on failure, when the list has a first message.
    EXPECT_TRUE(path.ui.messages.empty()) << path.ui.messages.front().text;

    std::vector<std::string> accepted;
    // Reads until 500 ms pass without a line. This also empties the peer's output, so the next
    // line read below belongs to the new command.
    for (std::string line; !(line = probed.ReadLine(500)).empty();) accepted.push_back(line);
    EXPECT_NE(std::find(accepted.begin(), accepted.end(), "cmd logaddress_del " + own), accepted.end())
        << testing::PrintToString(accepted);
    EXPECT_EQ(other.ReadLine(500), "") << "the other server got nothing of the probe";

    // A command to the probed server is no longer logged to the program.
    CServerEntry& left = *path.List().FindServer(htonl(INADDR_LOOPBACK), uint16_t(probed.Port()));
    // The probed server is no longer current, so the command names its entry instead of going to
    // the current server.
    ASSERT_EQ(path.controller.SendRconTo(left, "say after the switch", 1, false), RCON_SENT);
    const auto logged = [&] {
        for (const CServerLogLine& line : left.State().Rcon().Lines())
            if (line.event && (line.event->flags & kEventFromLogStream) &&
                line.text.find("after the switch") != std::string::npos)
                return true;
        return false;
    };
    // Shows that the command did arrive; without this, the missing log line below could just mean
    // a lost command.
    EXPECT_EQ(probed.ReadLine(5000), "cmd say after the switch");
    // Success here means the wait runs its full 1.5 s with no such line.
    EXPECT_FALSE(RunUntil(logged, 1500));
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
    // At most 30 tests of 2 s each, about a minute, ending at the first good status.
    for (int attempt = 0; attempt < 30 && status() != kRconStatusOk; ++attempt) {
        presenter->Test();
        RunUntil([&] { return status() == kRconStatusOk; }, 2000);
    }
    ASSERT_EQ(status(), kRconStatusOk) << Console() << server.Log();
    EXPECT_EQ(presenter->Form().status, "OK");
    EXPECT_EQ(presenter->Form().statusColor, MakeColorRef(0, 128, 0));

    // The server has just accepted the right password, so the refusal that follows comes from the
    // edited one and not from a server still starting. One test therefore suffices, with no loop.
    presenter->PasswordEdited("wrong");
    presenter->Test();
    ASSERT_TRUE(RunUntil([&] { return status() == kRconStatusBadPassword; }, 15000)) << Console();
    EXPECT_EQ(presenter->Form().status, "Bad Rcon (1)");
    EXPECT_EQ(presenter->Form().statusColor, MakeColorRef(128, 0, 0));
}

}  // namespace
