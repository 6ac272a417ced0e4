#pragma once
// The ping graph without Qt: the samples of one server and the strip drawing
// that the graph control and the trace-route list share. A strip is a row of
// one-pixel columns, one per sample, newest at the right: a bar as high as the
// ping (300 ms and more fill it) shaded from green at the bottom to red at the
// top, a lost answer a full red column, and ticks every 15 and 60 samples.
#include <cstdint>
#include <vector>

// Pixels as 0xAARRGGBB words (the layout of a 32-bit QImage), not owned.
struct PixelCanvas {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // words from one row to the next

    uint32_t* Row(int y) const { return pixels + static_cast<intptr_t>(y) * stride; }
    // Writes inside the canvas only.
    void Set(int x, int y, uint32_t argb) const {
        if (x >= 0 && y >= 0 && x < width && y < height) Row(y)[x] = argb;
    }
    uint32_t At(int x, int y) const { return (x >= 0 && y >= 0 && x < width && y < height) ? Row(y)[x] : 0; }
};

// A rectangle of pixels, right and bottom exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

namespace pinggraph {
inline constexpr int32_t kLost = -1;  // no answer: a red column
inline constexpr int32_t kBlack = -2;  // a black column (trace route)
inline constexpr int kFullScaleMs = 300;
inline constexpr int kTileWidth = 120;
inline constexpr int kTileHeight = 34;
inline constexpr uint32_t kFrameLight = 0xFFFFFFFF;
inline constexpr uint32_t kNavy = 0xFF000080;
inline constexpr uint32_t kRed = 0xFFFF0000;
inline constexpr uint32_t kBlackPixel = 0xFF000000;

// The colours of a strip around its bars.
struct Colors {
    uint32_t frameLight = kFrameLight;  // top and left edge
    uint32_t frameDark = kNavy;         // bottom and right edge
    uint32_t tick = kNavy;              // every 15th and 60th sample
    uint32_t skyTop = 0xFFE4EAF8;       // the background, fading downwards
    uint32_t skyBottom = 0xFFD0D6E4;
    uint32_t grid = 0xFFB4BECC;         // the 100 and 200 ms lines
    bool operator==(const Colors&) const = default;
};
// The colours for a strip on background (0xAARRGGBB): the classic pale sky
// on light backgrounds, a dark sky with light marks on dark ones.
Colors ColorsFor(uint32_t background);

// The background picture behind the bars, kTileWidth x kTileHeight, drawn in
// code once per set of colours.
const std::vector<uint32_t>& Tile(const Colors& colors = Colors());
}  // namespace pinggraph

// The samples of one server's graph, oldest first.
class CPingSamples {
public:
    // The newest this many are always kept; older ones are dropped in blocks,
    // so at most twice as many are held. Wider than any strip on a screen.
    static constexpr int kKeep = 8192;

    // ping in milliseconds (kLost = no answer), stamp a millisecond time. A
    // stamp not later than the last accepted one is ignored, and so is a loss
    // before any sample; a loss is appended three times. True when accepted.
    bool AddSample(int32_t ping, int64_t stamp);
    void Clear();

    const int32_t* Data() const { return samples_.data(); }
    int Count() const { return static_cast<int>(samples_.size()); }
    // Values appended since Clear, each repeat of a loss counted; the newest
    // sample's ordinal.
    int64_t Total() const { return total_; }
    int64_t LastStamp() const { return lastStamp_; }

private:
    void Append(int32_t value);

    std::vector<int32_t> samples_;
    int64_t total_ = 0;
    int64_t lastStamp_ = 0;
    bool stamped_ = false;
};

// Draws a strip into rect of canvas from count samples (samples points at the
// oldest), the newest being the total-th value appended: a frame on the
// rectangle's edge, the background picture inside it, and the newest samples
// that fit, right-aligned when they fill the strip. A rectangle with no room
// inside the frame gets the frame only. Nothing is drawn outside rect or the
// canvas.
void DrawPingGraph(const PixelCanvas& canvas, const PixelRect& rect, const int32_t* samples, int count,
                   int64_t total, const pinggraph::Colors& colors = pinggraph::Colors());
