/*
 * Collects ping samples and turns the newest of them into pixels in a buffer the caller owns.
 * AddSample filters and appends, while its running total tells the drawing the ordinal of the
 * newest sample, so ticks travel with the samples instead of standing at fixed columns.
 * DrawPingGraph lays down the frame, then the background tile, then the columns, each tick going
 * over its bar. Tiles are cached per set of colours and shared by all strips.
 */
#include "ui/controls/PingGraph.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace pinggraph {

namespace {
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

uint32_t Rgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// weight parts of a, (100 - weight) of b.
uint32_t Mix(uint32_t a, uint32_t b, int weight) {
    // Integer division rounds down: white at weight 25 over black gives 255 * 25 / 100 = 63. The
    // alpha of both inputs is dropped and the result is opaque.
    auto c = [&](int shift) { return (Channel(a, shift) * weight + Channel(b, shift) * (100 - weight)) / 100; };
    return Rgb(c(16), c(8), c(0));
}

std::vector<uint32_t> DrawTile(const Colors& colors) {
    // A sky fading towards the bottom, with dotted lines at the heights of
    // 100 and 200 ms and a faint mark every 30 columns along the bottom.
    std::vector<uint32_t> pixels(static_cast<size_t>(kTileWidth) * kTileHeight);
    for (int y = 0; y < kTileHeight; ++y) {
        // The difference may be negative, hence signed arithmetic. Dividing by the height rather
        // than height - 1 stops the last row just short of skyBottom: red from 228 to 208 ends at
        // 228 - 20 * 33 / 34 = 209.
        auto c = [&](int shift) {
            const int top = Channel(colors.skyTop, shift);
            return top + (Channel(colors.skyBottom, shift) - top) * y / kTileHeight;
        };
        const uint32_t sky = Rgb(c(16), c(8), c(0));
        const int fromBottom = kTileHeight - 1 - y;
        // With 34 rows and a 300 ms scale these are rows 11 and 22 above the bottom, the same
        // scale the bars use on a strip 34 pixels high inside.
        const bool gridRow =
            fromBottom == kTileHeight * 100 / kFullScaleMs || fromBottom == kTileHeight * 200 / kFullScaleMs;
        for (int x = 0; x < kTileWidth; ++x) {
            const bool dot = gridRow && x % 3 == 0;
            // Three pixels high: rows 1 to 3 above the bottom, leaving the bottom row as sky.
            const bool mark = x % 30 == 0 && fromBottom < 4 && fromBottom > 0;
            pixels[static_cast<size_t>(y) * kTileWidth + x] = dot || mark ? colors.grid : sky;
        }
    }
    return pixels;
}
}  // namespace

Colors ColorsFor(uint32_t background) {
    // The weights add up to 1000, so the result stays within 0 to 255; alpha plays no part.
    const int luma = (Channel(background, 16) * 299 + Channel(background, 8) * 587 + Channel(background, 0) * 114) / 1000;
    if (luma >= 128) return Colors();
    // A night sky over the background: marks light enough to see, the frame
    // still lit from the top left.
    Colors dark;
    dark.skyTop = Mix(0xFF2A3A5A, background, 60);
    dark.skyBottom = Mix(0xFF141C2C, background, 60);
    dark.grid = 0xFF5A6A84;
    dark.tick = 0xFFB0C4E0;
    dark.frameLight = Mix(0xFFFFFFFF, background, 25);
    dark.frameDark = 0xFF000000;
    return dark;
}

const std::vector<uint32_t>& Tile(const Colors& colors) {
    // Painting runs on one thread; the lock only keeps a stray caller safe.
    static std::mutex mutex;
    static std::vector<std::pair<Colors, std::vector<uint32_t>>> tiles;
    std::lock_guard lock(mutex);
    for (const auto& [key, tile] : tiles)
        if (key == colors) return tile;
    // Palettes are few; a long run that cycles many keeps the newest ones.
    if (tiles.size() >= 8) tiles.erase(tiles.begin());
    tiles.emplace_back(colors, DrawTile(colors));
    // The reference points into the cache, and a later call that adds a palette may move or erase
    // entries. Use it up before asking for other colours, as DrawTiles does.
    return tiles.back().second;
}

}  // namespace pinggraph

bool CPingSamples::AddSample(int32_t ping, int64_t stamp) {
    // The flag lets the first sample in whatever its stamp, even zero or negative.
    if (stamped_ && stamp <= lastStamp_) return false;
    // This returns before lastStamp_ changes, so a real ping with the same stamp is still accepted
    // afterwards.
    if (ping == pinggraph::kLost && samples_.empty()) return false;
    Append(ping);
    if (ping == pinggraph::kLost) {
        // With the append above, one loss fills three columns under a single stamp and raises the
        // total by 3.
        Append(ping);
        Append(ping);
    }
    lastStamp_ = stamp;
    stamped_ = true;
    return true;
}

