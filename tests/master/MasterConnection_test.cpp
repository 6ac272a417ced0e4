// The account connection against the fake master of tests/peers on
// 127.0.0.1: what it sends, what it makes of what it receives, and how it
// ends a broken stream. "Timer100" is fired by hand and the loop's timers
// run on the test's clock, so each Poll and each deadline is one the test chose.
#include "master/MasterConnection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>

#include "foundation/data/Crc32.h"
#include "foundation/events/DebugLog.h"
#include "foundation/events/TimerService.h"
#include "master/MasterMessage.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "MasterPeerConnection.h"
#include "MasterPeerLines.h"
#include "support/ConsoleCapture.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace master;
using testsupport::FromHex;
using testsupport::ToHex;

namespace {

constexpr uint8_t kRandom = 0x5A;

struct Event {
    intptr_t code;
    intptr_t argument;
    bool operator==(const Event&) const = default;
};

// Records the "Management" events; onEvent runs inside each.
struct EventRecorder : CEventListener {
    std::vector<Event> events;
    std::function<void()> onEvent;
    void OnEvent(int, intptr_t a, intptr_t b) override {
        events.push_back({a, b});
        if (onEvent) onEvent();
    }
};

struct RecordingWindows : IBuddyWindows {
    std::vector<std::pair<uint32_t, bool>> shown;  // ChatLineArrived
    std::vector<uint32_t> flashed;
    std::vector<std::pair<CBuddy, std::function<void(bool)>>> questions;
    std::function<void()> onAsk;
    void ChatLineArrived(uint32_t id, bool show) override { shown.emplace_back(id, show); }
    void FlashChatWindow(uint32_t id) override { flashed.push_back(id); }
    void AskAuthorisation(const CBuddy& requester, std::function<void(bool)> done) override {
        questions.emplace_back(requester, std::move(done));
        if (onAsk) onAsk();
    }
};

// A buddy record as the master writes it.
std::string Record(uint32_t id, const std::string& name, uint32_t status, const std::string& away = "") {
    MasterWriter w;
    w.U32(id).Text(name).U32(0x77).U32(status).Text(away);
    if (status == BUDDY_INGAME) w.Text("cstrike").Text("cs").U32(0x0A000005).U16(27015).U16(27016).Text("de_dust");
    return w.Take();
}

size_t LineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

std::string Message(uint8_t type, const std::string& fields = "") { return std::string(1, char(type)) + fields; }

std::string Frame(std::string message) {
    ScrambleMessage(message, [] { return kRandom; });
    return FrameMessage(message);
}

class MasterConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_DebugLog.Open(LogPath().string()));
        ASSERT_NE(peer_.Port(), 0) << "master_peer.py did not start";
        std::istringstream ports(peer_.FirstLine());
        ports >> tcpPort_;
        management_.Connect(&recorder_, "test");
    }
    void TearDown() override { g_DebugLog.Close(); }

    std::filesystem::path LogPath() const { return dir_ / "debug.log"; }
    std::string DebugLog() const { return testsupport::ReadFile(LogPath()); }

    void Tick() { driver_.Tick(); }
    void ConnectToPeer() { driver_.Connect(tcpPort_); }

    void Command(const std::string& json) { lines_.Command(json); }
    std::string NextReport() { return lines_.NextReport(); }
    std::string NextMessage() { return lines_.NextMessage(); }
    void SendRaw(const std::string& bytes) { Command(R"({"tcp_raw": ")" + ToHex(bytes) + R"("})"); }

    size_t Readable() const { return driver_.Readable(); }
    void TickWhenArrived(size_t count) { driver_.TickWhenArrived(count); }
    // Sends the messages framed in one write and polls until all are read.
    void Receive(const std::vector<std::string>& messages) {
        std::string bytes;
        for (const std::string& m : messages) bytes += Frame(m);
        driver_.ReceiveAll(bytes);
    }

    testsupport::TempDir dir_;
    testsupport::PythonPeer peer_{"master_peer.py"};
    int tcpPort_ = 0;
    mastertest::MasterPeerLines lines_{peer_};
    platform::ManualClock clock_;
    testsupport::ManualTimerLoop loop_{clock_};
    CEventSource timer100_{kEventTimer100};
    CEventSource management_{kEventManagement};
    EventRecorder recorder_;
    RecordingWindows windows_;
    CMasterServerConnectionNew connection_{[this] {
        CMasterServerConnectionNew::Services s(loop_, clock_, timer100_, management_);
        s.windows = &windows_;
        s.randomByte = [] { return kRandom; };
        return s;
    }()};
    mastertest::PeerConnectionDriver driver_{connection_, loop_, timer100_, lines_};
};

}  // namespace

