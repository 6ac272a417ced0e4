// GameSpy 1, 2 and 3 servers played by the scripted peer on 127.0.0.1: the
// request rows on the wire, answers in parts and out of order, the GameSpy 3
// challenge sent back once, and quakestat against the same peers.
#include <gtest/gtest.h>

#include "QueryHarness.h"
#include "ScriptedServer.h"
#include "foundation/text/Str.h"
#include "platform/Clock.h"

using namespace std::string_literals;
using namespace querytest;

namespace {

// quakestat's own request id.
const std::string kQstatId = "\x10\x20\x30\x40"s;

// The number after the dot in queryid orders the parts, the one before it is common to the answer,
// and the final key marks the last part. Without it a receiver could not tell that three parts are
// the whole.
const std::string kGs1Parts[] = {
    "\\hostname\\Loop GS1\\mapname\\dm1\\numplayers\\2\\maxplayers\\8\\gamename\\ut\\queryid\\10.1",
    "\\player_0\\Ann\\frags_0\\3\\ping_0\\40\\queryid\\10.2",
    "\\player_1\\Bob\\frags_1\\5\\ping_1\\60\\final\\\\queryid\\10.3",
};

std::string Gs2Answer(const std::string& id) {
    // The s suffix keeps the embedded zero bytes. The literals are split before digits because
    // "\02" would be read as one octal escape instead of a zero byte followed by the character 2.
    return "\0"s + id + "hostname\0Loop GS2\0mapname\0m2\0numplayers\0" "2\0maxplayers\0" "16\0\0"s +
           "\0\x02player_\0score_\0ping_\0\0Ann\0" "1\0" "40\0Bob\0" "2\0" "50\0\0\0"s;
}

// The two datagrams of a GameSpy 3 answer, the last one first.
std::pair<std::string, std::string> Gs3Answer(const std::string& id) {
    // In the byte after splitnum the top bit marks the last datagram and the rest is its number,
    // so 0x81 is number 1 and final. The byte after a field name is the index of its first value:
    // player_ with 1 puts Bob in the second place, behind Ann from datagram 0.
    return {"\0"s + id + "splitnum\0\x81\x01player_\0\x01" "Bob\0\0score_\0\0" "1\0" "2\0\0\0"s,
            "\0"s + id + "splitnum\0\0\0hostname\0Loop GS3\0mapname\0m3\0numplayers\0" "2\0maxplayers\0" "32\0\0"
                         "\x01player_\0\0Ann\0"s};
}

// What quakestat printed for the server: name, map, players.
std::string QuakestatSummary(const char* kind, uint16_t port) {
    const std::vector<std::string> lines =
        RunQuakestat({kind, "127.0.0.1:" + std::to_string(port), "-raw", ",", "-timeout", "3", "-retry", "1"});
    // No output becomes an empty string, which the tests take as the sign to skip the comparison.
    if (lines.empty()) return {};
    // Type, address, name, map, maximum, players, ...
    CStrVector fields;
    fields.Split(lines[0], ",");
    // A line too short to hold the player count is returned whole, so that the failed comparison
    // shows what was printed.
    if (fields.size() < 6) return lines[0];
    return fields[2] + "," + fields[3] + "," + fields[5];
}

// A datagram through its own bound query object and the interpretation.
struct Answer {
    // Every datagram gets a new query object and new records, so parts of one answer can only meet
    // through the pending answers, which the caller must keep for the whole exchange. An answer
    // that is not used is not interpreted either, and its Summary would be empty of server data.
    Answer(const std::pair<std::string, CEndpoint>& datagram, CPendingAnswers& pending, bool replies = false)
        : q(datagram.second, &pending) {
        q.BindTo(records);
        q.repliesAllowed = replies;
        used = q.ParseAnswer(datagram.first);
        if (used) q.Apply_Parse();
    }
    // Declared before the query bound to it, so it is destroyed after it.
    BoundRecords records;
    RecordingQuery q;
    bool used = false;

    std::string Summary() const {
        std::string names;
        for (const CPlayerInfo& p : q.players) names += (names.empty() ? "" : " ") + p.name;
        return q.info.name + "," + q.info.map + "," + std::to_string(q.info.players) + "," + names;
    }
};

}  // namespace

