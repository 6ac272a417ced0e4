#include "ui/controls/PingGraph.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using namespace pinggraph;

constexpr uint32_t kBackground = 0xFFD4D0C8;

// A canvas with a strip of w x 34 inside a frame at (1, 1).
struct Strip {
    int w;
    std::vector<uint32_t> pixels;
    PixelCanvas canvas;
    explicit Strip(int width, int canvasExtra = 0) : w(width) {
        const int cw = w + 2 + canvasExtra;
        const int ch = kTileHeight + 2 + canvasExtra;
        pixels.assign(static_cast<size_t>(cw) * ch, kBackground);
        canvas = {pixels.data(), cw, ch, cw};
    }
    void Draw(const std::vector<int32_t>& samples, int64_t total) {
        DrawPingGraph(canvas, {0, 0, w + 2, kTileHeight + 2}, samples.data(), int(samples.size()), total);
    }
    void Draw(const CPingSamples& s) {
        DrawPingGraph(canvas, {0, 0, w + 2, kTileHeight + 2}, s.Data(), s.Count(), s.Total());
    }
    // Pixel of the inner strip: column x, up rows above the bottom row.
    uint32_t At(int x, int up) const { return canvas.At(1 + x, kTileHeight - up); }
    static uint32_t TileAt(int x, int up) { return Tile()[size_t(kTileHeight - 1 - up) * kTileWidth + x % kTileWidth]; }
    bool IsTile(int x, int up) const { return At(x, up) == TileAt(x, up); }
    // Rows of column x that are not the tile, counted from the bottom.
    int Painted(int x) const {
        int n = 0;
        for (int up = 0; up < kTileHeight; ++up) n += !IsTile(x, up);
        return n;
    }
};

uint32_t Gradient(int up, int h) { return 0xFF000000u | uint32_t(up * 255 / h) << 16 | uint32_t((h - up) * 255 / h) << 8; }

TEST(PingGraph, SamplesDropRepeatsAndEarlyLossesAndTripleLosses) {
    CPingSamples s;
    EXPECT_FALSE(s.AddSample(kLost, 1000));  // a loss before any answer
    EXPECT_EQ(s.Count(), 0);
    EXPECT_TRUE(s.AddSample(40, 1000));  // the dropped loss did not take the stamp
    EXPECT_FALSE(s.AddSample(50, 1000));  // same sample reported twice
    EXPECT_FALSE(s.AddSample(50, 999));
    EXPECT_TRUE(s.AddSample(kLost, 2000));
    EXPECT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Total(), 4);
    EXPECT_EQ(std::vector<int32_t>(s.Data(), s.Data() + 4), (std::vector<int32_t>{40, -1, -1, -1}));
    EXPECT_EQ(s.LastStamp(), 2000);

    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Total(), 0);
    EXPECT_EQ(s.LastStamp(), 0);
    for (const int64_t stamp : {int64_t(0), int64_t(-5)}) {  // any stamp after Clear
        s.Clear();
        EXPECT_TRUE(s.AddSample(10, stamp));
    }
}

TEST(PingGraph, SamplesStayBoundedWhileTheTotalCounts) {
    CPingSamples s;
    const int added = 3 * CPingSamples::kKeep + 7;
    for (int i = 0; i < added; ++i) s.AddSample(i, i + 1);
    EXPECT_EQ(s.Total(), added);
    EXPECT_GE(s.Count(), CPingSamples::kKeep);
    EXPECT_LE(s.Count(), 2 * CPingSamples::kKeep);
    EXPECT_EQ(s.Data()[s.Count() - 1], added - 1);  // the newest are kept, in order
    EXPECT_EQ(s.Data()[0], added - s.Count());

    // The ticks still follow the total: sample 60k sits on a two-pixel tick.
    Strip strip(40);
    strip.Draw(s);
    const int64_t newest = s.Total();
    for (int x = 0; x < 40; ++x) {
        const int64_t n = newest - 39 + x;
        EXPECT_EQ(strip.At(x, 0) == kNavy, n % 15 == 0) << n;
    }
}