TEST(Buddy, AddressTextAndCopyInfo) {
    CBuddy buddy;
    buddy.id = 7;
    buddy.address = 0x0A000005;
    buddy.connectPort = 27015;
    EXPECT_EQ(buddy.GetAddressText(), "10.0.0.5:27015");
    buddy.queryPort = 27016;
    EXPECT_EQ(buddy.GetAddressText(), "10.0.0.5:27015:27016");

    CBuddy other;
    other.id = 9;
    other.name = "b";
    other.status = BUDDY_ONLINE;
    buddy.CopyInfo(other);
    EXPECT_EQ(buddy.id, 7u);
    EXPECT_EQ(buddy.name, "b");
    EXPECT_EQ(buddy.status, uint32_t(BUDDY_ONLINE));
    EXPECT_EQ(buddy.connectPort, 0);
}

// A record's texts of any length: each keeps its bound, cut before a
// character that does not fit, and holds no more memory than it keeps.
TEST(Buddy, ReadKeepsBoundedTexts) {
    const auto text = [](size_t bound, size_t length) {
        std::string t(bound - 1, 'a');
        while (t.size() < length) t += "\xE2\x82\xAC";  // €, across the cut
        return t;
    };
    const std::string name = text(CBuddy::kMaxNameBytes, 60'000);
    const std::string away = text(CBuddy::kMaxAwayTextBytes, 500'000);
    MasterWriter w;
    w.U32(7).Text(name).U32(0).U32(BUDDY_INGAME).Text(away);
    w.Text(name).Text(name).U32(0x0A000005).U16(27015).U16(0).Text(away);
    MasterReader in(w.Message());
    CBuddy buddy;
    ASSERT_TRUE(buddy.ReadFields(in));
    for (const auto& [kept, bound] : {std::pair{&buddy.name, CBuddy::kMaxNameBytes}, {&buddy.game, CBuddy::kMaxNameBytes},
                                      {&buddy.mod, CBuddy::kMaxNameBytes}, {&buddy.awayText, CBuddy::kMaxAwayTextBytes},
                                      {&buddy.detailText, CBuddy::kMaxAwayTextBytes}}) {
        EXPECT_EQ(*kept, std::string(bound - 1, 'a'));
        EXPECT_LE(kept->capacity(), bound);
    }
    EXPECT_EQ(buddy.connectPort, 27015);

    // Short texts stay whole.
    MasterWriter small;
    small.U32(8).Text("b\xE2\x82\xAC").U32(0).U32(BUDDY_ONLINE).Text("back soon");
    MasterReader smallIn(small.Message());
    ASSERT_TRUE(buddy.ReadFields(smallIn));
    EXPECT_EQ(buddy.name, "b\xE2\x82\xAC");
    EXPECT_EQ(buddy.awayText, "back soon");
}

TEST_F(MasterConnectionTest, KeepAliveGoesOnTheWireAsEightBytes) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Command(R"({"frames": true})");
    connection_.SendKeepAlive();
    Tick();
    EXPECT_TRUE(NextReport().ends_with(" 08000000015a535a"));
}

TEST_F(MasterConnectionTest, LoginAnswersSetTheOwnRecordAndEmptyTheBuddies) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(11, "\x00"s + MasterWriter().U32(1).Take() + Record(3, "carol", BUDDY_ONLINE))});
    ASSERT_EQ(connection_.Buddies().size(), 1u);

    Receive({Message(6, "\x01"s + Record(1, "me", BUDDY_ONLINE, "away"))});
    EXPECT_EQ(connection_.OwnRecord().name, "me");
    EXPECT_EQ(connection_.OwnRecord().awayText, "away");
    EXPECT_TRUE(connection_.Buddies().empty());

    Receive({Message(11, "\x00"s + MasterWriter().U32(1).Take() + Record(3, "carol", BUDDY_ONLINE))});
    Receive({Message(6, "\x08"s)});
    EXPECT_EQ(connection_.OwnRecord().name, "me");
    EXPECT_TRUE(connection_.Buddies().empty());
    EXPECT_EQ(recorder_.events, (std::vector<Event>{{BuddiesChanged, 0},
                                                     {LoginAnswerReceived, LOGIN_OK},
                                                     {BuddiesChanged, 0},
                                                     {LoginAnswerReceived, LOGIN_INCORRECT}}));
}

