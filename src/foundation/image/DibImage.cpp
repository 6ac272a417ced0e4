/*
 * Holds a bitmap as one zeroed block: the 40-byte info header, the palette, then rows of 1, 4, 8
 * or 24 bits, bottom row first and padded to 4 bytes. Load hands a file's bytes to LoadFromMemory,
 * which decodes into a temporary CBmpImage and takes over its block only on success, so a failed
 * load keeps the current image. CBmpImage::Decode checks header, palette and data size before
 * calling Create, then fills the rows directly, through DecodeRle, or by splitting masked pixels
 * into channels. header_, rowStride_ and pixels_ describe the block and have to change together
 * with it.
 */
#include "foundation/image/DibImage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "foundation/data/ByteReader.h"
#include "platform/AtomicFile.h"

namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kOs2HeaderSize = 12;
constexpr size_t kMaxErrorLength = 255;

// Load errors, in the order the reader checks them.
constexpr std::string_view kNotBmp = "Not a BMP";
constexpr std::string_view kBadInfo = "Error reading BMP info";
constexpr std::string_view kBadSize = "BMP size out of range";
constexpr std::string_view kNoMemory = "Can't allocate memory";
constexpr std::string_view kCompressionNotSupported = "compression type not supported";
constexpr std::string_view kUnknownCompression = "unknown compression";
constexpr std::string_view kTruncated = "BMP data is shorter than its header says";
constexpr std::string_view kUnsupportedType = "Unsupported operation for this format";
constexpr std::string_view kTooLarge = "BMP file too large";
constexpr std::string_view kBadBits = "BMP bit count not supported";

// A run-length code of two bytes paints at most 255 pixels: an image that
// needs more pixels per byte of its codes than that cannot be what they hold.
// The slack lets a small image whose codes stop early load as before.
constexpr uint64_t kMaxRlePixelsPerByte = 128;
constexpr uint64_t kRleSlackBytes = 64;

// A file never needs more than the largest image at 32 bits plus its headers.
constexpr size_t kMaxFileBytes = size_t{CDibImage::kMaxSide} * CDibImage::kMaxSide * 4 + (size_t{1} << 20);

// Depths a file may have but the image does not hold are widened: 16 and 32 become 24.
int NormalisedBits(int bits) { return bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24; }

// Rounds a row up to whole 32-bit units. Five pixels of 24 bits are 120 bits, which become 4 units
// or 16 bytes: 15 of colour and 1 of padding.
uint64_t RowBytes(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

void WriteHeader(uint8_t* p, const BitmapInfoHeader& h) {
    Put32(p, h.size);
    Put32(p + 4, uint32_t(h.width));
    Put32(p + 8, uint32_t(h.height));
    Put16(p + 12, h.planes);
    Put16(p + 14, h.bitCount);
    Put32(p + 16, h.compression);
    Put32(p + 20, h.sizeImage);
    Put32(p + 24, uint32_t(h.xPelsPerMeter));
    Put32(p + 28, uint32_t(h.yPelsPerMeter));
    Put32(p + 32, h.clrUsed);
    Put32(p + 36, h.clrImportant);
}

// One colour channel of a bit-field pixel: where its bits sit and how many
// there are, taken from the channel's own mask.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;

    explicit Channel(uint32_t m) : mask(m) {
        // An empty mask keeps width 0, so Value yields 0. Going on would shift by 32, which is
        // undefined.
        if (!m) return;
        // Mask 0x03E0 has 5 zero bits below it and 5 bits of its own, so shift and width are both
        // 5.
        shift = std::countr_zero(m);
        width = std::bit_width(m >> shift);
    }
    uint8_t Value(uint32_t pixel) const {
        uint32_t v = (pixel & mask) >> shift;
        // Scales to 8 bits: wider channels lose their low bits, narrower ones are moved up with
        // zeros below, so a full 5-bit 31 becomes 248.
        return uint8_t(width >= 8 ? v >> (width - 8) : v << (8 - width));
    }
};

