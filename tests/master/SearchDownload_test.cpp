// The master search download against the fake master of tests/peers on
// 127.0.0.1: the request it sends, what it makes of each kind of reply, its
// progress, its time-outs and a cancel in the middle of a reply.
#include "master/SearchDownload.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "master/MasterMessage.h"
#include "MasterPeerLines.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace master;
using testsupport::FromHex;
using testsupport::ToHex;

namespace {

using Download = CServerListDownloadThread;

// INADDR_LOOPBACK is in host order, while the address service hands out network order, the same
// order the parsed records use for their ip.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);
// A scrambled message has at least two bytes: a reply without records is
// its kind and a byte that starts no record.
const std::string kNoRecords = "\x00\x00"s;

// Writes one server the way the master lays it out. Each text takes its length plus a closing zero
// byte, so a record is 41 bytes plus the name. The query port is the port plus one, 70000 is a
// player limit that does not fit in 16 bits, and the age travels as its two's complement, so -1
// goes out as 0xFFFF.
std::string Record(uint32_t ipHostOrder, uint16_t port, const std::string& name, int16_t age) {
    MasterWriter w;
    w.U32(ipHostOrder).U16(port).U16(uint16_t(port + 1)).Text("q3").Text(name).U32(3).U32(70000).Byte(1);
    w.Text("q3dm17").Text("baseq3").Text("ffa").U16(uint16_t(age));
    return w.Take();
}

// A reply as the master frames it: u32 total, then the scrambled body.
std::string Reply(std::string body) {
    // The scrambler gets a fixed byte in place of a random one, so a given body gives the same
    // reply on every run. Scrambling comes before framing because the total in front stays in the
    // clear and counts the bytes as they are sent.
    ScrambleMessage(body, [] { return uint8_t(0x33); });
    return FrameMessage(body);
}

// Just the length field, for replies whose announced total must disagree with what follows. The
// total counts its own four bytes: Total(100) plus 86 bytes is a reply 10 bytes short.
std::string Total(uint32_t total) { return MasterWriter().U32(total).Take(); }

// Waits (bounded) until the condition holds; false when it never did.
template <typename Condition>
bool Eventually(Condition condition, int seconds = 60) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait. The
    // default of 60 seconds is longer than the 30 seconds of silence after which a download gives
    // up by itself, so a stalled one shows up as its own error and not as a failed wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SearchDownloadTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a peer that
    // is not there. The peer's first output line starts with its TCP port, and the rest of that
    // line is ignored.
    void SetUp() override {
        ASSERT_NE(peer_.Port(), 0) << "master_peer.py did not start";
        std::istringstream ports(peer_.FirstLine());
        ports >> tcpPort_;
    }

    // Builds a download with all its surroundings replaced: address, port, game names, random
    // bytes and both time limits. The port service captures the fixture and reads tcpPort_ when it
    // is called, so the download must not outlive the fixture; the tests keep it in a local
    // variable, which is gone before the fixture is.
    std::unique_ptr<Download> Make(int silenceMs = Download::kSilenceTimeoutMs, uint32_t ip = kLoopback,
                                   int totalMs = Download::kTotalTimeoutMs) {
        Download::Services s;
        s.masterAddress = [ip] { return ip; };
        s.port = [this] { return uint16_t(tcpPort_); };
        s.gameName = [](uint32_t game) { return game == 5 ? "q3"s : "other"s; };
        s.randomByte = [] { return uint8_t(0x5A); };
        s.silenceTimeoutMs = silenceMs;
        s.totalTimeoutMs = totalMs;
        return std::make_unique<Download>(std::move(s));
    }