TEST(PingGraph, FrameAndTiles) {
    Strip strip(300, 4);
    strip.Draw({}, 0);
    const PixelCanvas& c = strip.canvas;
    const int right = 301, bottom = kTileHeight + 1;
    EXPECT_EQ(c.At(0, 0), kFrameLight);
    EXPECT_EQ(c.At(right - 1, 0), kFrameLight);
    EXPECT_EQ(c.At(0, bottom - 1), kFrameLight);
    EXPECT_EQ(c.At(right, 0), kNavy);  // the top right and bottom left corners are dark
    EXPECT_EQ(c.At(0, bottom), kNavy);
    EXPECT_EQ(c.At(right, bottom), kNavy);
    EXPECT_EQ(c.At(right + 1, bottom + 1), kBackground);  // nothing outside the rectangle
    // The tile repeats every 120 columns from the inner left and is cut at the right.
    for (const int x : {0, 5, 119, 120, 125, 240, 299}) {
        EXPECT_TRUE(strip.IsTile(x, 0)) << x;
        EXPECT_TRUE(strip.IsTile(x, kTileHeight - 1)) << x;
    }
    EXPECT_EQ(strip.At(0, 11), strip.At(120, 11));
}

TEST(PingGraph, TooSmallForTheInsideDrawsTheFrameOnly) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{2, 30}, {30, 2}, {1, 1}}) {
        std::vector<uint32_t> pixels(40 * 40, kBackground);
        const PixelCanvas c{pixels.data(), 40, 40, 40};
        const std::vector<int32_t> samples{300, -1, -2};
        DrawPingGraph(c, {5, 5, 5 + w, 5 + h}, samples.data(), 3, 3);
        int changed = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool edge = x >= 5 && y >= 5 && x < 5 + w && y < 5 + h;
                if (!edge) {
                    EXPECT_EQ(c.At(x, y), kBackground) << x << "," << y;
                }
                changed += c.At(x, y) != kBackground;
            }
        EXPECT_EQ(changed, w * h);  // every pixel of such a rectangle is frame
    }
    // A rectangle that leaves the canvas is clipped, not written past it.
    std::vector<uint32_t> pixels(10 * 10, kBackground);
    const PixelCanvas c{pixels.data(), 10, 10, 10};
    const std::vector<int32_t> samples(50, 300);
    DrawPingGraph(c, {-20, -20, 50, 50}, samples.data(), 50, 50);
    EXPECT_EQ(c.At(9, 9), Gradient(48 - 9, 68));  // the bar's pixel there, clipped
}

TEST(PingGraph, BarHeightsAndGradient) {
    struct Case {
        int32_t ping;
        int bar;
    } const cases[] = {{0, 0}, {8, 0}, {9, 1}, {150, 17}, {299, 33}, {300, 34}, {301, 34}, {100000, 34}, {INT_MAX, 34}};
    Strip strip(20);
    std::vector<int32_t> samples;
    for (const Case& c : cases) samples.push_back(c.ping);
    strip.Draw(samples, int64_t(samples.size()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].ping);
        const int bar = cases[i].bar;
        EXPECT_EQ(strip.Painted(int(i)), bar);
        for (int up = 0; up < bar; ++up) ASSERT_EQ(strip.At(int(i), up), Gradient(up, kTileHeight)) << up;
    }
    // The gradient's first and last pixel.
    EXPECT_EQ(strip.At(6, 0), 0xFF00FF00u);
    EXPECT_EQ(strip.At(6, 33), 0xFF000000u | 247u << 16 | 7u << 8);
}

TEST(PingGraph, MarksLossesBlackAndOtherNegatives) {
    CPingSamples s;
    s.AddSample(50, 1);
    s.AddSample(kLost, 2);
    Strip strip(10);
    strip.Draw(s);
    for (int x = 1; x <= 3; ++x)
        for (int up = 0; up < kTileHeight; ++up) {
            ASSERT_EQ(strip.At(x, up), kRed) << x << "," << up;
        }
    EXPECT_TRUE(strip.IsTile(4, 0));

    // -2 is black, -3 draws nothing, not even its tick (both at ordinal 15).
    std::vector<int32_t> samples(15, 10);
    samples.back() = kBlack;
    Strip black(20);
    black.Draw(samples, 15);
    EXPECT_EQ(black.At(14, 5), kBlackPixel);
    EXPECT_EQ(black.At(14, kTileHeight - 1), kBlackPixel);
    EXPECT_EQ(black.At(14, 0), kNavy);  // the tick over the black column
    samples.back() = -3;
    Strip other(20);
    other.Draw(samples, 15);
    EXPECT_EQ(other.Painted(14), 0);
}

