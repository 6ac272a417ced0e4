// Port ranges typed as text and the normalised form the dialog echoes.
#include "dialogs/PortRangeText.h"

#include <gtest/gtest.h>

namespace {

using R = PortRangeText;

// Parses each typed text, compares the ranges and formats them back, so both directions are
// checked together. Ports are held in 16 bits: 70000 comes back as 70000 - 65536 = 4464, while the
// twenty nines give 65535. A reversed range keeps its order, and text without digits counts as 0.
TEST(PortRangeText, TypedTextToRangesAndBack) {
    const struct {
        const char* typed;
        std::vector<uint32_t> ranges;
        const char* echo;
    } cases[] = {
        {"27015, 27020-27030", {R::Make(27015, 27015), R::Make(27020, 27030)}, "27015,27020-27030"},
        {"27016-27015", {R::Make(27016, 27015)}, "27016-27015"},
        {"70000", {R::Make(4464, 4464)}, "4464"},
        {"x", {R::Make(0, 0)}, "0"},
        {"", {}, ""},
        {"  7777 - 7780 ,5", {R::Make(7777, 7780), R::Make(5, 5)}, "7777-7780,5"},
        {"-9", {R::Make(0, 9)}, "0-9"},
        {"1-2-3", {R::Make(1, 2)}, "1-2"},
        {"27015,", {R::Make(27015, 27015)}, "27015"},
        {"27015,,5", {R::Make(27015, 27015), R::Make(0, 0), R::Make(5, 5)}, "27015,0,5"},
        {"99999999999999999999", {R::Make(65535, 65535)}, "65535"},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> ranges = R::Parse(c.typed);
        EXPECT_EQ(ranges, c.ranges) << c.typed;
        EXPECT_EQ(R::Format(ranges), c.echo) << c.typed;
    }
    // Both ends share one uint32_t, so First() and Last() must take them apart in the order Make()
    // got them.
    EXPECT_EQ(R::First(R::Make(1, 2)), 1);
    EXPECT_EQ(R::Last(R::Make(1, 2)), 2);
}

}  // namespace
