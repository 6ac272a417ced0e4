#pragma once
// One device-independent bitmap in memory and its reader for Windows BMP files.
// The image is held the way the BMP format stores it: one block of a 40-byte
// info header, the palette (blue, green, red, 0 per entry) and the pixel rows,
// bottom row first, each row padded to four bytes, at 1, 4, 8 or 24 bits per
// pixel. The reader treats every file as untrusted: before anything is
// allocated an image is bounded by the stated largest size and by the bytes
// present, unknown bit counts are refused, every run is clipped to the image
// and a failed load leaves the image as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class ByteReader;

// The fields of a Windows BITMAPINFOHEADER, host-endian.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 2835;  // 72 dots per inch
    int32_t yPelsPerMeter = 2835;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

class CDibImage {
public:
    static constexpr int kTypeBmp = 0;
    // Largest width and height a file may announce.
    static constexpr int kMaxSide = 16384;
    // Largest pixel block a file may make us hold (a 8192 x 8192 image at 24 bits
    // takes 192 MiB).
    static constexpr uint64_t kMaxImageBytes = uint64_t{192} << 20;
    static constexpr size_t kInfoHeaderSize = 40;

    explicit CDibImage(int imageType = kTypeBmp);
    virtual ~CDibImage();
    CDibImage(const CDibImage&) = delete;
    CDibImage& operator=(const CDibImage&) = delete;

    // Replaces the image by a zeroed one. The depth is normalised to 1, 4, 8 or
    // 24 bits, with a palette of 2, 16 or 256 black entries below 24. Returns
    // the block, or null (and no block) when width or height is not positive
    // or the memory cannot be had.
    uint8_t* Create(int width, int height, int bitsPerPixel, int imageType = kTypeBmp);
    // Reads a picture file. False when it cannot be read or decoded; the last
    // error then says why (it stays empty for a file that cannot be opened)
    // and the image keeps what it held.
    bool Load(const std::filesystem::path& file, int imageType = kTypeBmp);
    // The same from bytes already in memory.
    bool LoadFromMemory(std::string_view bytes, int imageType = kTypeBmp);
    void Destroy();

    bool IsEmpty() const { return !block_; }
    const std::string& GetLastError() const { return lastError_; }
    const BitmapInfoHeader& Header() const { return header_; }
    int Width() const { return header_.width; }
    int Height() const { return header_.height; }
    int BitsPerPixel() const { return header_.bitCount; }
    int RowStride() const { return rowStride_; }
    int PaletteSize() const { return static_cast<int>(header_.clrUsed); }
    // Palette entry index as 0x00RRGGBB; 0 outside the palette.
    uint32_t PaletteColor(int index) const;
    // The colour at (x, y), y counted from the top, as 0x00RRGGBB; 0 outside.
    uint32_t PixelColor(int x, int y) const;
    // The whole block (header, palette, rows) and its size.
    const uint8_t* Block() const { return block_.get(); }
    size_t BlockSize() const { return blockSize_; }
    // First byte of the bottom row; rows follow upwards, RowStride() apart.
    const uint8_t* Pixels() const { return pixels_; }
    uint8_t* Pixels() { return pixels_; }
    uint8_t* Palette() { return block_ ? block_.get() + kInfoHeaderSize : nullptr; }
    const uint8_t* Palette() const { return block_ ? block_.get() + kInfoHeaderSize : nullptr; }

protected:
    // Decodes bytes into this (empty) image; false with error set on failure.
    // The base class reads no format.
    virtual bool Decode(ByteReader& in, std::string& error);

private:
    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    void TakeFrom(CDibImage& other);
    void SetLastError(std::string_view text);

    std::unique_ptr<uint8_t[], FreeBlock> block_;
    size_t blockSize_ = 0;
    BitmapInfoHeader header_;
    int rowStride_ = 0;
    uint8_t* pixels_ = nullptr;
    int imageType_;
    std::string lastError_;
};

// The BMP reader: an image that decodes the BMP format.
class CBmpImage : public CDibImage {
public:
    CBmpImage() : CDibImage(kTypeBmp) {}

protected:
    bool Decode(ByteReader& in, std::string& error) override;
};