    void Command(const std::string& json) { lines_.Command(json); }
    // The request as the peer unscrambled it.
    std::string NextRequest() {
        // Reports come in the order things happened. A test that runs several downloads may still
        // have the closing line of the previous connection queued, and taking that for the request
        // would compare the wrong bytes. The request itself is the hex after the last space of a
        // "tcp " line.
        std::string line = lines_.NextReport();
        while (line.ends_with(" closed")) line = lines_.NextReport();  // the last download's connection
        EXPECT_TRUE(line.starts_with("tcp ")) << line;
        return FromHex(line.substr(line.rfind(' ') + 1));
    }
    // Sends the bytes exactly as given, with no framing or scrambling added, which is what lets
    // the tests send broken or partial replies. Hex carries zero and other unprintable bytes
    // through the JSON. Call it after NextRequest, when the connection is known to exist.
    void SendRaw(const std::string& bytes) { Command(R"({"tcp_raw": ")" + ToHex(bytes) + R"("})"); }

    static bool Finish(Download& d) { return Eventually([&] { return d.IsDone(); }); }

    // Declared before lines_, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    testsupport::PythonPeer peer_{"master_peer.py"};
    int tcpPort_ = 0;
    mastertest::MasterPeerLines lines_{peer_};
};

}  // namespace

// Checks the request byte by byte, then its size limit. The fixed part is 33 bytes: the kind, four
// closing zeros and seven 32-bit numbers, which leaves 223 for the texts. In the third case the
// texts are 340 long, 117 too many: the country gives up all its 40 and the map the other 77, so
// 123 of its 200 remain.
TEST(ListRequest, CarriesTheSearchAndCutsTheLastTextsFirst) {
    CMasterSearchParams search;
    search.mod = "osp";
    search.map = "q3dm17";
    search.country = "DE";
    search.players = {1, 2};
    search.slots = {-1, 16};
    search.freeSlots = {3, -1};
    search.flags = 0x0E;
    MasterWriter expected(1);
    expected.Text("").Text("osp").Text("q3dm17").Text("DE").I32(1).I32(2).I32(-1).I32(16).I32(3).I32(-1).U32(0x0E);
    EXPECT_EQ(ToHex(BuildListRequest(search, "")), ToHex(expected.Message()));
    EXPECT_TRUE(BuildListRequest(search, "").starts_with("\x01\x00"s));

    // The texts have 256 - 33 bytes between them.
    struct Case {
        size_t mod, map, country;
        size_t wantMod, wantMap, wantCountry;
    } cases[] = {
        {100, 100, 23, 100, 100, 23},   // fits exactly
        {100, 100, 40, 100, 100, 23},   // the country is cut
        {100, 200, 40, 100, 123, 0},    // then the map
        {300, 10, 10, 223, 0, 0},       // and at last the mod
    };
    for (const Case& c : cases) {
        search.mod.assign(c.mod, 'm');
        search.map.assign(c.map, 'p');
        search.country.assign(c.country, 'c');
        const std::string request = BuildListRequest(search, "");
        EXPECT_LE(request.size(), Download::kRequestBytes);
        // Reading the request back in wire order shows that a cut text still ends in its zero
        // byte; a lost one would run a text into the next. The 28 bytes left over are the seven
        // numbers, which must survive whatever is cut.
        MasterReader in(request);
        uint8_t type = 0;
        std::string game, mod, map, country;
        ASSERT_TRUE(in.Byte(type) && in.Text(game) && in.Text(mod) && in.Text(map) && in.Text(country));
        EXPECT_EQ(in.Remaining(), 28u);
        EXPECT_EQ(mod.size(), c.wantMod) << c.mod << " " << c.map << " " << c.country;
        EXPECT_EQ(map.size(), c.wantMap);
        EXPECT_EQ(country.size(), c.wantCountry);
    }
}

