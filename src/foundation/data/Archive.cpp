/*
 * Encodes values by appending them to the writer's buffer and decodes them by advancing through
 * the reader's input, with both sides sharing the same escape values for lengths and counts. A
 * short read or a refused length ends in Fail, which throws with the current offset. Archive holds
 * a pointer to one of the two and sends each field to it, so the order of calls in a record is its
 * layout.
 */
#include "foundation/data/Archive.h"

#include <bit>
#include <cstdio>

namespace {
constexpr uint8_t kByteEscape = 0xFF;
// Takes the place of a 16-bit string length, so a real length of 0xFFFE has to use the 32-bit
// form.
constexpr uint16_t kWideMarker = 0xFFFE;
constexpr uint16_t kWordEscape = 0xFFFF;
}  // namespace

// ---- writer --------------------------------------------------------------

void ArchiveWriter::WriteFloat(float v) { WriteU32(std::bit_cast<uint32_t>(v)); }
// The bit pattern is stored as an integer, so it gets the same byte order and returns exactly.
void ArchiveWriter::WriteDouble(double v) { WriteU64(std::bit_cast<uint64_t>(v)); }

void ArchiveWriter::WriteBytes(const void* data, size_t size) {
    // An empty block may come with a null pointer, which append is never handed.
    if (size) bytes_.append(static_cast<const char*>(data), size);
}

// The shortest form that fits is chosen: 254 bytes need one length byte, 300 bytes give FF 2C 01,
// and 65534 bytes give FF FF FF followed by four length bytes.
void ArchiveWriter::WriteString(std::string_view text) {
    const size_t length = text.size();
    if (length < kByteEscape) {
        WriteU8(static_cast<uint8_t>(length));
    } else {
        WriteU8(kByteEscape);
        if (length < kWideMarker) {
            WriteU16(static_cast<uint16_t>(length));
        } else {
            if (length > UINT32_MAX) throw ArchiveError("archive: string too long to store");
            WriteU16(kWordEscape);
            WriteU32(static_cast<uint32_t>(length));
        }
    }
    WriteBytes(text);
}

// Counts have no wide marker, so 65534 still fits in two bytes, while 65535 equals the escape and
// is written as FF FF FF FF 00 00.
void ArchiveWriter::WriteCount(size_t count) {
    if (count < kWordEscape) {
        WriteU16(static_cast<uint16_t>(count));
        return;
    }
    if (count > UINT32_MAX) throw ArchiveError("archive: count too large to store");
    WriteU16(kWordEscape);
    WriteU32(static_cast<uint32_t>(count));
}

void ArchiveWriter::WriteStringArray(const std::vector<std::string>& items) {
    WriteCount(items.size());
    for (const std::string& item : items) WriteString(item);
}

// ---- reader --------------------------------------------------------------

void ArchiveReader::Fail(std::string_view what) const {
    char where[48];
    snprintf(where, sizeof where, " at offset %zu", in_.Position());
    throw ArchiveError("archive: " + std::string(what) + where);
}

// Builds the message for a read that came up short; it does not return, so the callers never use
// their unset local.
void ArchiveReader::Truncated(size_t need) const {
    char what[96];
    snprintf(what, sizeof what, "truncated (%zu bytes needed, %zu left)", need, in_.Remaining());
    Fail(what);
}

uint8_t ArchiveReader::ReadU8() {
    uint8_t v;
    if (!in_.ReadU8(v)) Truncated(1);
    return v;
}

uint16_t ArchiveReader::ReadU16() {
    uint16_t v;
    if (!in_.ReadU16LE(v)) Truncated(2);
    return v;
}

uint32_t ArchiveReader::ReadU32() {
    uint32_t v;
    if (!in_.ReadU32LE(v)) Truncated(4);
    return v;
}

uint64_t ArchiveReader::ReadU64() {
    uint64_t v;
    if (!in_.ReadU64LE(v)) Truncated(8);
    return v;
}

float ArchiveReader::ReadFloat() { return std::bit_cast<float>(ReadU32()); }
double ArchiveReader::ReadDouble() { return std::bit_cast<double>(ReadU64()); }