TEST_F(MasterConnectionTest, RefreshedPresenceKeepsTheConversations) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    const std::string list = Message(11, "\x00"s + MasterWriter().U32(2).Take() + Record(3, "carol", BUDDY_ONLINE) +
                                             Record(4, "dave", BUDDY_INGAME));
    Receive({list});
    ASSERT_EQ(connection_.Buddies().size(), 2u);
    EXPECT_EQ(connection_.Buddies()[1].GetAddressText(), "10.0.0.5:27015:27016");
    EXPECT_NE(DebugLog().find("Address: 10.0.0.5:27015:27016\n"), std::string::npos);
    EXPECT_NE(DebugLog().find("Addr: 167772165 QPort: 27016 CPort: 27015\n"), std::string::npos);

    Receive({Message(5, "\x00"s + MasterWriter().U32(3).U32(2).Raw("hi").Take())});
    Receive({Message(12, Record(3, "carol", BUDDY_OFFLINE, "gone"))});
    ASSERT_EQ(connection_.Buddies().size(), 2u);
    EXPECT_EQ(connection_.Buddies()[0].status, uint32_t(BUDDY_OFFLINE));
    EXPECT_EQ(connection_.Buddies()[0].awayText, "gone");
    EXPECT_EQ(connection_.ChatLines(3), (std::vector<ChatLine>{{"carol", "hi"}}));
    EXPECT_NE(DebugLog().find("Update BuddyList\n"), std::string::npos);

    Receive({Message(12, Record(9, "erin", BUDDY_ONLINE))});
    ASSERT_EQ(connection_.Buddies().size(), 3u);
    EXPECT_EQ(connection_.Buddies()[2].name, "erin");

    // A whole new list replaces presence only.
    Receive({list});
    EXPECT_EQ(connection_.Buddies().size(), 2u);
    EXPECT_EQ(connection_.ChatLines(3).size(), 1u);
}

TEST_F(MasterConnectionTest, FramesAreCutWhereverTheWritesEnd) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    // A Poll from inside a handler (a nested loop) must not touch the stream.
    std::vector<bool> nested;
    recorder_.onEvent = [&] { nested.push_back(connection_.Poll()); };

    // Two in one write: both in one Poll, in order.
    const std::string two = Frame(Message(11, "\x00"s + MasterWriter().U32(0).Take())) + Frame(Message(6, "\x07"s));
    SendRaw(two);
    TickWhenArrived(two.size());
    EXPECT_EQ(recorder_.events, (std::vector<Event>{{BuddiesChanged, 0}, {LoginAnswerReceived, LOGIN_BLOCKED}}));
    EXPECT_EQ(nested, (std::vector<bool>{true, true}));
    EXPECT_TRUE(connection_.ReceiveBuffer().empty());

    // One in three writes: handled when its last byte is here.
    const std::string frame = Frame(Message(9, MasterWriter().U32(1234).Take()));
    const size_t cuts[] = {0, 2, 7, frame.size()};
    for (int piece = 0; piece < 3; ++piece) {
        SendRaw(frame.substr(cuts[piece], cuts[piece + 1] - cuts[piece]));
        TickWhenArrived(cuts[piece + 1] - cuts[piece]);
        EXPECT_EQ(connection_.GetUsersOnline(), piece == 2 ? 1234u : 0u);
        EXPECT_EQ(connection_.ReceiveBuffer().size(), piece == 2 ? 0u : cuts[piece + 1]);
    }
    EXPECT_TRUE(connection_.IsOpen());
}

TEST_F(MasterConnectionTest, ABrokenStreamClosesAndEmptiesBothBuffers) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length 3", "\x03\0\0\0\x01\x02"s},
        {"length 2 MiB", "\x00\x00\x20\x00\x01\x5a\x53\x5a"s},
        {"first byte 02", "\x08\0\0\0\x02\x5a\x53\x5a"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
        SendRaw(c.bytes);
        connection_.SendKeepAlive();  // still queued when the stream breaks
        TickWhenArrived(c.bytes.size());
        EXPECT_FALSE(connection_.IsOpen());
        EXPECT_TRUE(connection_.SendBuffer().empty());
        EXPECT_TRUE(connection_.ReceiveBuffer().empty());
        EXPECT_TRUE(NextReport().ends_with(" closed"));
    }
}

