#pragma once
// An MD5 digest (RFC 1321) and its hexadecimal text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CMD5Digest {
public:
    CMD5Digest() = default;

    // The digest of the bytes becomes this object's value.
    void Compute(const void* data, size_t length);
    void Compute(std::string_view bytes) { Compute(bytes.data(), bytes.size()); }
    // Whether the digest of the bytes equals the stored one.
    bool Matches(const void* data, size_t length) const;
    bool Matches(std::string_view bytes) const { return Matches(bytes.data(), bytes.size()); }
    // 32 hexadecimal digits in byte order, upper case unless lowerCase.
    std::string ToHex(bool lowerCase = false) const;

    const std::array<uint8_t, 16>& Bytes() const { return digest_; }
    void SetBytes(const std::array<uint8_t, 16>& bytes) { digest_ = bytes; }
    bool operator==(const CMD5Digest&) const = default;

private:
    std::array<uint8_t, 16> digest_{};
};
