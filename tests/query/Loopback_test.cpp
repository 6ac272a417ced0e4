// Requests on the wire to a scripted peer on 127.0.0.1 and its answers back
// through the query object.
#include <gtest/gtest.h>

#include <algorithm>

#include "QueryHarness.h"
#include "config/games/GameDef.h"
#include "model/ModelServices.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "query/SourceChallenge.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using querytest::FromHex;
using querytest::Loopback;
using querytest::LoopbackSender;
using querytest::RecordingQuery;
using querytest::ToHex;

using querytest::ScriptedPeer;

// Covers the shortest round trip: the row goes out, the peer prints the bytes it got, and its one
// scripted reply is parsed.
TEST(QueryLoopback, PingRowGetsItsAnswerParsed) {
    ScriptedPeer server(R"({"rules": [{"request": "ffffffff70696e6700", "replies": [{"data": "ffffffff6a"}]}]})");
    ASSERT_NE(server.Port(), 0);
    LoopbackSender socket;
    socket.SendQueryPacket(Loopback(server.Port()), QP_HL_PING, Loopback(server.Port()), -1);
    // The peer prints one line per datagram, "got " and the bytes in hex, so this compares what
    // really crossed the wire with the row itself.
    EXPECT_EQ(server.peer.ReadLine(), "got " + ToHex(GetQueryPacket(QP_HL_PING)));

    auto answer = socket.Receive(5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->second, Loopback(server.Port()));
    RecordingQuery q(answer->second);
    EXPECT_TRUE(q.ParseAnswer(answer->first));
    // Compares the whole flag word, so a ping answer that also set a data flag would fail.
    EXPECT_EQ(q.flags, uint32_t(QF_ANSWERED));
}

// Replies may come from a port other than the one asked, so each answer is kept together with its
// sender's port.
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
    // Three datagrams are due for the one request: two copies of the ping answer and one challenge
    // answer.
    for (int i = 0; i < 3; ++i) {
        auto answer = socket.Receive(5000);
        ASSERT_TRUE(answer);
        got.emplace_back(ToHex(answer->first), answer->second.port);
    }
    const std::vector<std::pair<std::string, uint16_t>> expected = {
        {"ffffffff6a", server.Port()}, {"ffffffff6a", server.Port()}, {"ffffffff4101020304", server.secondPort}};
    EXPECT_EQ(got, expected);

    // The challenge bytes 01 02 03 04 are read low byte first, which gives 0x04030201.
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
    // Sends a row and takes the peer's line for it at once. A line left unread would be compared
    // with the next request instead.
    auto Exchange = [&](QueryPacket row, std::string_view expectedRequest) {
        socket.SendQueryPacket(peer, row, peer, -1);
        EXPECT_EQ(server.peer.ReadLine(), "got " + ToHex(expectedRequest));
    };

    // The length is given so that a NUL can count: 11 is the four FF bytes and the 7 letters of
    // getinfo, while the 14 for getstatus below takes in its closing NUL.
    Exchange(QP_Q3_GETINFO, std::string_view("\xff\xff\xff\xffgetinfo", 11));
    auto info = socket.Receive(5000);
    ASSERT_TRUE(info);
    RecordingQuery infoQuery(info->second);
    ASSERT_TRUE(infoQuery.ParseAnswer(info->first));
    // The scripted hostname is "^1Info", so this also shows that the colour code is dropped from
    // the name.
    EXPECT_EQ(infoQuery.info.name, "Info");
    EXPECT_EQ(infoQuery.info.maxPlayers, 8);

    // getstatus meets "disconnect"; the reply in the 0x02 form gets the status.
    Exchange(QP_Q3_GETSTATUS, std::string_view("\xff\xff\xff\xffgetstatus\0", 14));
    auto disconnect = socket.Receive(5000);
    ASSERT_TRUE(disconnect);
    RecordingQuery moh(disconnect->second);
    moh.repliesAllowed = true;
    // False although a reply was produced: "disconnect" carries no server data, and the only
    // result is the packet in sent.
    EXPECT_FALSE(moh.ParseAnswer(disconnect->first));
    ASSERT_EQ(moh.sent.size(), 1u);
    // RecordingQuery only collects its replies, so the test has to put this one on the wire itself
    // to reach the peer's 0x02 rule.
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
    // Each answer becomes one string of server name, player name and game number, such as
    // "QW:q:2". Sorting them makes the check independent of which datagram arrives first.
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