// Messages of unknown types, the 1st, 10th, 100th, ... of them dumped to
// the debug log up to a limit, so a flood of them leaves the log alone.
TEST_F(MasterConnectionTest, UnknownTypesAreDumpedThinnedAndUpToALimit) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(13, "\x01\x02"s)});
    std::string log = DebugLog();
    EXPECT_NE(log.find(": Wrong Command: 13 Size: 2\nData: 0102\n"), std::string::npos) << log;

    std::vector<std::string> more(8, Message(14, "\x03"s));
    more.push_back(Message(13, std::string(5000, '\xab')));
    Receive(more);
    log = DebugLog();
    EXPECT_EQ(log.find("Wrong Command: 14"), std::string::npos);
    std::string shown = "Data: ";
    for (size_t i = 0; i < CMasterServerConnectionNew::kMaxDumpBytes; ++i) shown += "AB";
    EXPECT_NE(log.find("Wrong Command: 13 Size: 5000 (10 unknown so far)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(shown), std::string::npos);
    EXPECT_EQ(log.find(shown + "AB"), std::string::npos);
    EXPECT_TRUE(log.ends_with(" ... 904 more bytes not shown\n")) << log.substr(log.size() - 80);

    const size_t lines = LineCount(log);
    std::string flood;
    for (int i = 10; i < 100'000; ++i) flood += Frame(Message(200, std::string(64, '\xcd')));
    ASSERT_TRUE(connection_.ReceiveBytes(flood));
    log = DebugLog();
    // Two lines at the 100th, 1,000th, 10,000th and 100,000th.
    RecordProperty("debug_log_lines_per_flood", int(LineCount(log) - lines));
    EXPECT_EQ(LineCount(log) - lines, 8u);
    EXPECT_NE(log.find("Wrong Command: 200 Size: 64 (100000 unknown so far)\n"), std::string::npos);
    EXPECT_TRUE(connection_.IsOpen());
}

TEST_F(MasterConnectionTest, StatusLayoutsOnlineAndInGame) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    CBuddy& own = connection_.OwnRecord();
    own.name = "me";
    own.awayText = "brb";
    own.game = "cstrike";
    own.mod = "cs";
    own.address = 0x0A000005;
    own.connectPort = 27015;
    own.detailText = "d";
    const struct {
        uint32_t status;
        std::string expected;
    } cases[] = {
        {BUDDY_ONLINE, "07" + ToHex("me\0"s) + "02000000" + ToHex("brb\0"s)},
        {BUDDY_INGAME, "07" + ToHex("me\0"s) + "03000000" + ToHex("brb\0cstrike\0cs\0"s) + "0500000a" "8769" "0000" +
                           ToHex("d\0"s)},
    };
    for (const auto& c : cases) {
        own.status = c.status;
        connection_.SendStatus();
        Tick();
        EXPECT_EQ(NextMessage(), c.expected);
    }
}

TEST_F(MasterConnectionTest, ChatLinesFromStrangersAndPlayersInGame) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(11, "\x00"s + MasterWriter().U32(1).Take() + Record(4, "dave", BUDDY_INGAME))});
    recorder_.events.clear();

    Receive({Message(5, "\x00"s + MasterWriter().U32(77).U32(5).Raw("hello").Take()),
             Message(5, "\x00"s + MasterWriter().U32(4).U32(3).Raw("gg!").Take())});
    ASSERT_EQ(connection_.FindBuddy(77), 1);
    EXPECT_EQ(connection_.Buddies()[1].name, "77");
    // The stranger's line says so; the buddy's does not.
    EXPECT_TRUE(connection_.IsStranger(77));
    EXPECT_FALSE(connection_.IsStranger(4));
    EXPECT_EQ(connection_.ChatLines(77), (std::vector<ChatLine>{{"77", "hello", master::ChatOrigin::Stranger}}));
    EXPECT_EQ(connection_.ChatLines(4), (std::vector<ChatLine>{{"dave", "gg!"}}));
    EXPECT_EQ(windows_.shown, (std::vector<std::pair<uint32_t, bool>>{{77, true}, {4, false}}));
    EXPECT_EQ(windows_.flashed, (std::vector<uint32_t>{77, 4}));
    EXPECT_EQ(recorder_.events, (std::vector<Event>{{ChatReceived, 77}, {ChatReceived, 4}}));

    // Cut short: nothing stored, the connection stays.
    Receive({Message(5, "\x00"s + MasterWriter().U32(77).U32(50).Raw("short").Take())});
    EXPECT_EQ(connection_.ChatLines(77).size(), 1u);
    EXPECT_TRUE(connection_.IsOpen());

    // A buddy list that names the stranger makes them a buddy.
    Receive({Message(11, "\x00"s + MasterWriter().U32(1).Take() + Record(77, "zed", BUDDY_ONLINE)),
             Message(5, "\x00"s + MasterWriter().U32(77).U32(2).Raw("hi").Take())});
    EXPECT_FALSE(connection_.IsStranger(77));
    EXPECT_EQ(connection_.ChatLines(77).back(), (ChatLine{"zed", "hi"}));
}

