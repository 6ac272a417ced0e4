/*
 * Swaps one exact colour for another in place, scan line by scan line.
 */
#include "ui/controls/BitmapColor.h"

#include <QImage>
#include <algorithm>

int ReplaceBitmapColor(QImage& image, int width, int height, uint32_t fromColor, uint32_t toColor) {
    // The masks below need plain 32-bit pixels. Other formats, premultiplied alpha included, are
    // converted and stay ARGB32 afterwards.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32);
    // Oversized limits shrink to the image and negative ones become 0.
    width = std::clamp(width, 0, image.width());
    height = std::clamp(height, 0, image.height());
    const uint32_t from = fromColor & 0xFFFFFF;
    const uint32_t to = toColor & 0xFFFFFF;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            if ((line[x] & 0xFFFFFF) == from) line[x] = (line[x] & 0xFF000000) | to;
    }
    return height;
}