void SetNibble(uint8_t* row, int x, uint8_t value) {
    uint8_t& b = row[x >> 1];
    b = (x & 1) ? uint8_t((b & 0xF0) | (value & 0x0F)) : uint8_t((b & 0x0F) | (value << 4));
}

}  // namespace

CDibImage::CDibImage(int imageType) : imageType_(imageType) {}

CDibImage::~CDibImage() = default;

uint8_t* CDibImage::Create(int width, int height, int bitsPerPixel, int imageType) {
    // The old image is gone even when the checks below fail, so a caller that must keep it has to
    // build the new one in another object.
    Destroy();
    imageType_ = imageType;
    if (width <= 0 || height <= 0) return nullptr;
    const int bits = NormalisedBits(bitsPerPixel);
    const uint32_t entries = bits <= 8 ? 1u << bits : 0;
    const uint64_t stride = RowBytes(uint64_t(width), uint64_t(bits));
    const uint64_t imageSize = stride * uint64_t(height);
    const uint64_t total = kInfoHeaderSize + entries * 4 + imageSize;
    // sizeImage is a 32-bit field and rowStride_ an int, so larger images are refused. The 64-bit
    // products cannot wrap: even the largest int width and height at 24 bits stay near 1.4e19.
    if (imageSize > UINT32_MAX || stride > INT32_MAX || total > SIZE_MAX) return nullptr;
    // A 10 by 10 image at 8 bits takes 40 + 1024 + 120 = 1184 bytes. Zeroing matters: palette
    // entries a file leaves out are black, and pixels that run-length data never reaches are index
    // 0.
    auto* block = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
    if (!block) return nullptr;
    block_.reset(block);
    blockSize_ = size_t(total);
    header_.size = kInfoHeaderSize;
    header_.width = width;
    header_.height = height;
    header_.planes = 1;
    header_.bitCount = uint16_t(bits);
    header_.compression = kRgb;
    header_.sizeImage = uint32_t(imageSize);
    header_.clrUsed = entries;
    header_.clrImportant = 0;
    rowStride_ = int(stride);
    WriteHeader(block, header_);
    pixels_ = block + kInfoHeaderSize + entries * 4;
    return block;
}

void CDibImage::Destroy() {
    block_.reset();
    blockSize_ = 0;
    pixels_ = nullptr;
    rowStride_ = 0;
    const BitmapInfoHeader empty;
    header_.width = empty.width;
    header_.height = empty.height;
    header_.planes = empty.planes;
    header_.bitCount = empty.bitCount;
    header_.compression = empty.compression;
    header_.sizeImage = empty.sizeImage;
    header_.clrUsed = empty.clrUsed;
    header_.clrImportant = empty.clrImportant;
}

bool CDibImage::Load(const std::filesystem::path& file, int imageType) {
    // Opening a pipe or a device would block or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::string bytes;
    const int err = platform::ReadWholeFile(file, bytes, kMaxFileBytes);
    if (err == EFBIG) {
        SetLastError(kTooLarge);
        return false;
    }
    if (err != 0) return false;
    return LoadFromMemory(bytes, imageType);
}

bool CDibImage::LoadFromMemory(std::string_view bytes, int imageType) {
    if (imageType != kTypeBmp) {
        SetLastError(kUnsupportedType);
        return false;
    }
    CBmpImage decoded;
    // Decode is called through the base class, and CBmpImage's override does the work; the object
    // here is untouched until TakeFrom.
    CDibImage& reader = decoded;
    ByteReader in(bytes);
    std::string error;
    if (!reader.Decode(in, error)) {
        SetLastError(error);
        return false;
    }
    TakeFrom(decoded);
    return true;
}

bool CDibImage::Decode(ByteReader&, std::string& error) {
    error.assign(kUnsupportedType);
    return false;
}

void CDibImage::TakeFrom(CDibImage& other) {
    // The old block is released here and the new one changes owner without moving in memory, so
    // the pixels_ pointer taken from other stays valid.
    block_ = std::move(other.block_);
    blockSize_ = std::exchange(other.blockSize_, 0);
    header_ = other.header_;
    rowStride_ = std::exchange(other.rowStride_, 0);
    pixels_ = std::exchange(other.pixels_, nullptr);
    imageType_ = other.imageType_;
    other.Destroy();
}