void ArchiveReader::ReadBytes(void* out, size_t size) {
    if (!in_.ReadBytes(out, size)) Truncated(size);
}

std::string ArchiveReader::ReadBytes(size_t size) {
    std::string out;
    if (!in_.ReadBytes(size, out)) Truncated(size);
    return out;
}

void ArchiveReader::Skip(size_t size) {
    if (!in_.Skip(size)) Truncated(size);
}

// Undoes WriteString by widening the length each time an escape is met. The wide marker is refused
// because the text after it is not in the byte form read here.
std::string ArchiveReader::ReadString() {
    size_t length = ReadU8();
    if (length == kByteEscape) {
        length = ReadU16();
        if (length == kWideMarker) Fail("wide-character string");
        if (length == kWordEscape) length = ReadU32();
    }
    return ReadBytes(length);
}

uint32_t ArchiveReader::ReadCount(size_t minElementBytes) {
    uint32_t count = ReadU16();
    if (count == kWordEscape) count = ReadU32();
    // Keeps the division below defined and still limits the count to one element per byte left.
    if (minElementBytes == 0) minElementBytes = 1;
    // Dividing avoids the overflow that multiplying count by size could cause. With 10 bytes left
    // and elements of at least 4, the limit is 2, so a count of 3 fails.
    if (count > in_.Remaining() / minElementBytes) {
        char what[96];
        snprintf(what, sizeof what, "count %u exceeds the %zu bytes left", count, in_.Remaining());
        Fail(what);
    }
    return count;
}

std::vector<std::string> ArchiveReader::ReadStringArray() {
    // Even an empty string takes one length byte, so this minimum bounds the reserve below by the
    // bytes left.
    uint32_t count = ReadCount(1);
    std::vector<std::string> items;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) items.push_back(ReadString());
    return items;
}

// ---- both directions -----------------------------------------------------

ArchiveWriter& Archive::Writer() {
    // Asking for the wrong direction is a mistake in the calling code, not bad data, hence
    // logic_error instead of ArchiveError.
    if (!writer_) throw std::logic_error("archive: writer asked of a loading archive");
    return *writer_;
}

ArchiveReader& Archive::Reader() {
    if (!reader_) throw std::logic_error("archive: reader asked of a storing archive");
    return *reader_;
}

// In all Field overloads the void cast gives both branches the same type. A read that throws does
// so before the assignment, so v keeps its old value.
void Archive::Field(uint8_t& v) { writer_ ? writer_->WriteU8(v) : void(v = reader_->ReadU8()); }
void Archive::Field(int8_t& v) { writer_ ? writer_->WriteI8(v) : void(v = reader_->ReadI8()); }
void Archive::Field(uint16_t& v) { writer_ ? writer_->WriteU16(v) : void(v = reader_->ReadU16()); }
void Archive::Field(int16_t& v) { writer_ ? writer_->WriteI16(v) : void(v = reader_->ReadI16()); }
void Archive::Field(uint32_t& v) { writer_ ? writer_->WriteU32(v) : void(v = reader_->ReadU32()); }
void Archive::Field(int32_t& v) { writer_ ? writer_->WriteI32(v) : void(v = reader_->ReadI32()); }
void Archive::Field(uint64_t& v) { writer_ ? writer_->WriteU64(v) : void(v = reader_->ReadU64()); }
void Archive::Field(int64_t& v) { writer_ ? writer_->WriteI64(v) : void(v = reader_->ReadI64()); }
void Archive::Field(float& v) { writer_ ? writer_->WriteFloat(v) : void(v = reader_->ReadFloat()); }
void Archive::Field(double& v) { writer_ ? writer_->WriteDouble(v) : void(v = reader_->ReadDouble()); }
void Archive::Field(std::string& v) { writer_ ? writer_->WriteString(v) : void(v = reader_->ReadString()); }

void Archive::Field(std::vector<std::string>& v) {
    writer_ ? writer_->WriteStringArray(v) : void(v = reader_->ReadStringArray());
}

// The minimum element size matters only on loading; storing ignores it.
void Archive::Count(uint32_t& count, size_t minElementBytes) {
    writer_ ? writer_->WriteCount(count) : void(count = reader_->ReadCount(minElementBytes));
}
