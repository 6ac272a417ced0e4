// The UDP dialects against peers on 127.0.0.1: fake Half-Life, Medal of Honor
// and id Tech 4 consoles (tests/peers/rcon_udp_peer.py) that check the form,
// the password and, for Half-Life, the challenge of every command; then
// Debian's openarena-server, a real Quake 3 engine.
#include <gtest/gtest.h>

#include "rcon/RconLive.h"

using namespace rcontest;

namespace {

const std::string kFF("\xff\xff\xff\xff", 4);

TEST(RconPeers, HalfLifeChallengeFlow) {
    testsupport::PythonPeer peer("rcon_udp_peer.py", {"hl", "secret"});
    ASSERT_NE(peer.Port(), 0);
    LiveRig rig(GameKind::HL, RconProtocol::HL, 0, uint16_t(peer.Port()), "secret");

    // Before any challenge: note 155 and a challenge request.
    EXPECT_EQ(rig.Command("echo qvox: 1"), RCON_FAILED);
    ASSERT_NE(rig.Newest(RLK_NOTE), nullptr);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0], kFF + "challenge rcon");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Rcon().challenge != 0; }, 5000));

    // The next command carries it and pairs with its reply.
    EXPECT_EQ(rig.Command("echo qvox: 2"), RCON_SENT);
    EXPECT_EQ(peer.ReadLine(), "cmd echo qvox: 2");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Answered("echo qvox: 2"); }, 5000));
    EXPECT_EQ(rig.NewestReply()->GetOrigin(), 0);

    // A stale challenge is rejected; a new one is asked for and used.
    EXPECT_EQ(rig.Command("newchallenge", 1), RCON_SENT);
    EXPECT_EQ(peer.ReadLine(), "cmd newchallenge");
    rig.Wait(300);
    const uint32_t stale = rig.Rcon().challenge;
    EXPECT_EQ(rig.Command("echo qvox: 3"), RCON_SENT);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Newest(RLK_REJECTED) != nullptr; }, 5000));
    EXPECT_EQ(rig.Newest(RLK_REJECTED)->text, "Bad challenge.");
    EXPECT_EQ(rig.Rcon().rconStatus, kRconStatusBadChallenge);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Rcon().challenge != 0; }, 5000));
    EXPECT_NE(rig.Rcon().challenge, stale);
    // The rejection settled the refused command, so the next reply of its
    // kind goes to the command that asked, not to the refused one.
    EXPECT_TRUE(rig.Answered("echo qvox: 3"));
    EXPECT_EQ(rig.Command("echo qvox: 4", 1), RCON_SENT);
    EXPECT_EQ(peer.ReadLine(), "cmd echo qvox: 4");
    EXPECT_TRUE(rig.RunUntil([&] { return rig.Answered("echo qvox: 4"); }, 5000));
    EXPECT_EQ(rig.NewestReply()->GetOrigin(), 1);
}

TEST(RconPeers, MoHAAAndIdTech4Forms) {
    struct Case {
        const char* dialect;
        int kind;
        RconProtocol protocol;
    };
    for (const Case& c : {Case{"mohaa", GameKind::MoHAA, RconProtocol::MoHAA},
                          Case{"d3", GameKind::D3, RconProtocol::D3}}) {
        SCOPED_TRACE(c.dialect);
        testsupport::PythonPeer peer("rcon_udp_peer.py", {c.dialect, "secret"});
        ASSERT_NE(peer.Port(), 0);
        LiveRig rig(c.kind, c.protocol, 0, uint16_t(peer.Port()), "secret");
        EXPECT_EQ(rig.Command("echo qvox: 5"), RCON_SENT);
        EXPECT_EQ(peer.ReadLine(), "cmd echo qvox: 5");
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Answered("echo qvox: 5"); }, 5000));
        EXPECT_EQ(rig.NewestReply()->text.substr(0, 7), "qvox: 5");
        // Completion goes out as the dialect's command list.
        EXPECT_EQ(rig.Command("map_\t"), RCON_SENT);
        EXPECT_EQ(peer.ReadLine(), c.kind == GameKind::D3 ? "cmd listcmds map_" : "cmd cmdlist map_");

        LiveRig wrong(c.kind, c.protocol, 0, uint16_t(peer.Port()), "nope");
        EXPECT_EQ(wrong.Command("status"), RCON_SENT);
        EXPECT_TRUE(wrong.RunUntil([&] { return wrong.Rcon().rconStatus == kRconStatusBadPassword; }, 5000));
    }
}

TEST(RconPeers, OpenArenaServer) {
    const std::string program = FindServerProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    OpenArenaRconServer server(program, port, "secret", 120);
    ASSERT_TRUE(server.IsRunning());
    LiveRig rig(GameKind::Q3, RconProtocol::Q3, kRconQueue, port, "secret");
    ASSERT_TRUE(WaitUntilUp(rig)) << server.Log();

    EXPECT_EQ(rig.Command("status"), RCON_PENDING);  // spaced behind the probe
    if (!rig.RunUntil([&] { return rig.Answered("status"); }, 5000)) {
        for (const CServerLogLine& l : rig.Rcon().Lines())
            ADD_FAILURE() << l.kind << " " << int(l.flags) << " [" << l.text << "]";
        FAIL();
    }
    const CServerLogLine* reply = rig.Newest(RLK_STATUS);
    ASSERT_NE(reply, nullptr);
    EXPECT_NE(reply->text.find("map: oa_dm1"), std::string::npos) << reply->text;

    EXPECT_EQ(rig.Command("map oa_dm2"), RCON_PENDING);
    rig.RunUntil([&] { return !rig.flow.HasQueue(rig.entry.State().Address()); }, 5000);
    rig.Wait(3000);  // the map loads
    rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());
    bool changed = false;
    for (int i = 0; i < 5 && !changed; ++i) {
        EXPECT_NE(rig.Command("status"), RCON_FAILED);
        rig.RunUntil([&] { return rig.Answered("status"); }, 3000);
        reply = rig.Newest(RLK_STATUS);
        changed = reply && reply->text.find("map: oa_dm2") != std::string::npos;
        rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());
    }
    EXPECT_TRUE(changed) << server.Log();

    LiveRig wrong(GameKind::Q3, RconProtocol::Q3, kRconQueue, port, "nope");
    wrong.Wait(1100);  // the server's budget for this client
    EXPECT_EQ(wrong.Command("status"), RCON_SENT);
    EXPECT_TRUE(wrong.RunUntil([&] { return wrong.Rcon().rconStatus == kRconStatusBadPassword; }, 5000))
        << server.Log();
}

}  // namespace
