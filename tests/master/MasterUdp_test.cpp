// The datagram part against the fake master of tests/peers: the master on
// 127.0.0.1, the address servers on 127.0.0.2 to 127.0.0.4. The test's own
// socket on 127.0.0.1 carries what the part sends and hands it what arrives.
#include "master/MasterUdp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "config/games/GameDef.h"
#include "foundation/net/LocalNetworks.h"
#include "foundation/settings/RegistrySettings.h"
#include "master/MasterMessage.h"
#include "model/ModelServices.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "MasterPeerLines.h"
#include "support/ConsoleCapture.h"
#include "support/FakeUserInterface.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace master;
using testsupport::FromHex;
using testsupport::ToHex;

namespace {

// Given to the part as its random byte, so what it scrambles is the same on each run.
constexpr uint8_t kRandom = 0x5A;
constexpr uint32_t kLoopback = 0x7F000001;

struct Datagram {
    std::string bytes;
    CEndpoint from;
};

// A UDP socket on 127.0.0.1 that records what it sends.
class LoopbackSocket final : public IDatagramSender {
public:
    // Binding to port 0 takes any free port, and getsockname reads back which. If the bind fails,
    // port_ stays 0 and SetUp stops the test there.
    LoopbackSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = CEndpoint(htonl(kLoopback), 0).ToSockAddr();
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            socklen_t size = sizeof address;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
            port_ = ntohs(address.sin_port);
        }
    }
    ~LoopbackSocket() override { close(fd_); }

    uint16_t Port() const { return port_; }
    void SendDatagram(std::string_view bytes, const CEndpoint& to) override {
        // Recorded before the send and whatever its result, so sent tells what the part handed
        // over, in order, not what arrived. The marker of ReportsUntilMarker is recorded here as
        // well.
        sent.emplace_back(bytes);
        const sockaddr_in address = to.ToSockAddr();
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    std::optional<Datagram> Receive(int timeoutMs = 10'000) {
        pollfd p{fd_, POLLIN, 0};
        // No datagram in time and a failed read both give nullopt. A datagram without any bytes is
        // still returned, as a Datagram with empty bytes.
        if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        // Larger than the largest UDP payload over IPv4, 65,507 bytes, so no datagram is cut.
        char buffer[65536];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0) return std::nullopt;
        return Datagram{std::string(buffer, size_t(got)), CEndpoint(from)};
    }

    std::vector<std::string> sent;

private:
    int fd_;
    uint16_t port_ = 0;
};

struct EventRecorder : CEventListener {
    std::vector<std::pair<intptr_t, intptr_t>> events;
    // Keeps only the two arguments, in the order the events came; the event's number is dropped.
    void OnEvent(int, intptr_t a, intptr_t b) override { events.emplace_back(a, b); }
};

// A made-up processor, so that the hello has the same contents and length on whatever machine runs
// the tests.
const CpuIdentity kCpu{2, 0x000906EA, "Example CPU @ 3.00GHz"};
// The machine of the tests sits on 192.168.5.0/24.
const CLocalNetworks kLocalNetworks({{htonl(0xC0A80500), htonl(0xFFFFFF00)}});

// Joins the part, its socket, a hand-moved clock and the fake master. Members are built in the
// order they are declared and destroyed in reverse, so udp_ has to stay last: its services refer
// to the socket, the loop, the clock and the recorders above it. Nothing arrives by itself: a test
// has the peer send, and Deliver carries one datagram from the socket to the part.
class MasterUdpTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(peer_.Port(), 0) << "master_peer.py did not start";
        ASSERT_NE(socket_.Port(), 0);
        std::istringstream ports(peer_.FirstLine());
        ports >> tcpPort_ >> udpPort_ >> echoPort_;
        // udp_ is already constructed here. The values still count because the part takes its
        // hosts and ports up in Start, which each test calls later, after any changes of its own.
        CRegistrySettings::WriteString("Master Server", "MasterHost", "127.0.0.1");
        for (int i = 0; i < 3; ++i)
            CRegistrySettings::WriteString("Master Server", "GetIPServer" + std::to_string(i) + "Host",
                                           "127.0.0." + std::to_string(i + 2));
        CRegistrySettings::WriteDword("Master Server", "UdpPort", udpPort_);
        CRegistrySettings::WriteDword("Master Server", "GetIPPort", echoPort_);
        udp_.Management().Connect(&management_, "test");
        udp_.BuddyList().Connect(&buddyList_, "test");
    }

    // Start, and the loop until every lookup has answered.
    void StartAndResolve() {
        udp_.Start();
        // The lookups answer through the loop, so it has to run. 400 rounds of at most 50 ms bound
        // the wait to about 20 seconds. Only the master is required afterwards; a missing address
        // server fails later, in the test that uses it.
        for (int i = 0; i < 400 && !(udp_.GetMasterEndpoint().IsValid() && AddressServersKnown()); ++i)
            loop_.RunOnce(50);
        ASSERT_TRUE(udp_.GetMasterEndpoint().IsValid());
    }
    bool AddressServersKnown() const {
        for (int i = 0; i < 3; ++i)
            if (!udp_.GetAddressServer(i).IsValid()) return false;
        return true;
    }

    void Command(const std::string& json) { lines_.Command(json); }
    std::string NextReport() { return lines_.NextReport(); }
    std::string NextMessage() { return lines_.NextMessage(); }

    // What the part made of the next datagram that reached the socket.
    bool Deliver() {
        // Takes exactly one datagram, so there has to be one call for each that was sent. The
        // result is that of ReceiveData: whether the part claims the datagram as its own. It stays
        // true for a message that is malformed, unknown or not asked for, so tests look at the
        // part's state to see whether the contents had any effect.
        std::optional<Datagram> d = socket_.Receive();
        EXPECT_TRUE(d.has_value()) << "nothing arrived";
        if (!d) return false;
        return udp_.ReceiveData(reinterpret_cast<const uint8_t*>(d->bytes.data()), d->bytes.size(), d->from);
    }
    // A message from the master, scrambled by the peer; whether it was taken.
    bool FromMaster(const std::string& message) {
        // The command names the socket's port because a test may call this before the part has
        // sent the peer anything it could answer to.
        Command(R"({"udp": ")" + ToHex(message) + R"(", "port": )" + std::to_string(socket_.Port()) + "}");
        return Deliver();
    }
    bool RawFromMaster(const std::string& bytes) {
        // These bytes go out as they stand, without scrambling, which lets a test deliver what no
        // proper sender would produce.
        Command(R"({"udp_raw": ")" + ToHex(bytes) + R"(", "port": )" + std::to_string(socket_.Port()) + "}");
        return Deliver();
    }
    bool FromAddressServer(const char* address, const std::string& bytes) {
        // "from" picks which of the address servers the datagram comes from, since the part tells
        // its senders apart by address and port.
        Command(R"({"echo_raw": ")" + ToHex(bytes) + R"(", "from": ")" + address + R"(", "port": )" +
                std::to_string(socket_.Port()) + "}");
        return Deliver();
    }
    // The hex of the messages the master received before a marker sent now.
    std::vector<std::string> MessagesUntilMarker() {
        std::vector<std::string> messages;
        for (const std::string& line : ReportsUntilMarker()) messages.push_back(line.substr(line.rfind(' ') + 1));
        return messages;
    }
    // Sends a marker to the master: whatever the peer reports before it was
    // sent earlier.
    std::vector<std::string> ReportsUntilMarker() {
        // Datagrams between the same two loopback sockets arrive in the order they were sent, so
        // once 09 00 is reported, everything sent earlier has been reported too. That turns
        // "nothing was sent" into something a test can check without waiting for a timeout. The
        // master has to be known, or the marker itself cannot go out.
        EXPECT_TRUE(udp_.SendToMaster("\x09\x00"s));
        std::vector<std::string> lines;
        // An empty line means that the peer had nothing more to say. Stopping there keeps a lost
        // marker from looping forever.
        for (std::string line = NextReport(); !line.empty() && !line.ends_with(" 0900"); line = NextReport())
            lines.push_back(line);
        return lines;
    }

    testsupport::IsolatedSettings settings_;
    testsupport::PythonPeer peer_{"master_peer.py"};
    int tcpPort_ = 0, udpPort_ = 0, echoPort_ = 0;
    mastertest::MasterPeerLines lines_{peer_};
    LoopbackSocket socket_;
    platform::PollEventLoop loop_;
    platform::ManualClock clock_;
    testsupport::FakeUserInterface ui_;
    EventRecorder management_;
    EventRecorder buddyList_;
    bool loginWaiting_ = false;
    std::vector<std::pair<std::string, std::string>> notices_;
    // The lambda runs while the fixture is being constructed and may use only members declared
    // above. The callbacks inside read loginWaiting_ and fill notices_ later, whenever the part
    // calls them, so a test can change the flag midway.
    CMasterServerUDP udp_{[this] {
        CMasterServerUDP::Services s(loop_, clock_, socket_, ui_);
        s.workingDir = settings_.Dir();
        s.versionText = [] { return "v1.1.5"s; };
        s.loginWaiting = [this] { return loginWaiting_; };
        s.updateNotice = [this](std::string version, std::string detail) { notices_.emplace_back(version, detail); };
        // Only "q3" is known, as game 7; any other name gives 0.
        s.findGame = [](std::string_view name) { return name == "q3" ? 7 : 0; };
        s.randomByte = [] { return kRandom; };
        s.cpu = &kCpu;
        s.classifyAddress = [](uint32_t ip) { return kLocalNetworks.Classify(ip); };
        return s;
    }()};
};

