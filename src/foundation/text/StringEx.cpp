/*
 * Turns lists of strings into one text and back, and searches, formats or cuts up single strings.
 * The command-line and comma formats are pairs of a parser and a joiner that must agree: what the
 * parser treats as a separator or escape decides what the joiner quotes or escapes, so a change on
 * one side needs its match on the other. ParseCommandLine and ParseCommaList clear the list first,
 * while SplitLines, LoadFromFile and SplitString append to it. Nothing is kept between calls.
 */
#include "foundation/text/StringEx.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/files/FileIO.h"
#include "foundation/text/Str.h"

bool CStringEx::Match(std::string_view text, const char* pattern, int length, int pos, bool fromEnd) {
    return CStrRef(text).Match(pattern, length, pos, fromEnd);
}

bool CStringEx::MatchNoCase(std::string_view text, const char* pattern, int length, int pos, bool fromEnd) {
    return CStrRef(text).MatchNoCase(pattern, length, pos, fromEnd);
}

int CStringEx::FindCharNoCase(std::string_view text, char ch, int start) {
    if (start < 0 || static_cast<size_t>(start) >= text.size()) return -1;
    char lower = AsciiToLower(ch);
    for (size_t i = static_cast<size_t>(start); i < text.size(); ++i)
        if (AsciiToLower(text[i]) == lower) return static_cast<int>(i);
    return -1;
}

int CStringEx::FindNoCase(std::string_view text, std::string_view find, int start) {
    if (start < 0 || static_cast<size_t>(start) > text.size()) return -1;
    auto it = std::search(text.begin() + start, text.end(), find.begin(), find.end(),
                          [](char a, char b) { return AsciiToLower(a) == AsciiToLower(b); });
    // std::search also returns the end for an empty find when start equals the length, so the end
    // alone does not mean "not found": "abc" with an empty find and start 3 gives 3, not -1.
    if (it == text.end() && !find.empty()) return -1;
    return static_cast<int>(it - text.begin());
}

std::string CStringEx::FormatError(int errorCode, bool oneLine) {
    char buffer[1024];
    // GNU strerror_r: returns the message, in buffer or static storage.
    std::string text = strerror_r(errorCode, buffer, sizeof buffer);
    // A message in static storage is not bound by the buffer size, so the limit is applied again
    // here.
    if (text.size() > 1023) text.resize(1023);
    if (oneLine) {
        // Line feeds become blanks and carriage returns vanish, so a CR LF pair leaves one blank
        // rather than two.
        std::replace(text.begin(), text.end(), '\n', ' ');
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    }
    return text;
}

// errno is read before FormatError runs, so nothing called in there can disturb it. The caller
// must still come here straight after the failing call, as other library calls may overwrite
// errno.
std::string CStringEx::FormatLastError(bool oneLine) { return FormatError(errno, oneLine); }

// ---- command-line list ---------------------------------------------------

