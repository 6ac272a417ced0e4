/*
 * Converts text between UTF-8, Latin-1, Windows-1252 and UTF-16, and prepares text or raw bytes
 * for display. Two decoders sit underneath: the loose one serves Utf8ToLatin1, while validation
 * and the UTF-16 conversion use the strict one, which adds range checks to it. Both return a byte
 * count with 0 for failure, and the loops advance by that count. The conversions do not report bad
 * input; they drop it, replace it or read it as another encoding.
 */
#include "foundation/text/TextConvert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

namespace {
// Decodes one sequence at text[i] the permissive way: a lead byte and its
// continuation bytes, overlong forms included. Returns the byte count, 0 when
// text[i] starts no complete sequence.
size_t DecodeLoose(std::string_view text, size_t i, uint32_t& codePoint) {
    // The first byte is read without a bounds check, so i must be inside text.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot lead a sequence.
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
        // 0xE9. On a later failure codePoint holds a partial value, so callers must test the count
        // first.
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    return length;
}

// As DecodeLoose, refusing what well-formed UTF-8 never holds.
size_t DecodeStrict(std::string_view text, size_t i, uint32_t& codePoint) {
    size_t length = DecodeLoose(text, i, codePoint);
    // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0 with
    // length 2, which is below 0x80 and so refused as overlong.
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length == 0 || codePoint < kMinimum[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}
}  // namespace

CStr Utf8ToLatin1(const char* data, size_t length, char replacement) {
    // A null pointer counts as empty text whatever length says.
    const std::string_view text(data, data ? length : 0);
    CStr out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint;
        size_t n = DecodeLoose(text, i, codePoint);
        if (n == 0) {
            ++i;  // skip the byte, go on with the next
            continue;
        }
        i += n;
        // Code points from 256 up have no Latin-1 byte; a replacement of zero drops them instead
        // of marking the place.
        if (codePoint < 256)
            out.push_back(static_cast<char>(codePoint));
        else if (replacement)
            out.push_back(replacement);
    }
    return out;
}

