#include "ui/controls/PingGraph.h"

#include <algorithm>

namespace pinggraph {

const std::vector<uint32_t>& Tile() {
    // A pale sky fading towards the bottom, with dotted lines at the heights
    // of 100 and 200 ms and a faint mark every 30 columns along the bottom.
    static const std::vector<uint32_t> tile = [] {
        std::vector<uint32_t> pixels(static_cast<size_t>(kTileWidth) * kTileHeight);
        for (int y = 0; y < kTileHeight; ++y) {
            const int shade = 236 - y * 20 / kTileHeight;
            const uint32_t sky = 0xFF000000u | uint32_t(shade - 8) << 16 | uint32_t(shade - 2) << 8 | uint32_t(shade + 12);
            const int fromBottom = kTileHeight - 1 - y;
            const bool gridRow = fromBottom == kTileHeight * 100 / kFullScaleMs ||
                                 fromBottom == kTileHeight * 200 / kFullScaleMs;
            for (int x = 0; x < kTileWidth; ++x) {
                const bool dot = gridRow && x % 3 == 0;
                const bool mark = x % 30 == 0 && fromBottom < 4 && fromBottom > 0;
                pixels[static_cast<size_t>(y) * kTileWidth + x] = dot || mark ? 0xFFB4BECC : sky;
            }
        }
        return pixels;
    }();
    return tile;
}

}  // namespace pinggraph

bool CPingSamples::AddSample(int32_t ping, int64_t stamp) {
    if (stamped_ && stamp <= lastStamp_) return false;
    if (ping == pinggraph::kLost && samples_.empty()) return false;
    Append(ping);
    if (ping == pinggraph::kLost) {
        Append(ping);
        Append(ping);
    }
    lastStamp_ = stamp;
    stamped_ = true;
    return true;
}

void CPingSamples::Append(int32_t value) {
    if (samples_.size() >= 2 * static_cast<size_t>(kKeep)) samples_.erase(samples_.begin(), samples_.end() - kKeep);
    samples_.push_back(value);
    ++total_;
}

void CPingSamples::Clear() {
    std::vector<int32_t>().swap(samples_);
    total_ = 0;
    lastStamp_ = 0;
    stamped_ = false;
}

namespace {

// The part of r inside the canvas.
PixelRect Clip(const PixelCanvas& canvas, const PixelRect& r) {
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, canvas.width), std::min(r.bottom, canvas.height)};
}

void Fill(const PixelCanvas& canvas, const PixelRect& r, uint32_t argb) {
    const PixelRect c = Clip(canvas, r);
    for (int y = c.top; y < c.bottom; ++y) std::fill(canvas.Row(y) + c.left, canvas.Row(y) + std::max(c.left, c.right), argb);
}

// Top and left light, bottom and right dark; the corners at the top right
// and bottom left are dark.
void DrawFrame(const PixelCanvas& canvas, const PixelRect& r) {
    const int w = r.Width();
    const int h = r.Height();
    if (w <= 0 || h <= 0) return;
    Fill(canvas, {r.left, r.top, r.left + w - 1, r.top + 1}, pinggraph::kFrameLight);
    Fill(canvas, {r.left, r.top, r.left + 1, r.top + h - 1}, pinggraph::kFrameLight);
    Fill(canvas, {r.right - 1, r.top, r.right, r.bottom}, pinggraph::kNavy);
    Fill(canvas, {r.left, r.bottom - 1, r.right, r.bottom}, pinggraph::kNavy);
}

void DrawTiles(const PixelCanvas& canvas, const PixelRect& inner) {
    const std::vector<uint32_t>& tile = pinggraph::Tile();
    const PixelRect c = Clip(canvas, {inner.left, inner.top, inner.right, std::min(inner.bottom, inner.top + pinggraph::kTileHeight)});
    for (int y = c.top; y < c.bottom; ++y) {
        const uint32_t* from = tile.data() + static_cast<size_t>(y - inner.top) * pinggraph::kTileWidth;
        uint32_t* row = canvas.Row(y);
        for (int x = c.left; x < c.right; ++x) row[x] = from[(x - inner.left) % pinggraph::kTileWidth];
    }
}

}  // namespace

void DrawPingGraph(const PixelCanvas& canvas, const PixelRect& rect, const int32_t* samples, int count,
                   int64_t total) {
    if (!canvas.pixels) return;
    DrawFrame(canvas, rect);
    const PixelRect inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    const int w = inner.Width();
    const int h = inner.Height();
    if (w <= 0 || h <= 0) return;
    DrawTiles(canvas, inner);
    if (!samples || count <= 0) return;

    const int shown = std::min(count, w);
    const int32_t* first = samples + (count - shown);
    const int64_t firstOrdinal = total - shown + 1;
    const int bottom = inner.bottom - 1;
    for (int i = 0; i < shown; ++i) {
        const int x = inner.left + i;
        const int32_t v = first[i];
        if (v == pinggraph::kLost || v == pinggraph::kBlack) {
            const uint32_t color = v == pinggraph::kLost ? pinggraph::kRed : pinggraph::kBlackPixel;
            Fill(canvas, {x, inner.top, x + 1, inner.bottom}, color);
        } else if (v >= 0) {
            // Clamped first so that the product cannot overflow.
            const int64_t ms = std::min<int64_t>(v, pinggraph::kFullScaleMs);
            const int bar = static_cast<int>(std::min<int64_t>(ms * h / pinggraph::kFullScaleMs, h));
            for (int up = 0; up < bar; ++up) {
                const auto red = static_cast<uint32_t>(int64_t(up) * 255 / h);
                const auto green = static_cast<uint32_t>(int64_t(h - up) * 255 / h);
                canvas.Set(x, bottom - up, 0xFF000000u | red << 16 | green << 8);
            }
        } else {
            continue;  // other marks: an empty column without a tick
        }
        const int64_t n = firstOrdinal + i;
        if (n > 0 && n % 15 == 0) canvas.Set(x, bottom, pinggraph::kNavy);
        if (n > 0 && n % 60 == 0 && h > 1) canvas.Set(x, bottom - 1, pinggraph::kNavy);
    }
}
