/*
 * Hashes a block of memory in one pass through the system MD5 functions, then keeps the result,
 * compares it or prints it as hexadecimal.
 */
#include "foundation/data/Md5Digest.h"

#include <md5.h>

namespace {
std::array<uint8_t, 16> Digest(const void* data, size_t length) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, static_cast<const uint8_t*>(data), length);
    std::array<uint8_t, 16> out;
    MD5Final(out.data(), &context);
    return out;
}
}  // namespace

void CMD5Digest::Compute(const void* data, size_t length) { digest_ = Digest(data, length); }

// Hashes afresh and leaves the stored digest unchanged.
bool CMD5Digest::Matches(const void* data, size_t length) const { return Digest(data, length) == digest_; }

std::string CMD5Digest::ToHex(bool lowerCase) const {
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    for (uint8_t b : digest_) {
        // High half first: 0x3F becomes "3F", and small bytes keep their leading zero.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}
