// Requests on the wire to a scripted peer on 127.0.0.1 and its answers back
// through the query object.
#include <gtest/gtest.h>

#include <algorithm>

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

TEST(QueryLoopback, QuakeFamilyForms) {
    auto hex = [](std::string_view text) { return ToHex(text); };
    // Longest requests first: the peer answers the first rule that is a prefix.
    const std::string script = R"({"rules": [
        {"request": ")" + hex("\xff\xff\xff\xff\x02getstatus") + R"(", "replies": [{"data": ")" +
                               hex("\xff\xff\xff\xff\x01statusResponse\n\\sv_hostname\\MoH\n3 40 \"p\"\n") + R"("}]},
        {"request": ")" + hex("\xff\xff\xff\xffgetstatus") + R"(", "replies": [{"data": ")" +
                               hex("\xff\xff\xff\xff\x01" "disconnect") + R"("}]},
        {"request": ")" + hex("\xff\xff\xff\xffgetinfo") + R"(", "replies": [{"data": ")" +
                               hex("\xff\xff\xff\xffinfoResponse\n\\hostname\\^1Info\\sv_maxclients\\8") + R"("}]},
        {"request": ")" + hex("\xff\xff\xff\xffstatus") + R"(", "replies": [
            {"data": ")" + hex("\xff\xff\xff\xffn\\hostname\\QW\n1 2 3 4 \"q\" base 0 0\n") + R"("},
            {"data": ")" + hex("\xff\xff\xff\xffprint\n\\hostname\\Q2\n1 2 \"r\"\n") + R"("}]}]})";
    ScriptedPeer server(script);
    ASSERT_NE(server.Port(), 0);
    LoopbackSender socket;
    const CEndpoint peer = Loopback(server.Port());
    auto Exchange = [&](QueryPacket row, std::string_view expectedRequest) {
        socket.SendQueryPacket(peer, row, peer, -1);
        EXPECT_EQ(server.peer.ReadLine(), "got " + ToHex(expectedRequest));
    };

    Exchange(QP_Q3_GETINFO, std::string_view("\xff\xff\xff\xffgetinfo", 11));
    auto info = socket.Receive(5000);
    ASSERT_TRUE(info);
    RecordingQuery infoQuery(info->second);
    ASSERT_TRUE(infoQuery.ParseAnswer(info->first));
    EXPECT_EQ(infoQuery.info.name, "Info");
    EXPECT_EQ(infoQuery.info.maxPlayers, 8);

    // getstatus meets "disconnect"; the reply in the 0x02 form gets the status.
    Exchange(QP_Q3_GETSTATUS, std::string_view("\xff\xff\xff\xffgetstatus\0", 14));
    auto disconnect = socket.Receive(5000);
    ASSERT_TRUE(disconnect);
    RecordingQuery moh(disconnect->second);
    moh.repliesAllowed = true;
    EXPECT_FALSE(moh.ParseAnswer(disconnect->first));
    ASSERT_EQ(moh.sent.size(), 1u);
    socket.Send(moh.sent[0].first, moh.sent[0].second);
    EXPECT_EQ(server.peer.ReadLine(), "got " + ToHex("\xff\xff\xff\xff\x02getstatus"));
    auto status = socket.Receive(5000);
    ASSERT_TRUE(status);
    RecordingQuery statusQuery(status->second);
    ASSERT_TRUE(statusQuery.ParseAnswer(status->first));
    EXPECT_EQ(statusQuery.info.name, "MoH");
    ASSERT_EQ(statusQuery.players.size(), 1u);

    // The QuakeWorld 'n' and the Quake 2 "print" forms.
    Exchange(QP_Q2_STATUS, GetQueryPacket(QP_Q2_STATUS));
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        auto answer = socket.Receive(5000);
        ASSERT_TRUE(answer);
        RecordingQuery q(answer->second);
        ASSERT_TRUE(q.ParseAnswer(answer->first));
        ASSERT_EQ(q.players.size(), 1u);
        names.push_back(q.info.name + ":" + q.players[0].name + ":" + std::to_string(q.game));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Q2:r:3", "QW:q:2"}));
}
