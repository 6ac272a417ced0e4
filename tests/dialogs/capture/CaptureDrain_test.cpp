// Captured datagrams applied by the drain: recorded answers find or add
// their server once and update it, LAN scans are counted and other
// broadcasts dropped, the master hears only of servers our own queries
// confirmed; and the same through the real libpcap reading a capture file,
// whose datagrams wait in a queue that keeps within its limits.
#include <gtest/gtest.h>

#include <cstring>

#include "../../query/QueryHarness.h"
#include "CaptureHarness.h"
#include "dialogs/capture/CaptureDrain.h"
#include "dialogs/capture/PcapSource.h"
#include "model/ServerList.h"
#include "support/ConsoleCapture.h"

namespace {

using capturetest::At;
using capturetest::CaptureWorld;
using capturetest::kBroadcast;

// Feeds datagrams to a drain and looks at three results: the world's captured list, the count row
// of each game, and what the master was told. Most tests replay recorded answers, so the real
// parsers run on them.
class CaptureDrainTest : public ::testing::Test {
protected:
    CCapturedDatagram Datagram(const CEndpoint& from, const CEndpoint& to, std::string payload) {
        return {from, to, std::move(payload)};
    }
    // at() throws for an index outside the table. A negative game number becomes a huge size_t and
    // ends there too, instead of reading a wrong row.
    CaptureCounts Row(int game) const { return drain.Counts().at(size_t(game)); }

    CaptureWorld world;
    // Built from the world above, so it must stay declared after it. It gets one count row for
    // each game in the current table.
    CCaptureDrain drain{world.engine.Services(), CaptureWorld::kCaptureList, size_t(CurrentGameTable().count)};
    const int q3 = FindGameDef("Q3");
    const std::string status = capturetest::Fixture("getstatus.bin");
};

TEST_F(CaptureDrainTest, RecordedAnswersAddTheirServerOnceAndUpdateIt) {
    // Without the game table or the recorded bytes the checks below would fail for the wrong
    // reason, so the test stops here first.
    ASSERT_TRUE(world.games.loaded);
    ASSERT_FALSE(status.empty());
    ASSERT_EQ(drain.Counts().size(), size_t(CurrentGameTable().count));
    const CEndpoint server = At("192.0.2.7", 27960);
    drain.Drain({Datagram(server, At("192.0.2.1", 50000), status)});
    ASSERT_EQ(world.Captured().Size(), 1u);
    const CServerEntry* entry = world.Captured().FindServer(server.ip, server.port);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->State().info.name, "RedTest");
    EXPECT_EQ(entry->State().info.map, "oa_dm1");
    EXPECT_EQ(entry->State().GetGameKind(), q3);
    EXPECT_EQ(Row(q3).servers, 1);
    EXPECT_EQ(Row(q3).packets, 1);
    // Traffic is the payload plus 42 bytes for each datagram, so a payload of 100 bytes would
    // count as 142.
    EXPECT_EQ(Row(q3).traffic, int64_t(status.size()) + 42);
    EXPECT_EQ(world.lists.GetAt(0).Size(), 0u) << "the current list stays as it was";

    // The second answer counts and updates, and adds nothing.
    world.clock.SetNow(world.clock.NowMs1601() + 5000);
    // Read after the clock has moved but before the second drain. The later comparison then shows
    // that the drain renewed infoTime, not the clock alone.
    const CTimeMs before = entry->State().infoTime;
    drain.Drain({Datagram(server, At("192.0.2.1", 50000), status)});
    EXPECT_EQ(world.Captured().Size(), 1u);
    EXPECT_EQ(Row(q3).servers, 1);
    EXPECT_EQ(Row(q3).packets, 2);
    EXPECT_EQ(Row(q3).traffic, 2 * (int64_t(status.size()) + 42));
    // entry still points into the list: the second answer added nothing, so the server found at
    // the start is the one updated.
    EXPECT_GT(entry->State().infoTime, before);

