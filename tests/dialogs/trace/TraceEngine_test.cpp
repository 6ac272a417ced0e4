// The trace bookkeeping on a manual clock with replies made up by the test:
// how the route grows, shortens and ends, the alternatives, the samples of
// late and lost probes, the rows, the refresh throttle and the lookups.
#include "dialogs/TraceEngine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>

#include "foundation/text/Translator.h"
#include "platform/Clock.h"

namespace {

// Plays the network for TraceEngine: probes the engine sends are collected, replies to them are
// made up, and the resulting route, samples and rows are checked. The engine reaches the test
// through three callbacks, for sending a probe, refreshing and asking for a name. A test calls
// Start, answers probes by hop index and moves on a round by advancing the clock before Tick, so
// nothing really waits. Hop indexes count from 0, while the number column counts from 1. The last
// part of the path, sample histories and row texts, is also tested without an engine.
uint32_t Ip(const char* dotted) { return inet_addr(dotted); }

// These addresses come from blocks reserved for documentation, so they belong to no real host.
const uint32_t kTarget = Ip("203.0.113.9");
const uint32_t kRouterA = Ip("198.51.100.1");
const uint32_t kRouterB = Ip("198.51.100.2");
const uint32_t kRouterC = Ip("198.51.100.3");
const uint32_t kRouterD = Ip("198.51.100.4");

class TraceEngineTest : public ::testing::Test {
protected:
    using Kind = TraceReply::Kind;

    TraceEngineTest() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }

    // The newest probe sent for hop (of round, when given).
    const CTraceProbe* Probe(int hop, int round = 0) const {
        // Searching from the back finds the newest match. The pointer refers into sent, so it is
        // good only until sent changes.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->hopIndex == hop && (round == 0 || it->round == round)) return &*it;
        return nullptr;
    }
    // The clock moves before the reply is delivered, so afterMs becomes part of the measured time.
    // Delays add up across calls: replies after 12 and then 3 ms to probes sent together give 12
    // and 15.
    void Answer(int hop, uint32_t from, Kind kind, int round = 0, uint32_t afterMs = 5) {
        const CTraceProbe* probe = Probe(hop, round);
        // This ends only the helper, not the calling test. It triggers when the probe's round has
        // been cleared from sent by NextRound.
        ASSERT_NE(probe, nullptr);
        clock.Advance(afterMs);
        // The last two fields say that the sequence is valid and that no hop index is given; the
        // engine has to match by sequence.
        engine.OnReply({kind, from, probe->sequence, true, -1});
    }
    void NextRound() {
        clock.Advance(trace::kRoundMs);
        // Cleared before Tick, so that afterwards sent holds only the new round's probes and its
        // size is the number sent in that round.
        sent.clear();
        engine.Tick();
    }
    std::vector<uint32_t> RouteIps() const {
        std::vector<uint32_t> ips;
        for (const CTraceHop& hop : engine.Route()) ips.push_back(hop.ip);
        return ips;
    }
    // An address the engine doesn't know gives an empty list, the same as a history without
    // samples.
    std::vector<int32_t> SamplesOf(uint32_t ip) const {
        const CTraceHopHistory* h = engine.History(ip);
        return h ? std::vector<int32_t>(h->Samples(), h->Samples() + h->Count()) : std::vector<int32_t>{};
    }

    CTranslator translator;
    ScopedTranslator scoped{translator};
    platform::ManualClock clock;
    std::vector<CTraceProbe> sent;
    int refreshes = 0;
    std::vector<uint32_t> lookups;
    // Declared last because its callbacks use the members above and it holds the clock; it is also
    // destroyed first.
    TraceEngine engine{clock,
                       {[this](const CTraceProbe& p) { sent.push_back(p); }, [this] { ++refreshes; },
                        [this](uint32_t ip) { lookups.push_back(ip); }}};
};