TEST(GameSpyLoopback, GameSpy1PartsOutOfOrder) {
    PeerScript script;
    // The final part is sent first, which shows that its arrival alone must not complete the
    // answer.
    script.Rule("\\status\\", {kGs1Parts[2], kGs1Parts[0], kGs1Parts[1]});
    ScriptedServer peer(script);
    ASSERT_NE(peer.Port(), 0);
    LoopbackSender socket;
    socket.SendQueryPacket(peer.Address(), QP_GS_STATUS, peer.Address(), -1);
    EXPECT_EQ(peer.NextRequest(), "got " + ToHex(GetQueryPacket(QP_GS_STATUS)));

    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    std::vector<bool> used;
    std::string summary;
    for (int i = 0; i < 3; ++i) {
        auto datagram = socket.Receive(5000);
        ASSERT_TRUE(datagram);
        Answer answer(*datagram, pending);
        used.push_back(answer.used);
        if (answer.used) summary = answer.Summary();
    }
    // The first two datagrams are only stored. The third fills the gap and yields the joined
    // answer, after which nothing may stay behind in the pending list.
    EXPECT_EQ(used, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(summary, "Loop GS1,dm1,2,Ann Bob");
    EXPECT_EQ(pending.gsAnswers.Size(), 0u);

    const std::string quakestat = QuakestatSummary("-gps", peer.Port());
    // A skip leaves the test at once, so this comparison stands last, after the program's own
    // checks have run.
    if (quakestat.empty()) GTEST_SKIP() << "quakestat is not installed";
    EXPECT_EQ(quakestat, "Loop GS1,dm1,2");
}

TEST(GameSpyLoopback, GameSpy2AnswersTheDirectRequest) {
    PeerScript script;
    // The rule is shorter than the request, which also ends in 01, so the peer compares only the
    // beginning. The answer repeats the request's id.
    script.Rule("\xfe\xfd\0QVOX\xff\xff\xff"s, {Gs2Answer("QVOX")});
    script.Rule("\xfe\xfd\0"s + kQstatId, {Gs2Answer(kQstatId)});
    ScriptedServer peer(script);
    ASSERT_NE(peer.Port(), 0);
    LoopbackSender socket;
    socket.SendQueryPacket(peer.Address(), QP_GS2_ALL, peer.Address(), -1);
    EXPECT_EQ(peer.NextRequest(), "got fefd0051564f58ffffff01");
    // One call sends two packets, the direct request and the one for a challenge. This peer has no
    // rule for the second, so the receive further down must time out with nothing.
    EXPECT_EQ(peer.NextRequest(), "got fefd0951564f04");

    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    auto datagram = socket.Receive(5000);
    ASSERT_TRUE(datagram);
    Answer answer(*datagram, pending);
    ASSERT_TRUE(answer.used);
    EXPECT_TRUE(answer.q.flags & QF_RULES);
    EXPECT_TRUE(answer.q.flags & QF_PLAYERS);
    EXPECT_EQ(answer.Summary(), "Loop GS2,m2,2,Ann Bob");
    EXPECT_FALSE(socket.Receive(200));

    const std::string quakestat = QuakestatSummary("-gs2", peer.Port());
    if (quakestat.empty()) GTEST_SKIP() << "quakestat is not installed";
    EXPECT_EQ(quakestat, "Loop GS2,m2,2");
}

TEST(GameSpyLoopback, GameSpy3WantsTheChallengeAndSplitsItsAnswer) {
    const auto [ours1, ours2] = Gs3Answer("QVOX");
    const auto [theirs1, theirs2] = Gs3Answer(kQstatId);
    PeerScript script;
    // The bytes 00 00 30 39 are 12345 in network order, the number the challenge answer gives as
    // text. The direct request has ff ff ff in that place, so it matches no rule and stays
    // unanswered.
    script.Rule("\xfe\xfd\0QVOX\x00\x00\x30\x39"s, {ours1, ours2});
    script.Rule("\xfe\xfd\x09QVO\x04"s, {"\x09QVO\x04" "12345\0"s});
    // quakestat asks without a challenge; this server answers it anyway.
    script.Rule("\xfe\xfd\0"s + kQstatId, {theirs1, theirs2});
    ScriptedServer peer(script);
    ASSERT_NE(peer.Port(), 0);
    LoopbackSender socket;
    socket.SendQueryPacket(peer.Address(), QP_GS2_ALL, peer.Address(), -1);
    EXPECT_EQ(peer.NextRequest(), "got fefd0051564f58ffffff01");
    EXPECT_EQ(peer.NextRequest(), "got fefd0951564f04");

    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    auto challenge = socket.Receive(5000);
    ASSERT_TRUE(challenge);
    Answer challenged(*challenge, pending, true);
    ASSERT_TRUE(challenged.used);
    EXPECT_EQ(challenged.q.challenge, 12345);
    ASSERT_EQ(challenged.q.sent.size(), 1u);
    EXPECT_EQ(challenged.q.sent[0].second, peer.Address());
    // The query object only records its reply. The test has to put it on the wire itself, or the
    // peer would never send the split answer.
    socket.Send(challenged.q.sent[0].first, challenged.q.sent[0].second);
    EXPECT_EQ(peer.NextRequest(), "got fefd0051564f5800003039ffffff01");

    std::vector<bool> used;
    std::string summary;
    for (int i = 0; i < 2; ++i) {
        auto datagram = socket.Receive(5000);
        ASSERT_TRUE(datagram);
        Answer answer(*datagram, pending);
        used.push_back(answer.used);
        // Both datagrams count as used, so the flag for rules decides which one gives the summary.
        // Replies are off here, and neither part may cause another request.
        if (answer.q.flags & QF_RULES) summary = answer.Summary();
        EXPECT_TRUE(answer.q.sent.empty());
    }
    EXPECT_EQ(used, (std::vector<bool>{true, true}));
    EXPECT_EQ(summary, "Loop GS3,m3,2,Ann Bob");
    EXPECT_EQ(pending.gs3SplitAnswers.Size(), 0u);

    const std::string quakestat = QuakestatSummary("-gs3", peer.Port());
    if (quakestat.empty()) GTEST_SKIP() << "quakestat is not installed";
    EXPECT_EQ(quakestat, "Loop GS3,m3,2");
}
