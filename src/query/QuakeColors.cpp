#include "query/QuakeColors.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "query/ColorRuns.h"

namespace {

constexpr uint32_t kNoCode = 0xFFFFFFFF;
constexpr uint32_t kHexCode = 0xFFFFFFFE;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

struct CodeColor {
    const char* codes;
    uint32_t color;
};

constexpr CodeColor kCodeColors[] = {
    {"0Pp", Rgb(0, 0, 0)},         {"1Aa", Rgb(255, 0, 0)},       {"2", Rgb(0, 255, 0)},
    {"3", Rgb(255, 255, 0)},       {"4", Rgb(0, 0, 255)},         {"5", Rgb(255, 0, 255)},
    {"6", Rgb(0, 255, 255)},       {"7", Rgb(255, 255, 255)},     {"8", ColorRun::kDefaultColor},
    {"9", Rgb(136, 136, 136)},     {"!", Rgb(226, 129, 0)},       {"#", Rgb(147, 6, 152)},
    {"$", Rgb(4, 178, 168)},       {"&Ff", Rgb(4, 148, 178)},     {"(", Rgb(13, 104, 10)},
    {")", Rgb(254, 58, 30)},       {"*", Rgb(141, 34, 7)},        {",", Rgb(189, 132, 3)},
    {"-", Rgb(165, 144, 5)},       {".", Rgb(241, 244, 210)},     {"/", Rgb(246, 245, 116)},
    {"<", Rgb(9, 115, 78)},        {"=", Rgb(152, 42, 6)},        {">", Rgb(6, 7, 152)},
    {"?", Rgb(141, 24, 7)},        {"@", Rgb(165, 77, 5)},        {"Bb", Rgb(9, 115, 104)},
    {"Cc", Rgb(137, 7, 141)},      {"Dd", Rgb(7, 134, 141)},      {"Ee", Rgb(70, 7, 141)},
    {"Gg", Rgb(177, 243, 182)},    {"Hh", Rgb(9, 115, 12)},       {"Ii", Rgb(255, 36, 5)},
    {"Jj", Rgb(215, 43, 1)},       {"Kk", Rgb(178, 82, 4)},       {"Ll", Rgb(189, 141, 3)},
    {"Mm", Rgb(141, 140, 7)},      {"Nn", Rgb(240, 243, 187)},    {"Oo", Rgb(239, 245, 129)},
    {"Qq", Rgb(226, 28, 0)},       {"Rr", Rgb(88, 215, 1)},       {"SsTt", Rgb(232, 253, 41)},
    {"Uu", Rgb(7, 34, 141)},       {"Vv", Rgb(2, 177, 202)},      {"Ww", Rgb(160, 4, 178)},
    {"Xx", kHexCode},              {"Yy", Rgb(255, 117, 5)},      {"Zz]", Rgb(221, 221, 221)},
    {"[", Rgb(128, 113, 8)},       {"_", Rgb(141, 7, 7)},         {"|", Rgb(18, 104, 10)},
};

constexpr std::array<uint32_t, 256> MakeCodeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t& c : table) c = kNoCode;
    for (const CodeColor& entry : kCodeColors)
        for (const char* p = entry.codes; *p; ++p) table[static_cast<unsigned char>(*p)] = entry.color;
    return table;
}

constexpr std::array<uint32_t, 256> kCodeTable = MakeCodeTable();

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Three numbers of one or two hexadecimal digits each, blanks allowed before
// each, as "%02x%02x%02x" reads them; kNoCode when they are not there.
uint32_t ReadHexColor(std::string_view text) {
    size_t pos = 0;
    uint32_t parts[3] = {0, 0, 0};
    for (uint32_t& part : parts) {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
        int digits = 0;
        while (digits < 2 && pos < text.size() && HexDigit(text[pos]) >= 0) {
            part = part * 16 + uint32_t(HexDigit(text[pos++]));
            ++digits;
        }
        if (digits == 0) return kNoCode;
    }
    return Rgb(parts[0], parts[1], parts[2]);
}

