#pragma once
// The program's byte string and its small helpers. Text is bytes: case
// operations touch ASCII letters only; positions are byte indexes, -1 = none.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ASCII-only case helpers shared by every no-case comparison of the program.
inline char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// The bytes at p as one word of the machine's order, wherever p points.
template <typename Word>
inline Word LoadWord(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// Eight bytes with their ASCII capitals made small, all at once.
inline uint64_t AsciiLowerWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low7 = w & ~kHigh;
    // The high bit of each byte from 'A' on, and of each byte past 'Z'.
    const uint64_t fromA = low7 + kOnes * (0x80 - 'A');
    const uint64_t pastZ = low7 + kOnes * (0x80 - 'Z' - 1);
    const uint64_t capital = fromA & ~pastZ & ~w & kHigh;
    return w | (capital >> 2);
}
inline char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
// Negative, 0 or positive, ignoring the case of ASCII letters; bytes compare unsigned.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
inline bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && EqualsNoCase(text.substr(0, start.size()), start);
}

class CStr : public std::string {
public:
    using std::string::string;
    CStr() = default;
    CStr(const std::string& s) : std::string(s) {}
    CStr(std::string&& s) noexcept : std::string(std::move(s)) {}
    explicit CStr(std::string_view s) : std::string(s) {}

    CStr& ToLower();
    CStr& ToUpper();
    int CompareNoCase(std::string_view text) const { return ::CompareNoCase(*this, text); }
    // Not empty and only the digits 0-9.
    bool IsNumber() const;
    // The decimal number at the start: leading white space and one sign
    // allowed, stops at the first other byte, 0 when there is none. Values
    // beyond the int range saturate.
    int ToInt() const;
    // Remove the copies of ch at the start / end; return how many went.
    int TrimLeft(char ch);
    int TrimRight(char ch);
    CStr& Reverse();
    void Remove(char ch);
    // First position at or after start of any byte of chars; -1 when none or
    // when start is not inside the string.
    int FindOneOf(std::string_view chars, int start = 0) const;
    // Last position at or before pos (clamped to the last byte) of any of the
    // first count bytes of chars; -1 when none.
    int ReverseFindOneOf(const char* chars, int pos, int count) const;
    // printf-style; the string becomes the formatted text, of any length.
    CStr& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CStr& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Replace every occurrence of find (not empty); text inserted is never
    // searched again. Returns the number of replacements.
    int ReplaceAll(std::string_view find, std::string_view replacement);
};

// printf-style formatting into a new string.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The arguments a printf format takes, as glibc reads them, one letter each:
// i int, l long (and every 64-bit integer), f double, F long double, s char*,
// S wchar_t*, C wint_t, p pointer ('*' widths count as i). False for what no
// caller may rely on: %n, positional "$" arguments, unknown conversions or
// modifiers, a lone '%' at the end.
bool PrintfSignature(std::string_view format, std::string* signature);

// The buffer size every formatting call starts from; it only grows (after a
// large text, later calls skip the retries).
size_t FormatSizeHint();

// A non-owning view of bytes.
class CStrRef {
public:
    CStrRef() = default;
    CStrRef(const char* text);  // length of the zero-terminated text; 0 for null
    CStrRef(const char* text, size_t length) : view_(text, length) {}
    CStrRef(std::string_view view) : view_(view) {}
    CStrRef(const std::string& s) : view_(s) {}

    const char* data() const { return view_.data(); }
    size_t size() const { return view_.size(); }
    std::string_view view() const { return view_; }

    // length 0: true. pos -1: the text contains the first length bytes of
    // pattern anywhere. Else the pattern must stand at pos, or with fromEnd
    // end pos bytes before the end of the text.
    bool Match(const char* pattern, int length, int pos, bool fromEnd = false) const;
    bool MatchNoCase(const char* pattern, int length, int pos, bool fromEnd = false) const;
    bool EqualsNoCase(const char* text, size_t length) const {
        return ::EqualsNoCase(view_, std::string_view(text, length));
    }

private:
    std::string_view view_;
};

// An ordered list of strings with the text list formats of CStringArrayEx.
class CStrVector : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;
    CStrVector() = default;
    CStrVector(std::vector<std::string> v) : std::vector<std::string>(std::move(v)) {}

    // Clears the list, then fills it from a command-line list.
    void ParseCommandLine(std::string_view text, bool escapes, int maxItems = 0);
    // Appends the pieces between occurrences of separator (not empty).
    void Split(std::string_view text, std::string_view separator);
    // Appends the lines (LF, or CR LF).
    void SplitLines(std::string_view text);
    // Appends the lines of a file; false, list unchanged, when it cannot be read.
    bool LoadLines(const std::string& fileName);
};