    // Not recognised, or an answer without its game: dropped uncounted.
    drain.Drain({Datagram(server, At("192.0.2.1", 50000), "hello"),
                 Datagram(At("192.0.2.8", 27960), At("192.0.2.1", 50000), "\xff\xff\xff\xffprint\nsecret\n")});
    EXPECT_EQ(world.Captured().Size(), 1u);
    // Summed over all games, so a dropped datagram that was booked under some other game would
    // show up as well.
    int64_t packets = 0;
    for (const CaptureCounts& row : drain.Counts()) packets += row.packets;
    EXPECT_EQ(packets, 2);
}

TEST_F(CaptureDrainTest, AnAnswerWithItsGamePortListsTheServerAtThatPort) {
    // An Unreal Engine 2 information answer carries the game port.
    const auto rounds = querytest::LoadCaptured("Ut2004");
    if (rounds.empty()) GTEST_SKIP() << "the captured answers are absent";
    std::string info;
    querytest::RecordingQuery parsed;
    for (const std::string& datagram : rounds[0].datagrams) {
        // A fresh query for each datagram, so flags set by an earlier one cannot make a later one
        // match.
        querytest::RecordingQuery q;
        if (q.ParseAnswer(datagram) && (q.flags & QF_GAME) && (q.flags & QF_GAME_PORT) && q.gamePort != 0) {
            info = datagram;
            // Parsed once more into the outer object, because q ends with the loop pass and the
            // game port is needed below.
            ASSERT_TRUE(parsed.ParseAnswer(info));
            break;
        }
    }
    ASSERT_FALSE(info.empty()) << "no answer with its game port";
    // Makes the sender's port differ from the game port by ten: a game port of 7777 would give
    // 7787. With equal ports the test could not tell which one was listed.
    const uint16_t queryPort = uint16_t(parsed.gamePort + 10);

    const CEndpoint from = At("198.51.100.4", queryPort);
    // Both copies go in one batch. The second has to find the entry the first has just added,
    // although that entry is listed under another port than the sender's.
    drain.Drain({Datagram(from, At("192.0.2.1", 50000), info), Datagram(from, At("192.0.2.1", 50000), info)});
    ASSERT_EQ(world.Captured().Size(), 1u);
    const CServerEntry& entry = world.Captured().At(0);
    EXPECT_EQ(entry.Address().endpoint, CEndpoint(from.ip, parsed.gamePort));
    // The sender's port is not lost: it is kept as the port to query, next to the game port in the
    // address.
    EXPECT_EQ(entry.QueryPort(), queryPort);
    const int game = entry.State().GetGameKind();
    EXPECT_EQ(Row(game).servers, 1);
    EXPECT_EQ(Row(game).packets, 2);
}

TEST_F(CaptureDrainTest, ASourceInfoAnswerAddsItsServerOnce) {
    const auto rounds = querytest::LoadCaptured("Css");
    if (rounds.empty()) GTEST_SKIP() << "the captured answers are absent";
    const std::string info = rounds[0].datagrams[0];
    const CEndpoint from = At("198.51.100.9", 27015);
    drain.Drain({Datagram(from, At("192.0.2.1", 50000), info)});
    // The same answer in a second drain, so the server must be recognised across batches and not
    // just within one.
    drain.Drain({Datagram(from, At("192.0.2.1", 50000), info)});
    ASSERT_EQ(world.Captured().Size(), 1u);
    const CServerEntry& entry = world.Captured().At(0);
    // Here the server is listed at the sender's own endpoint, unlike the answer above that names
    // another game port.
    EXPECT_EQ(entry.Address().endpoint, from);
    // The expected map comes from the result stored with the recording, so a new recording needs
    // no change here.
    EXPECT_EQ(entry.State().info.map, querytest::JsonText(rounds[0].result, "map"));
    const int game = entry.State().GetGameKind();
    EXPECT_EQ(Row(game).servers, 1);
    EXPECT_EQ(Row(game).packets, 2);
    EXPECT_EQ(Row(game).traffic, 2 * (int64_t(info.size()) + 42));
}

