#pragma once
// Finding every place of one byte in a text sixteen bytes at a time: for the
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

// Calls found(at, hits) for each block of up to 16 bytes of text from at on
// that holds c: bit k of hits is set when byte at + k is c. Blocks come in
// order; a caller that notes places a block at a time keeps its per-place
// work to a store.
template <typename Found>
void ForEachByteBlock(std::string_view text, char c, Found found) {
    const char* const data = text.data();
    const size_t size = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
        if (hits) found(i, hits);
    }
    if (i < size && size >= 16) {
        // The last 16 bytes, less those already seen.
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - 16));
        const auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle))) >> (16 - (size - i));
        if (hits) found(i, hits);
        return;
    }
#else
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const uint64_t x = word ^ pattern;
        // The high bit of each byte that is zero in x, and of no other;
        // the multiplication gathers them into the top byte, in order.
        const uint64_t high = ~(((x & kLow7) + kLow7) | x | kLow7);
        if (high) found(i, static_cast<uint32_t>(((high >> 7) * 0x0102040810204080ull) >> 56));
    }
#endif
    uint32_t hits = 0;
    for (size_t k = 0; i + k < size; ++k) hits |= uint32_t(data[i + k] == c) << k;
    if (hits) found(i, hits);
}

// Calls found(position) for each place of c in text, in order.
template <typename Found>
void ForEachByte(std::string_view text, char c, Found found) {
    ForEachByteBlock(text, c, [&found](size_t at, uint32_t hits) {
        for (; hits; hits &= hits - 1) found(at + size_t(std::countr_zero(hits)));
    });
}

// How often c occurs in text.
inline size_t CountByte(std::string_view text, char c) {
    size_t n = 0;
    ForEachByteBlock(text, c, [&n](size_t, uint32_t hits) { n += size_t(std::popcount(hits)); });
    return n;
}

// Whether c occurs in text, where the bytes up to readable may be read: a
// short text with 16 readable bytes is tested in one block, without a call.
inline bool ContainsByte(std::string_view text, char c, const char* readable) {
#if defined(__SSE2__)
    if (text.size() <= 16 && readable - text.data() >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
        const auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
        return (hits & ((1u << text.size()) - 1)) != 0;
    }
#endif
    return text.find(c) != std::string_view::npos;
}
