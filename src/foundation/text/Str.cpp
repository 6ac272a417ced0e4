/*
 * Implements the byte string helpers: comparison without regard to ASCII case, edits in place,
 * searches, printf-style formatting and pattern matching on views. Formatting goes through
 * StrFormatV, which retries with a larger buffer until the text fits and shares one growing size
 * hint between all threads. PrintfSignature walks a format without formatting it, so that a caller
 * can learn beforehand which arguments it would read. The list methods at the end pass their own
 * list to the shared parsing functions to be filled.
 */
#include "foundation/text/Str.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/text/StringEx.h"

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Through unsigned char a byte such as 0xC3 sorts after 'z', even where char is signed.
        auto ca = static_cast<unsigned char>(AsciiToLower(a[i]));
        auto cb = static_cast<unsigned char>(AsciiToLower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With equal common parts the shorter text comes first: "ab" before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* const x = a.data();
    const char* const y = b.data();
    // Eight bytes at a time, the last word overlapping the one before it;
    // most texts compared are equal or differ early.
    if (n >= 8) {
        for (size_t i = 0;; i += 8) {
            // For 11 bytes the words start at 0 and 3, for 16 bytes at 0 and 8. Bytes 3 to 7 being
            // compared twice in the first case does no harm, and no read passes the end.
            const size_t at = std::min(i, n - 8);
            const uint64_t wx = LoadWord<uint64_t>(x + at);
            const uint64_t wy = LoadWord<uint64_t>(y + at);
            // Case is folded only when the raw words differ, which keeps equal texts cheap.
            if (wx != wy && AsciiLowerWord(wx) != AsciiLowerWord(wy)) return false;
            if (at == n - 8) return true;
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i] && AsciiToLower(x[i]) != AsciiToLower(y[i])) return false;
    return true;
}

CStr& CStr::ToLower() {
    for (char& c : *this) c = AsciiToLower(c);
    return *this;
}

CStr& CStr::ToUpper() {
    for (char& c : *this) c = AsciiToUpper(c);
    return *this;
}

bool CStr::IsNumber() const {
    return !empty() && std::all_of(begin(), end(), [](char c) { return c >= '0' && c <= '9'; });
}