// Runs the parser without a network. The expected error decides the expected outcome too: an empty
// one means ReadListReply must return true. A broken tail is no error, so the two stray bytes
// after record "one" are dropped and that record is kept.
TEST(ListReply, ReadsRecordsAndRefusesBrokenReplies) {
    struct Case {
        const char* what;
        std::string reply;
        std::string error;  // empty: success
        size_t records;
    } cases[] = {
        {"three records", Reply("\x00"s + Record(0x0A000001, 27960, "one", 5) + Record(0x0A000002, 27961, "two", -1) +
                                Record(0x0A000003, 27962, "three", 0)),
         "", 3},
        {"no records", Reply(kNoRecords), "", 0},
        {"a record cut short ends them", Reply("\x00"s + Record(0x0A000001, 27960, "one", 5) + "\x0A\x00"s), "", 1},
        {"the master's error", Reply("\x01Server is busy\0"s), "Server is busy", 0},
        {"the master's error without a text", Reply("\x01\0"s), kListReplyInvalidType, 0},
        {"three bytes", "\x04\x00\x00"s, kListReplyTooShort, 0},
        {"fewer than announced", Total(100) + std::string(86, 'x'), kListReplyWrongLength, 0},
        {"more than announced", Total(100) + std::string(106, 'x'), kListReplyWrongLength, 0},
        {"a total below its own length", Total(2) + "\x01\x02"s, kListReplyWrongLength, 0},
        {"an unknown kind", Reply("\x07zz"s), kListReplyInvalidType, 0},
        {"not scrambled", Total(7) + "\x02\x00\x00"s, kListReplyInvalidType, 0},
        {"an empty body", Total(4), kListReplyInvalidType, 0},
    };
    for (Case& c : cases) {
        std::vector<MasterServerListEntry> records;
        std::string error;
        EXPECT_EQ(ReadListReply(c.reply, records, error), c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(records.size(), c.records) << c.what;
    }

    // One record checked field by field, with values that expose mix-ups: 0x0A000102 reads
    // differently when its bytes are swapped, and an age of -7 is sent as 65529 and must come back
    // negative.
    std::string reply = Reply("\x00"s + Record(0x0A000102, 27960, "one", -7));
    std::vector<MasterServerListEntry> records;
    std::string error;
    ASSERT_TRUE(ReadListReply(reply, records, error));
    const MasterServerListEntry& r = records.at(0);
    EXPECT_EQ(r.ip, htonl(0x0A000102)) << "host order on the wire, network order in the record";
    EXPECT_EQ(r.port, 27960);
    EXPECT_EQ(r.queryPort, 27961);
    EXPECT_EQ(r.game, "q3");
    EXPECT_EQ(r.name, "one");
    EXPECT_EQ(r.players, 3);
    EXPECT_EQ(r.maxPlayers, 0xFFFF) << "a count past 16 bits is clamped";
    EXPECT_TRUE(r.password);
    EXPECT_EQ(r.map, "q3dm17");
    EXPECT_EQ(r.extra1, "baseq3");
    EXPECT_EQ(r.extra2, "ffa");
    EXPECT_EQ(r.age, -7);
}

// Follows a download through its states: idle, busy, done but still busy, and idle again after
// ClearBusy. Then the same object is used for a second search.
TEST_F(SearchDownloadTest, DownloadsTheMatchingServers) {
    auto d = Make();
    EXPECT_TRUE(d->IsIdle());
    const std::string body = "\x00"s + Record(0x0A000001, 27960, "one", 5) + Record(0x0A000002, 27961, "two", -1) +
                             Record(0x0A000003, 27962, "three", 0);
    // The peer is given its answer before the download starts, so it is ready when the request
    // arrives. The body goes over plain; the peer does the scrambling and framing, unlike with
    // SendRaw.
    Command(R"({"list_reply": ")" + ToHex(body) + R"("})");
    CMasterSearchParams search;
    search.game = 5;
    search.players = {2, 9};
    ASSERT_TRUE(d->StartDownload(search));
    EXPECT_TRUE(d->IsBusy());
    EXPECT_FALSE(d->IsIdle());

    EXPECT_TRUE(NextRequest().starts_with("\x01q3\0"s)) << "the game's short name";
    ASSERT_TRUE(Finish(*d));
    EXPECT_FALSE(d->Failed());
    EXPECT_EQ(d->GetError(), "");
    ASSERT_EQ(d->GetResult().size(), 3u);
    EXPECT_EQ(d->GetResult()[2].name, "three");
    EXPECT_EQ(d->GetProgress(), 100);
    EXPECT_TRUE(d->IsBusy()) << "busy until the controller takes the result";
    d->ClearBusy();
    // Clearing busy may come before the worker has fully ended, so idle is waited for and not
    // expected at once.
    EXPECT_TRUE(Eventually([&] { return d->IsIdle(); }));

    // Again, with nothing found: the results of the last one are gone.
    Command(R"({"list_reply": ")" + ToHex(kNoRecords) + R"("})");
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    ASSERT_TRUE(Finish(*d));
    EXPECT_FALSE(d->Failed());
    EXPECT_TRUE(d->GetResult().empty());
}

// Sends broken replies through a real connection and checks that their errors match those of the
// parser. One download object serves all cases, so each case also shows that the previous failure
// left nothing behind.
TEST_F(SearchDownloadTest, RequestAndRepliesOnTheWire) {
    // The s suffix on the literals matters: it keeps zero bytes inside the string, where a plain
    // literal would end at the first one.
    struct Case {
        const char* what;
        std::string raw;  // sent after the request, then the connection closes
        std::string error;
    } cases[] = {
        {"the master's error", Reply("\x01No servers for you\0"s), "No servers for you"},
        {"three bytes", "\x04\x00\x00"s, kListReplyTooShort},
        {"90 of 100 bytes", Total(100) + std::string(86, 'x'), kListReplyWrongLength},
        {"110 of 100 bytes", Total(100) + std::string(106, 'x'), kListReplyWrongLength},
        {"kind 7", Reply("\x07zz"s), kListReplyInvalidType},
    };
    auto d = Make();
    for (const Case& c : cases) {
        // StartDownload needs an idle object, and the worker of the previous case may still be
        // ending after its ClearBusy.
        ASSERT_TRUE(Eventually([&] { return d->IsIdle(); })) << c.what;
        CMasterSearchParams search;
        search.game = 0;
        search.mod = "m";
        search.players = {1, 2};
        search.slots = {3, 4};
        search.freeSlots = {5, -1};
        search.flags = 0x0B;
        ASSERT_TRUE(d->StartDownload(search));
        // Game 0 is sent as an empty name. The name service would answer "other" for it, so this
        // also shows that its answer is not used for 0.
        EXPECT_EQ(ToHex(NextRequest()), ToHex(BuildListRequest(search, "")));
        SendRaw(c.raw);
        // The close is what tells the download that a short reply will not grow any further. With
        // 90 of 100 bytes and an open connection it would wait until the silence limit and report
        // a different error.
        Command(R"({"close": true})");
        ASSERT_TRUE(Finish(*d)) << c.what;
        EXPECT_TRUE(d->Failed()) << c.what;
        EXPECT_EQ(d->GetError(), c.error) << c.what;
        EXPECT_TRUE(d->GetResult().empty()) << c.what;
        d->ClearBusy();
    }
}

TEST_F(SearchDownloadTest, ATotalAbove64MiBEndsTheDownloadBeforeMoreIsBuffered) {
    auto d = Make();
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    NextRequest();
    // Just the four bytes of the total are sent, so the refusal can come from nothing but the
    // announced size. If the download went on waiting for the body, it would end with the silence
    // error instead.
    SendRaw(Total(Download::kMaxReplyBytes + 1));  // and the connection stays open
    ASSERT_TRUE(Finish(*d));
    EXPECT_EQ(d->GetError(), kListReplyWrongLength);
}

TEST(ListReply, A64MiBReplyKeepsTheStatedNumberOfRecords) {
    // The smallest records: the most a reply of the largest size can hold.
    const std::string record = Record(0x0A000001, 27960, "", 0);
    // Four bytes are set aside for the total and three for the kind and what scrambling adds. The
    // size check on the finished reply below confirms that this is enough.
    const size_t count = (Download::kMaxReplyBytes - 4 - 3) / record.size();
    std::string body = "\x00"s;
    body.reserve(1 + count * record.size());
    for (size_t i = 0; i < count; ++i) body += record;
    std::string reply = Reply(std::move(body));
    ASSERT_LE(reply.size(), Download::kMaxReplyBytes);
    std::vector<MasterServerListEntry> records;
    std::string error;
    size_t leftOut = 0;
    ASSERT_TRUE(ReadListReply(reply, records, error, &leftOut));
    EXPECT_EQ(records.size(), kMaxListRecords);
    EXPECT_EQ(leftOut, count - kMaxListRecords);
    // The capacity is checked along with the size, because a vector that grows by steps could hold
    // far more memory than its records need.
    EXPECT_LE(records.capacity(), kMaxListRecords);
}

TEST_F(SearchDownloadTest, AReplyPastTheCapIsCutAndSaysSo) {
    auto d = Make();
    std::string body = "\x00"s;
    const size_t count = kMaxListRecords + 1234;
    // Each record gets its own address, counting up from 10.0.0.0. The address of the last one
    // kept therefore shows that the first kMaxListRecords were kept in order and the 1234 at the
    // end were dropped.
    for (size_t i = 0; i < count; ++i) body += Record(0x0A000000 + uint32_t(i), 27960, "", 0);
    Command(R"({"list_reply": ")" + ToHex(body) + R"("})");
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    ASSERT_TRUE(Finish(*d));
    EXPECT_FALSE(d->Failed());
    ASSERT_EQ(d->GetResult().size(), kMaxListRecords);
    EXPECT_EQ(ntohl(d->GetResult().back().ip), 0x0A000000 + uint32_t(kMaxListRecords) - 1);
    EXPECT_EQ(d->GetLeftOut(), 1234u);
    d->ClearBusy();

    // The next search starts uncut.
    ASSERT_TRUE(Eventually([&] { return d->IsIdle(); }));
    Command(R"({"list_reply": ")" + ToHex(kNoRecords) + R"("})");
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    ASSERT_TRUE(Finish(*d));
    EXPECT_EQ(d->GetLeftOut(), 0u);
}

// Feeds one reply in four pieces and reads the progress after each. With two bytes the total is
// still incomplete, so the progress is 0; from four bytes on it is received * 100 / total, rounded
// down. A reply of 200 bytes would show 0, 2, 50 and 100.
TEST_F(SearchDownloadTest, ProgressGrowsWithTheReply) {
    auto d = Make();
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    NextRequest();
    const std::string reply = Reply("\x00"s + Record(0x0A000001, 27960, std::string(150, 'n'), 5));
    ASSERT_GT(reply.size(), 100u);
    std::vector<int> seen;
    for (size_t cut : {size_t(2), size_t(4), reply.size() / 2, reply.size()}) {
        // Each piece starts where the last one ended. That works because the loop waits until
        // everything sent so far has been received, so the count holds still while it is read
        // twice.
        SendRaw(reply.substr(d->ReceivedBytes(), cut - d->ReceivedBytes()));
        ASSERT_TRUE(Eventually([&] { return d->ReceivedBytes() == cut; })) << cut;
        seen.push_back(d->GetProgress());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, int(400 / reply.size()), int(reply.size() / 2 * 100 / reply.size()), 100}));
    // Whole as announced: done at once, though the master keeps the
    // connection open.
    ASSERT_TRUE(Finish(*d));
    EXPECT_EQ(d->GetError(), "");
    EXPECT_EQ(d->GetResult().size(), 1u);
    EXPECT_TRUE(lines_.NextReport().ends_with(" closed"));
}

