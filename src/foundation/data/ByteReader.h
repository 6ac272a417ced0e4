#pragma once
// A cursor over received or stored bytes that never reads past the end.
// Every read either succeeds in full and moves on, or returns false and
// leaves the cursor where it was; results are [[nodiscard]] so a failed read
// cannot go unnoticed.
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

    [[nodiscard]] bool Seek(size_t position) {
        if (position > size_) return false;
        pos_ = position;
        return true;
    }
    [[nodiscard]] bool Skip(size_t count) {
        if (count > Remaining()) return false;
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
        if (count > Remaining()) return false;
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
        if (count > Remaining()) return false;
        if (count) std::memcpy(out, data_ + pos_, count);
        pos_ += count;
        return true;
    }
    // Bytes up to a zero byte, which is consumed; false when none follows.
    [[nodiscard]] bool ReadCString(std::string_view& out) {
        const void* zero = Remaining() ? std::memchr(data_ + pos_, 0, Remaining()) : nullptr;
        if (!zero) return false;
        size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + pos_));
        out = {reinterpret_cast<const char*>(data_) + pos_, length};
        pos_ += length + 1;
        return true;
    }
    [[nodiscard]] bool PeekU8(uint8_t& v) const {
        if (AtEnd()) return false;
        v = data_[pos_];
        return true;
    }

private:
    template <typename T>
    [[nodiscard]] bool ReadLE(T& v) {
        static_assert(std::is_integral_v<T>);
        if (sizeof(T) > Remaining()) return false;
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<decltype(u)>(uint64_t(data_[pos_ + i]) << (8 * i));
        v = static_cast<T>(u);
        pos_ += sizeof(T);
        return true;
    }
    template <typename T>
    [[nodiscard]] bool ReadBE(T& v) {
        if (sizeof(T) > Remaining()) return false;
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
};
