#pragma once
// Names read from archive tables through the bounded byte reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/data/ByteReader.h"

// The bytes of the next size-byte field up to its first NUL, or all of them;
// false, with the reader unmoved, when fewer than size bytes remain.
[[nodiscard]] inline bool ReadNulPadded(ByteReader& reader, size_t size, std::string_view& text) {
    std::string_view field;
    if (!reader.ReadView(size, field)) return false;
    const size_t nul = field.find('\0');
    text = nul == std::string_view::npos ? field : field.substr(0, nul);
    return true;
}

// The name at offset in a table, ending at its NUL or the table's end; false
// when offset lies outside the table.
[[nodiscard]] inline bool NameInTable(std::string_view table, uint64_t offset, std::string_view& name) {
    if (offset >= table.size()) return false;
    ByteReader reader(table);
    return reader.Seek(size_t(offset)) && ReadNulPadded(reader, reader.Remaining(), name);
}