// Builds one page of the buddy query: type 6, the end flag, the page's own number, the number of
// the page to follow, the entry count and the entries. A count that does not match the entries
// cannot be built here; tests cut the finished bytes instead.
std::string QueryPage(uint8_t ended, uint32_t page, uint32_t next, const std::vector<std::string>& entries) {
    MasterWriter w(6);
    w.Byte(ended).U32(page).U32(next).U32(uint32_t(entries.size()));
    for (const std::string& e : entries) w.Raw(e);
    return w.Take();
}

std::string OfflineEntry(uint32_t id, const std::string& name, uint32_t seconds) {
    // No type byte in front, because the entry is pasted into a page. The closing 0 says offline
    // and ends the entry. With 1 there, the server's text, game, address, two ports and a detail
    // text follow.
    MasterWriter w;
    w.U32(id).Text(name).U32(seconds).Byte(0);
    return w.Take();
}

}  // namespace

TEST_F(MasterUdpTest, EndpointsComeFromTheSettingsAndTheLookups) {
    // The stored addresses until the lookups answer; an empty host name is
    // never looked up.
    CRegistrySettings::WriteDword("Master Server", "GetIPServer1IP", 0x0A000009);
    CRegistrySettings::WriteString("Master Server", "GetIPServer1Host", "");
    udp_.Start();
    // The master has no stored address, so it stays unknown until its lookup answers. Server 1 has
    // one and is usable right after Start: 0x0A000009, in host order, is 10.0.0.9.
    EXPECT_FALSE(udp_.GetMasterEndpoint().IsValid());
    EXPECT_EQ(udp_.GetAddressServer(1), CEndpoint(htonl(0x0A000009), uint16_t(echoPort_)));
    for (int i = 0; i < 400 && !(udp_.GetMasterEndpoint().IsValid() && udp_.GetAddressServer(2).IsValid()); ++i)
        loop_.RunOnce(50);
    EXPECT_EQ(udp_.GetMasterEndpoint(), CEndpoint(htonl(kLoopback), uint16_t(udpPort_)));
    EXPECT_EQ(CRegistrySettings::ReadDword("Master Server", "IP", 0), kLoopback);
    EXPECT_EQ(CRegistrySettings::ReadDword("Master Server", "GetIPServer2IP", 0), 0x7F000004u);
    // With its host name empty, server 1 was never looked up and keeps the stored address.
    EXPECT_EQ(udp_.GetAddressServer(1).GetIpHostOrder(), 0x0A000009u);

    // An object that goes while its lookups run never hears their answers.
    {
        // Destroyed straight after Start, while its lookups may still be running. The rounds of
        // the loop below give late answers the chance to arrive, and they must not reach the
        // object that is gone.
        CMasterServerUDP gone(CMasterServerUDP::Services(loop_, clock_, socket_, ui_));
        gone.Start();
    }
    for (int i = 0; i < 10; ++i) loop_.RunOnce(20);
}

TEST_F(MasterUdpTest, WhoseDatagramsAreTaken) {
    testsupport::ConsoleCapture console;
    StartAndResolve();
    // An empty message, and bytes that are no scrambled message.
    EXPECT_TRUE(RawFromMaster("\x01\x5a"s));
    // Both broken messages are claimed, since they come from the master's endpoint, but they leave
    // no trace. The exact console text below shows that only the message of type 11 was reported.
    EXPECT_TRUE(RawFromMaster("\x02\x5a\x00"s));
    EXPECT_TRUE(FromMaster("\x0b\x01"s));
    EXPECT_TRUE(management_.events.empty());
    EXPECT_EQ(console.Text(), "Unknown Masterserver packet [Type:11]\n");
    // A stranger's datagram, and one from the master's address on another port.
    const uint8_t bytes[] = {1, 0x5a};
    // Address and port must both match. The result false tells the caller that the datagram
    // belongs to someone else, even though its bytes would pass when sent by the master.
    EXPECT_FALSE(udp_.ReceiveData(bytes, sizeof bytes, CEndpoint(htonl(0x0A000005), uint16_t(udpPort_))));
    EXPECT_FALSE(udp_.ReceiveData(bytes, sizeof bytes, CEndpoint(htonl(kLoopback), uint16_t(udpPort_ + 1))));
}

