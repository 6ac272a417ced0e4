#pragma once
// A cursor over received or stored bytes that never reads past the end.
// Every read either succeeds in full and moves on, or returns false and
// leaves the cursor where it was; results are [[nodiscard]] so a failed read
// cannot go unnoticed.
//
// The first read that does not fit also marks the reader overrun, and from
// then on every read fails. The value reads (U8(), I32LE(), NulText(), ...)
// build on that for datagram parsers: a read that does not fit yields 0 or
// empty text instead of a status, so a parser reads a whole record and asks
// Overrun() once.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t Size() const { return size_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ == size_; }
    // The unread bytes.
    std::string_view Rest() const { return {reinterpret_cast<const char*>(data_) + pos_, Remaining()}; }

    // True once a read, skip or seek did not fit.
    bool Overrun() const { return overrun_; }

    [[nodiscard]] bool Seek(size_t position) {
        if (overrun_ || position > size_) return Refuse();
        pos_ = position;
        return true;
    }
    [[nodiscard]] bool Skip(size_t count) {
        if (!Fits(count)) return false;
        pos_ += count;
        return true;
    }

    [[nodiscard]] bool ReadU8(uint8_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadI8(int8_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadU16LE(uint16_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadI16LE(int16_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadU32LE(uint32_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadI32LE(int32_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadU64LE(uint64_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadI64LE(int64_t& v) { return ReadLE(v); }
    [[nodiscard]] bool ReadU16BE(uint16_t& v) { return ReadBE(v); }
    [[nodiscard]] bool ReadU32BE(uint32_t& v) { return ReadBE(v); }
    [[nodiscard]] bool ReadFloatLE(float& v) { return ReadBitsLE<uint32_t>(v); }
    [[nodiscard]] bool ReadDoubleLE(double& v) { return ReadBitsLE<uint64_t>(v); }

    // The next count bytes, viewed in place / copied.
    [[nodiscard]] bool ReadView(size_t count, std::string_view& out) {
        if (!Fits(count)) return false;
        out = {reinterpret_cast<const char*>(data_) + pos_, count};
        pos_ += count;
        return true;
    }
    [[nodiscard]] bool ReadBytes(size_t count, std::string& out) {
        std::string_view view;
        if (!ReadView(count, view)) return false;
        out.assign(view);
        return true;
    }
    [[nodiscard]] bool ReadBytes(void* out, size_t count) {
        if (!Fits(count)) return false;
        if (count) std::memcpy(out, data_ + pos_, count);
        pos_ += count;
        return true;
    }
    // Bytes up to a zero byte, which is consumed; false when none follows.
    [[nodiscard]] bool ReadCString(std::string_view& out) {
        const void* zero = !overrun_ && Remaining() ? std::memchr(data_ + pos_, 0, Remaining()) : nullptr;
        if (!zero) return Refuse();
        size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + pos_));
        out = {reinterpret_cast<const char*>(data_) + pos_, length};
        pos_ += length + 1;
        return true;
    }
    [[nodiscard]] bool PeekU8(uint8_t& v) const {
        if (overrun_ || AtEnd()) return false;
        v = data_[pos_];
        return true;
    }

    // Value reads: 0 (or empty) once the reader is overrun.
    uint8_t U8() { return Value<uint8_t>(); }
    int8_t I8() { return Value<int8_t>(); }
    uint16_t U16LE() { return Value<uint16_t>(); }
    int16_t I16LE() { return Value<int16_t>(); }
    uint32_t U32LE() { return Value<uint32_t>(); }
    int32_t I32LE() { return Value<int32_t>(); }
    uint64_t U64LE() { return Value<uint64_t>(); }
    int64_t I64LE() { return Value<int64_t>(); }
    uint16_t U16BE() {
        uint16_t v = 0;
        return ReadBE(v) ? v : 0;
    }
    uint32_t U32BE() {
        uint32_t v = 0;
        return ReadBE(v) ? v : 0;
    }
    float FloatLE() {
        float v = 0;
        return ReadFloatLE(v) ? v : 0.0f;
    }
    // The next count bytes in place; empty when they do not fit.
    std::string_view View(size_t count) {
        std::string_view out;
        return ReadView(count, out) ? out : std::string_view();
    }
    // Text up to the next zero byte, which is consumed, or up to the end when
    // none follows. Reading with no byte left is an overrun: the field is
    // missing, not empty.
    std::string_view NulText() {
        if (overrun_ || AtEnd()) {
            Refuse();
            return {};
        }
        const void* zero = std::memchr(data_ + pos_, 0, Remaining());
        size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + pos_)) : Remaining();
        std::string_view out{reinterpret_cast<const char*>(data_) + pos_, length};
        pos_ += zero ? length + 1 : length;
        return out;
    }

private:
    // Whether count more bytes can be read; marks the reader overrun if not.
    bool Fits(size_t count) { return (!overrun_ && count <= Remaining()) || Refuse(); }
    bool Refuse() {
        overrun_ = true;
        return false;
    }
    template <typename T>
    T Value() {
        T v = 0;
        return ReadLE(v) ? v : T(0);
    }
    template <typename T>
    [[nodiscard]] bool ReadLE(T& v) {
        static_assert(std::is_integral_v<T>);
        if (!Fits(sizeof(T))) return false;
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<decltype(u)>(uint64_t(data_[pos_ + i]) << (8 * i));
        v = static_cast<T>(u);
        pos_ += sizeof(T);
        return true;
    }
    template <typename T>
    [[nodiscard]] bool ReadBE(T& v) {
        if (!Fits(sizeof(T))) return false;
        T u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<T>((u << 8) | data_[pos_ + i]);
        v = u;
        pos_ += sizeof(T);
        return true;
    }
    template <typename Bits, typename F>
    [[nodiscard]] bool ReadBitsLE(F& v) {
        Bits bits;
        if (!ReadLE(bits)) return false;
        v = std::bit_cast<F>(bits);
        return true;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool overrun_ = false;
};
