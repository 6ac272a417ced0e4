/*
 * Builds and replaces the single word that holds a text, either inline or as a tagged pointer to a
 * heap block.
 */
#include "foundation/text/CompactString.h"

#include <limits>
#include <ostream>
#include <stdexcept>

uintptr_t CCompactString::Make(std::string_view text) {
    if (text.empty()) return 0;
    uintptr_t word = 0;
    if (text.size() <= kInline) {
        char* bytes = reinterpret_cast<char*>(&word);
        // For "abc" the first byte is 6, which view() halves to 3. The even value keeps the tag
        // bit clear.
        bytes[0] = char(text.size() << 1);
        std::memcpy(bytes + 1, text.data(), text.size());
        return word;
    }
    if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("CCompactString");
    const uint32_t n = uint32_t(text.size());
    char* block = new char[sizeof n + n];
    std::memcpy(block, &n, sizeof n);
    std::memcpy(block + sizeof n, text.data(), n);
    return reinterpret_cast<uintptr_t>(block) + 1;  // new[] gives at least 8-byte alignment
}

CCompactString& CCompactString::assign(std::string_view text) {
    // If Make throws, the old text is still intact.
    const uintptr_t word = Make(text);
    Release();
    word_ = word;
    return *this;
}

CCompactString& CCompactString::append(std::string_view text) {
    if (text.empty()) return *this;
    // Joins in a separate string, so text may be part of this one.
    std::string joined(view());
    joined.append(text);
    return assign(joined);
}

std::ostream& operator<<(std::ostream& out, const CCompactString& text) { return out << text.view(); }