TEST_F(MasterConnectionTest, StrangersOpenABoundedNumberOfWindowsAndQuestions) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    // 1,000 strangers, each a chat line and an authorisation request, twice.
    std::vector<std::string> messages;
    for (int round = 0; round < 2; ++round)
        for (uint32_t id = 1000; id < 2000; ++id) {
            messages.push_back(Message(5, "\x00"s + MasterWriter().U32(id).U32(2).Raw("hi").Take()));
            messages.push_back(Message(3, Record(id, "x", BUDDY_ONLINE)));
        }
    Receive(messages);
    ASSERT_TRUE(connection_.IsOpen());
    std::set<uint32_t> chatWindows;
    for (const auto& [id, show] : windows_.shown) chatWindows.insert(id);
    EXPECT_EQ(chatWindows.size(), CMasterServerConnectionNew::kMaxStrangers);
    EXPECT_EQ(connection_.Buddies().size(), CMasterServerConnectionNew::kMaxStrangers);
    EXPECT_EQ(connection_.DroppedChatLines(), 2 * (1000 - CMasterServerConnectionNew::kMaxStrangers));
    // The strangers let in keep talking.
    EXPECT_EQ(connection_.ChatLines(1000).size(), 2u);
    EXPECT_TRUE(connection_.ChatLines(1999).empty());
    // One question per requester, a few at once.
    ASSERT_EQ(windows_.questions.size(), CMasterServerConnectionNew::kMaxOpenQuestions);
    EXPECT_EQ(connection_.DroppedAuthRequests(), 2000 - CMasterServerConnectionNew::kMaxOpenQuestions);

    // An answered question makes room, also for the same requester again.
    const uint32_t first = windows_.questions[0].first.id;
    windows_.questions[0].second(false);
    Receive({Message(3, Record(first, "x", BUDDY_ONLINE)), Message(3, Record(5000, "y", BUDDY_ONLINE))});
    ASSERT_EQ(windows_.questions.size(), CMasterServerConnectionNew::kMaxOpenQuestions + 1);
    EXPECT_EQ(windows_.questions.back().first.id, first);
}

// Presence of users outside the list, as a flood: a few join the list as
// strangers, the rest cost a lookup each and neither a record, an event nor
// a log line.
TEST_F(MasterConnectionTest, AFloodOfUpdatesForUnknownUsersKeepsFewAndLogsLittle) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(11, "\x00"s + MasterWriter().U32(1).Take() + Record(3, "carol", BUDDY_ONLINE))});
    const size_t logLines = LineCount(DebugLog());
    recorder_.events.clear();
    constexpr size_t kStrangers = CMasterServerConnectionNew::kMaxStrangers;
    constexpr uint32_t kUpdates = 100'000, kPerWrite = 10'000;
    // The first write with a console open, whose trace of the drops is
    // thinned; the rest as the program runs without one, timed.
    std::optional<testsupport::ConsoleCapture> console(std::in_place);
    std::string trace;
    std::chrono::steady_clock::duration longest{};
    for (uint32_t sent = 0; sent < kUpdates; sent += kPerWrite) {
        std::string bytes;
        for (uint32_t id = 1000 + sent; id < 1000 + sent + kPerWrite; ++id)
            bytes += Frame(Message(12, Record(id, "x", BUDDY_INGAME)));
        SendRaw(bytes);
        // The socket's wakes alone read them, as in the program.
        const auto handled = [&] { return connection_.Buddies().size() - 1 + connection_.DroppedBuddyUpdates(); };
        for (int i = 0; i < 400 && handled() < sent + kPerWrite; ++i) {
            const auto start = std::chrono::steady_clock::now();
            loop_.RunOnce(50);
            if (!console) longest = std::max(longest, std::chrono::steady_clock::now() - start);
        }
        ASSERT_EQ(handled(), sent + kPerWrite);
        if (console) trace = console->Text();
        console.reset();
    }
    const auto longestMs = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    RecordProperty("longest_step_ms", int(longestMs));
    // The sanitizers' checks of every copy and allocation take the step
    // itself past any bound of the program's.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(longestMs, 100);
#endif
    EXPECT_TRUE(connection_.IsOpen());
    EXPECT_EQ(connection_.Buddies().size(), 1 + kStrangers);
    EXPECT_EQ(connection_.DroppedBuddyUpdates(), kUpdates - kStrangers);
    EXPECT_FALSE(recorder_.events.empty());
    // Five lines for the 1st and the 10th in-game user let in; the first
    // 9,950 drops traced at 1, 10, 100 and 1,000.
    const size_t grown = LineCount(DebugLog()) - logLines;
    RecordProperty("debug_log_lines", int(grown));
    EXPECT_EQ(grown, 2 * 5u);
    size_t traced = 0;
    for (size_t at = 0; (at = trace.find("Buddy updates of users outside", at)) != std::string::npos; ++at) ++traced;
    EXPECT_EQ(traced, 4u);
    EXPECT_NE(trace.find("past 50 dropped: 1000\n"), std::string::npos);

    // Those let in, and the buddies, still get their updates.
    Receive({Message(12, Record(1000, "y", BUDDY_OFFLINE)), Message(12, Record(3, "carol", BUDDY_OFFLINE))});
    EXPECT_EQ(connection_.Buddies()[size_t(connection_.FindBuddy(1000))].name, "y");
    EXPECT_EQ(connection_.Buddies()[0].status, uint32_t(BUDDY_OFFLINE));
    EXPECT_EQ(connection_.DroppedBuddyUpdates(), kUpdates - kStrangers);
}

