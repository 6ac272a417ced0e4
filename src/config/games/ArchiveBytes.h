#pragma once
// Numbers and names read from archive tables at byte positions the caller
// has already checked to lie inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bytes of a size-byte field up to its first NUL, or all of them.
inline std::string_view UntilNul(const uint8_t* field, size_t size) {
    const char* text = reinterpret_cast<const char*>(field);
    const void* nul = size ? std::memchr(text, 0, size) : nullptr;
    return {text, nul ? size_t(static_cast<const char*>(nul) - text) : size};
}

// The name at offset in a table of size bytes, ending at its NUL or the
// table's end; false when offset lies outside the table.
inline bool NameInTable(const uint8_t* table, uint64_t size, uint64_t offset, std::string_view& name) {
    if (offset >= size) return false;
    name = UntilNul(table + offset, size_t(size - offset));
    return true;
}