namespace {
// Outside quotes every control byte, the blank and every byte from 0x80 up
// separates items.
bool IsListBlank(unsigned char c) { return static_cast<signed char>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool NeedsQuotes(const std::string& item, bool escapes) {
    // Written bare, an empty item would vanish among the blanks; as a pair of quotes it survives,
    // because a quote marks an item as started in ParseCommandLine.
    if (item.empty()) return true;
    for (unsigned char c : item) {
        // These are the same bytes IsListBlank accepts: its signed cast makes 0x80 to 0xFF
        // negative. Text with any non-ASCII UTF-8 character is therefore quoted.
        if (c <= 0x20 || c >= 0x80) return true;
        // A bare quote or backslash would not read back as written.
        if (escapes && (c == '"' || c == '\\')) return true;
    }
    return false;
}
}  // namespace

// One pass over the bytes with two flags: quoted turns blanks into ordinary characters, and
// started tells an empty item from no item. Quotes switch the mode anywhere and do not end an
// item, so a"b c"d is the single item "ab cd".
void CStringArrayEx::ParseCommandLine(StringList& list, std::string_view text, bool escapes, int maxItems) {
    list.clear();
    std::string item;
    bool started = false;
    bool quoted = false;
    auto endItem = [&] {
        // In a run of blanks started is already false, so repeated separators add no empty items.
        if (started) list.push_back(std::move(item));
        item.clear();
        started = false;
    };
    auto add = [&](char c) {
        item.push_back(c);
        started = true;
    };
    const size_t n = text.size();
    // One extra blank is read after the text so the last item ends.
    for (size_t i = 0; i <= n; ++i) {
        const char c = i < n ? text[i] : ' ';
        const bool blank = IsListBlank(static_cast<unsigned char>(c));
        // No item is in progress when this first holds, since the list grows only in endItem. With
        // maxItems 2, "a b c" gives "a" at the blank, then at "b" the rest "b c" is taken whole,
        // with its quotes, backslashes and trailing blanks.
        if (maxItems > 0 && i < n && !blank && list.size() + 1 >= static_cast<size_t>(maxItems)) {
            list.emplace_back(text.substr(i));
            return;
        }
        if (c == '"') {
            quoted = !quoted;
            started = true;
            continue;
        }
        // A backslash that is the last byte has nothing to escape and is kept as an ordinary
        // character.
        if (escapes && c == '\\' && i + 1 < n) {
            const char next = text[i + 1];
            if (next == '"' || next == '\\') {
                add(next);
                // Skipping the escaped character keeps the loop from seeing it again, where a
                // quote would switch the mode.
                i += 1;
                continue;
            }
            if (next == 'n' || next == 'r' || next == 't') {
                // A named control byte separates items outside quotes.
                if (quoted)
                    add(next == 'n' ? '\n' : next == 'r' ? '\r' : '\t');
                else
                    endItem();
                i += 1;
                continue;
            }
            if (i + 2 < n && IsDigit(next) && IsDigit(text[i + 2])) {
                // Two decimal digits give a byte value from 0 to 99: \65 is "A". Outside quotes a
                // value up to 32 separates items like the raw byte would, so a\09b reads as two
                // items.
                const char value = static_cast<char>((next - '0') * 10 + (text[i + 2] - '0'));
                if (!quoted && IsListBlank(static_cast<unsigned char>(value)))
                    endItem();
                else
                    add(value);
                i += 2;
                continue;
            }
            // Any other backslash stands for itself.
        }
        if (blank && !quoted)
            endItem();
        else
            add(c);
    }
    // An item whose quotes never closed is dropped.
}

int CStringArrayEx::SplitPlainCommandLine(std::string_view text, std::span<std::string_view> items) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // Any backslash may be an escape whose result is not a piece of text, so the whole text is
    // refused before an item is stored.
    if (std::memchr(p, '\\', text.size())) return -1;
    int count = 0;
    for (;;) {
        while (p < end && IsListBlank(static_cast<unsigned char>(*p))) ++p;
        if (p == end) return count;
        const char* start = p;
        const char* stop;
        if (*p == '"') {
            // The piece begins after the opening quote and ends before the closing one. It points
            // into text, which must outlive items.
            start = ++p;
            stop = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
            // An item whose quotes never closed is dropped.
            if (!stop) return count;
            p = stop + 1;
            // Something right after the closing quote still belongs to the same item: "a"b means
            // ab, which is not contiguous in text. Items stored before this return are to be
            // ignored.
            if (p < end && !IsListBlank(static_cast<unsigned char>(*p))) return -1;
        } else {
            while (p < end && !IsListBlank(static_cast<unsigned char>(*p))) {
                if (*p == '"') return -1;
                ++p;
            }
            stop = p;
        }
        // Counting goes on when items is full, so a result above items.size() tells the caller how
        // much room is needed.
        if (size_t(count) < items.size()) items[size_t(count)] = std::string_view(start, size_t(stop - start));
        ++count;
    }
}

