#include "query/ColorRuns.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kDefault = ColorRun::kDefaultColor;

// The colour each character of a text of length characters is drawn in.
std::vector<uint32_t> Draw(const ColorRuns& runs, size_t length) {
    std::vector<uint32_t> colors;
    uint32_t current = kDefault;
    for (const ColorRun& run : runs) {
        for (int i = 0; i < run.length; ++i) colors.push_back(current);
        if (run.color <= kDefault) current = run.color;
    }
    while (colors.size() < length) colors.push_back(current);
    colors.resize(length);
    return colors;
}

}  // namespace

TEST(ColorRuns, NormalisedRunsDrawTheSameWithFewerRuns) {
    struct Case {
        ColorRuns runs;
        size_t length;
        ColorRuns normalised;
    } cases[] = {
        {{{0, kRed}, {0, kGreen}}, 4, {{0, kGreen}}},              // two codes at one place
        {{{0, kRed}, {2, kRed}}, 4, {{0, kRed}}},                  // the colour in effect again
        {{{0, kDefault}, {3, kRed}}, 6, {{3, kRed}}},              // the default, already in effect
        // Past the end of the text only the list's last run stays.
        {{{0, kRed}, {5, kWhite}, {2, kGreen}, {1, kRed}}, 5, {{0, kRed}, {5, kWhite}, {1, kRed}}},
        {{{0, kRed}, {5, kDefault + 7}, {1, kGreen}}, 9, {{0, kRed}, {5, kDefault + 7}, {1, kGreen}}},
        {{}, 3, {}},
        {{{0, kRed}}, 0, {{0, kRed}}},
    };
    for (const Case& c : cases) {
        ColorRuns runs = c.runs;
        NormalizeColorRuns(runs, c.length);
        EXPECT_EQ(runs, c.normalised);
        EXPECT_EQ(Draw(runs, c.length), Draw(c.runs, c.length));
    }
}

TEST(ColorRuns, HashCodes) {
    struct Case {
        std::string text;
        std::string plain;
        ColorRuns runs;  // normalised
    } cases[] = {
        {"#1Red#fWhite", "RedWhite", {{0, 0x800000}, {3, 0xFFFFFF}}},
        {"##1a", "#a", {{1, 0x800000}}},
        {"#1#2x", "x", {{0, 0x008000}}},
        {"#A#g", "#A#g", {}},  // upper case and letters past f are no codes
        {"end#", "end#", {}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ColorRuns runs = {{9, 9}};
        ParseHashColors(text, &runs);
        EXPECT_EQ(text, c.plain) << c.text;
        EXPECT_EQ(runs, c.runs) << c.text;
        std::string withoutRuns = c.text;
        ParseHashColors(withoutRuns, nullptr);
        EXPECT_EQ(withoutRuns, c.plain);
    }
}

TEST(ColorRuns, LongGapsAreCarriedByRunsThatChangeNoColour) {
    // 300 characters between two codes do not fit a run's length byte.
    std::string text = "#1" + std::string(300, 'a') + "#2" + "bb";
    ColorRuns runs;
    ParseHashColors(text, &runs);
    ASSERT_EQ(text.size(), 302u);
    EXPECT_EQ(runs, (ColorRuns{{0, 0x800000}, kColorRunFiller, {45, 0x008000}}));
    std::vector<uint32_t> expected(300, 0x800000);
    expected.push_back(0x008000);
    expected.push_back(0x008000);
    EXPECT_EQ(Draw(runs, text.size()), expected);

    // Nor before the first code.
    std::string late = std::string(300, 'a') + "#1b";
    ColorRuns lateRuns;
    ParseHashColors(late, &lateRuns);
    EXPECT_EQ(lateRuns, (ColorRuns{kColorRunFiller, {45, 0x800000}}));

    // Merging removed runs never wraps either.
    ColorRuns merged = {{200, kRed}, {200, kRed}, {200, kGreen}};
    NormalizeColorRuns(merged, 1000);
    EXPECT_EQ(merged, (ColorRuns{{200, kRed}, kColorRunFiller, {145, kGreen}}));
    EXPECT_EQ(Draw(merged, 1000), Draw(ColorRuns{{200, kRed}, {200, kRed}, {200, kGreen}}, 1000));
}
