/*
 * Mixes two colours channel by channel with integer weights; the 64-bit products and sum cannot
 * overflow, and the result's top byte is 0.
 */
#include "foundation/text/Helpers.h"

ColorRef BlendColor(ColorRef color1, ColorRef color2, int weight1, int weight2) {
    const int64_t sum = int64_t(weight1) + weight2;
    if (sum == 0) return color1;
    ColorRef out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int64_t c1 = (color1 >> shift) & 0xFF;
        const int64_t c2 = (color2 >> shift) & 0xFF;
        const int64_t mixed = (c1 * weight1 + c2 * weight2) / sum;
        out |= static_cast<ColorRef>(mixed & 0xFF) << shift;
    }
    return out;
}
