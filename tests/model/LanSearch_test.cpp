// LAN search: the request and reply datagrams, the reply taken into a LAN
// search list, and the pacing of a pass over the configured port ranges.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "config/games/GameDef.h"
#include "model/LanSearch.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

namespace {

// The result is in network byte order, the form in which the records and CEndpoint are given
// addresses here.
uint32_t Ip(const char* dotted) { return inet_addr(dotted); }

// Replaces the network by two hooks: one counts broadcasts, the other records each probe with its
// port. Time moves only when a test advances the clock, so waits can be checked to the
// millisecond. Each member is built on earlier ones, which fixes their order.
class LanSearchTest : public ::testing::Test {
protected:
    LanSearchTest() {
        table.defs[size_t(GameKind::Q3)].LanProtocol = LanQueryFamily::Q3;
        table.defs[size_t(GameKind::HL2)].LanProtocol = LanQueryFamily::HL2;
        table.defs[size_t(GameKind::HL)].LanProtocol = LanQueryFamily::None;
        context.gameTable = &table;
        services.lanBroadcast = [this](CServerList&) { ++broadcasts; };
        services.lanProbe = [this](std::string_view datagram, uint16_t port) {
            probes.emplace_back(std::string(datagram), port);
        };
        list.listType = CServerList::kLanSearch;
    }
    // The ports probed by the next tick.
    std::vector<int> Tick(int* progress = nullptr) {
        // Only the probes of the latest tick remain, so a later look at probes[0] refers to that
        // tick.
        probes.clear();
        int p = -1;
        list.UpdateLanSearch(p);
        if (progress) *progress = p;
        std::vector<int> ports;
        for (const auto& [bytes, port] : probes) ports.push_back(port);
        return ports;
    }
    // The first port goes in the low half, the last in the high half: 27015 to 27020 is
    // 0x698C6987.
    static uint32_t Range(uint16_t first, uint16_t last) { return uint32_t(first) | uint32_t(last) << 16; }

    GameTable table;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
    CServerList list{services};
    int broadcasts = 0;
    std::vector<std::pair<std::string, int>> probes;
};

TEST(LanSearchBytes, RequestAndReplyRecords) {
    EXPECT_EQ(kLanSearchRequest, std::string_view("\xFF\xFF\xFF\xFF" "QVOXLANSEARCH\0", 18));
    const std::vector<LanServerRecord> records = {{6, Ip("192.168.1.7"), 27960, 0}, {40, Ip("10.1.2.3"), 27015, 27016}};
    const std::string reply = BuildLanSearchReply(records);
    // The header takes 18 bytes and a record 10: two for the kind, four for the address, two for
    // each port. Two records make 38.
    ASSERT_EQ(reply.size(), 38u);
    // Kind and ports low byte first, the address as on the wire.
    EXPECT_EQ(reply.substr(18, 10), std::string("\x06\x00\xC0\xA8\x01\x07\x38\x6D\x00\x00", 10));
    EXPECT_EQ(ReadLanSearchReply(reply, 56), records);
    // A kind outside the table ends the reading; what came before stays.
    EXPECT_EQ(ReadLanSearchReply(reply, 40), std::vector<LanServerRecord>{records[0]});
    // A reply needs the full 18 bytes with a zero at the end.
    EXPECT_FALSE(IsLanSearchReply(kLanSearchRequest.substr(0, 17)));
    EXPECT_FALSE(IsLanSearchReply(std::string("\xFF\xFF\xFF\xFF" "QVOXLANSEARCH\x01", 18)));
}

// A datagram with the right header ends the pass even if it brings no usable record. A server
// already listed is not added twice.
TEST_F(LanSearchTest, ReplyAddsUnknownServersAndEndsThePass) {
    list.StartRefresh();
    ASSERT_EQ(broadcasts, 1);
    const std::string one = BuildLanSearchReply({{6, Ip("192.168.1.7"), 27960, 0}});
    struct Case {
        std::string datagram;
        size_t servers;
    } cases[] = {
        {std::string(kLanSearchRequest), 0},  // 18 bytes: nothing, but the pass ends
        {one.substr(0, 27), 0},                // the record cut short
        {one, 1},                              // 28 bytes
        {one + "x", 1},                        // the same server again, and a stray byte
        {BuildLanSearchReply({{0xFFFF, Ip("192.168.1.8"), 1, 0}, {6, Ip("192.168.1.9"), 2, 0}}), 1},
    };
    for (const Case& c : cases) {
        // Pretends that a pass is under way at port index 5, so that each case has something to
        // end.
        list.lanSearch.probePosition = 5;
        EXPECT_TRUE(TakeLanSearchReply(list, c.datagram, nullptr)) << c.datagram.size();
        EXPECT_EQ(list.Size(), c.servers) << c.datagram.size();
        EXPECT_EQ(list.lanSearch.probePosition, -1);
        EXPECT_EQ(list.lanSearch.lastPassEnd, context.Now());
    }
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.At(0).Address().endpoint, CEndpoint(Ip("192.168.1.7"), 27960));
    // The host text is made from the address, as the reply carries no name.
    EXPECT_EQ(list.At(0).Address().host, "192.168.1.7");
    EXPECT_EQ(list.At(0).State().GetGameKind(), 6);