// A byte now and then keeps the silence limit from ending the download; the
// limit of the whole download ends it.
TEST_F(SearchDownloadTest, AMasterThatTricklesIsGivenUpAtTheDeadline) {
    EXPECT_EQ(Download::Services().totalTimeoutMs, 120'000);
    // One byte every 200 ms stays well inside the 800 ms of silence, and the limit of 2000 ms for
    // the whole lets about ten bytes through. The bound of 20 below leaves room for a slow
    // machine.
    auto d = Make(800, kLoopback, 2'000);
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    NextRequest();
    const std::string reply = Total(1000) + std::string(996, 'x');
    for (size_t at = 0; at < reply.size() && !d->IsDone(); ++at) {
        SendRaw(reply.substr(at, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(Finish(*d));
    EXPECT_EQ(d->GetError(), "ERROR: The master server did not send the whole list in time");
    EXPECT_LT(d->ReceivedBytes(), 20u);
}

TEST_F(SearchDownloadTest, AMasterThatNeverAnswersIsGivenUp) {
    // The tests run with shortened limits, so the real defaults are checked on a fresh Services
    // object.
    EXPECT_EQ(Download::Services().silenceTimeoutMs, 30'000);
    EXPECT_EQ(Download::Services().connectTimeoutMs, 10'000);
    auto d = Make(500);
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    NextRequest();
    // Two bytes are not even a whole total, so the silence limit must also hold in the middle of
    // the length field.
    SendRaw("\x40\x00"s);  // some bytes, then silence
    ASSERT_TRUE(Finish(*d));
    EXPECT_EQ(d->GetError(), "ERROR: The master server did not answer");
    EXPECT_TRUE(d->IsBusy());
}

TEST_F(SearchDownloadTest, AMasterThatCannotBeReachedFailsWithItsReason) {
    // No address yet: nothing is connected (an address of 0 would be this machine).
    auto unknown = Make(Download::kSilenceTimeoutMs, 0);
    ASSERT_TRUE(unknown->StartDownload(CMasterSearchParams()));
    ASSERT_TRUE(Finish(*unknown));
    EXPECT_EQ(unknown->GetError(), "ERROR: No master server address");

    // A port on which nothing listens, so the connection is refused at once and the error is the
    // system's own text for that. It must be set before the download asks for its port.
    tcpPort_ = testsupport::FreeLoopbackPort();
    auto refused = Make();
    ASSERT_TRUE(refused->StartDownload(CMasterSearchParams()));
    ASSERT_TRUE(Finish(*refused));
    EXPECT_EQ(refused->GetError(), std::string(strerror(ECONNREFUSED)));
}

TEST_F(SearchDownloadTest, ACancelDropsTheDownloadAndLetsTheNextStart) {
    auto d = Make();
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    NextRequest();
    SendRaw(Total(100) + "abc");  // part of a reply
    // Four bytes of total and three of body. Waiting for all seven makes sure the cancel falls in
    // the middle of a reply and not before its first byte.
    ASSERT_TRUE(Eventually([&] { return d->ReceivedBytes() == 7; }));
    d->Cancel();
    // Busy and done are false straight after Cancel, while idle turns true later, once the worker
    // has ended. A caller that wants to start again must therefore wait for IsIdle and not for
    // IsBusy to clear.
    EXPECT_FALSE(d->IsBusy());
    EXPECT_FALSE(d->IsDone());
    // The worker wakes at once; until it has ended no other may start.
    ASSERT_TRUE(Eventually([&] { return d->IsIdle(); }));
    EXPECT_FALSE(d->IsBusy() || d->IsDone()) << "the cancelled outcome is not offered";
    EXPECT_EQ(d->GetError(), "") << "a cancel leaves no text";
    // The request line was already taken by NextRequest, so the next report is about this
    // connection and shows that the cancel closed it.
    EXPECT_TRUE(lines_.NextReport().ends_with(" closed"));

    Command(R"({"list_reply": ")" + ToHex("\x00"s + Record(0x0A000009, 27960, "next", 1)) + R"("})");
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    ASSERT_TRUE(Finish(*d));
    ASSERT_EQ(d->GetResult().size(), 1u);
    EXPECT_EQ(d->GetResult()[0].name, "next");
}

TEST_F(SearchDownloadTest, DestroyingARunningDownloadEndsItsWorker) {
    auto d = Make();
    ASSERT_TRUE(d->StartDownload(CMasterSearchParams()));
    NextRequest();
    d.reset();  // the worker is waiting for an answer that never comes
    // The peer seeing its connection close is the proof that the socket did not outlive the
    // object.
    EXPECT_TRUE(lines_.NextReport().ends_with(" closed"));
}
