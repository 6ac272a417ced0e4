#pragma once
// Conversions between UTF-8, Latin-1 and UTF-16, and a hex dump of bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/Str.h"

// UTF-8 to Latin-1: code points below 256 become their byte, others become
// replacement (dropped when it is 0). Undecodable bytes are skipped;
// overlong forms are accepted.
CStr Utf8ToLatin1(const char* data, size_t length, char replacement);
inline CStr Utf8ToLatin1(std::string_view text, char replacement) {
    return Utf8ToLatin1(text.data(), text.size(), replacement);
}
// Latin-1 to UTF-8.
CStr Latin1ToUtf8(const char* data, size_t length);
inline CStr Latin1ToUtf8(std::string_view text) { return Latin1ToUtf8(text.data(), text.size()); }

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII) and
// its code point; 0 when none starts there.
size_t DecodeUtf8At(std::string_view text, size_t i, uint32_t& codePoint);
// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Text received from servers shown to the user: kept when it is valid UTF-8,
// else read as Windows-1252; the result is UTF-8.
std::string DisplayTextToUtf8(std::string_view bytes);
// text cut to at most maxBytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, size_t maxBytes);
// UTF-8 text from outside as one directional island: between U+2068 (first
// strong isolate) and U+2069, so what it holds reorders nothing around it.
// A closer it holds that matches nothing of its own (U+2069, U+202C) is left
// out, so it cannot close the island early; isolates it leaves open are
// closed before the island's end (which also ends its embeddings and
// overrides). A paragraph break inside ends the island; the next paragraph
// gets its own. Empty text stays empty.
std::string IsolatedText(std::string_view utf8);
// Every byte read as Windows-1252.
std::string Windows1252ToUtf8(std::string_view bytes);
// UTF-8 to UTF-16; undecodable bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 little-endian bytes to UTF-8; an unpaired surrogate becomes U+FFFD
// and a last odd byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes);

// One line per 16 bytes: "%04X:", the bytes " %02X" in groups of four (" |"
// before the third group), then the bytes as characters (control and high
// bytes as blanks).
CStr HexDump(const void* data, size_t length);
inline CStr HexDump(std::string_view bytes) { return HexDump(bytes.data(), bytes.size()); }