    // Query ports are kept, and the hook decides how the entry goes in.
    std::vector<uint16_t> added;
    TakeLanSearchReply(list, BuildLanSearchReply({{40, Ip("10.1.2.3"), 27015, 27016}}),
                       [&](const CServerEntry& e) { added.push_back(e.QueryPort()); });
    EXPECT_EQ(added, std::vector<uint16_t>{27016});

    // Not a LAN search list: consumed without effect; not a reply: not consumed.
    list.listType = CServerList::kNormal;
    list.lanSearch.probePosition = 3;
    EXPECT_TRUE(TakeLanSearchReply(list, BuildLanSearchReply({{6, Ip("192.168.1.20"), 1, 0}}), nullptr));
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.lanSearch.probePosition, 3);
    EXPECT_FALSE(TakeLanSearchReply(list, "\xFF\xFF\xFF\xFFinfoResponse", nullptr));
}

// The games give 6 + 1 = 7 ports. A tick sends total / 200 + 1 probes, here 7 / 200 + 1 = 1.
TEST_F(LanSearchTest, PassProbesEveryPortOfEachRangeInOrder) {
    // Without a broadcast there is no wait for answers, so the first tick of the pass already
    // probes.
    list.lanSearch.sendBroadcast = 0;
    list.lanSearchGames = {{uint32_t(GameKind::Q3), {Range(27015, 27020), Range(27030, 27030)}},
                           {uint32_t(GameKind::HL), {Range(1, 1000)}},   // no LAN probe
                           {9999, {Range(1, 1000)}}};                    // no such game
    EXPECT_TRUE(Tick().empty());  // no pass yet
    list.StartRefresh();
    EXPECT_EQ(broadcasts, 0);
    std::vector<int> ports;
    int progress = -1;
    for (int i = 0; i < 7; ++i) {
        const std::vector<int> step = Tick(&progress);
        ASSERT_EQ(step.size(), 1u);  // 7 ports: one a tick
        // Progress is measured before the tick's probes: 0 at the first, 6 * 100 / 7 = 85 at the
        // last.
        EXPECT_EQ(progress, i * 100 / 7);
        ports.push_back(step[0]);
    }
    EXPECT_EQ(ports, (std::vector<int>{27015, 27016, 27017, 27018, 27019, 27020, 27030}));
    EXPECT_EQ(probes[0].first, std::string(GetLanQueryPacket(LanQueryFamily::Q3)));
    EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(list.lanSearch.probePosition, -1);
    EXPECT_EQ(list.lanSearch.lastPassEnd, context.Now());
}

// The order of families decides, not that of lanSearchGames, where HL2 stands first. 10001 / 200 +
// 1 would be 51 probes a tick, so the limit of 25 applies.
TEST_F(LanSearchTest, FamiliesInOrderAtMostTwentyFiveATick) {
    list.lanSearch.sendBroadcast = 0;
    list.lanSearchGames = {{uint32_t(GameKind::HL2), {Range(27015, 27015)}},
                           {uint32_t(GameKind::Q3), {Range(20000, 29999)}}};
    list.StartRefresh();
    std::vector<int> first = Tick();
    ASSERT_EQ(first.size(), 25u);  // 10001 ports / 200 + 1 is more than 25
    EXPECT_EQ(first[0], 20000);    // the Quake 3 family comes before Source
    EXPECT_EQ(first[24], 20024);
    int progress = 0;
    while (list.lanSearch.probePosition >= 0 && list.lanSearch.probePosition < 10000) Tick(&progress);
    // 400 ticks of 25 cover the Quake 3 range. The last of them starts at index 9975, which rounds
    // down to 99 percent.
    EXPECT_EQ(progress, 9975 * 100 / 10001);
    EXPECT_EQ(Tick(), std::vector<int>{27015});  // the last port, then the pass ends
    EXPECT_EQ(probes[0].first, std::string(GetLanQueryPacket(LanQueryFamily::HL2)));
    EXPECT_EQ(list.lanSearch.probePosition, -1);
}