void CDibImage::SetLastError(std::string_view text) { lastError_.assign(text.substr(0, kMaxErrorLength)); }

uint32_t CDibImage::PaletteColor(int index) const {
    if (!block_ || index < 0 || uint32_t(index) >= header_.clrUsed) return 0;
    const uint8_t* p = Palette() + size_t(index) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint32_t CDibImage::PixelColor(int x, int y) const {
    if (!block_ || x < 0 || y < 0 || x >= header_.width || y >= header_.height) return 0;
    // y counts from the top but rows are stored from the bottom: in an image 10 rows high, y 0
    // reads stored row 9.
    const uint8_t* row = pixels_ + size_t(header_.height - 1 - y) * size_t(rowStride_);
    switch (header_.bitCount) {
    case 1:
        return PaletteColor((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
        return PaletteColor((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
    case 8:
        return PaletteColor(row[x]);
    default: {
        const uint8_t* p = row + size_t(x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    }
}

namespace {

// Decodes run-length coded rows into image. Runs, absolute runs and deltas are
// clipped to their row; the stream ends at its end-of-bitmap code, above the
// last row, or where the data runs out (rows not reached stay index 0).
template <bool kFourBits>
void DecodeRle(ByteReader& in, CDibImage& image, bool topDown) {
    const int width = image.Width();
    const int height = image.Height();
    // y counts rows in the order of the stream; a top-down file is flipped so that the image is
    // bottom row first in either case.
    auto row = [&](int y) {
        return image.Pixels() + size_t(topDown ? height - 1 - y : y) * size_t(image.RowStride());
    };
    auto put = [&](uint8_t* line, int x, uint8_t value) {
        if constexpr (kFourBits) {
            SetNibble(line, x, value);
        } else {
            line[x] = value;
        }
    };
    int x = 0;
    int y = 0;
    // At the top of each turn y is below height and x is at most width. x is clipped wherever it
    // grows, so no write leaves its row, and a delta that jumps past the last row ends the loop.
    while (y < height) {
        uint8_t count = 0;
        uint8_t value = 0;
        if (!in.ReadU8(count) || !in.ReadU8(value)) return;
        if (count) {
            uint8_t* line = row(y);
            // At x 98 of a row 100 wide, a run of 5 paints 2 pixels and leaves x at 100, where
            // further runs paint nothing until the row changes.
            const int end = std::min(x + count, width);
            for (int i = 0; x + i < end; ++i) {
                // A 4-bit run alternates the two halves of value, starting with the high one: 0x12
                // for 3 pixels paints 1, 2, 1.
                put(line, x + i, kFourBits ? uint8_t((i & 1) ? value & 0x0F : value >> 4) : value);
            }
            x = end;
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            return;
        case 2: {  // delta
            uint8_t dx = 0;
            uint8_t dy = 0;
            if (!in.ReadU8(dx) || !in.ReadU8(dy)) return;
            x = std::min(x + dx, width);
            y += dy;
            break;
        }
        default: {  // absolute run of value pixels, padded to a 16-bit boundary
            // Five 4-bit pixels take 3 bytes and one byte of padding. All of them are consumed
            // even if clipping drops some pixels, so the next code is read from the right place.
            const size_t bytes = kFourBits ? (value + 1u) / 2 : value;
            std::string_view data;
            if (!in.ReadView(bytes, data)) return;
            if (bytes & 1) (void)in.Skip(1);
            uint8_t* line = row(y);
            const int end = std::min(x + value, width);
            for (int i = 0; x + i < end; ++i) {
                const auto b = uint8_t(data[kFourBits ? size_t(i) / 2 : size_t(i)]);
                put(line, x + i, kFourBits ? uint8_t((i & 1) ? b & 0x0F : b >> 4) : b);
            }
            x = end;
            break;
        }
        }
    }
}

}  // namespace

bool CBmpImage::Decode(ByteReader& in, std::string& error) {
    auto fail = [&](std::string_view text) {
        error.assign(text);
        return false;
    };
    const size_t start = in.Position();

    // The 14-byte file header is optional; without "BM" the info header comes first.
    std::string_view fileHeader;
    if (!in.ReadView(14, fileHeader)) return fail(kNotBmp);
    const bool hasFileHeader = fileHeader[0] == 'B' && fileHeader[1] == 'M';
    uint32_t pixelOffset = 0;
    if (hasFileHeader) {
        ByteReader fh(fileHeader);
        // The pixel offset is at byte 10 of the file header and counts from start, not from the
        // info header.
        if (!fh.Skip(10) || !fh.ReadU32LE(pixelOffset)) return fail(kNotBmp);
    } else if (!in.Seek(start)) {
        return fail(kNotBmp);
    }

    // Info header: OS/2's 12 bytes, or Windows' 40 and the longer versions that
    // begin with the same fields.
    const size_t infoStart = in.Position();
    BitmapInfoHeader h;
    uint32_t headerSize = 0;
    if (!in.ReadU32LE(headerSize)) return fail(kBadInfo);
    const bool os2 = headerSize == kOs2HeaderSize;
    // This short header has no compression, size or colour-count fields, so h keeps its defaults
    // for them.
    if (os2) {
        uint16_t width = 0;
        uint16_t height = 0;
        if (!in.ReadU16LE(width) || !in.ReadU16LE(height) || !in.ReadU16LE(h.planes) || !in.ReadU16LE(h.bitCount))
            return fail(kBadInfo);
        h.width = width;
        h.height = height;
    } else {
        if (headerSize < kInfoHeaderSize || headerSize > in.Size() - infoStart) return fail(kBadInfo);
        if (!in.ReadI32LE(h.width) || !in.ReadI32LE(h.height) || !in.ReadU16LE(h.planes) ||
            !in.ReadU16LE(h.bitCount) || !in.ReadU32LE(h.compression) || !in.ReadU32LE(h.sizeImage) ||
            !in.ReadI32LE(h.xPelsPerMeter) || !in.ReadI32LE(h.yPelsPerMeter) || !in.ReadU32LE(h.clrUsed) ||
            !in.ReadU32LE(h.clrImportant))
            return fail(kBadInfo);
    }
    // Also keeps the negation of height below in range: the lowest int32 value has no positive
    // counterpart and is refused here.
    if (h.width <= 0 || h.width > kMaxSide || h.height == 0 || h.height < -kMaxSide || h.height > kMaxSide)
        return fail(kBadSize);
    const bool topDown = h.height < 0;  // rows stored top row first; held flipped
    const int width = h.width;
    const int height = topDown ? -h.height : h.height;
    const int bits = h.bitCount;

    // What the pixel data holds, decided before anything is allocated.
    enum class Form { Raw, Rle8, Rle4, BitFields } form = Form::Raw;
    std::array<uint32_t, 3> masks{0x7C00, 0x03E0, 0x001F};  // 5-5-5
    switch (bits) {
    case 1:
    case 4:
    case 8:
        if (h.compression == kRgb)
            form = Form::Raw;
        else if (h.compression == kRle8 && bits == 8)
            form = Form::Rle8;
        else if (h.compression == kRle4 && bits == 4)
            form = Form::Rle4;
        else
            return fail(kCompressionNotSupported);
        break;
    case 16:
        form = Form::BitFields;
        break;
    case 24:
        if (h.compression != kRgb) return fail(kUnknownCompression);
        form = Form::Raw;
        break;
    case 32:
        if (h.compression != kBitFields) return fail(kUnknownCompression);
        form = Form::BitFields;
        break;
    default:
        return fail(kBadBits);
    }
    const bool masksInFile = form == Form::BitFields && h.compression == kBitFields;
    if (masksInFile) {
        // Inside the longer headers, right after the 40-byte one.
        if (!in.Seek(infoStart + kInfoHeaderSize) || !in.ReadU32LE(masks[0]) || !in.ReadU32LE(masks[1]) ||
            !in.ReadU32LE(masks[2]))
            return fail(kTruncated);
    }

    // The palette follows the header (and the masks a 40-byte header leaves outside).
    const int heldBits = NormalisedBits(bits);
    const uint32_t entries = heldBits <= 8 ? 1u << heldBits : 0;
    const size_t entrySize = os2 ? 3 : 4;
    uint64_t tableEntries = entries;
    // Counts the entries present in the file. An 8-bit image with clrUsed 16 stores 16, and one
    // claiming 300 is read as 256. Above 8 bits a table may still be present; it is counted only
    // to find the pixels behind it.
    if (!os2 && h.clrUsed != 0 && (entries == 0 || h.clrUsed < entries)) tableEntries = h.clrUsed;
    const size_t paletteStart =
        infoStart + (os2 ? kOs2HeaderSize : headerSize) + (masksInFile && headerSize == kInfoHeaderSize ? 12 : 0);
    std::string_view palette;
    if (!in.Seek(paletteStart) || (entries && !in.ReadView(size_t(tableEntries) * entrySize, palette)))
        return fail(kTruncated);

    const uint64_t pixelStart = hasFileHeader ? start + uint64_t(pixelOffset) : paletteStart + tableEntries * entrySize;
    if (pixelStart > in.Size() || !in.Seek(size_t(pixelStart))) return fail(kTruncated);
    const uint64_t fileStride = RowBytes(uint64_t(width), uint64_t(bits));
    const uint64_t pixelCount = uint64_t(width) * uint64_t(height);
    // Compared before allocating, so a short file claiming a huge image costs no allocation. The
    // file's own depth counts here: 3 pixels of 16 bits fill 8 bytes, while the held 24-bit row
    // takes 12.
    if ((form == Form::Raw || form == Form::BitFields) && fileStride * uint64_t(height) > in.Remaining())
        return fail(kTruncated);
    const bool rle = form == Form::Rle8 || form == Form::Rle4;
    // A 1000 by 1000 image needs at least 7749 bytes of codes: 128 * (7749 + 64) is 1000064, while
    // one byte less gives 999936 and is refused.
    if (rle && pixelCount > kMaxRlePixelsPerByte * (in.Remaining() + kRleSlackBytes))
        return fail(kTruncated);
    if (RowBytes(uint64_t(width), uint64_t(heldBits)) * uint64_t(height) > kMaxImageBytes) return fail(kBadSize);

    if (!Create(width, height, bits, kTypeBmp)) return fail(kNoMemory);
    // Copies three colour bytes from entries of 3 or 4 bytes; the fourth held byte stays 0 from
    // Create.
    for (size_t i = 0; i < palette.size() / entrySize; ++i)
        std::memcpy(Palette() + i * 4, palette.data() + i * entrySize, 3);

    auto row = [&](int y) { return Pixels() + size_t(topDown ? height - 1 - y : y) * size_t(RowStride()); };
    switch (form) {
    case Form::Raw:
        for (int y = 0; y < height; ++y) {
            // Raw depths are held unchanged, so the file row and the held row have the same stride
            // and no conversion is needed.
            if (!in.ReadBytes(row(y), size_t(fileStride))) return fail(kTruncated);
        }
        break;
    case Form::Rle8:
        DecodeRle<false>(in, *this, topDown);
        break;
    case Form::Rle4:
        DecodeRle<true>(in, *this, topDown);
        break;
    case Form::BitFields: {
        const Channel red(masks[0]);
        const Channel green(masks[1]);
        const Channel blue(masks[2]);
        for (int y = 0; y < height; ++y) {
            std::string_view source;
            // Taking a full stride at a time skips the padding that the pixel loop does not read.
            if (!in.ReadView(size_t(fileStride), source)) return fail(kTruncated);
            ByteReader pixels(source);
            uint8_t* out = row(y);
            for (int x = 0; x < width; ++x, out += 3) {
                uint32_t p = 0;
                uint16_t p16 = 0;
                if (!(bits == 16 ? pixels.ReadU16LE(p16) : pixels.ReadU32LE(p))) return fail(kTruncated);
                if (bits == 16) p = p16;
                // With the default masks, pixel 0x7C00 becomes the bytes 0, 0, 248.
                out[0] = blue.Value(p);
                out[1] = green.Value(p);
                out[2] = red.Value(p);
            }
        }
        break;
    }
    }
    return true;
}
