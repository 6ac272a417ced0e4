/*
 * Copies a bitmap pixel by pixel into a QImage, setting the top byte to 0xFF, and gives a null
 * image if Qt cannot allocate one.
 */
#include "ui/controls/DibPicture.h"

#include "foundation/image/DibImage.h"

QImage DibToQImage(const CDibImage& image) {
    if (image.IsEmpty()) return {};
    QImage out(image.Width(), image.Height(), QImage::Format_RGB32);
    if (out.isNull()) return {};
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) line[x] = 0xFF000000u | image.PixelColor(x, y);
    }
    return out;
}