TEST(PingGraph, FewSamplesFromTheLeftManyKeepTheNewestRight) {
    // 40 samples in a 100-wide strip: columns 0..39, the tile after them.
    std::vector<int32_t> samples;
    for (int i = 1; i <= 40; ++i) samples.push_back(300);
    Strip strip(100);
    strip.Draw(samples, 40);
    EXPECT_EQ(strip.Painted(0), kTileHeight);
    EXPECT_EQ(strip.Painted(39), kTileHeight);
    for (int x = 40; x < 100; ++x) ASSERT_EQ(strip.Painted(x), 0) << x;

    // Ticks at 15, 30 and 45 (one pixel) and 60 (two), in a strip of zero pings.
    samples.assign(70, 0);
    strip.Draw(samples, 70);
    for (int x = 0; x < 70; ++x) {
        const int n = x + 1;
        EXPECT_EQ(strip.At(x, 0) == kNavy, n % 15 == 0) << n;
        EXPECT_EQ(strip.At(x, 1) == kNavy, n == 60) << n;
    }

    // 130 samples in the 100-wide strip: the newest (ping 130 ms) in the last
    // column, the ticks moved 30 columns left with their samples.
    samples.clear();
    for (int i = 1; i <= 130; ++i) samples.push_back(i);
    strip.Draw(samples, 130);
    EXPECT_EQ(strip.Painted(99), 130 * kTileHeight / 300);
    EXPECT_EQ(strip.Painted(0), 31 * kTileHeight / 300);  // sample 31 first
    EXPECT_EQ(strip.At(59 - 30, 1), kNavy);  // the 60th sample
    EXPECT_EQ(strip.At(119 - 30, 1), kNavy);  // the 120th
    EXPECT_EQ(strip.At(14, 0), kNavy);  // the 45th
    EXPECT_NE(strip.At(59, 1), kNavy);  // the 90th now where the 60th was
}

}  // namespace

TEST(PingGraph, ColoursFollowTheBackground) {
    // Light backgrounds keep the classic strip.
    EXPECT_EQ(ColorsFor(kBackground), Colors());
    EXPECT_EQ(ColorsFor(0xFFFFFFFF), Colors());
    EXPECT_EQ(&Tile(), &Tile(Colors()));

    auto luma = [](uint32_t argb) {
        return (((argb >> 16) & 0xFF) * 299 + ((argb >> 8) & 0xFF) * 587 + (argb & 0xFF) * 114) / 1000;
    };
    for (const uint32_t background : {0xFF2D2D2Du, 0xFF1E1E1Eu, 0xFF000000u}) {
        SCOPED_TRACE(background);
        const Colors dark = ColorsFor(background);
        EXPECT_LT(luma(dark.skyTop), 80u);
        EXPECT_LT(luma(dark.skyBottom), luma(dark.skyTop));
        // Ticks and grid lines stand out from the sky; the frame is lit from the top left.
        EXPECT_GT(luma(dark.tick), luma(dark.skyTop) + 100);
        EXPECT_GT(luma(dark.grid), luma(dark.skyTop) + 20);
        EXPECT_GT(luma(dark.frameLight), luma(dark.frameDark));

        std::vector<uint32_t> pixels(32 * 36, background);
        const PixelCanvas canvas{pixels.data(), 32, 36, 32};
        const std::vector<int32_t> samples(30, 0);
        DrawPingGraph(canvas, {0, 0, 32, 36}, samples.data(), 30, 30, dark);
        EXPECT_EQ(canvas.At(0, 0), dark.frameLight);
        EXPECT_EQ(canvas.At(31, 35), dark.frameDark);
        EXPECT_EQ(canvas.At(1 + 14, 34), dark.tick);  // sample 15
        EXPECT_EQ(canvas.At(1, 1), dark.skyTop);
        EXPECT_EQ(Tile(dark)[0], dark.skyTop);
    }
}
