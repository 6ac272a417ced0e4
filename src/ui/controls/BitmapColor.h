#pragma once
// Recolouring of small pictures (tool-bar images).
#include <cstdint>

class QImage;

// Every pixel of the top-left width x height whose colour (lowest 24 bits of
// 0xAARRGGBB, so blue in the lowest byte) equals fromColor's takes toColor's,
// keeping its alpha. Returns the number of scan lines written.
int ReplaceBitmapColor(QImage& image, int width, int height, uint32_t fromColor, uint32_t toColor);