CStr Latin1ToUtf8(const char* data, size_t length) {
    CStr out;
    if (!data) return out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes suffice: E9 gives C0 | 3 =
            // C3 and 80 | 29 = A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

size_t DecodeUtf8At(std::string_view text, size_t i, uint32_t& codePoint) {
    // The bounds test belongs here because the decoder reads its first byte unconditionally.
    return i < text.size() ? DecodeStrict(text, i, codePoint) : 0;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint;
        size_t n = DecodeStrict(text, i, codePoint);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

namespace {
// Windows-1252 0x80-0x9F; the five unassigned bytes keep their C1 code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Does no range check: the value must be at most 0x10FFFF and no surrogate, which the callers here
// see to. For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}
}  // namespace

std::string DisplayTextToUtf8(std::string_view bytes) {
    // The choice is made for the text as a whole: one malformed sequence sends all of it through
    // Windows-1252, including parts that were well-formed UTF-8.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // text[end] is the first byte left out, and it exists because the text is longer than
    // maxBytes. If it is a continuation byte, the cut splits a character: for 61 C3 A9 and
    // maxBytes 2, end steps from A9 back to C3 and only "a" remains.
    size_t end = maxBytes;
    // Back to the start of the sequence the cut falls in: at most three
    // continuation bytes, so invalid text is still cut near maxBytes.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
    return std::string(text.substr(0, end));
}

namespace {

constexpr std::string_view kIsolateStart = "\xE2\x81\xA8";  // U+2068
constexpr std::string_view kIsolateEnd = "\xE2\x81\xA9";    // U+2069

enum class Bidi { None, Embed, PopEmbed, Isolate, PopIsolate, Paragraph };

// The directional control or paragraph break at text[i] and its length.
std::pair<Bidi, size_t> BidiAt(std::string_view text, size_t i) {
    // Reading past the end gives 0, so a control cut short by the end of the text matches nothing
    // and passes as ordinary bytes.
    const auto at = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
    const uint8_t b = at(0);
    if (b == '\n' || b == '\r' || (b >= 0x1C && b <= 0x1E)) return {Bidi::Paragraph, 1};
    if (b == 0xC2 && at(1) == 0x85) return {Bidi::Paragraph, 2};
    // Other multi-byte characters go through one byte at a time. Their continuation bytes match
    // none of the tests above, and all of them land in the same island, so no character is torn
    // apart.
    if (b != 0xE2) return {Bidi::None, 1};
    if (at(1) == 0x80) {
        const uint8_t c = at(2);
        if (c == 0xA9) return {Bidi::Paragraph, 3};  // U+2029
        if (c == 0xAC) return {Bidi::PopEmbed, 3};   // U+202C
        if (c == 0xAA || c == 0xAB || c == 0xAD || c == 0xAE) return {Bidi::Embed, 3};
    } else if (at(1) == 0x81) {
        const uint8_t c = at(2);
        if (c >= 0xA6 && c <= 0xA8) return {Bidi::Isolate, 3};
        if (c == 0xA9) return {Bidi::PopIsolate, 3};
    }
    return {Bidi::None, 1};
}

}  // namespace

// Wraps the text of each paragraph in its own isolate, so that its directional controls cannot
// affect what is shown around it. This is done per paragraph because in the Unicode bidirectional
// algorithm a paragraph break ends all open isolates. Controls inside are balanced: surplus
// closing ones are dropped, and isolates left open are closed.
std::string IsolatedText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2 * kIsolateStart.size());
    bool island = false;
    // What the text opened in this island, innermost last: true for an isolate.
    std::vector<bool> open;
    const auto closeIsland = [&] {
        if (!island) return;
        // Embeddings need no closing mark of their own, since the end of the isolate around them
        // ends them too.
        for (const bool isolate : open)
            if (isolate) out += kIsolateEnd;
        open.clear();
        out += kIsolateEnd;
        island = false;
    };
    for (size_t i = 0; i < utf8.size();) {
        const auto [kind, length] = BidiAt(utf8, i);
        const std::string_view piece = utf8.substr(i, length);
        i += length;
        if (kind == Bidi::Paragraph) {
            closeIsland();
            out += piece;
            continue;
        }
        // The island opens only at the first piece that is not a break, so empty text and empty
        // paragraphs get no marks.
        if (!island) {
            out += kIsolateStart;
            island = true;
        }
        switch (kind) {
            case Bidi::Embed:
            case Bidi::Isolate:
                open.push_back(kind == Bidi::Isolate);
                out += piece;
                break;
            case Bidi::PopEmbed:
                // Closes only an embedding opened since the last isolate.
                if (!open.empty() && !open.back()) {
                    open.pop_back();
                    out += piece;
                }
                break;
            case Bidi::PopIsolate: {
                // Closes the last isolate and what was opened inside it.
                const auto isolate = std::find(open.rbegin(), open.rend(), true);
                if (isolate != open.rend()) {
                    // base() points one past the found element, hence std::prev. With open holding
                    // embedding, isolate, embedding, the last two go and the first stays.
                    open.erase(std::prev(isolate.base()), open.end());
                    out += piece;
                }
                break;
            }
            default:
                out += piece;
                break;
        }
    }
    closeIsland();
    return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only 0x80 to 0x9F differ from Latin-1; the other bytes are their own code points.
        AppendUtf8(out, (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint;
        size_t n = DecodeStrict(text, i, codePoint);
        if (n == 0) {
            // Each undecodable byte gives its own U+FFFD and decoding resumes at the next byte, so
            // E2 82 before "a" yields two replacements and then "a".
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        i += n;
        if (codePoint < 0x10000) {
            out.push_back(static_cast<char16_t>(codePoint));
        } else {
            // Code points above 0xFFFF are split into two halves of ten bits: 0x1F600 leaves
            // 0xF600, giving D83D and DE00.
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // An odd last byte is ignored. A byte order mark is not treated specially and is converted
    // like any other unit.
    const size_t units = bytes.size() / 2;
    const auto unitAt = [&](size_t i) {
        const auto byteAt = [&](size_t k) { return uint32_t(static_cast<unsigned char>(bytes[k])); };
        return byteAt(2 * i) | byteAt(2 * i + 1) << 8;
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = unitAt(i);
        // A high surrogate counts only with a low one right after it; the pair is joined and the
        // second unit skipped. A surrogate on its own becomes U+FFFD, which keeps the output
        // well-formed.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) < 0xE000) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    return out;
}

CStr HexDump(const void* data, size_t length) {
    const auto bytes = static_cast<const unsigned char*>(data);
    CStr out;
    char piece[24];
    // Each row covers 16 bytes and starts with its offset in hex; 20 bytes give rows 0000 and
    // 0010, the second with a count of 4. A length of 0 gives empty text without reading data.
    for (size_t offset = 0; offset < length; offset += 16) {
        snprintf(piece, sizeof piece, "%04zX:", offset);
        out += piece;
        const size_t count = std::min<size_t>(16, length - offset);
        for (size_t column = 0; column < 16; ++column) {
            if (column == 4 || column == 12) out += ' ';
            if (column == 8) out += " |";
            if (column < count) {
                snprintf(piece, sizeof piece, " %02X", bytes[offset + column]);
                out += piece;
            } else {
                out += "  ";
            }
        }
        out += ' ';
        for (size_t column = 0; column < count; ++column) {
            const unsigned char b = bytes[offset + column];
            // Bytes below 0x20 and from 0x80 up show as blanks, so a line feed in the data cannot
            // break the row.
            out += (b < 0x20 || b >= 0x80) ? ' ' : static_cast<char>(b);
        }
        out += '\n';
    }
    return out;
}