TEST_F(CaptureDrainTest, OwnLanScansAreCountedAndOtherBroadcastsDropped) {
    // 18 bytes of filler: the counted scan cannot have been recognised by its text.
    const std::string request(18, 'x');
    drain.Drain({Datagram(At("10.0.0.9", 7135), kBroadcast, request),
                 Datagram(At("10.0.0.9", 27015), kBroadcast, status),
                 Datagram(At("10.0.0.9", 7129), kBroadcast, request)});
    EXPECT_EQ(Row(0).packets, 1);
    // 18 + 42 = 60 bytes, so the one datagram counted is a request and not the much more telling
    // status answer, which is dropped for going to the broadcast address.
    EXPECT_EQ(Row(0).traffic, 18 + 42);
    EXPECT_EQ(Row(0).servers, 0);
    EXPECT_EQ(world.Captured().Size(), 0u);
}

TEST_F(CaptureDrainTest, TheMasterHearsOnlyOfRemoteServersOurOwnQueryConfirmed) {
    const CEndpoint remote = At("192.0.2.7", 27960);
    const CEndpoint local = At("10.0.0.7", 27960);
    // The first drain also puts both servers into the captured list, where the next step needs
    // them to set their ping times.
    drain.Drain({Datagram(remote, At("10.0.0.2", 50000), status), Datagram(local, At("10.0.0.2", 50000), status)});
    EXPECT_TRUE(world.master.reported.empty()) << "a passing answer vouches for nothing";

    // Both answered a ping of ours a moment ago.
    for (const CEndpoint& at : {remote, local})
        world.Captured().FindServer(at.ip, at.port)->State().lastPingTime = world.context.Now();
    drain.Drain({Datagram(remote, At("10.0.0.2", 50000), status), Datagram(local, At("10.0.0.2", 50000), status)});
    // The local server was pinged just as recently, so its private address alone keeps it from
    // being reported.
    EXPECT_EQ(world.master.reported, std::vector<CEndpoint>{remote});

    // A confirmation grown old no longer counts.
    world.clock.SetNow(world.clock.NowMs1601() + CCaptureDrain::kConfirmedAgeMs + 1);
    drain.Drain({Datagram(remote, At("10.0.0.2", 50000), status)});
    EXPECT_EQ(world.master.reported.size(), 1u);
}

TEST(CaptureCounts, BandwidthIsTrafficPerSecondSinceTheStart) {
    // The fields are servers, packets and traffic in bytes. 5000 bytes in 2000 ms make 2500 bytes
    // per second.
    const CaptureCounts counts{3, 7, 5000};
    using Texts = std::array<std::string, CCaptureDrain::kCountColumns>;
    EXPECT_EQ(CCaptureDrain::CountTexts(counts, 2000), (Texts{"3", "7", "5000", "2500 Bytes/s"}));
    // No time has passed yet. The result equals that for 1 ms, 5000 * 1000 / 1, so there is no
    // division by zero.
    EXPECT_EQ(CCaptureDrain::CountTexts(counts, 0)[CCaptureDrain::kColBandwidth], "5000000 Bytes/s");
    // Three times 2^32 does not fit into 32 bits, so a narrower type on the way to the text would
    // show. The cast comes before the shift for the same reason.
    EXPECT_EQ(CCaptureDrain::CountTexts(CaptureCounts{0, 0, int64_t(3) << 32}, 1000)[CCaptureDrain::kColTraffic],
              "12884901888");
}