TEST_F(TraceEngineTest, TheTargetEndsTheRouteAndAnEarlierEchoShortensIt) {
    engine.Start(kTarget);
    // Before the target has answered its distance is unknown, so the round covers all 32 hop
    // indexes.
    ASSERT_EQ(sent.size(), 32u);
    EXPECT_EQ(sent.front().hopIndex, 0);
    EXPECT_EQ(sent.back().hopIndex, 31);

    // Hop index 2 stays silent in the first round.
    Answer(0, kRouterA, Kind::TimeExceeded);
    Answer(1, kRouterB, Kind::TimeExceeded);
    Answer(3, kRouterD, Kind::TimeExceeded);
    Answer(4, kTarget, Kind::Reached);
    // Echoes of the longer probes say nothing new.
    Answer(7, kTarget, Kind::Reached);
    // kIpNone keeps the place of the silent hop index 2, so later hops stay at their own index.
    // The target at index 4 fixes the length at five, and its echo for index 7 doesn't extend it.
    EXPECT_EQ(RouteIps(), (std::vector<uint32_t>{kRouterA, kRouterB, kIpNone, kRouterD, kTarget}));
    EXPECT_EQ(engine.Alternatives().size(), 5u);

    NextRound();
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_EQ(engine.ProbesPerRound(), 5);

    // The target answers the probe of hop index 2: the route is shorter, and
    // so are the alternatives, the target being alone at that hop index.
    Answer(2, kTarget, Kind::Reached);
    EXPECT_EQ(RouteIps(), (std::vector<uint32_t>{kRouterA, kRouterB, kTarget}));
    EXPECT_EQ(engine.Alternatives().size(), 3u);
    NextRound();
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(TraceEngineTest, ARouterAnsweringAgainFurtherOnEndsTheRouteWithALoopRow) {
    engine.Start(kTarget);
    Answer(0, kRouterA, Kind::TimeExceeded);
    Answer(1, kRouterB, Kind::TimeExceeded);
    // Router A already stands at index 0, so hearing it again at index 2 is a loop. The route ends
    // there with a hop that has no history, which is why most of its columns are empty.
    Answer(2, kRouterA, Kind::TimeExceeded);
    ASSERT_EQ(engine.Route().size(), 3u);
    EXPECT_TRUE(engine.Route()[2].loop);
    EXPECT_EQ(engine.Route()[2].history, nullptr);

    // Further answers of the loop are ignored and their probes stay pending.
    const size_t pending = engine.Pending().size();
    Answer(3, kRouterB, Kind::TimeExceeded);
    EXPECT_EQ(engine.Route().size(), 3u);
    EXPECT_EQ(engine.Pending().size(), pending);

    const std::vector<TraceRow> rows = engine.Rows(false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].texts[trace::kColNumber], "3");
    EXPECT_EQ(rows[2].texts[trace::kColPing], "Loop with 198.51.100.1");
    for (int column : {trace::kColMean, trace::kColDiff, trace::kColIp, trace::kColName})
        EXPECT_EQ(rows[2].texts[column], "") << column;
    // Not reached: the next round probes all 32 hops again.
    EXPECT_EQ(engine.ProbesPerRound(), 32);
}

