/*
 * Checks colour blending, three-way integer comparison and the text form of a time span against
 * fixed expected values.
 */
#include "foundation/text/Helpers.h"

#include <gtest/gtest.h>

#include "foundation/events/TimeMs.h"

TEST(Helpers, BlendColorAndCompareInt) {
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x000000, 1, 1), 0x7F7F7Fu);
    // The weights are relative shares and the division drops the fraction: (255 * 3 + 0 * 1) / 4
    // gives 191, or 0xBF.
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x000000, 3, 1), 0xBFBFBFu);
    EXPECT_EQ(BlendColor(0x0000FF, 0xFF0000, 1, 1), 0x7F007Fu);  // red is the lowest byte
    EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, 1, 0), 0x123456u);
    EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, 0, 0), 0x123456u);  // no division by zero
    EXPECT_EQ(CompareInt(-1, 1), -1);
    EXPECT_EQ(CompareInt(5, 5), 0);
    EXPECT_EQ(CompareInt(INT32_MAX, INT32_MIN), 1);
}

// maxUnits counts from the largest unit shown, and -1 sets no limit: 3725 s cut to 2 units gives
// "01h 02m". The 999 ms added to each case must not round the seconds up.
TEST(Helpers, FormatSpan) {
    struct Case {
        int64_t seconds;
        int maxUnits;
        int minUnit;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {3725, -1, 0, "01h 02m 05s"},
             {3725, 2, 0, "01h 02m"},
             {45, -1, 0, "45s"},
             {86400 + 3600 + 61, -1, 0, "1d 01h 01m 01s"},
             {0, -1, 0, "00s"},
             {59, -1, 1, "00m 59s"},
             {60, -1, 0, "01m 00s"},
             {86400, -1, 0, "1d 00h 00m 00s"},
             {86400 * 3 + 5, 1, 0, "3d"},
             {5, -1, 3, "0d 00h 00m 05s"},
             {5, 2, 9, "0d 00h"},
         })
        EXPECT_EQ(CTimeMs(c.seconds * 1000 + 999).FormatSpan(c.maxUnits, c.minUnit), c.text) << c.seconds;
}