// Updates of a buddy and of strangers let in, as a flood in reads as the
// socket gives them: each read is announced once, and the log has the 1st,
// 10th, 100th, ... update.
TEST_F(MasterConnectionTest, AFloodOfUpdatesOfThoseLetInIsAnnouncedOnceARead) {
    ASSERT_TRUE(connection_.ReceiveBytes(Frame(Message(11, "\x00"s + MasterWriter().U32(1).Take() +
                                                                 Record(3, "carol", BUDDY_ONLINE)))));
    EXPECT_EQ(recorder_.events, (std::vector<Event>{{BuddiesChanged, 0}}));
    recorder_.events.clear();
    const size_t logLines = LineCount(DebugLog());
    constexpr uint32_t kUpdates = 20'000;
    std::string bytes;
    for (uint32_t i = 0; i < kUpdates; ++i)
        bytes += Frame(Message(12, Record(i % 2 ? 3 : 1000 + i / 2 % 40, "x" + std::to_string(i), BUDDY_INGAME)));
    size_t reads = 0;
    for (size_t at = 0; at < bytes.size(); at += CMasterServerConnectionNew::kReadBytes, ++reads)
        ASSERT_TRUE(connection_.ReceiveBytes(std::string_view(bytes).substr(at, CMasterServerConnectionNew::kReadBytes)));
    EXPECT_EQ(recorder_.events, std::vector<Event>(reads, {BuddiesChanged, 0}));
    EXPECT_EQ(connection_.Buddies().size(), 41u);
    EXPECT_EQ(connection_.Buddies()[0].name, "x19999");
    // Five lines at the 1st, 10th, 100th, 1,000th and 10,000th.
    const size_t grown = LineCount(DebugLog()) - logLines;
    RecordProperty("debug_log_lines", int(grown));
    EXPECT_EQ(grown, 5 * 5u);
    EXPECT_NE(DebugLog().find(": Update BuddyList (10000 updates so far)\n"), std::string::npos);
}

TEST_F(MasterConnectionTest, AChatKeepsItsLastLines) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(11, "\x00"s + MasterWriter().U32(1).Take() + Record(4, "dave", BUDDY_ONLINE))});
    std::vector<std::string> lines;
    for (int i = 0; i < 250; ++i) {
        const std::string text = std::to_string(i);
        lines.push_back(Message(5, "\x00"s + MasterWriter().U32(4).U32(uint32_t(text.size())).Raw(text).Take()));
    }
    Receive(lines);
    connection_.AddChatLine(4, "me", "own");
    const std::vector<ChatLine>& kept = connection_.ChatLines(4);
    ASSERT_EQ(kept.size(), CMasterServerConnectionNew::kMaxChatLines);
    EXPECT_EQ(kept.front().text, "51");
    EXPECT_EQ(kept.back(), (ChatLine{"me", "own"}));
}

TEST_F(MasterConnectionTest, ANameWithControlBytesIsOneEscapedLineOfTheDebugLog) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(12, Record(9, "eve\r\n02/03/26 10:00:00: Masterserver connection closed\x1b[2J", BUDDY_ONLINE))});
    const std::string log = DebugLog();
    EXPECT_NE(log.find(": Username: eve\\x0D\\x0A02/03/26 10:00:00: Masterserver connection closed\\x1B[2J\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\nMasterserver"), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST(MasterConnectionRequests, ThoseAnsweredByDatagramAreAnnounced) {
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CEventSource timer100{kEventTimer100};
    CEventSource management{kEventManagement};
    std::vector<ManagementCommand> expected;
    CMasterServerConnectionNew connection([&] {
        CMasterServerConnectionNew::Services s(loop, clock, timer100, management);
        s.expectAnswer = [&](ManagementCommand answer) { expected.push_back(answer); };
        return s;
    }());
    connection.SendAddBuddy(1);
    connection.SendDeleteBuddy(2);
    connection.SendSearch("ann", 1);
    connection.SendBuddyListRequest();
    connection.SendKeepAlive();
    EXPECT_EQ(expected, (std::vector<ManagementCommand>{ManagementCommand::MGMT_ADD_RESULT,
                                                        ManagementCommand::MGMT_DELETE_RESULT,
                                                        ManagementCommand::MGMT_SEARCH_RESULT,
                                                        ManagementCommand::MGMT_BUDDYLIST}));
}

TEST_F(MasterConnectionTest, AnAuthorisationIsAnsweredWhenTheUserIsDone) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    // Asked once every message of the read was handled, not inside one.
    std::vector<uint32_t> usersWhenAsked;
    windows_.onAsk = [&] { usersWhenAsked.push_back(connection_.GetUsersOnline()); };
    Receive({Message(3, Record(42, "frank", BUDDY_ONLINE)), Message(9, MasterWriter().U32(5).Take())});
    ASSERT_EQ(windows_.questions.size(), 1u);
    EXPECT_EQ(usersWhenAsked, std::vector<uint32_t>{5});
    EXPECT_EQ(windows_.questions[0].first.name, "frank");

    // The user takes two ticks; the stream goes on meanwhile.
    Receive({Message(9, MasterWriter().U32(6).Take())});
    Receive({Message(9, MasterWriter().U32(7).Take())});
    EXPECT_EQ(connection_.GetUsersOnline(), 7u);
    // The answer leaves at once, on the socket's next wake, not with a tick.
    windows_.questions[0].second(true);
    for (int i = 0; i < 100 && !connection_.SendBuffer().empty(); ++i) loop_.RunOnce(10);
    EXPECT_EQ(NextMessage(), "03" "01000000" "2a000000");
}