void CPingSamples::Append(int32_t value) {
    // Dropping half at once makes the costly move rare: at 16384 values the oldest 8192 go, and
    // the next trim is 8192 appends away. total_ is left alone, so ordinals carry on.
    if (samples_.size() >= 2 * static_cast<size_t>(kKeep)) samples_.erase(samples_.begin(), samples_.end() - kKeep);
    samples_.push_back(value);
    ++total_;
}

void CPingSamples::Clear() {
    // Swapping with an empty vector also releases the memory, which clear() would keep.
    std::vector<int32_t>().swap(samples_);
    total_ = 0;
    lastStamp_ = 0;
    stamped_ = false;
}

namespace {

// The part of r inside the canvas.
PixelRect Clip(const PixelCanvas& canvas, const PixelRect& r) {
    // For a rectangle wholly outside the canvas the result can have right before left or bottom
    // before top, so callers must treat that as empty.
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, canvas.width), std::min(r.bottom, canvas.height)};
}

void Fill(const PixelCanvas& canvas, const PixelRect& r, uint32_t argb) {
    const PixelRect c = Clip(canvas, r);
    // Raising the end to at least c.left gives std::fill an empty range when the clipped rectangle
    // is inverted.
    for (int y = c.top; y < c.bottom; ++y) std::fill(canvas.Row(y) + c.left, canvas.Row(y) + std::max(c.left, c.right), argb);
}

// Top and left light, bottom and right dark; the corners at the top right
// and bottom left are dark.
void DrawFrame(const PixelCanvas& canvas, const PixelRect& r, const pinggraph::Colors& colors) {
    const int w = r.Width();
    const int h = r.Height();
    if (w <= 0 || h <= 0) return;
    // The light edges stop one pixel short and the dark ones are drawn last, so in a rectangle one
    // pixel wide or high dark wins.
    Fill(canvas, {r.left, r.top, r.left + w - 1, r.top + 1}, colors.frameLight);
    Fill(canvas, {r.left, r.top, r.left + 1, r.top + h - 1}, colors.frameLight);
    Fill(canvas, {r.right - 1, r.top, r.right, r.bottom}, colors.frameDark);
    Fill(canvas, {r.left, r.bottom - 1, r.right, r.bottom}, colors.frameDark);
}

void DrawTiles(const PixelCanvas& canvas, const PixelRect& inner, const pinggraph::Colors& colors) {
    const std::vector<uint32_t>& tile = pinggraph::Tile(colors);
    // The tile is not repeated downwards: rows beyond its 34 keep what the canvas held, so the
    // caller fills the background first.
    const PixelRect c = Clip(canvas, {inner.left, inner.top, inner.right, std::min(inner.bottom, inner.top + pinggraph::kTileHeight)});
    for (int y = c.top; y < c.bottom; ++y) {
        const uint32_t* from = tile.data() + static_cast<size_t>(y - inner.top) * pinggraph::kTileWidth;
        uint32_t* row = canvas.Row(y);
        // Counting from inner.left, not the clipped left, keeps the pattern in place when the
        // canvas cuts the strip; it repeats every 120 columns.
        for (int x = c.left; x < c.right; ++x) row[x] = from[(x - inner.left) % pinggraph::kTileWidth];
    }
}

}  // namespace

void DrawPingGraph(const PixelCanvas& canvas, const PixelRect& rect, const int32_t* samples, int count,
                   int64_t total, const pinggraph::Colors& colors) {
    if (!canvas.pixels) return;
    DrawFrame(canvas, rect, colors);
    const PixelRect inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    const int w = inner.Width();
    const int h = inner.Height();
    if (w <= 0 || h <= 0) return;
    DrawTiles(canvas, inner, colors);
    if (!samples || count <= 0) return;

    const int shown = std::min(count, w);
    const int32_t* first = samples + (count - shown);
    // With total 100 and 40 shown, the first column is sample 61, so the 15-sample ticks fall on
    // 75 and 90.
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
            // At h = 34 a ping of 150 gives 17 rows, and one below 9 ms rounds down to no bar at
            // all.
            const int bar = static_cast<int>(std::min<int64_t>(ms * h / pinggraph::kFullScaleMs, h));
            for (int up = 0; up < bar; ++up) {
                // The shade depends on the height in the strip, not on the bar's length, so equal
                // heights match across columns. At h = 34 the lowest row is pure green and row 33
                // has red 247, green 7.
                const auto red = static_cast<uint32_t>(int64_t(up) * 255 / h);
                const auto green = static_cast<uint32_t>(int64_t(h - up) * 255 / h);
                canvas.Set(x, bottom - up, 0xFF000000u | red << 16 | green << 8);
            }
        } else {
            continue;  // other marks: an empty column without a tick
        }
        const int64_t n = firstOrdinal + i;
        // Every 60th sample is also a 15th, so its tick is two pixels high. Ordinals of zero or
        // less, possible when total is below the number shown, get none.
        if (n > 0 && n % 15 == 0) canvas.Set(x, bottom, colors.tick);
        if (n > 0 && n % 60 == 0 && h > 1) canvas.Set(x, bottom - 1, colors.tick);
    }
}