TEST_F(MasterUdpTest, ExternalAddressFromTheMasterAndTheAddressServers) {
    StartAndResolve();
    // Type 0, the four address bytes as they are written, then the port with its low byte first:
    // 39 30 is 0x3039, or 12345.
    const std::string address = "\x00\x0a\x00\x00\x05\x39\x30"s;  // 10.0.0.5, port 12345
    clock_.Advance(1000);
    // One byte too many: the message is claimed, but the address stays unset, because the length
    // has to be exact.
    EXPECT_TRUE(FromMaster(address + "\x00"s));
    EXPECT_FALSE(udp_.GetExternalAddress().IsValid());
    EXPECT_TRUE(FromMaster(address));
    EXPECT_EQ(udp_.GetExternalAddress(), CEndpoint(htonl(0x0A000005), 12345));
    EXPECT_EQ(udp_.ExternalAnswerTime(), clock_.NowMs1601());

    const std::string echo = "GETIP\x00\x1c\x8a\xc0\x00\x02\x07"s;
    // Eleven of the twelve bytes. The answer is dropped whole and the address learned from the
    // master stays.
    EXPECT_TRUE(FromAddressServer("127.0.0.3", echo.substr(0, 11)));
    EXPECT_EQ(udp_.GetExternalAddress().port, 12345);
    EXPECT_TRUE(FromAddressServer("127.0.0.3", echo));
    EXPECT_EQ(udp_.GetExternalAddress(), CEndpoint(htonl(0xC0000207), 7306));

    // The real question: each address server echoes the socket's address.
    clock_.Advance(1000);
    udp_.RequestExternalAddress();
    EXPECT_EQ(udp_.ExternalRequestTime(), clock_.NowMs1601());
    // The question goes to the three servers as plain text, without the scrambling used towards
    // the master.
    EXPECT_EQ(socket_.sent, std::vector<std::string>(3, "GETIP"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Deliver());
    EXPECT_EQ(udp_.GetExternalAddress(), CEndpoint(htonl(kLoopback), socket_.Port()));
}

TEST_F(MasterUdpTest, HelloOnceARunAfterTheMasterIsKnown) {
    CRegistrySettings::WriteBinary("Master Server", "ID2", "id-7", 4);
    CRegistrySettings::WriteDword("Master Server", "Starts", 5);
    udp_.SendHello();
    // With the master unknown, the call neither sends nor marks the hello as sent, so the later
    // call still works.
    EXPECT_FALSE(udp_.HelloSent());
    EXPECT_TRUE(socket_.sent.empty());

    StartAndResolve();
    udp_.SendHello();
    udp_.SendHello();
    EXPECT_EQ(socket_.sent.size(), 1u);
    // The peer prints two lines for a hello, the raw datagram and then the fields it read from it.
    EXPECT_EQ(NextReport().substr(0, 4), "udp ");
    EXPECT_EQ(NextReport(), "hello " + ToHex("id-7") + " " + ToHex("v1.1.5") + " 0 2 " +
                                std::to_string(kCpu.signature) + " " + ToHex(kCpu.brand));
    EXPECT_EQ(CRegistrySettings::ReadString("Master Server", "LastConnection"),
              CTimeMs::Format(clock_.NowMs1601(), "%m/%d/%y"));
    // The default of 9 proves that a 0 was really stored and the value not just removed.
    EXPECT_EQ(CRegistrySettings::ReadDword("Master Server", "Starts", 9), 0u);
}

TEST_F(MasterUdpTest, AHelloOfLongTextsFitsItsBuffer) {
    CRegistrySettings::WriteBinary("Master Server", "ID2", std::string(255, 'i').data(), 255);
    const std::string hello = udp_.BuildHello();
    // An id of 255 bytes does not fit, so it is shortened until the scrambled hello fills its
    // buffer exactly. The second byte is the id's length. The other fields take 37 bytes with this
    // processor's 21-byte brand, so 116 bytes of id make a hello of 153 before scrambling.
    EXPECT_EQ(hello.size() + CMasterServerUDP::kScrambleBytes, CMasterServerUDP::kHelloBytes);
    EXPECT_EQ(uint8_t(hello[1]), 116);

    CRegistrySettings::DeleteValue("Master Server", "ID2");
    const std::string plain = udp_.BuildHello();
    // Without an id its length byte remains, as 0. The 7 is "v1.1.5" with its NUL and the 4 is the
    // processor's signature.
    EXPECT_EQ(plain.size(), 1 + 1 + 7 + 1 + 1 + 4 + 1 + kCpu.brand.size());
}

TEST_F(MasterUdpTest, AServerIsReportedOnceADay) {
    GameTable games;
    games.defs[GameKind::Q3].Id = "q3";
    games.defs[GameKind::Q3].reportToMaster = 1;
    // Longer than 22 bytes on purpose. The game is also marked as not reported, which the proxy
    // below has to get past.
    games.defs[GameKind::HL].Id = "a-game-id-longer-than-twenty-two";
    games.defs[GameKind::HL].reportToMaster = 0;
    core::ServerModelContext context(clock_);
    context.gameTable = &games;
    CServerStateRegistry registry(context);
    CServerEntry q3(registry, testsupport::Host("192.0.2.7", 27960), 0, CServerUserData());
    q3.State().SetGameKind(GameKind::Q3);
    CServerEntry proxy(registry, testsupport::Host("192.0.2.8", 27020), 27021, CServerUserData());
    proxy.State().SetGameKind(GameKind::HL);
    CServerEntry plain(registry, testsupport::Host("192.0.2.9", 27015), 0, CServerUserData());
    plain.State().SetGameKind(GameKind::HL);

    // Nothing is stamped while the master is unknown.
    udp_.ReportServer(q3);
    // Stamping here would use up the day's report although nothing went out.
    EXPECT_EQ(q3.State().masterReportTime, 0);

    StartAndResolve();
    clock_.SetNow(13'000'000'000'000);
    udp_.ReportServer(q3);
    EXPECT_EQ(NextMessage(), "04" "070200c0" "386d" + ToHex("q3"s + '\0'));
    // The steps add up to 86,399,999 ms, one short of a day, so none of these calls sends. The
    // single millisecond further down completes the day, which shows that the refused calls did
    // not start it afresh.
    for (int64_t later : {1000LL, 3'600'000LL, 82'798'999LL}) {
        clock_.Advance(later);
        udp_.ReportServer(q3);
    }
    udp_.ReportServer(plain);
    // The same game as the plain server, which is not reported, but type 3 gets this one through.
    // Its port goes out as 8d 69, which is 0x698D, or 27021: the second port of the entry, not
    // 27020.
    proxy.State().info.serverType = 3;
    udp_.ReportServer(proxy);
    // The relay proxy's query port, and the game's id cut to 22 bytes.
    EXPECT_EQ(ReportsUntilMarker(), std::vector<std::string>{"udp 127.0.0.1:" + std::to_string(socket_.Port()) +
                                                             " 04080200c0" "8d69" +
                                                             ToHex("a-game-id-longer-than-"s + '\0')});
    clock_.Advance(1);
    udp_.ReportServer(q3);
    EXPECT_EQ(NextMessage().substr(0, 10), "04070200c0");
}

TEST_F(MasterUdpTest, BuddyQueryPagesFillTheList) {
    testsupport::ConsoleCapture console;
    StartAndResolve();
    // Pages answer a buddy-list request: before one, nothing is taken.
    EXPECT_TRUE(FromMaster(QueryPage(0, 0, 1, {OfflineEntry(10, "alice", 60)})));
    EXPECT_TRUE(udp_.BuddyQuery().empty());
    EXPECT_TRUE(management_.events.empty());
    // Such a page is counted here and changes nothing else, neither the list nor the events.
    EXPECT_EQ(udp_.UnaskedAnswers(), 1u);
    udp_.ExpectManagement(ManagementCommand::MGMT_BUDDYLIST);
    MasterWriter online;
    // An online entry. The address goes out as a host-order number, followed by the port, a second
    // port and the detail text; "q3" becomes game 7 through findGame.
    online.U32(30).Text("carol").U32(0).Byte(1).Text("Arena").Text("q3").U32(0xC0000207).U16(27960).U16(0).Text("ctf");

    EXPECT_TRUE(FromMaster(QueryPage(0, 0, 1, {OfflineEntry(10, "alice", 60)})));
    // Id 10 comes back under another name. An entry is found by its id and updated where it
    // stands, so "alice2" is still first and the list has three entries, not four.
    EXPECT_TRUE(FromMaster(QueryPage(0, 1, 2, {OfflineEntry(20, "bob", 0), OfflineEntry(10, "alice2", 5)})));
    EXPECT_TRUE(FromMaster(QueryPage(0, 2, 3, {online.Message()})));
    // A repeated page, and one whose entries run past the end.
    EXPECT_TRUE(FromMaster(QueryPage(0, 1, 2, {OfflineEntry(40, "dave", 0)})));
    // The header takes 14 bytes, so 20 leave the id and two letters of the name. The entry is
    // dropped, but the header was complete, so the part moves on to page 4.
    EXPECT_TRUE(FromMaster(QueryPage(0, 3, 4, {OfflineEntry(50, "eve", 0)}).substr(0, 20)));

    const std::vector<BuddyQueryEntry>& list = udp_.BuddyQuery();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "alice2");
    // The entry says how many seconds ago the buddy was seen: 5 puts lastSeen 5,000 ms before the
    // clock.
    EXPECT_EQ(list[0].lastSeen, clock_.NowMs1601() - 5000);
    EXPECT_EQ(list[1].name, "bob");
    EXPECT_TRUE(list[2].online);
    EXPECT_EQ(list[2].game, 7);
    EXPECT_EQ(list[2].address, 0xC0000207u);
    EXPECT_EQ(list[2].detailText, "ctf");
    EXPECT_EQ(udp_.BuddyQueryState(), CMasterServerUDP::kQueryReceiving);
    // Three pages filled, the repeated one dropped, the cut one expected next.
    EXPECT_EQ(management_.events.size(), 4u);
    // Each page names its successor, and that number is what the part waits for. The repeated page
    // 1 came when 3 was expected, so "dave" never got in and no event was sent for it.
    EXPECT_EQ(udp_.ExpectedQueryPage(), 4u);

    EXPECT_TRUE(FromMaster(QueryPage(1, 0, 0, {})));
    // The end page empties the list the earlier pages built, so a listener has to take the entries
    // over before it comes.
    EXPECT_TRUE(udp_.BuddyQuery().empty());
    EXPECT_EQ(udp_.BuddyQueryState(), CMasterServerUDP::kQueryEnded);
    EXPECT_EQ(udp_.ExpectedQueryPage(), 0u);
    EXPECT_EQ(management_.events.back(), std::make_pair(intptr_t(BuddiesChanged), intptr_t(0)));
    EXPECT_TRUE(console.Contains("RecvBuddyQuery: 0\n"));
    EXPECT_TRUE(console.Contains("RecvBuddyQuery: 1\n"));
    // The end closes the query.
    EXPECT_TRUE(FromMaster(QueryPage(0, 0, 1, {OfflineEntry(10, "alice", 60)})));
    EXPECT_TRUE(udp_.BuddyQuery().empty());
    EXPECT_EQ(udp_.UnaskedAnswers(), 2u);
}