// The socket's wakes alone move the bytes: a frame of nearly the largest
// size allowed is read whole without a single "Timer100" tick.
TEST_F(MasterConnectionTest, ALargeFrameArrivesOnTheSocketsWakes) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    constexpr uint32_t kBuddies = 4'800;
    std::string records;
    for (uint32_t id = 1; id <= kBuddies; ++id) records += Record(id, std::string(200, 'a' + char(id % 26)), BUDDY_ONLINE);
    const std::string frame = Frame(Message(11, "\x00"s + MasterWriter().U32(kBuddies).Take() + records));
    ASSERT_GT(frame.size(), 1'000'000u);
    ASSERT_LE(frame.size(), CMasterServerConnectionNew::kMaxFrameBytes);
    SendRaw(frame);
    const auto start = std::chrono::steady_clock::now();
    int wakes = 0;
    for (; wakes < 400 && connection_.Buddies().size() < kBuddies; ++wakes) loop_.RunOnce(50);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("one_mib_frame_ms", int(took.count()));
    ASSERT_EQ(connection_.Buddies().size(), kBuddies);
    EXPECT_EQ(connection_.Buddies().back().name, std::string(200, 'a' + char(kBuddies % 26)));
    EXPECT_TRUE(connection_.ReceiveBuffer().empty());
    EXPECT_TRUE(connection_.IsOpen());
}

TEST_F(MasterConnectionTest, AFrameThatStopsHalfWayEndsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    const std::string frame = Frame(Message(9, MasterWriter().U32(77).Take()));
    SendRaw(frame.substr(0, 5));
    TickWhenArrived(5);
    ASSERT_EQ(connection_.ReceiveBuffer().size(), 5u);
    // Bytes that keep coming keep it going.
    clock_.Advance(CMasterServerConnectionNew::kFrameSilenceMs - 1);
    SendRaw(frame.substr(5, 1));
    TickWhenArrived(1);
    clock_.Advance(CMasterServerConnectionNew::kFrameSilenceMs - 1);
    loop_.RunDueTimers();
    EXPECT_TRUE(connection_.IsOpen());
    clock_.Advance(1);
    loop_.RunDueTimers();
    EXPECT_FALSE(connection_.IsOpen());
    EXPECT_TRUE(connection_.ReceiveBuffer().empty());
    EXPECT_NE(DebugLog().find("Masterserver connection: a message stopped half-way\n"), std::string::npos);
    EXPECT_TRUE(NextReport().ends_with(" closed"));

    // Whole frames with silence between them are no fault, and nothing is
    // timed then: connected at rest, the connection wakes nobody.
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(9, MasterWriter().U32(5).Take())});
    EXPECT_EQ(loop_.TimerCount(), 0u);
    EXPECT_FALSE(timer100_.IsAsked());
    clock_.Advance(10 * CMasterServerConnectionNew::kFrameSilenceMs);
    loop_.RunDueTimers();
    EXPECT_TRUE(connection_.IsOpen());
}

// What the master said about others is not true once the connection is
// gone: the buddies, the count and the search results go, and the lists
// hear of it; the conversations and the own record stay.
TEST_F(MasterConnectionTest, AnEndedConnectionForgetsWhoWasOnline) {
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    Receive({Message(6, "\x01"s + Record(1, "me", BUDDY_ONLINE)),
             Message(11, "\x00"s + MasterWriter().U32(1).Take() + Record(3, "carol", BUDDY_ONLINE)),
             Message(9, MasterWriter().U32(42).Take()),
             Message(4, MasterWriter().U32(1).U32(8).Text("zed").Take()),
             Message(5, "\x00"s + MasterWriter().U32(3).U32(2).Raw("hi").Take())});
    ASSERT_EQ(connection_.Buddies().size(), 1u);
    ASSERT_EQ(connection_.GetUsersOnline(), 42u);
    ASSERT_EQ(connection_.SearchResults().size(), 1u);
    recorder_.events.clear();

    Command(R"({"close": true})");
    for (int i = 0; i < 100 && connection_.IsOpen(); ++i) loop_.RunOnce(10);
    EXPECT_FALSE(connection_.IsOpen());
    EXPECT_TRUE(connection_.Buddies().empty());
    EXPECT_EQ(connection_.GetUsersOnline(), 0u);
    EXPECT_TRUE(connection_.SearchResults().empty());
    EXPECT_EQ(recorder_.events, (std::vector<Event>{{BuddiesChanged, 0}}));
    EXPECT_EQ(connection_.ChatLines(3).size(), 1u);
    EXPECT_EQ(connection_.OwnRecord().name, "me");

    // Closing again has nothing more to announce.
    connection_.Close();
    EXPECT_EQ(recorder_.events.size(), 1u);
}

