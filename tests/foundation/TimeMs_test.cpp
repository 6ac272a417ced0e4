/*
 * Checks millisecond time stamps, once against the system clock and otherwise against a
 * ManualClock installed through ScopedClock, which makes exact comparisons possible.
 */
#include "foundation/events/TimeMs.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>

using platform::ManualClock;
using platform::ScopedClock;

TEST(TimeMs, NowCountsFrom1601) {
    // time() drops the fraction of the second, so up to one second of difference is normal; the
    // tolerance of 2000 ms also covers the delay between the calls.
    int64_t expected = platform::kUnixEpochMs1601 + int64_t(time(nullptr)) * 1000;
    EXPECT_NEAR(double(CTimeMs::Now()), double(expected), 2000.0);
}

TEST(TimeMs, ReadsTheInstalledClock) {
    ManualClock clock;
    ScopedClock scoped(clock);
    clock.SetNow(123456789);
    clock.SetTick(0xFFFFFFF0u);
    CTimeMs stamp;
    EXPECT_EQ(stamp.SetNow(), 123456789);
    EXPECT_EQ(stamp, 123456789);
    EXPECT_EQ(GetPerformanceTimeMs(), 0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
}

TEST(TimeMs, IsWithin) {
    ManualClock clock;
    ScopedClock scoped(clock);
    // The limit is inclusive: 999000 + 1000 equals now and passes, 998999 + 1000 falls one short.
    // LLONG_MAX + 1 must count as later than now instead of wrapping, while LLONG_MIN + LLONG_MAX
    // is -1, long past.
    clock.SetNow(1'000'000);
    struct Case {
        int64_t stamp, interval;
        bool within;
    } cases[] = {
        {1'000'000, 0, true},        // stamp equal to now
        {999'999, 0, false},         // one millisecond later
        {999'000, 1000, true},       // exactly at stamp + interval
        {998'999, 1000, false},
        {1'000'500, -500, true},     // negative interval
        {1'000'500, -501, false},
        {LLONG_MAX, 1, true},        // end past the range of the type
        {LLONG_MIN, -1, false},
        {LLONG_MIN, LLONG_MAX, false},
        {0, LLONG_MAX, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTimeMs(c.stamp).IsWithin(c.interval), c.within) << c.stamp << " + " << c.interval;
}

TEST(TimeMs, BehavesAsAnInteger) {
    CTimeMs a = 5000, b = 2000;
    EXPECT_EQ(a - b, 3000);
    EXPECT_LT(b, a);
    a += 10;
    EXPECT_EQ(a.Value(), 5010);
}