TEST_F(CaptureDrainTest, ACaptureFileReadByLibpcapYieldsOneServerTwoPacketsAndOneScan) {
    const testsupport::TempDir dir;
    const std::string file = (dir / "two-answers.pcap").string();
    const CEndpoint server = At("192.0.2.7", 27960);
    // The scan sits between the two answers, so the order in the file does not keep the datagrams
    // of one server together.
    testsupport::WriteFile(file, capturetest::PcapFile({
                                     capturetest::Frame(server, At("192.0.2.1", 50000), status),
                                     capturetest::Frame(At("10.0.0.9", 7133), kBroadcast, std::string(18, 'x')),
                                     capturetest::Frame(server, At("192.0.2.1", 50000), status),
                                 }));
    // In place before the reading starts, so the first line libpcap's source prints is caught too.
    const testsupport::ConsoleCapture console;
    const auto datagrams = capturetest::ReadThroughLibpcap(file);
    // An empty optional means that the library is missing. A capture that was read but held
    // nothing would give an empty vector instead.
    if (!datagrams) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
    drain.Drain(*datagrams);

    EXPECT_EQ(world.Captured().Size(), 1u);
    EXPECT_EQ(Row(q3).servers, 1);
    EXPECT_EQ(Row(q3).packets, 2);
    EXPECT_EQ(Row(0).packets, 1);
    // The console names addresses and lengths, never what was said.
    const std::string text = console.Text();
    EXPECT_NE(text.find("PCAP initialized\n"), std::string::npos) << text;
    // The printed length is the payload plus the 8 bytes of the UDP header.
    EXPECT_NE(text.find("Capture: 192.0.2.7:27960 -> 192.0.2.1:50000 " + std::to_string(status.size() + 8) + "\n"),
              std::string::npos)
        << text;
    // Looks for the payload as text and as hex bytes in either case.
    for (const char* secret : {"statusResponse", "FF FF FF FF", "ff ff ff ff", "oa_dm1"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(PcapSource, WithoutTheLibraryTheCaptureIsUnavailable) {
    PcapOptions options;
    // The only name in the list, so there is no other library to fall back on.
    options.libraries = {"/nonexistent/libpcap.so.0.8"};
    CPcapSource source(options);
    EXPECT_FALSE(source.Available());
    CCaptureQueue queue;
    EXPECT_FALSE(source.Start(queue));
    // A source that never started counts as finished, so code waiting for its end does not hang.
    EXPECT_TRUE(source.Finished());
    // A library without the entry points counts as missing too.
    options.libraries = {"libc.so.6"};
    // This one loads on Linux, so the refusal has to come from looking up the functions.
    EXPECT_FALSE(CPcapSource(options).Available());
}

TEST(PcapSource, AnUndrainedCaptureStopsAtTheQueuesLimitsAndCountsTheRest) {
    struct Case {
        const char* what;
        size_t frames;
        size_t payload;
        size_t maxDatagrams;
        size_t maxBytes;
        size_t kept;
    };
    // The byte limit of the last case: 256 * 1024 = 262144, and 262 payloads of 1000 bytes make
    // 262000. One more would be 263000 and over the limit, so 262 stay and 600 - 262 = 338 are
    // dropped.
    const Case cases[] = {
        {"the stated count", 20000, 20, CCaptureQueue::kMaxDatagrams, CCaptureQueue::kMaxPayloadBytes,
         CCaptureQueue::kMaxDatagrams},
        {"a count of its own", 3000, 20, 1000, CCaptureQueue::kMaxPayloadBytes, 1000},
        {"payload bytes", 600, 1000, 100000, 256 * 1024, 262},
    };
    const testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> frames;
        for (size_t i = 0; i < c.frames; ++i) {
            // Counting from 100000 keeps the number six digits long in each case, so the start of
            // a payload tells its place in the file. The rest is padded with x to the wanted
            // length.
            std::string payload = std::to_string(100000 + i);
            payload.resize(c.payload, 'x');
            frames.push_back(capturetest::Frame(At("192.0.2.7", 27960), At("10.0.0.2", 50000), payload));
        }
        PcapOptions options;
        options.file = (dir / "flood.pcap").string();
        testsupport::WriteFile(options.file, capturetest::PcapFile(frames));
        CPcapSource source(options);
        if (!source.Available()) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
        CCaptureQueue queue(c.maxDatagrams, c.maxBytes);
        const testsupport::ConsoleCapture console;
        // Nobody takes from the queue while the source reads, so it fills up to its limit and the
        // rest must be counted as dropped.
        ASSERT_TRUE(source.Start(queue));
        ASSERT_TRUE(capturetest::WaitFinished(source));
        // The source is stopped before the queue is inspected, so nothing is added between the
        // checks.
        source.Stop();

        EXPECT_EQ(queue.Size(), c.kept);
        EXPECT_LE(queue.PayloadBytes(), c.maxBytes);
        EXPECT_EQ(queue.Dropped(), c.frames - c.kept);
        EXPECT_NE(console.Text().find("PCAP: " + std::to_string(c.frames - c.kept) + " datagrams dropped"),
                  std::string::npos);
        // The oldest stay, and go a batch at a time.
        const std::vector<CCapturedDatagram> batch = queue.Take(10);
        ASSERT_EQ(batch.size(), 10u);
        // A full queue refuses newcomers instead of pushing out old entries: the batch starts with
        // frame 0 and ends with frame 9.
        EXPECT_TRUE(batch[0].payload.starts_with("100000"));
        EXPECT_TRUE(batch[9].payload.starts_with("100009"));
        EXPECT_EQ(queue.Size(), c.kept - 10);
        // Taking datagrams also gives their bytes back. In the last case 252 remain, which are
        // 252000 bytes.
        EXPECT_EQ(queue.PayloadBytes(), (c.kept - 10) * c.payload);
    }
}

TEST(PcapSource, LibpcapPassesOnOnlyWhatTheFilterTakes) {
    const testsupport::TempDir dir;
    PcapOptions options;
    options.file = (dir / "two.pcap").string();
    // The two frames differ in destination port and payload alone, so the payload shows which one
    // passed.
    testsupport::WriteFile(options.file,
                           capturetest::PcapFile({capturetest::Frame(At("192.0.2.7", 27960), At("10.0.0.2", 1), "a"),
                                                  capturetest::Frame(At("192.0.2.7", 27960), At("10.0.0.2", 2), "b")}));
    // Checks the default before it is replaced below.
    EXPECT_EQ(options.filter, "udp");
    options.filter = "udp dst port 2";
    CPcapSource source(options);
    if (!source.Available()) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
    CCaptureQueue queue;
    ASSERT_TRUE(source.Start(queue));
    ASSERT_TRUE(capturetest::WaitFinished(source));
    source.Stop();
    // Also empties the queue, which the check at the end of this test relies on.
    const std::vector<CCapturedDatagram> taken = queue.TakeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].payload, "b");

    // A filter libpcap cannot compile ends the capture with its error.
    options.filter = "udp and (";
    CPcapSource broken(options);
    const testsupport::ConsoleCapture console;
    // Start still succeeds: the filter is found bad while the capture runs, so the error reaches
    // the console and not the return value.
    ASSERT_TRUE(broken.Start(queue));
    ASSERT_TRUE(capturetest::WaitFinished(broken));
    EXPECT_NE(console.Text().find("PCAP Error: "), std::string::npos) << console.Text();
    EXPECT_TRUE(queue.Empty());
}

TEST(PcapSource, AFileThatDoesNotOpenEndsTheThreadWithLibpcapsError) {
    const testsupport::ConsoleCapture console;
    const auto datagrams = capturetest::ReadThroughLibpcap("/nonexistent/capture.pcap");
    if (!datagrams) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
    EXPECT_NE(console.Text().find("PCAP Error: "), std::string::npos) << console.Text();
    // The vector is present but empty, which sets a file that failed to open apart from a missing
    // library.
    EXPECT_TRUE(datagrams->empty());
}

}  // namespace
