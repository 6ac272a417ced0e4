/*
 * Loads BMP data into CDibImage and compares the result with pictures worked out separately. The
 * data come from fixture files or from byte strings that Bmp assembles, so that single header
 * fields can be made wrong. Results are read back through PixelColor, through IndexRows, which
 * shows palette indices as text, or through BlockOf, which copies the whole memory block. The
 * helpers rely on the held layout: a 40-byte header, four bytes per palette entry, then rows
 * stored bottom first.
 */
#include "foundation/image/DibImage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::SourceDir;
using testsupport::TempDir;

namespace {

std::filesystem::path Fixture(const std::string& name) { return SourceDir() / "tests/foundation/bmp" / name; }

// Writes the lowest bytes of v, least significant first, as BMP fields are stored: Le(1000, 4)
// gives E8 03 00 00. The count must not exceed 4, since shifting a uint32_t by 32 or more is
// undefined.
std::string Le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// A BMP file put together field by field, for the forms no fixture has.
struct Bmp {
    bool fileHeader = true;
    // Goes into the size field as it stands. Bytes() pads the header up to it but does not shorten
    // it, so 20 gives a header that claims 20 bytes while 40 are present.
    uint32_t headerSize = 40;
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::string extra;  // masks and palette
    std::string pixels = std::string(16, '\x11');