// Pages come straight to the part here: thousands of them, each near the
// largest datagram.
TEST_F(MasterUdpTest, BuddyQueryPagesAreTakenWhileOwedAndKeepBoundedTexts) {
    StartAndResolve();
    const CEndpoint master = udp_.GetMasterEndpoint();
    // Skips the peer and the socket but passes the master's endpoint as the sender, so the part
    // handles these messages as if they had arrived.
    const auto receive = [&](std::string message) {
        ASSERT_TRUE(ScrambleMessage(message));
        ASSERT_TRUE(udp_.ReceiveData(reinterpret_cast<const uint8_t*>(message.data()), message.size(), master));
    };
    // Entries of about 60 KB of texts, a character across the cut of each.
    // ThreadSanitizer checks every byte: there 1,100 entries of 6 KB in 22
    // pages pass the same bounds (3,000 pages of 60 KB took minutes).
#if defined(__SANITIZE_THREAD__)
    constexpr size_t kTextBytes = 2'000;
    constexpr uint32_t kPages = 22, kPerPage = 50;
#else
    constexpr size_t kTextBytes = 20'000;
    constexpr uint32_t kPages = 3000, kPerPage = 1;
#endif
    // The filler is one byte short of the limit, so the first ñ, two bytes long, would be split by
    // a cut at kMaxQueryText. The part has to drop it whole, which is why the kept texts have
    // kMaxQueryText - 1 bytes.
    std::string text(CMasterServerUDP::kMaxQueryText - 1, 'n');
    while (text.size() < kTextBytes) text += "\xC3\xB1";  // ñ
    const auto page = [&](uint32_t index, uint32_t firstId, uint32_t entries = 1) {
        MasterWriter w(6);
        w.Byte(0).U32(index).U32(index + 1).U32(entries);
        for (uint32_t id = firstId; id < firstId + entries; ++id)
            w.U32(id).Text(text).U32(0).Byte(1).Text(text).Text("q3").U32(0xC0000207).U16(27960).U16(0).Text(text);
        return w.Take();
    };
    // Owed for a minute after the request, and a minute after each page.
    udp_.ExpectManagement(ManagementCommand::MGMT_BUDDYLIST);
    // Waiting exactly the allowed time is still early enough, and the page taken then starts the
    // time again for the next. The third wait is one millisecond longer, and its page is turned
    // away.
    clock_.Advance(CMasterServerUDP::kManagementAnswerMs);
    receive(page(0, 1));
    clock_.Advance(CMasterServerUDP::kManagementAnswerMs);
    receive(page(1, 2));
    ASSERT_EQ(udp_.BuddyQuery().size(), 2u);
    clock_.Advance(CMasterServerUDP::kManagementAnswerMs + 1);
    receive(page(2, 3));
    EXPECT_EQ(udp_.BuddyQuery().size(), 2u);
    EXPECT_EQ(udp_.UnaskedAnswers(), 1u);

    // 3,000 entries of new ids while owed, one a page as the master sends
    // them: a capped list of cut texts that holds no more memory than it
    // keeps.
    udp_.ExpectManagement(ManagementCommand::MGMT_BUDDYLIST);
    // Ids start at 100 and none comes twice, so no entry replaces another and only the cap can
    // stop the list from growing.
    for (uint32_t i = 0; i < kPages; ++i) receive(page(i, 100 + i * kPerPage, kPerPage));
    const std::vector<BuddyQueryEntry>& list = udp_.BuddyQuery();
    ASSERT_EQ(list.size(), CMasterServerUDP::kMaxQueryEntries);
    // Both size and capacity are summed because a shortened string may keep its old buffer. A
    // 20,000-byte text cut in place would pass the check on size and fail the one on capacity.
    size_t bytes = 0, held = 0;
    for (const BuddyQueryEntry& entry : list) {
        for (const std::string* kept : {&entry.name, &entry.serverText, &entry.detailText}) {
            bytes += kept->size();
            held += kept->capacity();
        }
    }
    RecordProperty("query_text_bytes", int(bytes));
    RecordProperty("query_text_capacity", int(held));
    EXPECT_EQ(bytes, CMasterServerUDP::kMaxQueryEntries * 3 * (CMasterServerUDP::kMaxQueryText - 1));
    EXPECT_LE(held, CMasterServerUDP::kMaxQueryEntries * 3 * CMasterServerUDP::kMaxQueryText);
    EXPECT_EQ(list.back().name, std::string(CMasterServerUDP::kMaxQueryText - 1, 'n'));
    EXPECT_EQ(list.back().game, 7);

    // A spoofed end is not taken either once the query has ended.
    receive(QueryPage(1, 0, 0, {}));
    // This first end page is taken, because the query was still open. It closes the query, so the
    // second end and the page after it are counted as unasked, which brings the count from 1 to 3.
    EXPECT_TRUE(udp_.BuddyQuery().empty());
    receive(QueryPage(1, 0, 0, {}));
    receive(page(0, 1));
    EXPECT_TRUE(udp_.BuddyQuery().empty());
    EXPECT_EQ(udp_.UnaskedAnswers(), 3u);
}

