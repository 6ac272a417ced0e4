// Requests on the wire to a scripted peer on 127.0.0.1 and its answers back
// through the query object.
#include <gtest/gtest.h>

#include "QueryHarness.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using querytest::FromHex;
using querytest::Loopback;
using querytest::LoopbackSender;
using querytest::RecordingQuery;
using querytest::ToHex;

namespace {

// Starts the peer with a script; port 0 when it did not start.
struct ScriptedPeer {
    explicit ScriptedPeer(const std::string& script)
        : file((testsupport::WriteFile(dir / "script.json", script), dir / "script.json")),
          peer("query_peer.py", {file.string()}) {
        if (peer.Port() == 0) return;
        std::string line = peer.ReadLine();
        if (line.starts_with("second ")) secondPort = static_cast<uint16_t>(std::stoi(line.substr(7)));
    }
    uint16_t Port() const { return static_cast<uint16_t>(peer.Port()); }

    testsupport::TempDir dir;
    std::filesystem::path file;
    testsupport::PythonPeer peer;
    uint16_t secondPort = 0;
};

}  // namespace

TEST(QueryLoopback, PingRowGetsItsAnswerParsed) {
    ScriptedPeer server(R"({"rules": [{"request": "ffffffff70696e6700", "replies": [{"data": "ffffffff6a"}]}]})");
    ASSERT_NE(server.Port(), 0);
    LoopbackSender socket;
    socket.SendQueryPacket(Loopback(server.Port()), QP_HL_PING, Loopback(server.Port()), -1);
    EXPECT_EQ(server.peer.ReadLine(), "got " + ToHex(GetQueryPacket(QP_HL_PING)));

    auto answer = socket.Receive(5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->second, Loopback(server.Port()));
    RecordingQuery q(answer->second);
    EXPECT_TRUE(q.ParseAnswer(answer->first));
    EXPECT_EQ(q.flags, uint32_t(QF_ANSWERED));
}

TEST(QueryLoopback, PeerRepliesInTheScriptedOrderFromEitherPort) {
    // The challenge answer from the second port, after two copies of the
    // ping answer (the reply list is reversed).
    ScriptedPeer server(R"({"rules": [
        {"request": "ffffffff57", "order": "reverse", "replies": [
            {"data": "ffffffff4101020304", "second_port": true, "delay_ms": 50},
            {"data": "ffffffff6a", "copies": 2}]}]})");
    ASSERT_NE(server.Port(), 0);
    ASSERT_NE(server.secondPort, 0);
    LoopbackSender socket;
    socket.SendQueryPacket(Loopback(server.Port()), QP_HL2_CHALLENGE, Loopback(server.Port()), -1);

    std::vector<std::pair<std::string, uint16_t>> got;
    for (int i = 0; i < 3; ++i) {
        auto answer = socket.Receive(5000);
        ASSERT_TRUE(answer);
        got.emplace_back(ToHex(answer->first), answer->second.port);
    }
    const std::vector<std::pair<std::string, uint16_t>> expected = {
        {"ffffffff6a", server.Port()}, {"ffffffff6a", server.Port()}, {"ffffffff4101020304", server.secondPort}};
    EXPECT_EQ(got, expected);

    RecordingQuery q(Loopback(server.secondPort));
    EXPECT_TRUE(q.ParseAnswer(FromHex(got[2].first)));
    EXPECT_EQ(q.challenge, 0x04030201);
}
