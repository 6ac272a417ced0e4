#include <QImage>
#include <gtest/gtest.h>

#include "foundation/image/DibImage.h"
#include "support/TestSupport.h"
#include "ui/controls/DibPicture.h"

namespace {

// Every BMP test picture, with the bits its channels keep (16-bit pictures
// keep 5 or 6; Qt widens them by repeating the top bits, we by shifting).
// Pixels a run-length delta or end of line skips are undefined to Qt (it
// leaves them unset) and index 0 to us; the hand-built files use index 0
// for nothing else, so those pixels are left out.
struct Case {
    const char* file;
    int redBits, greenBits, blueBits;
    bool skipsPixels = false;
};
const Case kCases[] = {
    {"p1.bmp", 8, 8, 8},         {"p4.bmp", 8, 8, 8},         {"p8.bmp", 8, 8, 8},
    {"rle8.bmp", 8, 8, 8},       {"rle8_hand.bmp", 8, 8, 8, true},  {"rle4_hand.bmp", 8, 8, 8, true},
    {"os2.bmp", 8, 8, 8},        {"v5pal.bmp", 8, 8, 8},      {"b24.bmp", 8, 8, 8},
    {"b32v4.bmp", 8, 8, 8},      {"topdown24.bmp", 8, 8, 8},  {"b565v5.bmp", 5, 6, 5},
    {"b555v5.bmp", 5, 5, 5},     {"bf565.bmp", 5, 6, 5},      {"rgb555.bmp", 5, 5, 5},
};

uint32_t Top(QRgb c, int r, int g, int b) {
    return uint32_t(qRed(c) >> (8 - r)) << 16 | uint32_t(qGreen(c) >> (8 - g)) << 8 | uint32_t(qBlue(c) >> (8 - b));
}

TEST(DibPicture, DecodesAsQtsOwnReader) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto path = testsupport::SourceDir() / "tests/foundation/bmp" / c.file;
        QImage theirs(QString::fromStdString(path.string()), "BMP");
        ASSERT_FALSE(theirs.isNull());
        CDibImage dib;
        ASSERT_TRUE(dib.Load(path)) << dib.GetLastError();
        const QImage ours = DibToQImage(dib);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(ours.format(), QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y);
                if (c.skipsPixels && a == (0xFF000000u | dib.PaletteColor(0))) continue;
                const QRgb b = theirs.pixel(x, y);
                if (Top(a, c.redBits, c.greenBits, c.blueBits) != Top(b, c.redBits, c.greenBits, c.blueBits) &&
                    wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << a << " != " << b;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DibPicture, EmptyImageGivesNullImage) { EXPECT_TRUE(DibToQImage(CDibImage()).isNull()); }

}  // namespace
