#pragma once
// Small helpers the views, dialogs and text builders share.
#include <cstdint>

// Colours are 0x00BBGGRR (red in the lowest byte).
using ColorRef = uint32_t;
// Where a control takes a colour, this one means "the control's default".
inline constexpr ColorRef kDefaultColor = 0xFFFFFFFF;
constexpr ColorRef MakeColorRef(uint8_t red, uint8_t green, uint8_t blue) {
    return ColorRef(red) | ColorRef(green) << 8 | ColorRef(blue) << 16;
}
constexpr uint8_t RedOf(ColorRef color) { return color & 0xFF; }
constexpr uint8_t GreenOf(ColorRef color) { return (color >> 8) & 0xFF; }
constexpr uint8_t BlueOf(ColorRef color) { return (color >> 16) & 0xFF; }

// Each of red, green and blue: (c1 * w1 + c2 * w2) / (w1 + w2), integer
// division. Weights are positive; a weight sum of 0 gives color1.
ColorRef BlendColor(ColorRef color1, ColorRef color2, int weight1, int weight2);

// 1 when a > b, -1 when a < b, 0 when equal.
constexpr int CompareInt(int32_t a, int32_t b) { return a > b ? 1 : a < b ? -1 : 0; }