// A refresh with broadcast goes through three stages: the request is sent, answers are awaited for
// 500 ms, and then the configured ports are probed.
TEST_F(LanSearchTest, RequestWaitAndPeriodicPasses) {
    list.lanSearchGames = {{uint32_t(GameKind::Q3), {Range(27960, 27960)}}};
    // Periodic search off: nothing until the user refreshes.
    clock.Advance(120000);
    EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(broadcasts, 0);

    list.StartRefresh();
    EXPECT_EQ(broadcasts, 1);
    EXPECT_EQ(list.lanSearch.broadcastTime, context.Now());
    // Exactly 500 ms still counts as waiting; the pass moves on at 501.
    clock.Advance(500);
    int progress = -1;
    EXPECT_TRUE(Tick(&progress).empty());  // still waiting for LAN servers
    EXPECT_EQ(progress, 0);
    clock.Advance(1);
    EXPECT_TRUE(Tick().empty());  // the wait is over
    // The tick that ends the wait only clears broadcastTime. Probing begins with the next one.
    EXPECT_EQ(list.lanSearch.broadcastTime, 0);
    EXPECT_EQ(Tick(), std::vector<int>{27960});
    Tick();
    ASSERT_EQ(list.lanSearch.probePosition, -1);

    // A reply during the wait ends the pass unprobed.
    list.StartRefresh();
    // The bare header, without any server, is enough to end the pass.
    TakeLanSearchReply(list, kLanSearchRequest, nullptr);
    clock.Advance(1000);
    EXPECT_TRUE(Tick().empty());
    EXPECT_TRUE(Tick().empty());

    // Periodic: a new pass 60000 ms after the last ended.
    list.lanSearch.periodicSearch = 1;
    // With the 1000 ms from above this is exactly 60000 since the pass ended, which is not enough.
    // One more millisecond starts the third broadcast.
    clock.Advance(59000);
    EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(broadcasts, 2);
    clock.Advance(1);
    Tick();
    EXPECT_EQ(broadcasts, 3);
}

}  // namespace

namespace {

// The final zero may be missing, so 17 bytes are answered as well as 18. If an 18th byte is there
// it must be 0, and longer datagrams are refused.
TEST(LanSearchBytes, RequestsTheServerAnswers) {
    const std::string full(kLanSearchRequest);
    const struct {
        std::string datagram;
        bool answered;
    } cases[] = {
        {full, true},
        {full.substr(0, 17), true},
        {full.substr(0, 17) + "\x01", false},  // 18 bytes not ending in 0
        {full.substr(0, 16), false},
        {full + std::string(1, '\0'), false},
        {"\xFF\xFF\xFF\xFFQVOXLANSEARCX", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLanSearchRequest(c.datagram), c.answered) << c.datagram.size();
}

TEST(LanSearchBytes, LongRepliesAreSplitWithAHeaderEach) {
    // Without servers there is still one reply, the bare header, so the asking side gets an
    // answer.
    EXPECT_EQ(BuildLanSearchReplies({}), std::vector<std::string>{std::string(kLanSearchRequest)});
    std::vector<LanServerRecord> records;
    // The shift raises the last part of the address on a little-endian machine. It repeats after
    // 256 records, but the port i keeps all 300 distinct.
    for (uint16_t i = 0; i < 300; ++i) records.push_back({uint16_t(i % 7), Ip("10.0.0.1") + (uint32_t(i) << 24), i, 0});
    const std::vector<std::string> replies = BuildLanSearchReplies(records);
    ASSERT_EQ(replies.size(), 3u);
    // 1398 is 18 + 138 * 10. Two full replies take 276 records and the third holds the other 24.
    EXPECT_EQ(replies[0].size(), 1398u);
    EXPECT_EQ(replies[1].size(), 1398u);
    EXPECT_EQ(replies[2].size(), 18u + 240u);
    std::vector<LanServerRecord> read;
    for (const std::string& reply : replies) {
        const std::vector<LanServerRecord> part = ReadLanSearchReply(reply, 7);
        read.insert(read.end(), part.begin(), part.end());
    }
    EXPECT_EQ(read, records);
}

// A game qualifies if it can be joined and has a LAN protocol. Row 0 lacks the protocol, row 2 the
// flag; the extra flag of row 3 does no harm.
TEST(LanSearchGames, JoinableGamesWithALanProtocolAndTheirDefaultRange) {
    GameTable table;
    table.count = 5;
    const struct {
        uint32_t flags;
        LanQueryFamily lan;
        uint16_t port;
    } games[] = {{kGameConnect, LanQueryFamily::None, 0},
                 {kGameConnect, LanQueryFamily::Q3, 27960},
                 {0, LanQueryFamily::Q3, 27960},
                 {kGameConnect | kGameVantor, LanQueryFamily::HL, 0},
                 {kGameConnect, LanQueryFamily::HL2, 65530}};
    for (size_t i = 0; i < std::size(games); ++i) {
        table.defs[i].Flags = games[i].flags;
        table.defs[i].LanProtocol = games[i].lan;
        table.defs[i].LanDefaultQueryPort = games[i].port;
    }
    EXPECT_EQ(LanSearchableGames(table), (std::vector<int>{1, 3, 4}));
    const auto range = [](uint16_t first, uint16_t last) { return uint32_t(last) << 16 | first; };
    // The range runs from one below the default port to ten above it. It is cut at both ends of
    // the port numbers: 0 gives 0 to 10, and 65530 stops at 65535 instead of 65540.
    EXPECT_EQ(DefaultLanPortRange(table.defs[1]), range(27959, 27970));
    // The range stays within the ports there are.
    EXPECT_EQ(DefaultLanPortRange(table.defs[3]), range(0, 10));
    EXPECT_EQ(DefaultLanPortRange(table.defs[4]), range(65529, 65535));
}

}  // namespace