TEST_F(TraceEngineTest, RoutersAnsweringInTurnAtOneHopGiveTwoRows) {
    engine.Start(kTarget);
    Answer(0, kRouterA, Kind::TimeExceeded);
    Answer(1, kRouterB, Kind::TimeExceeded);
    Answer(2, kTarget, Kind::Reached);
    NextRound();
    Answer(1, kRouterC, Kind::TimeExceeded);
    NextRound();
    Answer(1, kRouterB, Kind::TimeExceeded);

    const std::vector<TraceRow> rows = engine.Rows(true);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].hop.ip, kRouterB);
    EXPECT_EQ(rows[1].texts[trace::kColNumber], "2");
    // B answered in rounds 1 and 3, C only in round 2. 100 and 50 fit counts measured against the
    // most frequent router; as shares of all answers they would be about 67 and 33.
    EXPECT_EQ(rows[1].intensity, 100);
    EXPECT_EQ(rows[2].hop.ip, kRouterC);
    // C shares hop index 1 with B, so its row carries no number of its own.
    EXPECT_EQ(rows[2].texts[trace::kColNumber], "");
    EXPECT_EQ(rows[2].intensity, 50);
    EXPECT_EQ(rows[2].texts[trace::kColIp], "198.51.100.3");
    EXPECT_EQ(engine.Alternatives()[1][0].answers, 2);
    EXPECT_TRUE(rows[3].target);
    EXPECT_FALSE(rows[1].target);
    // Without multiple routes only the route shows.
    EXPECT_EQ(engine.Rows(false).size(), 3u);

    // A hop index nobody answered yet gives an empty row.
    engine.Start(kTarget);
    // An answer from index 2 alone makes a route of three, with indexes 0 and 1 as gaps.
    Answer(2, kRouterC, Kind::TimeExceeded);
    const std::vector<TraceRow> gaps = engine.Rows(true);
    ASSERT_EQ(gaps.size(), 3u);
    for (int column = 0; column < trace::kColumns; ++column) EXPECT_EQ(gaps[0].texts[column], "") << column;
    EXPECT_EQ(gaps[2].texts[trace::kColNumber], "3");
}

TEST_F(TraceEngineTest, LateAnswersLeaveDifferentRouteAndUnansweredProbesBecomeLost) {
    engine.Start(kTarget);
    Answer(0, kRouterA, Kind::TimeExceeded, 1, 12);
    Answer(1, kTarget, Kind::Reached, 1, 3);
    EXPECT_EQ(SamplesOf(kRouterA), (std::vector<int32_t>{12}));
    // Both probes left at Start, so the second reply counts 12 + 3 = 15 ms.
    EXPECT_EQ(SamplesOf(kTarget), (std::vector<int32_t>{15}));

    NextRound();  // round 2: nobody answers hop 0
    NextRound();  // round 3
    EXPECT_EQ(SamplesOf(kRouterA), (std::vector<int32_t>{12, trace::kOutstanding, trace::kOutstanding}));
    Answer(0, kRouterA, Kind::TimeExceeded, 3, 7);
    // The answer to round 3 also settles the older open sample: round 2 turns from outstanding
    // into kDifferentRoute, while the 12 from round 1 stays.
    EXPECT_EQ(SamplesOf(kRouterA), (std::vector<int32_t>{12, trace::kDifferentRoute, 7}));

    // The target's probe of round 2 goes unanswered for three rounds.
    engine.Start(kTarget);
    Answer(1, kTarget, Kind::Reached, 1, 4);
    for (int round = 2; round <= 5; ++round) NextRound();
    const int32_t out = trace::kOutstanding;
    // In round 5 the probe of round 2 is three rounds old and still counts as outstanding.
    EXPECT_EQ(SamplesOf(kTarget), (std::vector<int32_t>{4, out, out, out, out}));
    NextRound();  // round 6
    // Round 6 makes it four rounds old, and only then is it lost. Rounds 3 to 6 remain open.
    EXPECT_EQ(SamplesOf(kTarget), (std::vector<int32_t>{4, trace::kLost, out, out, out, out}));
    // Lost probes must also leave the pending list, including those for hop indexes that never
    // answered.
    EXPECT_TRUE(std::none_of(engine.Pending().begin(), engine.Pending().end(),
                             [](const CTraceProbe& p) { return p.round <= 2; }));

    // An address first heard in round 6 knew nothing of the rounds before.
    Answer(0, kRouterB, Kind::TimeExceeded, 6, 2);
    const int32_t unknown = trace::kUnknown;
    // Five fillers stand for rounds 1 to 5, so that position n - 1 means round n in every history
    // of the trace.
    EXPECT_EQ(SamplesOf(kRouterB), (std::vector<int32_t>{unknown, unknown, unknown, unknown, unknown, 2}));
}

