/*
 * Reads single characters out of a line's bytes and classifies or folds them. ASCII is settled by
 * plain compares. Anything above goes through a Windows-1252 table or the C.UTF-8 locale, both set
 * up at first use and then kept.
 */
#include "ui/text/TextChars.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <string>
#include <wctype.h>

#include "foundation/text/TextConvert.h"

namespace {

// Unicode's classes, whatever the user's locale: glibc's built-in C.UTF-8
// classifies every script. Without it ASCII alone counts.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

// Each byte is converted to UTF-8 and decoded by DecodeLineChar in its UTF-8 mode, which never
// comes back to this table, so building it can't recurse.
const std::array<char32_t, 256>& Windows1252Table() {
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const std::string utf8 = Windows1252ToUtf8(std::string(1, char(b)));
            t[size_t(b)] = DecodeLineChar(utf8, 0, true);
        }
        return t;
    }();
    return table;
}

bool IsAsciiAlnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

char32_t DecodeLineChar(std::string_view text, size_t offset, bool utf8, int* length) {
    const auto lead = uint8_t(text[offset]);
    if (!utf8 || lead < 0x80) {
        if (length) *length = 1;
        return lead < 0x80 ? char32_t(lead) : Windows1252Table()[lead];
    }
    // The lead byte alone gives the size, so the text has to be valid UTF-8 and offset the start
    // of a character. For E2 82 AC the size is 3 and c goes 0x2, 0x82, 0x20AC.
    const int size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const size_t end = std::min(text.size(), offset + size_t(size));
    char32_t c = lead & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
    for (size_t i = offset + 1; i < end; ++i) c = (c << 6) | (uint8_t(text[i]) & 0x3F);
    if (length) *length = int(end - offset);
    return c;
}

bool IsWordChar(char32_t c) {
    if (c < 0x80) return c == '_' || IsAsciiAlnum(c);
    const locale_t locale = UnicodeLocale();
    return locale && iswalnum_l(wint_t(c), locale);
}

bool IsBlankChar(char32_t c) {
    if (c < 0x80) return c == ' ' || c == '\t' || (c >= 0x0A && c <= 0x0D);
    const locale_t locale = UnicodeLocale();
    return locale && iswspace_l(wint_t(c), locale);
}

char32_t FoldChar(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const locale_t locale = UnicodeLocale();
    // Without the locale the character stays as it is.
    return locale ? char32_t(towlower_l(wint_t(c), locale)) : c;
}
