/*
 * Checks a limiter that allows one event per address and period, and holds a bounded number of
 * addresses.
 */
#include "foundation/net/PerAddressLimit.h"

#include <gtest/gtest.h>

namespace {

CEndpoint At(uint32_t ip, uint16_t port) { return CEndpoint(ip, port); }

// A period ends at exactly 1000 ms: tick 1004 is 999 after tick 5 and refused, 1005 is allowed.
TEST(PerAddressLimit, OneEventPerAddressAndPeriod) {
    CPerAddressLimit limit(1000, 2);
    struct Step {
        uint32_t tick;
        CEndpoint address;
        bool allowed;
    } steps[] = {
        {5, At(1, 1), true},
        {6, At(1, 1), false},
        {7, At(1, 2), true},      // another port is another address
        {8, At(2, 1), false},     // full, nothing aged out
        {1004, At(1, 1), false},  // within its period still
        {1005, At(1, 1), true},
        {1007, At(2, 1), true},   // (1,2) aged out and made room
        {1008, At(3, 1), false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        EXPECT_EQ(limit.Allow(s.address, s.tick), s.allowed);
        EXPECT_LE(limit.Size(), 2u);
    }
}

TEST(PerAddressLimit, TheTickWrapsAndFloodsStayAtTheCap) {
    CPerAddressLimit limit(1000, 64);
    EXPECT_TRUE(limit.Allow(At(9, 9), 0xFFFFFF00u));
    EXPECT_FALSE(limit.Allow(At(9, 9), 0x100u));  // 512 ms later, across the wrap
    // Unsigned subtraction gives 0x300 - 0xFFFFFF00 = 0x400, or 1024 ms, so the period is over.
    EXPECT_TRUE(limit.Allow(At(9, 9), 0x300u));
    int allowed = 0;
    // The tick advances by only 999 in all, so no entry ages out during the flood.
    for (uint32_t i = 0; i < 100000; ++i) allowed += limit.Allow(At(i + 100, 27015), 0x300u + i / 100);
    EXPECT_LE(limit.Size(), 64u);
    EXPECT_LT(allowed, 64 * 2);
}

}  // namespace