TEST_F(TraceEngineTest, UnknownSequencesAndTheUdpHopFallbackAreMatchedToPendingProbes) {
    engine.Start(kTarget);
    // No pending probe is expected to carry this sequence. The reply is dropped even though its
    // address and kind look plausible.
    engine.OnReply({Kind::TimeExceeded, kRouterA, 0xBEEF, true, -1});
    EXPECT_TRUE(engine.Route().empty());
    // A reply without its sequence answers the oldest pending probe of its hop.
    engine.OnReply({Kind::TimeExceeded, kRouterA, 0, false, 0});
    EXPECT_EQ(RouteIps(), (std::vector<uint32_t>{kRouterA}));
    // The matched probe is no longer pending, which leaves 31 of 32.
    EXPECT_EQ(engine.Pending().size(), 31u);
}

TEST(TraceHopHistory, KeepsTheNewestThousandAndCountsOn) {
    CTraceHopHistory history;
    // Appends 0 to kMaxSamples, one more than fits: the 0 drops out, Count stays at the limit and
    // Total goes on counting.
    for (int i = 0; i < trace::kMaxSamples + 1; ++i) history.Append(i);
    EXPECT_EQ(history.Count(), trace::kMaxSamples);
    EXPECT_EQ(history.Total(), trace::kMaxSamples + 1);
    EXPECT_EQ(history.Samples()[0], 1);
    EXPECT_EQ(history.Latest(), trace::kMaxSamples);
    // Many more: still contiguous, oldest first.
    for (int i = 0; i < 2500; ++i) history.Append(i);
    // Of the values 0 to 2499 the newest 1000 remain, so the oldest one kept is 2500 - 1000 =
    // 1500.
    EXPECT_EQ(history.Samples()[0], 1500);
    EXPECT_EQ(history.Samples()[trace::kMaxSamples - 1], 2499);
    // A round that scrolled out is not set.
    history.SetSample(trace::kMaxSamples, 7);
    EXPECT_EQ(history.Samples()[0], 1500);
}

TEST(TraceHopHistory, InterquartileMean) {
    struct Case {
        std::vector<int32_t> samples;
        std::optional<double> mean;
    };
    // Negative samples are markers and take no part. The means fit sorted positions n/4 to 3n/4,
    // both included: 10, 20, 30, 40 gives (20 + 30 + 40) / 3 = 30, and the six answers of the
    // third case give (2 + 3 + 4 + 5) / 4 = 3.5, so the outlier 1000 has no weight. Without any
    // answer there is no mean, rather than 0.
    const Case cases[] = {
        {{-1, 10, 20, 30, 40}, 30.0},
        {{50}, 50.0},
        {{5, 1, 3, 2, 4, 1000, -3}, 3.5},
        {{-1, -2, -3, -4}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        CTraceHopHistory history;
        for (int32_t s : c.samples) history.Append(s);
        EXPECT_EQ(history.InterquartileMean(), c.mean) << ::testing::PrintToString(c.samples);
    }
}

TEST(TraceRows, AHopWithoutAnsweredSamplesShowsNoMeanAndIsSkippedByDiff) {
    // The hops below keep plain pointers to these histories, so the histories have to outlive
    // them.
    CTraceHopHistory first, silent, third;
    for (int32_t s : {-1, 10, 20, 30, 40}) first.Append(s);
    for (int32_t s : {-1, -3}) silent.Append(s);
    third.Append(42);
    third.Append(trace::kOutstanding);
    std::vector<CTraceHop> hops(4);
    const uint32_t ips[] = {kRouterA, kRouterB, kRouterC, kTarget};
    CTraceHopHistory* histories[] = {&first, &silent, &third, nullptr};
    for (int i = 0; i < 4; ++i) {
        hops[size_t(i)].hopIndex = i;
        hops[size_t(i)].ip = ips[i];
        hops[size_t(i)].history = histories[i];
    }
    silent.name = "-";

    const std::vector<TraceRow> rows = TraceEngine::RowsOf(hops, kTarget);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].texts[trace::kColPing], "40");
    EXPECT_EQ(rows[0].texts[trace::kColMean], "30.0");
    // No earlier hop has a mean here, so the difference is the mean itself.
    EXPECT_EQ(rows[0].texts[trace::kColDiff], "30.0");
    // A negative latest sample shows as a dash, not as a number.
    EXPECT_EQ(rows[1].texts[trace::kColPing], "-");
    EXPECT_EQ(rows[1].texts[trace::kColMean], "");
    EXPECT_EQ(rows[1].texts[trace::kColDiff], "");
    EXPECT_EQ(rows[1].texts[trace::kColName], "-");
    EXPECT_EQ(rows[2].texts[trace::kColMean], "42.0");
    // Measured from the last hop that has a mean: 42.0 - 30.0 = 12.0, passing over the silent hop
    // between.
    EXPECT_EQ(rows[2].texts[trace::kColDiff], "12.0");
    // A hop without a history shows its number only.
    EXPECT_EQ(rows[3].texts[trace::kColNumber], "4");
    EXPECT_EQ(rows[3].texts[trace::kColIp], "");
    EXPECT_TRUE(rows[3].target);
}

