// BMP reader: any bytes either load into a consistent image or fail with an
// error text, leaving the image as it was.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/image/DibImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDibImage image;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!image.LoadFromMemory(bytes)) {
        if (image.GetLastError().empty() || !image.IsEmpty()) __builtin_trap();
        return 0;
    }
    const auto& h = image.Header();
    if (h.width <= 0 || h.height <= 0 || size_t(image.RowStride()) * size_t(h.height) != h.sizeImage) __builtin_trap();
    // Read every pixel of a small image, the corners of a large one.
    uint32_t sum = 0;
    if (size_t(h.width) * size_t(h.height) <= (1u << 16)) {
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) sum += image.PixelColor(x, y);
    } else {
        sum += image.PixelColor(0, 0) + image.PixelColor(h.width - 1, h.height - 1);
    }
    volatile uint32_t sink = sum;
    (void)sink;
    // A second load over a held image replaces it.
    (void)image.LoadFromMemory(bytes);
    return 0;
}