namespace {

using querytest::Bytes;

const std::string kFF = "\xff\xff\xff\xff";
// The length 21 keeps the closing NUL, which belongs to the request: 20 characters of text and the
// NUL.
const std::string kSourceInfo = kFF + std::string("TSource Engine Query\0", 21);

// Builds one rule of the peer's JSON script. Bytes go in as hex, so NULs and quotes need no
// escaping: request 01 with reply 02 gives {"request": "01", "replies": [{"data": "02"}]}.
std::string Rule(std::string_view request, std::initializer_list<std::string> replies) {
    std::string out = R"({"request": ")" + ToHex(request) + R"(", "replies": [)";
    // A '[' still at the end of the text means no reply has been written yet, so the first one
    // gets no comma before it.
    for (const std::string& reply : replies)
        out += (out.back() == '[' ? "" : ",") + std::string(R"({"data": ")") + ToHex(reply) + R"("})";
    return out + "]}";
}

// Keeps the rules in the order given, which matters because the peer takes the first one that
// matches.
std::string Script(std::initializer_list<std::string> rules) {
    std::string out = R"({"rules": [)";
    for (const std::string& rule : rules) out += (out.back() == '[' ? "" : ",") + rule;
    return out + "]}";
}

// The player count of 2 agrees with the two records in PlayersAnswer.
std::string SourceInfoAnswer() {
    return Bytes().Text(kFF).Text("I").U8(17).Str("Loop Source").Str("de_dust2").Str("cstrike")
        .Str("Counter-Strike: Source").U16(240).U8(2).U8(24).U8(0).U8('d').U8('l').U8(0).U8(1).Str("1.0.0.71");
}

// After the count, each record is an index, a name, a 4-byte score and the time as a float, so
// bob's 3 is what later shows up as frags.
std::string PlayersAnswer() {
    return Bytes().Text(kFF).Text("D").U8(2).U8(0).Str("alice").U32(12).F32(61.5f).U8(1).Str("bob").U32(3)
        .F32(20.0f);
}

// 35 bytes in all. The first 20 are the head, the count and "mp_timelimit" with its NUL, which is
// where the split rules test cuts it.
std::string RulesAnswer() { return Bytes().Text(kFF).Text("E").U16(2).Str("mp_timelimit").Str("25").Str("sv_cheats").Str("0"); }

// In wire order, low byte first, so the number is 0x0badf00d and can't be mistaken for the unset
// -1.
const std::string kChallenge = "\x0d\xf0\xad\x0b";

// The three Source requests answered only when they carry the challenge.
std::string ChallengingSourceScript() {
    const std::string wants = kFF + "A" + kChallenge;
    // Each rule with the challenge stands before its bare form. The bare request is a prefix of
    // both, so in the other order a request with the challenge would only get another 'A' and the
    // round would never finish.
    return Script({Rule(kSourceInfo + kChallenge, {SourceInfoAnswer()}), Rule(kSourceInfo, {wants}),
                   Rule(kFF + "U" + kChallenge, {PlayersAnswer()}), Rule(kFF + "U", {wants}),
                   Rule(kFF + "V" + kChallenge, {RulesAnswer()}), Rule(kFF + "V", {wants})});
}

// Plays the answer step for one server of a game: sends the info, players
// and rules rows, parses what comes back, stores it and sends again with a
// challenge when one comes, until all three are answered.
struct AnswerRound {
    AnswerRound(uint16_t port, int gameKind) : context(clock), state(context, Loopback(port)), pending(clock) {
        // Nothing in this struct moves the clock again, so real time spent waiting on the socket
        // doesn't change the tick.
        clock.SetTick(1000);
        state.SetGameKind(gameKind);
    }

    // The ASSERT macros return from Run only. After a failure here the calling test goes on and
    // its own checks run on a partly filled state.
    void Run(std::initializer_list<std::pair<RequestSlot, QueryPacket>> requests) {
        ASSERT_TRUE(games.loaded);
        // All requests go out before any answer is read, so answers may come in any order and are
        // told apart by their flags, not by their position.
        for (const auto& [slot, row] : requests) {
            state.StartRequest(slot);
            socket.SendQueryPacket(state.Address(), row, state.Address(), state.challenge);
        }
        while (state.IsRequestPending(kRequestInfo, 1000) || state.IsRequestPending(kRequestPlayers, 1000) ||
               state.IsRequestPending(kRequestRules, 1000)) {
            // The wait is bounded, so a server that stays silent fails the test instead of hanging
            // it.
            auto answer = socket.Receive(5000);
            ASSERT_TRUE(answer) << "no answer";
            ASSERT_EQ(answer->second, state.Address());
            // The query object is new for each datagram, but pending is shared by the whole round,
            // so the parts of a split answer can meet there.
            RecordingQuery q(answer->second, &pending);
            if (!q.ParseAnswer(answer->first)) continue;  // a part of a split answer
            // With the challenging script each of the three bare requests brings its own 'A'. The
            // first resends all three requests and the later two none, so resent ends at 3 + 0 +
            // 0.
            if (q.flags & QF_CHALLENGE) {
                state.challenge = q.challenge;
                resent += ResendWithChallenge(state, q.challenge, answer->second, socket);
            }
            // Marking the slot as answered is what lets the loop end. Storing the data alone would
            // leave the request pending until Receive times out.
            if (q.flags & QF_INFO) {
                state.info = q.info;
                state.MarkAnswered(kRequestInfo);
            }
            if (q.flags & QF_PLAYERS) {
                state.players = q.players;
                state.MarkAnswered(kRequestPlayers);
            }
            if (q.flags & QF_RULES) {
                state.rules = q.rules;
                state.MarkAnswered(kRequestRules);
            }
        }
    }

    // Members are built in the order declared here: context and pending take the clock, and state
    // takes the context, so each must stay below what it uses.
    querytest::ShippedGames games;
    platform::ManualClock clock;
    core::ServerModelContext context;
    CServerState state;
    CPendingAnswers pending;
    LoopbackSender socket;
    int resent = 0;
};

// Copying an initializer_list doesn't copy its elements. The array behind this one lasts as long
// as the program, so tests can pass it to Run freely.
constexpr std::initializer_list<std::pair<RequestSlot, QueryPacket>> kSourceRequests = {
    {kRequestInfo, QP_HL2_INFO}, {kRequestPlayers, QP_HL2_PLAYERS}, {kRequestRules, QP_HL2_RULES}};

// Every "got" line the peer printed, without the word.
std::vector<std::string> Received(ScriptedPeer& server) {
    std::vector<std::string> got;
    // Ends at the first 300 ms without a line, which reads as empty. Lines are used up by reading,
    // so a second call returns only what came after the first.
    for (std::string line; !(line = server.peer.ReadLine(300)).empty();) got.push_back(line.substr(4));
    // Sorted because requests and resends may interleave differently from run to run. Callers that
    // compare contents must sort their list too.
    std::sort(got.begin(), got.end());
    return got;
}

void ExpectSourceResult(const CServerState& state) {
    EXPECT_EQ(state.info.name, "Loop Source");
    EXPECT_EQ(state.info.map, "de_dust2");
    EXPECT_EQ(state.info.players, 2);
    // Stops here on a wrong count, before the elements are indexed below.
    ASSERT_EQ(state.players.size(), 2u);
    EXPECT_EQ(state.players[0].name, "alice");
    EXPECT_EQ(state.players[1].frags, 3);
    EXPECT_EQ(state.rules.GetStringOr("mp_timelimit", ""), "25");
    EXPECT_EQ(state.rules.GetStringOr("sv_cheats", ""), "0");
}

}  // namespace

TEST(QueryLoopback, SourceServerThatWantsTheChallengeForAllThreeRequests) {
    ScriptedPeer server(ChallengingSourceScript());
    ASSERT_NE(server.Port(), 0);
    AnswerRound round(server.Port(), GameKind::HL2);
    round.Run(kSourceRequests);
    ExpectSourceResult(round.state);
    EXPECT_EQ(round.resent, 3);
    // Each request once bare (players and rules with the unset challenge)
    // and once with the challenge; the second and third 'A' send nothing.
    std::vector<std::string> expected = {ToHex(kSourceInfo),          ToHex(kSourceInfo + kChallenge),
                                         "ffffffff55ffffffff",        ToHex(kFF + "U" + kChallenge),
                                         "ffffffff56ffffffff",        ToHex(kFF + "V" + kChallenge)};
    // In the list above, 55 and 56 are 'U' and 'V', and the ffffffff after them is the unset
    // challenge -1.
    std::sort(expected.begin(), expected.end());
    // Must come before quakestat runs, because the peer prints that program's requests as well and
    // they would end up in this list.
    EXPECT_EQ(Received(server), expected);

    // quakestat follows the challenge too and reads the same server.
    const std::string quakestat = querytest::FindProgram("quakestat");
    // The skip comes after the checks on our own client, so those count even where the program is
    // missing.
    if (quakestat.empty()) GTEST_SKIP() << "quakestat is not installed: no cross-check";
    testsupport::PeerProcess qstat(quakestat, {"-a2s", "127.0.0.1:" + std::to_string(server.Port()), "-raw", "\t"});
    ASSERT_TRUE(qstat.IsRunning());
    const std::vector<std::string> line = querytest::SplitTabs(qstat.ReadLine());
    // The highest column read below is 5, so at least six are needed.
    ASSERT_GE(line.size(), 6u);
    EXPECT_EQ(line[0], "A2S");
    EXPECT_EQ(line[2], round.state.info.name);
    EXPECT_EQ(line[3], round.state.info.map);
    EXPECT_EQ(line[5], std::to_string(round.state.info.players));
}

TEST(QueryLoopback, SourceServerThatAnswersAtOnce) {
    // The bare 'U' and 'V' rules still match requests that carry ffffffff after the letter, since
    // a rule need only be a prefix.
    ScriptedPeer server(Script({Rule(kSourceInfo, {SourceInfoAnswer()}), Rule(kFF + "U", {PlayersAnswer()}),
                                Rule(kFF + "V", {RulesAnswer()})}));
    ASSERT_NE(server.Port(), 0);
    AnswerRound round(server.Port(), GameKind::HL2);
    round.Run(kSourceRequests);
    ExpectSourceResult(round.state);
    EXPECT_EQ(round.resent, 0);
    // Exactly three datagrams: nothing was sent a second time.
    EXPECT_EQ(Received(server).size(), 3u);
}

TEST(QueryLoopback, OlderEngineServerWithSplitRules) {
    // The rules come in two parts of the Half-Life form, the second first.
    const std::string rules = RulesAnswer();
    // Both parts share the id 77. The last head byte holds the part number in its high four bits
    // and the total in its low four, so part 1 of 2 is 0x12 and part 0 is 0x02.
    auto part = [&](int number, std::string_view payload) {
        return Bytes().Text("\xfe\xff\xff\xff").U32(77).U8(uint8_t(number << 4 | 2)).Text(payload).str();
    };
    const std::string info = Bytes().Text(kFF).Text("m").Str("127.0.0.1:27015").Str("Loop Old").Str("crossfire")
        .Str("valve").Str("Half-Life").U8(2).U8(16).U8(47).U8('d').U8('l').U8(0).U8(0).U8(1).U8(0);
    // The cut at 20 falls between the name "mp_timelimit" and its value "25", so that rule reads
    // correctly only if the parts are joined in number order, not in order of arrival.
    ScriptedPeer server(Script({Rule(kFF + "details", {info}), Rule(kFF + "players", {PlayersAnswer()}),
                                Rule(kFF + "rules", {part(1, rules.substr(20)), part(0, rules.substr(0, 20))})}));
    ASSERT_NE(server.Port(), 0);
    AnswerRound round(server.Port(), GameKind::HL);
    round.Run({{kRequestInfo, QP_HL_DETAILS}, {kRequestPlayers, QP_HL_PLAYERS}, {kRequestRules, QP_HL_RULES}});
    EXPECT_EQ(round.state.info.name, "Loop Old");
    EXPECT_EQ(round.state.info.map, "crossfire");
    EXPECT_EQ(round.state.players.size(), 2u);
    EXPECT_EQ(round.state.rules.GetStringOr("mp_timelimit", ""), "25");
    // No answer in this script is a challenge, so nothing may be resent.
    EXPECT_EQ(round.resent, 0);
    EXPECT_EQ(Received(server).size(), 3u);
}