    std::string Bytes() const {
        // A negative height survives the cast in two's complement, so -2 is stored as FE FF FF FF.
        // The image size field follows pixels.size(), whatever width and height claim.
        std::string info = Le(headerSize, 4) + Le(uint32_t(width), 4) + Le(uint32_t(height), 4) + Le(1, 2) +
                           Le(bits, 2) + Le(compression, 4) + Le(uint32_t(pixels.size()), 4) + Le(2835, 4) +
                           Le(2835, 4) + Le(colorsUsed, 4) + Le(0, 4);
        if (headerSize > info.size()) info.resize(headerSize, '\0');
        // Pixels start after the 14-byte file header, the info header and extra: 14 + 40 + 0 = 54
        // for the defaults.
        const uint32_t offset = uint32_t(14 + info.size() + extra.size());
        std::string head = fileHeader ? "BM" + Le(offset + uint32_t(pixels.size()), 4) + Le(0, 4) + Le(offset, 4) : "";
        return head + info + extra + pixels;
    }
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // rows top first, 0x00RRGGBB
};

// Expects a binary PPM with 8-bit samples and no comment in its header. The magic and the maximum
// value are read just to step over them.
Picture ReadPpm(const std::filesystem::path& path) {
    std::istringstream in(ReadFile(path));
    std::string magic;
    int maxval = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxval;
    // One whitespace byte ends the header. Skipping whitespace in general would also swallow a
    // first sample such as 0x20.
    in.get();
    for (int i = 0; i < p.width * p.height; ++i) {
        unsigned char c[3];
        in.read(reinterpret_cast<char*>(c), 3);
        p.rgb.push_back(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
    }
    return p;
}

// A source colour as a picture with the given channel widths holds it: the
// encoder scales each channel by max / 255, rounding down, and the reader
// shifts it back to the top of the byte.
uint32_t Reduce(uint32_t rgb, int redBits, int greenBits, int blueBits) {
    auto channel = [&](int shift, int bits) {
        const uint32_t v = (rgb >> shift) & 0xFF;
        // With 5 bits, 200 becomes 200 * 31 / 255 = 24, then 24 << 3 = 192. With 6 bits it becomes
        // 49, then 196. The low bits stay zero.
        return (bits >= 8 ? v : v * ((1u << bits) - 1) / 255 << (8 - bits)) << shift;
    };
    return channel(16, redBits) | channel(8, greenBits) | channel(0, blueBits);
}

// Takes y from the top, so y = 0 in a picture of height 3 reads the third row in memory. Nothing
// is range-checked: x and y must lie inside the image, and the depth must be 1, 4 or 8.
int IndexAt(const CDibImage& image, int x, int y) {
    const uint8_t* row = image.Pixels() + size_t(image.Height() - 1 - y) * size_t(image.RowStride());
    switch (image.BitsPerPixel()) {
    // The leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return row[x];
    }
}

std::string IndexRows(const CDibImage& image) {
    std::string rows;
    for (int y = 0; y < image.Height(); ++y) {
        if (y) rows += '/';
        // The mask keeps the lookup inside the 16 digits. An 8-bit index of 17 would show as '1',
        // so expected pictures keep to indices below 16.
        for (int x = 0; x < image.Width(); ++x) rows += "0123456789ABCDEF"[IndexAt(image, x, y) & 15];
    }
    return rows;
}

// Returns a copy, so a string taken before a load can still be compared after the image has
// replaced its block.
std::string BlockOf(const CDibImage& image) {
    return std::string(reinterpret_cast<const char*>(image.Block()), image.BlockSize());
}

struct FixtureCase {
    const char* file;
    const char* source;
    int redBits, greenBits, blueBits;
};

// Pictures written by ImageMagick from the source pictures, and the hand-built
// forms (see make_fixtures.sh), against the source they were made from.
const FixtureCase kFixtures[] = {
    {"p1.bmp", "two.ppm", 8, 8, 8},       {"p4.bmp", "few.ppm", 8, 8, 8},
    {"p8.bmp", "many.ppm", 8, 8, 8},      {"rle8.bmp", "many.ppm", 8, 8, 8},
    {"os2.bmp", "few.ppm", 8, 8, 8},      {"v5pal.bmp", "many.ppm", 8, 8, 8},
    {"b24.bmp", "true.ppm", 8, 8, 8},     {"b32v4.bmp", "true.ppm", 8, 8, 8},
    {"b565v5.bmp", "true.ppm", 5, 6, 5},  {"b555v5.bmp", "true.ppm", 5, 5, 5},
    {"bf565.bmp", "true.ppm", 5, 6, 5},   {"rgb555.bmp", "true.ppm", 5, 5, 5},
    {"topdown24.bmp", "true.ppm", 8, 8, 8},
};

TEST(DibImage, FixturesDecodeToTheirSourcePicture) {
    for (const auto& c : kFixtures) {
        SCOPED_TRACE(c.file);
        CDibImage image;
        ASSERT_TRUE(image.Load(Fixture(c.file))) << image.GetLastError();
        const Picture source = ReadPpm(Fixture(c.source));
        ASSERT_EQ(image.Width(), source.width);
        ASSERT_EQ(image.Height(), source.height);
        int wrong = 0;
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) {
                const uint32_t want = Reduce(source.rgb[size_t(y * source.width + x)], c.redBits, c.greenBits, c.blueBits);
                // Each differing pixel is counted, but just the first three print a message.
                if (image.PixelColor(x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << image.PixelColor(x, y)
                                  << " != " << want;
            }
        EXPECT_EQ(wrong, 0);

        // The 40-byte forms read the same without their file header.
        const std::string bytes = ReadFile(Fixture(c.file));
        // Byte 14 is the low byte of the info header's size. Without a file header there is no
        // stored pixel offset, so the reader has to work out from the info header where the pixels
        // begin.
        if (bytes[14] == 40) {
            CDibImage bare;
            ASSERT_TRUE(bare.LoadFromMemory(bytes.substr(14))) << bare.GetLastError();
            EXPECT_EQ(BlockOf(bare), BlockOf(image));
        }
    }
}

TEST(DibImage, RunLengthCodesWithAbsoluteRunsAndDeltas) {
    CDibImage rle8;
    ASSERT_TRUE(rle8.Load(Fixture("rle8_hand.bmp"))) << rle8.GetLastError();
    EXPECT_EQ(rle8.BitsPerPixel(), 8);
    EXPECT_EQ(IndexRows(rle8), "543111111/000002200/330000000/123454444/111234550");
    EXPECT_EQ(rle8.PaletteColor(5), 0x804020u);
    EXPECT_EQ(rle8.PaletteColor(6), 0u);  // colours used was 6: the rest stays black

    CDibImage rle4;
    ASSERT_TRUE(rle4.Load(Fixture("rle4_hand.bmp"))) << rle4.GetLastError();
    EXPECT_EQ(rle4.BitsPerPixel(), 4);
    EXPECT_EQ(IndexRows(rle4), "0000DEDE000/00000000000/6789ABCBCBC/12121345FFF");
}

TEST(DibImage, RunsAndDeltasThatLeaveTheImageAreClipped) {
    struct Case {
        const char* name;
        std::string codes;
        const char* rows;  // 4 x 3, top row first
    };
    // Lengths are given because the codes contain zero bytes, which would end a plain literal. In
    // the first case 09 01 asks for nine pixels of 1 and four fit, 00 00 ends the line, 02 02 sets
    // two pixels on the row above, and 00 01 ends the bitmap. Pixels that no code reaches stay 0.
    const Case cases[] = {
        {"run past the row end", {"\x09\x01\x00\x00\x02\x02\x00\x01", 8}, "0000/2200/1111"},
        {"absolute run past the row end",
         {"\x00\x07\x01\x02\x03\x04\x05\x06\x07\x00\x01\x09\x00\x00\x01\x03\x00\x01", 18},
         "0000/3000/1234"},
        {"delta right past the row", {"\x00\x02\xFF\x00\x01\x04\x00\x00\x01\x05\x00\x01", 12}, "0000/5000/0000"},
        {"delta above the image", {"\x01\x06\x00\x02\x00\xFF\x01\x07", 8}, "0000/0000/6000"},
        {"end of lines past the top", std::string(20, '\0') + "\x01\x02", "0000/0000/0000"},
        {"no end-of-bitmap code", {"\x04\x03\x00\x00\x02\x04", 6}, "0000/4400/3333"},
        {"absolute run cut short", {"\x01\x01\x00\x05\x02\x03", 6}, "0000/0000/1000"},
        {"nothing at all", "", "0000/0000/0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp rle;
        rle.width = 4;
        rle.height = 3;
        rle.bits = 8;
        rle.compression = 1;
        rle.colorsUsed = 8;
        // Eight palette entries of four bytes, to match colorsUsed; otherwise the codes would be
        // taken for palette data.
        rle.extra = std::string(32, '\0');
        rle.pixels = c.codes;
        CDibImage image;
        ASSERT_TRUE(image.LoadFromMemory(rle.Bytes())) << image.GetLastError();
        EXPECT_EQ(IndexRows(image), c.rows);
    }
    // RLE4 the same way, runs counting pixels.
    Bmp rle4;
    rle4.width = 5;
    rle4.height = 1;
    rle4.bits = 4;
    rle4.compression = 2;
    rle4.extra = std::string(64, '\0');
    // 00 03 is an absolute run of three pixels, 1 2 3, whose last half byte is filler. 08 AB then
    // alternates A and B for eight pixels, of which two fit in the width of 5.
    rle4.pixels = {"\x00\x03\x12\x30\x08\xAB\x00\x01", 8};
    CDibImage image;
    ASSERT_TRUE(image.LoadFromMemory(rle4.Bytes())) << image.GetLastError();
    EXPECT_EQ(IndexRows(image), "123AB");
}

TEST(DibImage, BitFieldsTakeEachChannelFromItsOwnMask) {
    struct Case {
        uint16_t bits;
        uint32_t red, green, blue;
        uint32_t pixel;
        uint32_t want;
    };
    // Each channel is shifted so that its top bit becomes bit 7. In the two-bit case 0x0039 is 11
    // 10 01 in binary: red 01 gives 0x40, green 10 gives 0x80 and blue 11 gives 0xC0. Channels
    // wider than 8 bits lose their low bits.
    const Case cases[] = {
        {16, 0x7C00, 0x03E0, 0x001F, 0x7FFF, 0xF8F8F8},  // 5-5-5 as the common readers scale it
        {16, 0xF800, 0x07E0, 0x001F, 0x07E0, 0x00FC00},  // 5-6-5
        {16, 0x0F00, 0x00F0, 0x000F, 0x0F84, 0xF08040},  // 4-4-4, narrower than the red width
        {16, 0x000F, 0x00F0, 0x0F00, 0x0F84, 0x4080F0},  // blue high, red low
        {16, 0x0003, 0x000C, 0x0030, 0x0039, 0x4080C0},  // two bits each
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456, 0x123456},
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00123456, 0x563412},
        {32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0x3FFFFC00, 0xFFFF00},  // 10 bits each
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, pixel " << std::hex << c.pixel);
        for (uint32_t headerSize : {40u, 108u}) {
            Bmp bmp;
            bmp.width = 1;
            bmp.height = 1;
            bmp.bits = c.bits;
            bmp.compression = 3;
            bmp.headerSize = headerSize;
            // Rows are padded to four bytes, so a 16-bit pixel needs two more and a 32-bit pixel
            // none.
            bmp.pixels = Le(c.pixel, c.bits / 8) + std::string(4 - c.bits / 8, '\0');
            std::string masks = Le(c.red, 4) + Le(c.green, 4) + Le(c.blue, 4);
            std::string bytes = bmp.Bytes();
            // Both forms put the masks at 14 + 40 = 54. The short header has no room for them, so
            // they are inserted and the pixel offset grows from 54 to 66; the 108-byte header has
            // zeros there to overwrite, and its offset stays.
            if (headerSize == 40)
                bytes.insert(54, masks), bytes[10] = char(bytes[10] + 12);  // masks follow the header
            else
                bytes.replace(54, 12, masks);  // masks inside the header
            CDibImage image;
            ASSERT_TRUE(image.LoadFromMemory(bytes)) << image.GetLastError();
            EXPECT_EQ(image.BitsPerPixel(), 24);
            EXPECT_EQ(image.PixelColor(0, 0), c.want);
        }
    }
}

TEST(DibImage, EveryErrorLeavesTheImageAsItWas) {
    auto with = [](auto change) {
        Bmp b;
        change(b);
        return b.Bytes();
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const std::string good = Bmp{}.Bytes();
    // Cases that patch good directly go by file position: the info header starts at 14, the pixel
    // offset is at 10 and the image size at 34. A null error marks input that must load.
    const Case cases[] = {
        {"empty file", "", "Not a BMP"},
        {"shorter than a file header", good.substr(0, 13), "Not a BMP"},
        {"info header cut", good.substr(0, 40), "Error reading BMP info"},
        {"OS/2 header cut", good.substr(0, 14) + Le(12, 4) + Le(2, 2), "Error reading BMP info"},
        {"header size 20", with([](Bmp& b) { b.headerSize = 20; }), "Error reading BMP info"},
        {"header longer than the file", with([](Bmp& b) { b.headerSize = 124; }).substr(0, 120),
         "Error reading BMP info"},
        {"width 0", with([](Bmp& b) { b.width = 0; }), "BMP size out of range"},
        {"width -2", with([](Bmp& b) { b.width = -2; }), "BMP size out of range"},
        {"height 0", with([](Bmp& b) { b.height = 0; }), "BMP size out of range"},
        {"width 16385", with([](Bmp& b) { b.width = 16385; }), "BMP size out of range"},
        {"height -16385", with([](Bmp& b) { b.height = -16385; }), "BMP size out of range"},
        {"100000 x 100000", with([](Bmp& b) { b.width = b.height = 100000; }), "BMP size out of range"},
        {"RLE8 on 4 bits", with([](Bmp& b) { b.bits = 4, b.compression = 1; }), "compression type not supported"},
        {"RLE4 on 8 bits", with([](Bmp& b) { b.bits = 8, b.compression = 2; }), "compression type not supported"},
        {"1 bit, compression 3", with([](Bmp& b) { b.bits = 1, b.compression = 3; }),
         "compression type not supported"},
        {"24 bits, RLE8", with([](Bmp& b) { b.compression = 1; }), "unknown compression"},
        {"32 bits without bit fields", with([](Bmp& b) { b.bits = 32; }), "unknown compression"},
        {"pixels one byte short", with([](Bmp& b) { b.pixels.pop_back(); }),
         "BMP data is shorter than its header says"},
        {"palette cut", with([](Bmp& b) { b.bits = 8, b.pixels = "", b.extra = std::string(30, 'p'); }),
         "BMP data is shorter than its header says"},
        {"bit-field masks cut", with([](Bmp& b) { b.bits = 16, b.compression = 3, b.pixels = "\1\2"; }),
         "BMP data is shorter than its header says"},
        {"pixel offset past the end", good.substr(0, 10) + Le(1000, 4) + good.substr(14),
         "BMP data is shorter than its header says"},
        {"2 bits", with([](Bmp& b) { b.bits = 2, b.colorsUsed = 4, b.extra = std::string(16, '\0'); }),
         "BMP bit count not supported"},
        {"0 bits", with([](Bmp& b) { b.bits = 0; }), "BMP bit count not supported"},
        {"28 bytes claiming 15616 x 12366 at 2 bits",
         Le(12, 4) + Le(15616, 2) + Le(12366, 2) + Le(1, 2) + Le(2, 2) +
             std::string(16, '\0'),
         "BMP bit count not supported"},
        {"RLE8 4000 x 4000 from ten bytes",
         with([](Bmp& b) { b.width = b.height = 4000, b.bits = 8, b.compression = 1, b.pixels = std::string(10, '\1'); }),
         "BMP data is shorter than its header says"},
        {"RLE8 16384 x 16384, beyond the largest image",
         with([](Bmp& b) {
             // Three MiB of two-byte codes, each up to 255 pixels, could fill 401,080,320 pixels,
             // more than the 268,435,456 claimed. The refusal expected here is therefore about the
             // image size and not about short data.
             b.width = b.height = 16384, b.bits = 8, b.compression = 1, b.pixels = std::string(size_t(3) << 20, '\1');
         }),
         "BMP size out of range"},
        {"image size larger than the rows", good.substr(0, 34) + Le(0x7FFFFFFF, 4) + good.substr(38), nullptr},
    };
    // One loaded image goes through the whole table, so damage done by a failed load shows in the
    // block comparison.
    CDibImage image;
    ASSERT_TRUE(image.Load(Fixture("p4.bmp")));
    const std::string before = BlockOf(image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {  // the file's image size does not govern the read
            CDibImage other;
            EXPECT_TRUE(other.LoadFromMemory(c.bytes)) << other.GetLastError();
            continue;
        }
        EXPECT_FALSE(image.LoadFromMemory(c.bytes));
        EXPECT_EQ(image.GetLastError(), c.error);
        EXPECT_EQ(BlockOf(image), before);
        EXPECT_EQ(image.Width(), 13);
    }
    EXPECT_FALSE(image.LoadFromMemory(good, 1));
    EXPECT_EQ(image.GetLastError(), "Unsupported operation for this format");
    EXPECT_EQ(BlockOf(image), before);
}

TEST(DibImage, TopDownRowsLoad) {
    CDibImage image;
    Bmp top;  // rows stored top first are held bottom first
    top.height = -2;
    // Each row is two 3-byte pixels and two bytes of padding. The first stored row must appear at
    // y = 0; with a height of +2 it would be the bottom row.
    top.pixels = std::string("\1\1\1\2\2\2\0\0", 8) + std::string("\3\3\3\4\4\4\0\0", 8);
    ASSERT_TRUE(image.LoadFromMemory(top.Bytes())) << image.GetLastError();
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.PixelColor(0, 0), 0x010101u);
    EXPECT_EQ(image.PixelColor(1, 1), 0x040404u);
}

TEST(DibImage, CreateNormalisesTheDepth) {
    struct Case {
        int bits, held, paletteSize, stride;
    };
    // Depths round up to 1, 4, 8 or 24. Strides are for 13 pixels, rounded up to four bytes: 13
    // bits take 2 bytes and become 4, 52 bits take 7 and become 8, 13 bytes become 16, and 39
    // become 40.
    const Case cases[] = {{0, 1, 2, 4}, {1, 1, 2, 4}, {2, 4, 16, 8}, {4, 4, 16, 8}, {5, 8, 256, 16},
                          {8, 8, 256, 16}, {9, 24, 0, 40}, {32, 24, 0, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        CDibImage image;
        uint8_t* block = image.Create(13, 3, c.bits);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(image.BitsPerPixel(), c.held);
        EXPECT_EQ(image.PaletteSize(), c.paletteSize);
        EXPECT_EQ(image.RowStride(), c.stride);
        EXPECT_EQ(image.BlockSize(), size_t(40 + 4 * c.paletteSize + 3 * c.stride));
        EXPECT_EQ(image.Pixels(), block + 40 + 4 * c.paletteSize);
        const std::string head(reinterpret_cast<const char*>(block), 40);
        EXPECT_EQ(head, Le(40, 4) + Le(13, 4) + Le(3, 4) + Le(1, 2) + Le(uint32_t(c.held), 2) + Le(0, 4) +
                            Le(uint32_t(3 * c.stride), 4) + Le(2835, 4) + Le(2835, 4) +
                            Le(uint32_t(c.paletteSize), 4) + Le(0, 4));
    }
    CDibImage image;
    EXPECT_EQ(image.Create(0, 5, 8), nullptr);
    EXPECT_EQ(image.Create(100000, 100000, 24), nullptr);  // more than a 32-bit image size
    EXPECT_TRUE(image.IsEmpty());
}

TEST(DibImage, LoadReadsOnlyRegularFiles) {
    TempDir dir;
    CDibImage image;
    EXPECT_FALSE(image.Load(dir / "missing.bmp"));
    EXPECT_EQ(image.GetLastError(), "");
    EXPECT_FALSE(image.Load(dir.path()));
    // The pipe must exist, or the next check would pass just because the file is missing.
    ASSERT_EQ(mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    EXPECT_FALSE(image.Load(dir / "pipe.bmp"));  // would block if opened
    EXPECT_TRUE(image.IsEmpty());
}

}  // namespace
