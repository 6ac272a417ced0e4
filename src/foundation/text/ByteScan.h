#pragma once
// Finding every place of one byte in a text eight bytes at a time: for the
// parsers of long answers, where a call of memchr per field costs more than
// the field.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Calls found(position) for each place of c in text, in order.
template <typename Found>
void ForEachByte(std::string_view text, char c, Found found) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
    const char* const data = text.data();
    const size_t size = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
        for (; hits; hits &= hits - 1) found(i + size_t(std::countr_zero(hits)));
    }
#endif
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const uint64_t x = word ^ pattern;
        // The high bit of each byte that is zero in x, and of no other.
        uint64_t hits = ~(((x & kLow7) + kLow7) | x | kLow7);
        for (; hits; hits &= hits - 1) found(i + size_t(std::countr_zero(hits)) / 8);
    }
    for (; i < size; ++i)
        if (data[i] == c) found(i);
}

// How often c occurs in text.
inline size_t CountByte(std::string_view text, char c) {
    size_t n = 0;
    ForEachByte(text, c, [&n](size_t) { ++n; });
    return n;
}
