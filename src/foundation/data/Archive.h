#pragma once
// The binary archive every stored file and binary setting uses: little-endian
// numbers, counted strings, counts and arrays in the class-library form.
//
// ArchiveWriter appends to a byte buffer. ArchiveReader reads a buffer and
// throws ArchiveError on anything it cannot read in full (a truncated value,
// a malformed string, a count that the bytes left cannot hold), so no caller
// can go on with a half-read record; every length is checked against the
// bytes left before anything is allocated. Archive carries either of them for
// record code written once for both directions.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data/ByteReader.h"

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArchiveWriter {
public:
    void WriteU8(uint8_t v) { WriteLE(v, 1); }
    void WriteI8(int8_t v) { WriteLE(static_cast<uint8_t>(v), 1); }
    void WriteU16(uint16_t v) { WriteLE(v, 2); }
    void WriteI16(int16_t v) { WriteLE(static_cast<uint16_t>(v), 2); }
    void WriteU32(uint32_t v) { WriteLE(v, 4); }
    void WriteI32(int32_t v) { WriteLE(static_cast<uint32_t>(v), 4); }
    void WriteU64(uint64_t v) { WriteLE(v, 8); }
    void WriteI64(int64_t v) { WriteLE(static_cast<uint64_t>(v), 8); }
    void WriteFloat(float v);
    void WriteDouble(double v);
    void WriteBytes(const void* data, size_t size);
    void WriteBytes(std::string_view bytes) { WriteBytes(bytes.data(), bytes.size()); }
    // Counted string: length in 1, 1+2 or 1+2+4 bytes, then the bytes.
    void WriteString(std::string_view text);
    // Element count: 2 bytes, or 0xFFFF and 4 bytes from 0xFFFF up.
    void WriteCount(size_t count);
    // Count, then each string counted.
    void WriteStringArray(const std::vector<std::string>& items);

    const std::string& Bytes() const { return bytes_; }
    // For records framed in place: room ahead, cutting back, and the bytes
    // written so far to patch.
    void Reserve(size_t size) { bytes_.reserve(size); }
    void Truncate(size_t size) { bytes_.resize(std::min(size, bytes_.size())); }
    char* Data() { return bytes_.data(); }
    std::string Take() { return std::move(bytes_); }
    size_t Size() const { return bytes_.size(); }

private:
    // Inline: a list file writes a few dozen numbers a server.
    void WriteLE(uint64_t v, int size) {
        char le[8];
        for (int i = 0; i < size; ++i) le[i] = static_cast<char>(v >> (8 * i));
        bytes_.append(le, static_cast<size_t>(size));
    }
    std::string bytes_;
};

class ArchiveReader {
public:
    // The bytes must outlive the reader.
    explicit ArchiveReader(std::string_view bytes) : in_(bytes) {}

    uint8_t ReadU8();
    int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
    uint16_t ReadU16();
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    uint64_t ReadU64();
    int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
    float ReadFloat();
    double ReadDouble();
    void ReadBytes(void* out, size_t size);
    std::string ReadBytes(size_t size);
    std::string ReadString();
    // A count of elements that take at least minElementBytes each in the
    // archive; refused when the bytes left cannot hold that many.
    uint32_t ReadCount(size_t minElementBytes = 1);
    std::vector<std::string> ReadStringArray();
    void Skip(size_t size);

    size_t Position() const { return in_.Position(); }
    size_t Remaining() const { return in_.Remaining(); }
    // The bytes not read yet, for a look ahead.
    std::string_view Rest() const { return in_.Rest(); }
    bool AtEnd() const { return in_.AtEnd(); }

    // Throws ArchiveError naming what and the current offset.
    [[noreturn]] void Fail(std::string_view what) const;

private:
    [[noreturn]] void Truncated(size_t need) const;
    ByteReader in_;
};

// One record body written once for both directions.
class Archive {
public:
    explicit Archive(ArchiveWriter& writer) : writer_(&writer) {}
    explicit Archive(ArchiveReader& reader) : reader_(&reader) {}

    bool IsStoring() const { return writer_ != nullptr; }
    bool IsLoading() const { return reader_ != nullptr; }
    ArchiveWriter& Writer();
    ArchiveReader& Reader();

    // Write the value, or read it into the value.
    void Field(uint8_t& v);
    void Field(int8_t& v);
    void Field(uint16_t& v);
    void Field(int16_t& v);
    void Field(uint32_t& v);
    void Field(int32_t& v);
    void Field(uint64_t& v);
    void Field(int64_t& v);
    void Field(float& v);
    void Field(double& v);
    void Field(std::string& counted);
    void Field(std::vector<std::string>& items);
    // An element count; when loading, refused beyond what the bytes left hold.
    void Count(uint32_t& count, size_t minElementBytes = 1);

private:
    ArchiveWriter* writer_ = nullptr;
    ArchiveReader* reader_ = nullptr;
};

// The counted-string field of a record.
inline void SerializeStr(Archive& ar, std::string& text) { ar.Field(text); }
