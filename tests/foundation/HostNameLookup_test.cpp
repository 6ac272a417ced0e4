/*
 * Runs host name lookups against a real event loop and checks when, and whether, their answers
 * arrive. A lookup returns at once, and its callback runs later from inside the loop, so each test
 * has to step the loop through RunUntil before it looks at a result. Requests carry a key: a newer
 * request under the same key, a Cancel or the destruction of the lookup object each silence an
 * outstanding answer. The loop is declared before the lookup and so outlives it.
 */
#include "foundation/net/HostNameLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/PollEventLoop.h"

namespace {
// Steps the loop until done() or about ten seconds have gone.
template <typename Done>
bool RunUntil(platform::PollEventLoop& loop, Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) loop.RunOnce(10);
    // Asks once more, so that an answer delivered by the very last step still counts.
    return done();
}
}  // namespace

TEST(HostNameLookup, LocalhostArrivesThroughTheLoop) {
    platform::PollEventLoop loop;
    HostNameLookup lookup(loop);
    std::optional<HostNameLookup::Result> got;
    lookup.Lookup("test", "localhost", [&](const HostNameLookup::Result& r) { got = r; });
    EXPECT_FALSE(got);  // never called before Lookup returns
    EXPECT_TRUE(lookup.IsPending("test"));
    ASSERT_TRUE(RunUntil(loop, [&] { return got.has_value(); }));
    EXPECT_TRUE(got->Ok());
    EXPECT_EQ(got->name, "localhost");
    EXPECT_EQ(got->ip, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(lookup.IsPending("test"));
}

TEST(HostNameLookup, NewerRequestMakesTheOlderStale) {
    platform::PollEventLoop loop;
    HostNameLookup lookup(loop);
    std::vector<std::string> answers;
    const auto record = [&](const HostNameLookup::Result& r) { answers.push_back(r.name); };
    lookup.Lookup("master", "localhost", record);
    lookup.Lookup("master", "127.0.0.2", record);
    lookup.Lookup("other", "127.0.0.3", record);
    lookup.Lookup("gone", "127.0.0.4", record);
    lookup.Cancel("gone");
    ASSERT_TRUE(RunUntil(loop, [&] { return answers.size() >= 2; }));
    // Give a stale answer time to arrive; it must be dropped.
    for (int i = 0; i < 20; ++i) loop.RunOnce(10);
    // Requests under different keys may finish in either order, so the names are sorted before the
    // comparison.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
}

TEST(HostNameLookup, FailuresAndShutdown) {
    platform::PollEventLoop loop;
    std::optional<HostNameLookup::Result> got;
    {
        // The inner scope destroys the lookup while the loop and got live on, which lets the steps
        // after it show that no late callback runs.
        HostNameLookup lookup(loop);
        // Refused before any lookup reaches a resolver.
        lookup.Lookup("bad", std::string("a\0b", 3), [&](const HostNameLookup::Result& r) { got = r; });
        ASSERT_TRUE(RunUntil(loop, [&] { return got.has_value(); }));
        EXPECT_FALSE(got->Ok());
        EXPECT_FALSE(got->error.empty());
        // Without the reset the next RunUntil would return at once on the old answer.
        got.reset();
        // This parses as an address, yet it has to be reported as a failure.
        lookup.Lookup("zero", "0.0.0.0", [&](const HostNameLookup::Result& r) { got = r; });
        ASSERT_TRUE(RunUntil(loop, [&] { return got.has_value(); }));
        EXPECT_FALSE(got->Ok());
        got.reset();
        // Destroyed with a request in flight: its answer never runs.
        lookup.Lookup("late", "localhost", [&](const HostNameLookup::Result& r) { got = r; });
    }
    for (int i = 0; i < 20; ++i) loop.RunOnce(10);
    EXPECT_FALSE(got);
}

TEST(HostNameLookup, ReverseLookupOfLoopbackGivesItsName) {
    platform::PollEventLoop loop;
    HostNameLookup lookup(loop);
    std::optional<HostNameLookup::Result> got;
    lookup.ReverseLookup("reverse", htonl(INADDR_LOOPBACK), [&](const HostNameLookup::Result& r) { got = r; });
    EXPECT_FALSE(got);
    ASSERT_TRUE(RunUntil(loop, [&] { return got.has_value(); }));
    // The hosts file names the loopback address; no query leaves the machine.
    EXPECT_FALSE(got->name.empty()) << got->error;
    EXPECT_EQ(got->ip, htonl(INADDR_LOOPBACK));
}