TEST_F(MasterUdpTest, ManagementAnswers) {
    testsupport::ConsoleCapture console;
    StartAndResolve();
    // Add results: their boxes come after the handler has returned.
    udp_.ExpectManagement(ManagementCommand::MGMT_ADD_RESULT);
    // Two requests, because each add result uses one up. With a single one the second answer would
    // be ignored.
    udp_.ExpectManagement(ManagementCommand::MGMT_ADD_RESULT);
    EXPECT_TRUE(FromMaster("\x09\x01\x01"s));
    EXPECT_TRUE(FromMaster("\x09\x01\x02"s));
    // The handler only queues the boxes. They appear once the loop runs, so a box that waits for
    // the user cannot hold up the receiving of datagrams.
    EXPECT_TRUE(ui_.messages.empty());
    for (int i = 0; i < 10 && ui_.messages.size() < 2; ++i) loop_.RunOnce(10);
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(ui_.messages[0].text, "Buddy successful added");
    EXPECT_EQ(ui_.messages[0].caption, "Buddylist System");
    EXPECT_EQ(ui_.messages[0].icon, core::MessageIcon::Information);
    EXPECT_EQ(ui_.messages[1].text, "Buddy not added");
    EXPECT_EQ(ui_.messages[1].icon, core::MessageIcon::Warning);

    // A login result is taken only while the login dialog waits for one.
    const std::string loginOk = "\x09\x06\x01"s + FromHex("01000000020000000300000004000000");
    EXPECT_TRUE(FromMaster(loginOk));
    EXPECT_TRUE(FromMaster("\x09\x06\x02\x08"s));
    EXPECT_TRUE(management_.events.empty());
    // Outside the dialog the answer raises no event and sends no confirmation to the master
    // either.
    EXPECT_TRUE(ReportsUntilMarker().empty());
    loginWaiting_ = true;
    EXPECT_TRUE(FromMaster(loginOk));
    // The confirmation is command 10 with the sixteen bytes of the login answer unchanged.
    EXPECT_EQ(NextMessage(), "090a01000000020000000300000004000000");
    EXPECT_TRUE(FromMaster("\x09\x06\x02\x08"s));
    EXPECT_EQ(management_.events, (std::vector<std::pair<intptr_t, intptr_t>>{{LoginAnswerReceived, LOGIN_OK},
                                                                              {LoginAnswerReceived, LOGIN_INCORRECT}}));
    management_.events.clear();

    // Buddy names, search results, a delete, and codes without meaning.
    for (ManagementCommand asked : {ManagementCommand::MGMT_BUDDYLIST, ManagementCommand::MGMT_SEARCH_RESULT,
                                    ManagementCommand::MGMT_DELETE_RESULT})
        udp_.ExpectManagement(asked);
    // Command 3 carries the names: a count, then an id and a text for each.
    MasterWriter names(9);
    names.Byte(3).U32(2).U32(1).Text("ann").U32(2).Text("ben");
    EXPECT_TRUE(FromMaster(names.Message()));
    MasterWriter search(9);
    // Command 4, result 1 for success, one hit: id 8, "cy", and 1 for online.
    search.Byte(4).Byte(1).U32(1).U32(8).Text("cy").Byte(1);
    EXPECT_TRUE(FromMaster(search.Message()));
    // The one buddy-list request covers the names above as well as this page, so the page is taken
    // although the names have already come.
    EXPECT_TRUE(FromMaster(QueryPage(0, 0, 1, {OfflineEntry(10, "alice", 0)})));
    // Deletes id 10, the "alice" of the page just before, which is why the query list is empty
    // below. Page and delete each raise BuddiesChanged, and this accounts for the two in the
    // expected events.
    EXPECT_TRUE(FromMaster("\x09\x02\x01\x0a\x00\x00\x00"s));
    for (const std::string& quiet : {"\x09\x00"s, "\x09\x05"s, "\x09\x07"s, "\x09\x02\x03"s})
        EXPECT_TRUE(FromMaster(quiet));
    ASSERT_EQ(udp_.BuddyNames().size(), 2u);
    EXPECT_EQ(udp_.BuddyNames()[1].name, "ben");
    ASSERT_EQ(udp_.SearchResults().size(), 1u);
    EXPECT_TRUE(udp_.SearchResults()[0].online);
    EXPECT_EQ(buddyList_.events, (std::vector<std::pair<intptr_t, intptr_t>>{{4, 0}}));
    EXPECT_TRUE(udp_.BuddyQuery().empty());
    EXPECT_EQ(management_.events, (std::vector<std::pair<intptr_t, intptr_t>>{
                                      {BuddyNamesReceived, 0}, {BuddiesChanged, 0}, {BuddiesChanged, 0}}));
    const std::string text = console.Text();
    for (const char* line : {"Recv Managment Packet\n", "Add successful\n", "Add error\n",
                             "Search successful - Count: 1\n", "Delete successful\n", "Unknown Managment Command\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("Delete error"), std::string::npos);
}

TEST_F(MasterUdpTest, AManagementAnswerIsTakenOncePerRequestWhileItIsOwed) {
    StartAndResolve();
    auto boxesAfterLoop = [this] {
        for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
        // The total so far, not the number of new boxes: a result that stays at 1 means that
        // nothing was added.
        return ui_.messages.size();
    };
    EXPECT_TRUE(FromMaster("\x09\x01\x01"s));
    EXPECT_EQ(boxesAfterLoop(), 0u);
    udp_.ExpectManagement(ManagementCommand::MGMT_ADD_RESULT);
    EXPECT_TRUE(FromMaster("\x09\x01\x01"s));
    // The request was used up by the answer before, so this one is dropped although it differs.
    EXPECT_TRUE(FromMaster("\x09\x01\x02"s));
    EXPECT_EQ(boxesAfterLoop(), 1u);
    // Owed for a minute only.
    udp_.ExpectManagement(ManagementCommand::MGMT_ADD_RESULT);
    clock_.Advance(CMasterServerUDP::kManagementAnswerMs + 1);
    EXPECT_TRUE(FromMaster("\x09\x01\x01"s));
    EXPECT_EQ(boxesAfterLoop(), 1u);
    // The answer before any request, the second one to the same request and the late one.
    EXPECT_EQ(udp_.UnaskedAnswers(), 3u);

    // Each answer is the whole list.
    for (int i = 0; i < 2; ++i) udp_.ExpectManagement(ManagementCommand::MGMT_BUDDYLIST);
    MasterWriter two(9);
    two.Byte(3).U32(2).U32(1).Text("ann").U32(2).Text("ben");
    MasterWriter one(9);
    one.Byte(3).U32(1).U32(3).Text("cy");
    // Both answers are taken, as there are two requests. The second replaces the first instead of
    // adding to it, so only "cy" is left.
    EXPECT_TRUE(FromMaster(two.Message()));
    EXPECT_TRUE(FromMaster(one.Message()));
    ASSERT_EQ(udp_.BuddyNames().size(), 1u);
    EXPECT_EQ(udp_.BuddyNames()[0].name, "cy");
}

namespace {

// The second number in statm is the resident set in pages. With pages of 4,096 bytes each counts
// for 4 KiB. If the file cannot be read, the result is 0.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

TEST_F(MasterUdpTest, ABurstOfSpoofedDatagramsKeepsLittleOpensNothingAndNeverQuits) {
    StartAndResolve();
    const CEndpoint master = udp_.GetMasterEndpoint();
    // Each about 54 KB where the kind carries a list.
    const auto list = [](MasterWriter& w, uint32_t count, const auto& entry) {
        // Writes the count first and then lets the callback write that many entries.
        w.U32(count);
        for (uint32_t i = 0; i < count; ++i) entry(w, i);
    };
    const long before = ResidentKiB();
    uint32_t page = 0;
    constexpr int kBurst = 10'000;
    for (int n = 0; n < kBurst; ++n) {
        // Steps of 10,000 keep the ids of different datagrams apart, since the longest list has
        // 5,400 entries. If the lists were kept, they would therefore grow with each datagram. The
        // largest value, 99,990,000, fits easily.
        const uint32_t id = uint32_t(n) * 10'000;
        MasterWriter w;
        // Ten kinds in turn, so each comes a thousand times.
        switch (n % 10) {
        case 0: w = MasterWriter(9); w.Byte(1).Byte(1); break;
        case 1: w = MasterWriter(9); w.Byte(2).Byte(1).U32(id); break;
        case 2:
            w = MasterWriter(9);
            w.Byte(3);
            list(w, 5400, [&](MasterWriter& m, uint32_t i) { m.U32(id + i).Text("name"); });
            break;
        case 3:
            w = MasterWriter(9);
            w.Byte(4).Byte(1);
            list(w, 4900, [&](MasterWriter& m, uint32_t i) { m.U32(id + i).Text("name").Byte(1); });
            break;
        case 4:
            w = MasterWriter(10);
            // A well-formed range of 10,000 addresses, valid for 604,800 seconds, or a week.
            // Nothing has looked up an address in it, and that alone keeps it out of the cache.
            w.U32(id).U32(id + 9'999).U32(604800).Text("xx").Text("URL:spoof,http://spoof.example/");
            list(w, 3000, [](MasterWriter& m, uint32_t) { m.U32(1).U16(1).Text("relay").Byte(1).Text("").Text(""); });
            break;
        case 5: w = MasterWriter(255); w.Byte(0); break;
        case 6:
            w = MasterWriter(7);
            // Complete, with an id and a notice, but no hello was sent in this test, so there is
            // nothing for it to answer.
            w.Byte(1).Byte(4).Raw("id-" + std::to_string(n % 10)).Byte(1).CountedText("v" + std::to_string(n)).CountedText("");
            break;
        case 7:
            w = MasterWriter(6);
            w.Byte(0).U32(page).U32(page + 1);
            list(w, 3600, [&](MasterWriter& m, uint32_t i) { m.U32(id + i).Text("q").U32(0).Byte(0); });
            // The pages are numbered without a gap, so a wrong page number is not what keeps them
            // out.
            ++page;
            break;
        case 8: w = MasterWriter(9); w.Byte(6).Byte(1).U32(1).U32(2).U32(3).U32(4); break;
        default: w = MasterWriter(9); w.Byte(2).Byte(2); break;
        }
        std::string datagram = w.Take();
        ASSERT_TRUE(ScrambleMessage(datagram));
        ASSERT_TRUE(udp_.ReceiveData(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size(), master));
    }
    // The program runs on until the test ends it.
    loop_.AddTimer(50, [this] { loop_.Quit(7); });
    // The 7 shows that the timer's Quit ended the loop. If a datagram had asked the program to
    // quit, Run would have returned with another code.
    EXPECT_EQ(loop_.Run(), 7);

    // One notice (outdated), no box per answer, no version window.
    ASSERT_EQ(ui_.messages.size(), 1u);
    // A thousand of these notices arrived and one box was shown.
    EXPECT_EQ(ui_.messages[0].text, "Your version is outdated");
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(udp_.BuddyNames().empty());
    EXPECT_TRUE(udp_.SearchResults().empty());
    EXPECT_TRUE(udp_.IPSpace().Ranges().empty());
    EXPECT_TRUE(buddyList_.events.empty());
    EXPECT_TRUE(udp_.BuddyQuery().empty());
    EXPECT_TRUE(management_.events.empty());
    // Eight of the ten kinds count as unasked, a thousand datagrams each: 8,000.
    EXPECT_EQ(udp_.UnaskedAnswers(), uint64_t(kBurst / 10 * 8));
    // 540 MB arrived; nothing of it stays. The bound leaves room for the
    // allocator's own keeping. The sanitizer's allocator holds freed blocks
    // back on purpose, so there only the lists above tell.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ResidentKiB() - before, 32 * 1024) << "KiB kept after the burst";
#else
    (void)before;
#endif
}

TEST_F(MasterUdpTest, VersionNoticeStoresTheIdAndPassesTheNotice) {
    StartAndResolve();
    MasterWriter notice(7);
    // A 1 announces an id with its length in front, and the next 1 announces the notice with two
    // counted texts, the version and the detail.
    notice.Byte(1).Byte(3).Raw("abc").Byte(1).CountedText("v2").CountedText("<b>new</b>");
    // It answers the hello: before one, nothing is taken.
    EXPECT_TRUE(FromMaster(notice.Message()));
    std::string id;
    CRegistrySettings::ReadBinaryArray("Master Server", "ID2", id);
    // The id is held back along with the notice, so an uninvited message cannot change what the
    // next hello says.
    EXPECT_EQ(id, "");
    EXPECT_TRUE(notices_.empty());
    udp_.SendHello();
    EXPECT_TRUE(FromMaster(notice.Message()));
    CRegistrySettings::ReadBinaryArray("Master Server", "ID2", id);
    EXPECT_EQ(id, "abc");
    EXPECT_EQ(notices_, (std::vector<std::pair<std::string, std::string>>{{"v2", "<b>new</b>"}}));

    // One notice a hello: a second, with another id, changes nothing.
    MasterWriter other(7);
    // A different id and version make it visible if either were taken.
    other.Byte(1).Byte(3).Raw("xyz").Byte(1).CountedText("v3").CountedText("");
    EXPECT_TRUE(FromMaster(other.Message()));
    CRegistrySettings::ReadBinaryArray("Master Server", "ID2", id);
    EXPECT_EQ(id, "abc");
    EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(MasterUdpTest, AVersionNoticeCutShortIsNotPassedOn) {
    CRegistrySettings::WriteBinary("Master Server", "ID2", "old", 3);
    StartAndResolve();
    udp_.SendHello();
    MasterWriter cut(7);
    // The 0 says that no id follows. The notice is announced, but the message ends after the
    // version, so the detail text is missing and nothing is passed on.
    cut.Byte(0).Byte(1).CountedText("v3");
    EXPECT_TRUE(FromMaster(cut.Message()));
    std::string id;
    CRegistrySettings::ReadBinaryArray("Master Server", "ID2", id);
    EXPECT_EQ(id, "old");
    EXPECT_TRUE(notices_.empty());
}

TEST(CpuIdentity, VendorTableAndModelName) {
    EXPECT_EQ(CpuVendorIndex("GenuineIntel"), 0);
    // Processors give their vendor as exactly twelve characters, so the space at the end belongs
    // to the name.
    EXPECT_EQ(CpuVendorIndex("SiS SiS SiS "), 7);
    EXPECT_EQ(CpuVendorIndex("Geode by NSC"), 9);
    // A vendor that is not in the table gives -1.
    EXPECT_EQ(CpuVendorIndex("HygonGenuine"), -1);
    // The value loses the space in front of the line break.
    EXPECT_EQ(CpuInfoModelName("processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz \nflags\t: fpu\n"),
              "Example CPU @ 3.00GHz");
    // The key has to be "model name" as a whole; a line with just "model" does not count.
    EXPECT_EQ(CpuInfoModelName("processor\t: 0\nmodel\t\t: 158\n"), "");
    EXPECT_LE(ThisCpu().brand.size(), kMaxBrandBytes);
}

TEST_F(MasterUdpTest, TheCrashReportIsTheLogsTextWithoutStackBytes) {
    const std::string older = "01/02/26 10:00:00 EXCEPTION_ACCESS_VIOLATION at 00401000\nFlags: 00000000\n"
                              "Creation-Time: Jan 01 2026 00:00:00\n\n";
    // The log is appended to, so the newest entry is the last one. Its stack and data lines are
    // copies of memory, which can hold whatever the user had typed, and they must not appear in
    // the report.
    const std::string newest = "03/04/26 11:22:33 EXCEPTION_ACCESS_VIOLATION at 00402000\nFlags: 00000000\n"
                               "Parameters: 00000000 00000010\n"
                               "Register: EAX=00000001, ECX=00000002, \n"
                               "Stack: 73656372 65742121\n"
                               "EDX Data: 73 65 63 72 65 74\n"
                               "Creation-Time: Jan 01 2026 00:00:00\n\n";
    const std::filesystem::path log = settings_.Dir() / "exception.log";
    const std::filesystem::path dump = settings_.Dir() / "exception.dat";
    testsupport::WriteFile(log, older + newest);
    // The dump serves as the sign of a crash that has not been reported yet. Its contents are
    // never sent.
    testsupport::WriteFile(dump, "password typed just before the crash");

    // Not allowed (the default): both files stay, nothing is sent.
    StartAndResolve();
    // Gives anything Start might have put off the time to run before the test states that nothing
    // was sent.
    for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
    EXPECT_TRUE(socket_.sent.empty());
    EXPECT_TRUE(std::filesystem::exists(dump));

    CRegistrySettings::WriteDword("Master Server", "SendCrashReports", 1);
    udp_.SendCrashReport();
    ASSERT_EQ(socket_.sent.size(), 1u);
    // Type 2 and then the last entry only, without its stack and data lines and without the empty
    // line that closes it. The 02 is a literal of its own because the digits of the date would
    // otherwise run into the escape.
    EXPECT_EQ(NextMessage(), ToHex("\x02"
                                   "03/04/26 11:22:33 EXCEPTION_ACCESS_VIOLATION at 00402000\nFlags: 00000000\n"
                                   "Parameters: 00000000 00000010\nRegister: EAX=00000001, ECX=00000002, \n"
                                   "Creation-Time: Jan 01 2026 00:00:00\n"s));
    // Deleting the dump is what keeps the same crash from being sent twice. The log is left as it
    // was.
    EXPECT_FALSE(std::filesystem::exists(dump));
    EXPECT_EQ(testsupport::ReadFile(log), older + newest);
    // Reported once: without the dump there is no new crash.
    udp_.SendCrashReport();
    EXPECT_EQ(socket_.sent.size(), 1u);

    // A long entry is cut to the datagram; a log without an entry sends nothing.
    testsupport::WriteFile(dump, "x");
    testsupport::WriteFile(log, "Register: " + std::string(3000, 'r') + "\n\n");
    udp_.SendCrashReport();
    ASSERT_EQ(socket_.sent.size(), 2u);
    // The limit is the size handed to the socket, so it includes the bytes that scrambling adds.
    EXPECT_EQ(socket_.sent[1].size(), CMasterServerUDP::kCrashReportBytes);
    testsupport::WriteFile(dump, "x");
    testsupport::WriteFile(log, "");
    udp_.SendCrashReport();
    EXPECT_EQ(socket_.sent.size(), 2u);
    // With nothing sent, the dump stays, and the crash still counts as unreported.
    EXPECT_TRUE(std::filesystem::exists(dump));
}

namespace {

constexpr uint32_t kPublic = 0xC6336401;  // 198.51.100.1

// The master's range answer.
std::string RangeInfo(uint32_t first, uint32_t last, const std::string& name, uint32_t validity = 604800) {
    MasterWriter w(10);
    // First and last address, the validity in seconds, the short and the long name, then the
    // number of servers. The one server follows with its address, port, add-on name and kind,
    // version and text.
    w.U32(first).U32(last).U32(validity).Text("de").Text(name).U32(1);
    w.U32(0x51010005).U16(27960).Text("relay").Byte(3).Text("1.2").Text("fast");
    return w.Take();
}

std::string RangeRequest(uint32_t address) {
    MasterWriter w(10);
    // A request has the same type 10 but carries only the address. The result is in hex, the form
    // in which MessagesUntilMarker returns what the master got.
    w.U32(address);
    return ToHex(w.Message());
}

}  // namespace

TEST_F(MasterUdpTest, LoopbackAndLocalAddressesAnswerWithoutAsking) {
    StartAndResolve();
    core::IPSpaceRange range;
    // The last argument, false, allows a request, so it is the address itself that keeps the part
    // from asking.
    ASSERT_TRUE(udp_.LookupIPSpace(kLoopback, range, false));
    EXPECT_EQ(range.shortName, "LAN");
    EXPECT_EQ(range.longName, "Localhost");
    ASSERT_TRUE(udp_.LookupIPSpace(0xC0A80507, range, false));
    EXPECT_EQ(range.shortName, "LAN");
    EXPECT_EQ(range.longName, "");
    EXPECT_TRUE(MessagesUntilMarker().empty());
}

TEST_F(MasterUdpTest, RangeRequestsArePaced) {
    StartAndResolve();
    core::IPSpaceRange range;
    // The time since the start of the test, and whether a lookup then answered.
    int64_t at = 0;
    auto lookupAt = [&](int64_t ms, uint32_t address = kPublic, bool noRequest = false) {
        // Takes times counted from the start of the test and advances the clock by the difference,
        // so the calls have to come in rising order.
        clock_.Advance(ms - at);
        at = ms;
        EXPECT_FALSE(udp_.LookupIPSpace(address, range, noRequest)) << ms;
    };
    // A lookup that may not ask also leaves no mark: the next one, at the same moment, is sent as
    // the first.
    lookupAt(0, kPublic, true);
    EXPECT_TRUE(socket_.sent.empty());
    lookupAt(0);
    lookupAt(50);
    lookupAt(50, kPublic + 1);  // every address waits for the last request
    lookupAt(100, kPublic + 1);
    // Five seconds after its first request the address is still waiting for an answer and is not
    // asked about again; at 11 seconds it is.
    lookupAt(5'000);
    // Being barred from asking does not use up the turn, so the next call, at the same time,
    // sends.
    lookupAt(11'000, kPublic, true);
    lookupAt(11'000);
    lookupAt(20'000);
    // The request at 11,000 is followed by a pause of 300,000 ms, so this call is one millisecond
    // early and the next is on time. The same pause leads to the last request, at 611,000.
    lookupAt(310'999);
    lookupAt(311'000);
    lookupAt(611'000);
    EXPECT_EQ(MessagesUntilMarker(), (std::vector<std::string>{RangeRequest(kPublic), RangeRequest(kPublic + 1),
                                                               RangeRequest(kPublic), RangeRequest(kPublic),
                                                               RangeRequest(kPublic)}));
}

TEST_F(MasterUdpTest, AnswersBindAndWithdrawLookedUpAddresses) {
    StartAndResolve();
    core::IPSpaceRange range;
    const std::vector<uint32_t> inside{0x51010005, 0x5101C801, 0x5101FFFF};
    for (uint32_t address : {inside[0], inside[1], inside[2], 0x51020001u}) {
        // Requests have to be 100 ms apart, or the later addresses would not be sent.
        clock_.Advance(100);
        EXPECT_FALSE(udp_.LookupIPSpace(address, range, false));
    }
    EXPECT_EQ(MessagesUntilMarker().size(), 4u);
    // Too short, and cut before its name: ignored.
    EXPECT_TRUE(FromMaster(RangeInfo(0x51010000, 0x5101FFFF, "x").substr(0, 12)));
    // Type, two addresses and validity take 13 bytes. Twelve bytes cut the validity, and sixteen
    // end right after "de" and its NUL, before the long name.
    EXPECT_TRUE(FromMaster(RangeInfo(0x51010000, 0x5101FFFF, "x").substr(0, 16)));
    EXPECT_TRUE(udp_.IPSpace().Ranges().empty());

    // A narrow answer for the first address; the others still wait.
    EXPECT_TRUE(FromMaster(RangeInfo(0x51010000, 0x510100FF, "URL:Example")));
    ASSERT_TRUE(udp_.LookupIPSpace(inside[0], range, true));
    // The "URL:" in front is removed. A link would follow a comma, and without one it stays empty.
    EXPECT_EQ(range.longName, "Example");
    EXPECT_EQ(range.link, "");
    EXPECT_FALSE(udp_.LookupIPSpace(inside[1], range, true));

    // The same first address with a wider span replaces it.
    EXPECT_TRUE(FromMaster(RangeInfo(0x51010000, 0x5101FFFF, "URL:Example Net,http://example.net/")));
    // Ranges are told apart by their first address, so the wider answer takes the place of the
    // narrow one. It was still welcome because two of its addresses were waiting.
    ASSERT_EQ(udp_.IPSpace().Ranges().size(), 1u);
    for (uint32_t address : inside) {
        ASSERT_TRUE(udp_.LookupIPSpace(address, range, true)) << std::hex << address;
        // The master sent "de"; the short name is shown in capitals.
        EXPECT_EQ(range.shortName, "DE");
        EXPECT_EQ(range.longName, "Example Net");
        EXPECT_EQ(range.link, "http://example.net/");
    }
    ASSERT_EQ(range.servers.size(), 1u);
    const core::IPSpaceServer& server = range.servers[0];
    EXPECT_EQ(server.ip, 0x51010005u);
    EXPECT_EQ(server.port, 27960);
    EXPECT_EQ(server.addOnName, "relay");
    EXPECT_EQ(server.addOnKind, 3);
    EXPECT_EQ(server.version, "1.2");
    EXPECT_EQ(server.text, "fast");
    EXPECT_FALSE(udp_.LookupIPSpace(0x51020001, range, true));
    // A first lookup finds the range too.
    EXPECT_TRUE(udp_.LookupIPSpace(0x51010101, range, true));

    // Every address in it is answered: another answer for it is nobody's.
    EXPECT_TRUE(FromMaster(RangeInfo(0x51010000, 0x510100FF, "URL:Spoofed")));
    EXPECT_TRUE(FromMaster(RangeInfo(0x51050000, 0x5105FFFF, "URL:Spoofed")));
    ASSERT_EQ(udp_.IPSpace().Ranges().size(), 1u);
    ASSERT_TRUE(udp_.LookupIPSpace(inside[0], range, true));
    EXPECT_EQ(range.longName, "Example Net");
    EXPECT_EQ(udp_.UnaskedAnswers(), 2u);

    // Only web links reach the views.
    const std::vector<std::pair<std::string, std::string>> links{
        {"HTTPS://example.net/", "HTTPS://example.net/"}, {"qvox:join/192.0.2.1", ""}, {"file:///etc", ""}};
    for (uint32_t i = 0; i < links.size(); ++i) {
        const uint32_t first = 0x51030000 + (i << 8);
        clock_.Advance(100);
        EXPECT_FALSE(udp_.LookupIPSpace(first + 1, range, false));
        EXPECT_TRUE(FromMaster(RangeInfo(first, first + 0xFF, "URL:Other," + links[i].first)));
        ASSERT_TRUE(udp_.LookupIPSpace(first + 1, range, true));
        // The scheme is compared without regard to case. With any other scheme the range is still
        // stored and only its link is empty.
        EXPECT_EQ(range.link, links[i].second) << links[i].first;
    }
}

// One spoofed datagram must not answer for everyone or for the networks
// of this machine, nor leave the master's own answer unasked.
TEST_F(MasterUdpTest, ImplausibleRangesAreNotTakenAndTheMastersAnswerStillIs) {
    StartAndResolve();
    core::IPSpaceRange range;
    const uint32_t nearLoopback = 0x7EFFFF01;  // 126.255.255.1
    EXPECT_FALSE(udp_.LookupIPSpace(kPublic, range, false));
    clock_.Advance(100);
    EXPECT_FALSE(udp_.LookupIPSpace(nearLoopback, range, false));
    // A private address off this machine's subnets: nobody could answer.
    clock_.Advance(100);
    EXPECT_FALSE(udp_.LookupIPSpace(0x0A000005, range, false));
    EXPECT_EQ(MessagesUntilMarker(), (std::vector<std::string>{RangeRequest(kPublic), RangeRequest(nearLoopback)}));

    const std::pair<uint32_t, uint32_t> spoofed[] = {{0, 0xFFFFFFFF}, {0xC0000000, 0xCFFFFFFF}, {0x7EFFFF00, 0x7F0000FF}};
    for (const auto& [first, last] : spoofed)
        EXPECT_TRUE(FromMaster(RangeInfo(first, last, "URL:Spoof,http://spoof.example/", 0x7FFFFFFF)));
    EXPECT_TRUE(udp_.IPSpace().Ranges().empty());
    EXPECT_EQ(udp_.UnaskedAnswers(), 3u);
    // The refused ranges did not count as an answer, so the address is still waiting and the
    // proper answer below can be taken.
    EXPECT_FALSE(udp_.LookupIPSpace(kPublic, range, true));

    // The master's own answer, valid for 68 years as it says, is kept for a month.
    EXPECT_TRUE(FromMaster(RangeInfo(0xC6336400, 0xC63364FF, "URL:Example Net,http://example.net/", 0x7FFFFFFF)));
    ASSERT_TRUE(udp_.LookupIPSpace(kPublic, range, true));
    EXPECT_EQ(range.longName, "Example Net");
    EXPECT_EQ(range.link, "http://example.net/");
    ASSERT_EQ(udp_.IPSpace().Ranges().size(), 1u);
    // The announced 2,147,483,647 seconds are lowered to the cache's own limit, so one answer
    // cannot hold for good.
    EXPECT_EQ(udp_.IPSpace().Ranges()[0].validity, CIPSpaceCache::kMaxValidity);
    EXPECT_FALSE(udp_.LookupIPSpace(nearLoopback, range, true));
    EXPECT_EQ(udp_.UnaskedAnswers(), 3u);
}

TEST_F(MasterUdpTest, TheRangeFileIsReadAtStartAndWrittenOnlyAfterALookup) {
    const std::filesystem::path file = settings_.Dir() / "ipspace.dat";
    CIPSpaceCache stored;
    IPSpaceRange range;
    range.first = 0x51010000;
    range.last = 0x5101FFFF;
    range.validity = 604800;
    range.shortText = "NL";
    stored.StoreRange(range, clock_.NowMs1601() - 1000);
    // The lookup comes before Save because writing depends on one, as the two runs below show for
    // SaveRanges. Address 1 lies outside the stored range, so the range itself is not touched.
    stored.Lookup(1, true, 0, [](uint32_t) { return kAddressRemote; }, [](uint32_t) {});
    ASSERT_EQ(stored.Save(file), 0);
    const std::string bytes = testsupport::ReadFile(file);
    // An old, known time makes any rewrite visible, even one that writes the same bytes.
    const utimbuf old{1'000'000'000, 1'000'000'000};
    ASSERT_EQ(utime(file.c_str(), &old), 0);

    auto services = [this] {
        CMasterServerUDP::Services s(loop_, clock_, socket_, ui_);
        s.workingDir = settings_.Dir();
        return s;
    };
    {
        // This run loads the range but never looks anything up. SaveRanges reports no error and
        // leaves the file alone, contents and time both.
        CMasterServerUDP run(services());
        run.Start();
        EXPECT_EQ(run.IPSpace().Ranges().size(), 1u);
        EXPECT_EQ(run.SaveRanges(), "");
    }
    // The word struct is needed because a function of the same name hides the type.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, old.modtime);
    EXPECT_EQ(testsupport::ReadFile(file), bytes);

    {
        CMasterServerUDP run(services());
        run.Start();
        core::IPSpaceRange found;
        // Answered from the file alone: the last argument forbids a request. This lookup is the
        // only difference from the run before.
        ASSERT_TRUE(run.LookupIPSpace(0x51010203, found, true));
        EXPECT_EQ(found.shortName, "NL");
        EXPECT_EQ(run.SaveRanges(), "");
    }
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Now the file has been written again, and the equal bytes below show that loading and saving
    // lose nothing.
    EXPECT_NE(info.st_mtime, old.modtime);
    EXPECT_EQ(testsupport::ReadFile(file), bytes);
}