std::string CStringArrayEx::JoinCommandLine(const StringList& list, bool escapes) {
    std::string out;
    for (size_t index = 0; index < list.size(); ++index) {
        const std::string& item = list[index];
        if (index) out.push_back(' ');
        if (!NeedsQuotes(item, escapes)) {
            out += item;
            continue;
        }
        out.push_back('"');
        for (unsigned char c : item) {
            if (!escapes) {
                out.push_back(static_cast<char>(c));
            } else if (c == '"' || c == '\\') {
                // ParseCommandLine takes the character after this backslash literally, so a quote
                // inside the item does not close it.
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20) {
                char code[8];
                // The parser wants exactly two digits, hence the leading zero: byte 1 followed by
                // "5" is written \015 and reads back as \01 and then "5".
                snprintf(code, sizeof code, "\\%02u", static_cast<unsigned>(c));
                out += code;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        out.push_back('"');
    }
    return out;
}

// ---- comma list ----------------------------------------------------------

namespace {
// The characters a backslash escapes in a comma list.
bool IsCommaListEscaped(char c) { return c == ' ' || c == ',' || c == '\\'; }
}  // namespace

// A comma always ends an item, even an empty one, but the end of the text does so only when an
// item has started. So "a,,b" gives three items and "a," only one. Blanks are skipped before an
// item and kept inside or after it.
void CStringArrayEx::ParseCommaList(StringList& list, std::string_view text) {
    list.clear();
    std::string item;
    bool started = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ',') {
            list.push_back(std::move(item));
            item.clear();
            started = false;
            continue;
        }
        if (c == ' ' && !started) continue;
        if (c == '\\') {
            // A lone backslash ending the text stands for an empty last item.
            if (i + 1 == text.size() && !started) {
                started = true;
                continue;
            }
            // Moving on to the escaped character here keeps a comma from reaching the separator
            // test above. Before any other character the backslash stays, so C:\dir reads as
            // written.
            if (i + 1 < text.size() && IsCommaListEscaped(text[i + 1])) c = text[++i];
        }
        item.push_back(c);
        started = true;
    }
    if (started) list.push_back(std::move(item));
}

std::string CStringArrayEx::JoinCommaList(const StringList& list) {
    std::string out;
    for (size_t index = 0; index < list.size(); ++index) {
        if (index) out += ", ";
        const std::string& item = list[index];
        // Without the backslash an empty last item would be lost: "a" and "" become "a, \", which
        // the parser turns back into both. Empty items before the last need no mark, as the comma
        // after them ends them.
        if (item.empty() && index + 1 == list.size()) out.push_back('\\');
        for (size_t i = 0; i < item.size(); ++i) {
            // Only a leading blank needs escaping, because the parser skips blanks until an item
            // has started.
            const char c = item[i];
            // A backslash is doubled only where the parser would read it as
            // an escape, or where it would escape the separator after it.
            const bool escape = c == ',' || (i == 0 && c == ' ') ||
                                (c == '\\' && (i + 1 == item.size() || IsCommaListEscaped(item[i + 1])));
            if (escape) out.push_back('\\');
            out.push_back(c);
        }
    }
    return out;
}

// ---- joins, lines, pieces, files -----------------------------------------

std::string CStringArrayEx::Join(const StringList& list, std::string_view separator, bool trailing) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += separator;
        out += list[i];
    }
    if (trailing && !list.empty()) out += separator;
    return out;
}

void CStringArrayEx::SplitLines(StringList& list, std::string_view text) {
    // NextLine shortens the local view each turn until it is empty, which ends the loop.
    for (std::string_view line; NextLine(text, line);) list.emplace_back(line);
}

bool CStringArrayEx::LoadFromFile(StringList& list, const std::string& fileName) {
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes)) return false;
    SplitLines(list, bytes);
    return true;
}

bool CStringArrayEx::SaveToFile(const StringList& list, const std::string& fileName) {
    std::string bytes;
    for (const std::string& item : list) {
        bytes += item;
        // SplitLines cuts at line feeds, so an item that holds one loads back as several.
        bytes += "\r\n";
    }
    return platform::WriteFileAtomically(fileName, bytes) == 0;
}

int CStringArrayEx::FindSequence(const StringList& list, const std::string* values, int count) {
    // A count of 0 must not reach std::search, which would report an empty sequence as found at
    // index 0.
    if (count <= 0 || !values || static_cast<size_t>(count) > list.size()) return -1;
    auto it = std::search(list.begin(), list.end(), values, values + count);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int CStringArrayEx::RemoveSequence(StringList& list, const std::string* values, int count) {
    int index = FindSequence(list, values, count);
    if (index >= 0) list.erase(list.begin() + index, list.begin() + index + count);
    return index;
}

void SplitString(StringList& list, std::string_view text, std::string_view separator) {
    // An empty separator would be found at start each time without moving start on, and the loop
    // below would never end.
    if (separator.empty()) {
        list.emplace_back(text);
        return;
    }
    size_t start = 0;
    // Adjacent separators give an empty piece, and an empty text gives one empty item.
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size())
        list.emplace_back(text.substr(start, at - start));
    list.emplace_back(text.substr(start));
}