TEST_F(MasterConnectionTest, LoginCarriesTheDigestAndTheProgramChecksumButNeverLogsTheDigest) {
    const std::array<uint8_t, 16> digest{0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    connection_.SendLogin("a@b.c", digest);
    EXPECT_TRUE(connection_.SendBuffer().empty());  // closed: nothing

    testsupport::ConsoleCapture console;
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    // The checksum is read off the loop; the login leaves once it is known.
    connection_.SendLogin("a@b.c", digest);
    EXPECT_TRUE(connection_.LoginWaitsForChecksum());
    for (int i = 0; i < 200 && connection_.SendBuffer().empty(); ++i) loop_.RunOnce(50);
    EXPECT_FALSE(connection_.LoginWaitsForChecksum());
    Tick();
    const uint32_t crc = CCrc32().ChecksumFile("/proc/self/exe");
    ASSERT_NE(crc, 0u);
    const std::string digestHex = ToHex({reinterpret_cast<const char*>(digest.data()), digest.size()});
    EXPECT_EQ(NextMessage(), "05" + ToHex("a@b.c\0"s) + digestHex + ToHex(MasterWriter().U32(crc).Take()));
    EXPECT_TRUE(console.Contains("Send 33\n"));
    // Kept: the next login goes at once.
    connection_.SendLogin("a@b.c", digest);
    EXPECT_FALSE(connection_.LoginWaitsForChecksum());
    EXPECT_FALSE(connection_.SendBuffer().empty());
    for (std::string text : {console.Text(), DebugLog()}) {
        EXPECT_EQ(text.find("\xde\xad\xbe\xef"), std::string::npos);
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(text.find("deadbeef"), std::string::npos);
    }
}

TEST_F(MasterConnectionTest, ConnectFailuresAreReportedLaterAndClose) {
    std::optional<std::string> error;
    const auto done = [&](bool ok, const std::string& text) { error = ok ? "" : text; };

    // Refused: the port is held by a socket that does not listen.
    const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ASSERT_TRUE(connection_.Init());
    connection_.Connect(CEndpoint(address.sin_addr.s_addr, ntohs(address.sin_port)), 10'000, done);
    EXPECT_FALSE(error);
    for (int i = 0; i < 400 && !error; ++i) loop_.RunOnce(50);
    close(held);
    EXPECT_EQ(error, strerror(ECONNREFUSED));
    EXPECT_FALSE(connection_.IsOpen());

    // No answer within the time: the socket is never polled here, so the
    // connect stays pending until the clock has moved on; ticks change nothing.
    error.reset();
    ASSERT_TRUE(connection_.Init());
    connection_.Connect(CEndpoint(htonl(INADDR_LOOPBACK), uint16_t(tcpPort_)), 10'000, done);
    EXPECT_FALSE(timer100_.IsAsked());
    clock_.Advance(9'999);
    Tick();
    loop_.RunDueTimers();
    EXPECT_FALSE(error);
    EXPECT_TRUE(connection_.IsConnecting());
    clock_.Advance(1);
    loop_.RunDueTimers();
    EXPECT_EQ(error, strerror(ETIMEDOUT));
    EXPECT_FALSE(connection_.IsOpen());
    EXPECT_EQ(loop_.TimerCount(), 0u);

    // Without Init there is nothing to connect.
    error.reset();
    connection_.Connect(CEndpoint(htonl(INADDR_LOOPBACK), uint16_t(tcpPort_)), 10'000, done);
    loop_.RunOnce(0);
    EXPECT_TRUE(error && !error->empty());
}

// No peer here: the connection is closed for the whole hour.
TEST(MasterConnectionOffline, AnHourClosedWritesNothingToTheDebugLog) {
    testsupport::TempDir dir;
    ASSERT_TRUE(g_DebugLog.Open((dir / "debug.log").string()));
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CTimerService timers(clock);
    CEventSource management(kEventManagement);
    CMasterServerConnectionNew connection({loop, clock, timers.timer100, management});
    ASSERT_TRUE(connection.Init());
    connection.CloseAndEmpty();
    for (int tick = 0; tick < 36'000; ++tick) {
        if (tick % 600 == 0) connection.SendKeepAlive();  // as the application does every minute
        clock.Advance(100);
        timers.OnTimer();
        ASSERT_TRUE(connection.SendBuffer().empty());
    }
    g_DebugLog.Close();
    EXPECT_EQ(testsupport::ReadFile(dir / "debug.log"), "");
}