TEST_F(TraceEngineTest, RefreshesAreThrottledToOneIn250Ms) {
    engine.Refresh(false);
    // The very first refresh goes out at once, without 250 ms having to pass.
    EXPECT_EQ(refreshes, 1);
    clock.Advance(100);
    engine.Refresh(false);
    engine.Refresh(false);
    EXPECT_EQ(refreshes, 1);
    // Both calls within the interval merge into a single pending refresh, which a later Tick has
    // to deliver.
    EXPECT_TRUE(engine.RefreshPending());
    engine.Tick();
    EXPECT_EQ(refreshes, 1);
    // 100 + 150 reaches exactly 250 ms, which is enough for Tick to deliver it.
    clock.Advance(150);
    engine.Tick();
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(engine.RefreshPending());
    // true overrides the throttle: no time has passed since the last refresh.
    engine.Refresh(true);
    EXPECT_EQ(refreshes, 3);
}

TEST_F(TraceEngineTest, ReverseNamesAreAskedOneAtATimeInHopOrder) {
    engine.Start(kTarget);
    Answer(0, kRouterA, Kind::TimeExceeded);
    Answer(1, kTarget, Kind::Reached);
    // Replies alone ask for no name; the first lookup starts with the Tick in NextRound.
    EXPECT_TRUE(lookups.empty());
    NextRound();
    ASSERT_EQ(lookups, (std::vector<uint32_t>{kRouterA}));
    EXPECT_EQ(engine.History(kRouterA)->name, trace::kNameAsking);
    NextRound();
    EXPECT_EQ(lookups.size(), 1u);  // one at a time

    // An empty name reports a failed lookup. It still frees the slot, so the target is asked for
    // at once, without another Tick.
    engine.OnReverseName(kRouterA, "");
    EXPECT_EQ(engine.History(kRouterA)->name, trace::kNameFailed);
    ASSERT_EQ(lookups, (std::vector<uint32_t>{kRouterA, kTarget}));
    engine.OnReverseName(kTarget, "target.example");
    EXPECT_EQ(engine.History(kTarget)->name, "target.example");
    EXPECT_EQ(engine.Rows(false)[1].texts[trace::kColName], "target.example");
    EXPECT_EQ(lookups.size(), 2u);

    // An answer after a new start is for a trace that is gone.
    NextRound();
    engine.Start(kTarget);
    engine.OnReverseName(kRouterA, "late.example");
    // Start discarded the old histories, and a late name must not create a new one for an address
    // this trace hasn't heard from.
    EXPECT_EQ(engine.History(kRouterA), nullptr);
}

}  // namespace