inline CaretCode ReadQuakeCode(std::string_view text) {
    const uint32_t color = kCodeTable[static_cast<unsigned char>(text[1])];
    if (color < kHexCode) [[likely]] return {2, color};
    if (color == kNoCode) return {};
    const uint32_t hex = text.size() >= 8 ? ReadHexColor(text.substr(2, 6)) : kNoCode;
    if (hex != kNoCode) return {8, hex};
    return {2, ColorRun::kDefaultColor};
}

// Where the first code can start, or the size when none can: a caret in the
// last place starts none. Most names have no caret at all, and most
// coloured ones start with a code.
size_t FirstCaret(std::string_view text) {
    if (text.size() < 2) return text.size();
    if (text[0] == '^') return 0;
    const void* caret = std::memchr(text.data(), '^', text.size() - 1);
    return caret ? size_t(static_cast<const char*>(caret) - text.data()) : text.size();
}

// The walk over the codes of size bytes at in from the caret at first on,
// writing the text without them to out (which may be in: the text only ever
// moves down) and their runs to runs, with the reader inlined where it is
// known; gives the length of the text written. read gets at least two
// characters and never takes more than it gets.
template <typename Read>
size_t RemoveCodes(const char* in, size_t size, size_t first, char* out, ColorRuns& runs, Read read) {
    runs.clear();
    if (out != in && first > 0) std::memmove(out, in, first);
    if (first == size) return size;
    const char* p = in + first;
    const char* const end = in + size;
    const char* const last = end - 1;
    char* q = out + first;
    ColorRunBuilder builder(runs);
    while (p < last) {
        const char c = *p;
        if (c != '^') {
            *q++ = c;
            ++p;
            continue;
        }
        const CaretCode code = read(std::string_view(p, size_t(end - p)));
        if (code.length == 0) {
            *q++ = c;
            ++p;
            continue;
        }
        p += code.length;
        builder.Add(size_t(q - out), code.color);
    }
    if (p != end) *q++ = *p;
    builder.Finish(size_t(q - out));
    return size_t(q - out);
}

}  // namespace

// Without runs wanted, the walk still builds them, into a list then thrown
// away: the walk has one form, with no test for them at every code.

void RemoveCaretCodes(std::string& text, ColorRuns* runs, CaretCode (*read)(std::string_view fromCaret)) {
    ColorRuns unused;
    // Held to the text it was given, as the walk needs.
    const auto heldRead = [read](std::string_view fromCaret) {
        CaretCode code = read(fromCaret);
        code.length = std::min(code.length, fromCaret.size());
        return code;
    };
    text.resize(RemoveCodes(text.data(), text.size(), FirstCaret(text), text.data(), runs ? *runs : unused, heldRead));
}

void ParseQuakeColors(std::string& text, ColorRuns* runs) {
    ColorRuns unused;
    text.resize(RemoveCodes(text.data(), text.size(), FirstCaret(text), text.data(), runs ? *runs : unused,
                            [](std::string_view c) { return ReadQuakeCode(c); }));
}

void ParseQuakeColors(std::string_view raw, std::string& text, ColorRuns* runs) {
    if (!runs) {
        ColorRuns unused;
        ParseQuakeColors(raw, text, &unused);
        return;
    }
    // A name with codes loses them on the way through local; one without
    // goes straight into the string.
    char local[256];
    if (raw.size() > sizeof local) {
        text.assign(raw);
        ParseQuakeColors(text, runs);
        return;
    }
    std::string_view plain = raw;
    const size_t first = FirstCaret(raw);
    if (first == raw.size())
        runs->clear();
    else
        plain = {local, RemoveCodes(raw.data(), raw.size(), first, local, *runs, [](std::string_view c) { return ReadQuakeCode(c); })};
    // Appending to the usual empty string of a new record skips assign's
    // checks for overlap.
    if (text.empty())
        text.append(plain.data(), plain.size());
    else
        text.assign(plain.data(), plain.size());
}