int CStr::ToInt() const {
    size_t i = 0;
    while (i < size() && (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'))) ++i;
    bool negative = false;
    // Only one sign is taken: in "+-5" the scan stops at the '-' and the result is 0.
    if (i < size() && (at(i) == '+' || at(i) == '-')) negative = at(i++) == '-';
    long long value = 0;
    for (; i < size() && at(i) >= '0' && at(i) <= '9'; ++i) {
        value = value * 10 + (at(i) - '0');
        // The cap is 2147483648, one more than INT_MAX, so that negating it can still reach
        // INT_MIN; the clamp at the end brings a positive value down to INT_MAX. It also keeps
        // value * 10 far inside the long long range.
        if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;  // saturate, keep scanning
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int CStr::TrimLeft(char ch) {
    size_t n = find_first_not_of(ch);
    // npos means that the string is empty or holds nothing but ch, so everything goes.
    if (n == npos) n = size();
    erase(0, n);
    return static_cast<int>(n);
}

int CStr::TrimRight(char ch) {
    size_t keep = find_last_not_of(ch);
    // For "abxx" and 'x', keep is 1 and n is 4 - 1 - 1 = 2.
    size_t n = keep == npos ? size() : size() - keep - 1;
    resize(size() - n);
    return static_cast<int>(n);
}

CStr& CStr::Reverse() {
    std::reverse(begin(), end());
    return *this;
}

void CStr::Remove(char ch) { erase(std::remove(begin(), end(), ch), end()); }

int CStr::FindOneOf(std::string_view chars, int start) const {
    if (start < 0 || static_cast<size_t>(start) >= size()) return -1;
    size_t pos = find_first_of(chars, static_cast<size_t>(start));
    return pos == npos ? -1 : static_cast<int>(pos);
}

int CStr::ReverseFindOneOf(const char* chars, int pos, int count) const {
    if (empty() || pos < 0 || count <= 0 || !chars) return -1;
    // Exactly count bytes of chars are read, so it must hold that many; a zero byte among them is
    // searched for like the others.
    std::string_view set(chars, static_cast<size_t>(count));
    size_t from = std::min(static_cast<size_t>(pos), size() - 1);
    size_t found = find_last_of(set, from);
    return found == npos ? -1 : static_cast<int>(found);
}

namespace {
// Relaxed order is enough, because the value is only a starting guess: a stale one costs a retry,
// not a wrong result.
std::atomic<size_t> g_formatSizeHint{1024};

// Raises the hint to at least size; it never shrinks.
void GrowFormatSizeHint(size_t size) {
    size_t current = g_formatSizeHint.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends once this size is stored or another
    // thread has stored one at least as large.
    while (current < size && !g_formatSizeHint.compare_exchange_weak(current, size, std::memory_order_relaxed)) {
    }
}
}  // namespace

size_t FormatSizeHint() { return g_formatSizeHint.load(std::memory_order_relaxed); }

std::string StrFormatV(const char* format, va_list args) {
    char stackBuffer[2048];
    std::unique_ptr<char[]> heapBuffer;
    for (;;) {
        // Read anew in each round, as the retry depends on the raised hint. A text of 3000 bytes
        // met with a hint of 1024 raises it to 3001, and the second round then formats on the
        // heap.
        size_t size = FormatSizeHint();
        char* buffer = stackBuffer;
        if (size > sizeof stackBuffer) {
            heapBuffer = std::make_unique_for_overwrite<char[]>(size);
            buffer = heapBuffer.get();
        }
        va_list copy;
        // vsnprintf uses up the list it is given, so each round needs a fresh copy of args.
        va_copy(copy, args);
        int length = vsnprintf(buffer, size, format, copy);
        va_end(copy);
        // glibc always reports the full length; a negative result is a
        // conversion error that no larger buffer would mend.
        if (length < 0) return std::string();
        // length leaves out the terminating zero, so a length equal to size is already cut short.
        if (static_cast<size_t>(length) >= size) {
            GrowFormatSizeHint(static_cast<size_t>(length) + 1);
            continue;
        }
        // The explicit length keeps zero bytes that a %c may have written.
        return std::string(buffer, static_cast<size_t>(length));
    }
}

std::string StrFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = StrFormatV(format, args);
    va_end(args);
    return result;
}

// "%-*.2f %s" gives "ifs": the '*' width, the double, the string. On false, signature is left
// untouched; it may be null when only the verdict matters.
bool PrintfSignature(std::string_view format, std::string* signature) {
    std::string sig;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i >= format.size()) return false;
        if (format[i] == '%') continue;
        const auto at = [&](size_t k) { return k < format.size() ? format[k] : '\0'; };
        while (at(i) && std::strchr("-+ #0'I", at(i))) ++i;
        const auto count = [&] {  // width or precision
            if (at(i) == '*') {
                sig += 'i';
                ++i;
            }
            while (at(i) >= '0' && at(i) <= '9') ++i;
        };
        count();
        if (at(i) == '.') {
            ++i;
            count();
        }
        // In "%1$d" the digits have just been skipped as if they were a width, so the '$' shows up
        // here.
        if (at(i) == '$') return false;
        std::string length;
        while (at(i) && std::strchr("hlqLjzZt", at(i))) length += format[i++];
        // Of the two-letter modifiers only "hh" and "ll" pass; mixtures such as "hl" are refused.
        if (length.size() > 2 || (length.size() == 2 && length != "hh" && length != "ll")) return false;
        // As glibc reads them: every modifier but h and hh widens integers to
        // 64 bits and makes c and s wide; ll, q and L make floats long double.
        const bool isLong = !length.empty() && length != "h" && length != "hh";
        const bool isLongDouble = length == "ll" || length == "q" || length == "L";
        // At the end of the format at() yields a zero byte, so an unfinished conversion such as
        // "%5" lands in the default case.
        switch (at(i)) {
            case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
                sig += isLong ? 'l' : 'i';
                break;
            case 'c':
                sig += isLong ? 'C' : 'i';
                break;
            case 'C':
                sig += 'C';
                break;
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
                sig += isLongDouble ? 'F' : 'f';
                break;
            case 's':
                sig += isLong ? 'S' : 's';
                break;
            case 'S':
                sig += 'S';
                break;
            case 'p':
                sig += 'p';
                break;
            case 'm':  // the errno text, no argument
                break;
            default:  // %n, unknown or missing conversion
                return false;
        }
    }
    if (signature) *signature = std::move(sig);
    return true;
}

CStr& CStr::FormatV(const char* format, va_list args) {
    // The text is complete before the assignment, so an argument may point into this very string.
    assign(StrFormatV(format, args));
    return *this;
}

CStr& CStr::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

// Both views must refer to other storage, since this string's bytes change while they are still in
// use.
int CStr::ReplaceAll(std::string_view find, std::string_view replacement) {
    if (find.empty()) return 0;
    int count = 0;
    size_t position = 0;
    // position never exceeds size(), so the unsigned subtraction cannot wrap.
    while (size() - position >= find.size()) {
        size_t at = this->find(find, position);
        if (at == npos) break;
        replace(at, find.size(), replacement);
        ++count;
        // Going on behind the inserted text makes the loop end even when the replacement contains
        // find: "aa" with "a" replaced by "aa" becomes "aaaa" after two replacements.
        position = at + replacement.size();
    }
    return count;
}

// A string_view must not be built from a null pointer, hence the separate case.
CStrRef::CStrRef(const char* text) : view_(text ? std::string_view(text) : std::string_view()) {}

namespace {
template <typename Equal>
bool MatchAt(std::string_view text, const char* pattern, int length, int pos, bool fromEnd, Equal equal) {
    // Tested before the pattern pointer, so a zero length matches even with a null pattern.
    if (length == 0) return true;
    if (length < 0 || !pattern) return false;
    std::string_view pat(pattern, static_cast<size_t>(length));
    auto same = [&](std::string_view piece) {
        return std::equal(piece.begin(), piece.end(), pat.begin(), pat.end(), equal);
    };
    // Signed arithmetic lets a pattern longer than the text give a negative start, which is
    // refused below instead of wrapping.
    long long textLength = static_cast<long long>(text.size());
    if (pos == -1) {
        for (long long start = 0; start + length <= textLength; ++start)
            if (same(text.substr(static_cast<size_t>(start), pat.size()))) return true;
        return false;
    }
    // For ".png" at the end of "photo.png" with pos 0, start is 9 - 4 - 0 = 5.
    long long start = fromEnd ? textLength - length - pos : pos;
    if (start < 0 || start + length > textLength) return false;
    return same(text.substr(static_cast<size_t>(start), pat.size()));
}

bool SameByte(char a, char b) { return a == b; }
bool SameByteNoCase(char a, char b) { return AsciiToLower(a) == AsciiToLower(b); }
}  // namespace

bool CStrRef::Match(const char* pattern, int length, int pos, bool fromEnd) const {
    // The search anywhere goes to string_view::find; a zero length, a null pattern and fixed
    // positions are left to MatchAt.
    if (pos == -1 && length > 0 && pattern)
        return view_.find(std::string_view(pattern, static_cast<size_t>(length))) != std::string_view::npos;
    return MatchAt(view_, pattern, length, pos, fromEnd, [](char a, char b) { return SameByte(a, b); });
}

bool CStrRef::MatchNoCase(const char* pattern, int length, int pos, bool fromEnd) const {
    // Lambdas, not the functions themselves, so that the compare is inlined.
    return MatchAt(view_, pattern, length, pos, fromEnd, [](char a, char b) { return SameByteNoCase(a, b); });
}

void CStrVector::ParseCommandLine(std::string_view text, bool escapes, int maxItems) {
    CStringArrayEx::ParseCommandLine(*this, text, escapes, maxItems);
}

void CStrVector::Split(std::string_view text, std::string_view separator) { SplitString(*this, text, separator); }

void CStrVector::SplitLines(std::string_view text) { CStringArrayEx::SplitLines(*this, text); }

bool CStrVector::LoadLines(const std::string& fileName) { return CStringArrayEx::LoadFromFile(*this, fileName); }
