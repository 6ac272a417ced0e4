#pragma once
// Operations on std::string and std::vector<std::string>, and the text list
// formats in which lists are kept in settings values and files:
//  - the command-line list: items separated by blanks, quoted when needed;
//  - the comma list: items separated by ", ", blanks and commas escaped;
//  - line lists.
#include <cstdarg>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CStringEx {
    // See CStrRef::Match.
    static bool Match(std::string_view text, const char* pattern, int length, int pos, bool fromEnd = false);
    static bool MatchNoCase(std::string_view text, const char* pattern, int length, int pos,
                            bool fromEnd = false);
    // First position at or after start of ch in either case; -1 when none or
    // when start is not inside the text.
    static int FindCharNoCase(std::string_view text, char ch, int start = 0);
    // First position at or after start of find, ignoring case; -1 when none or
    // start is outside 0..length. An empty find is found at start.
    static int FindNoCase(std::string_view text, std::string_view find, int start = 0);

    // The translated text of a string id (current language, then the default
    // language, then empty).
    static std::string LoadTranslated(unsigned id, bool defaultOnly = false);
    // printf-style with the translated text of id as the format. An entry whose
    // conversions differ from the default language's falls back to that one.
    static std::string FormatTranslated(unsigned id, ...);
    static std::string FormatTranslatedV(unsigned id, va_list args);

    // The system's message for errno (at most 1023 bytes); oneLine turns line
    // feeds into blanks and drops carriage returns.
    static std::string FormatLastError(bool oneLine = false);
    static std::string FormatError(int errorCode, bool oneLine = false);
};

using StringList = std::vector<std::string>;

struct CStringArrayEx {
    // Command-line list; maxItems > 0 makes the rest of the text from the
    // maxItems-th item on one last item, unprocessed.
    static void ParseCommandLine(StringList& list, std::string_view text, bool escapes, int maxItems = 0);
    // The items of a command-line list with escapes, as ParseCommandLine gives
    // them, without copying: the first items.size() go into items as pieces
    // of text, and the count of all is returned. -1 when text has a
    // backslash or a quote inside an item (a piece of text cannot hold
    // those items): ParseCommandLine reads it then.
    static int SplitPlainCommandLine(std::string_view text, std::span<std::string_view> items);
    static std::string JoinCommandLine(const StringList& list, bool escapes);

    static void ParseCommaList(StringList& list, std::string_view text);
    static std::string JoinCommaList(const StringList& list);

    // Items joined by separator; with trailing the separator also ends the text.
    static std::string Join(const StringList& list, std::string_view separator, bool trailing = false);

    // Appends the lines of text (LF or CR LF; a last line without LF only when
    // not empty).
    static void SplitLines(StringList& list, std::string_view text);
    // Takes the first line off text as SplitLines cuts it; false when text
    // holds no further line. Inline: parsers call it once a line.
    static bool NextLine(std::string_view& text, std::string_view& line) {
        if (text.empty()) return false;
        const void* lf = std::memchr(text.data(), '\n', text.size());
        if (!lf) {
            line = text;
            text = {};
            return true;
        }
        const size_t at = size_t(static_cast<const char*>(lf) - text.data());
        line = text.substr(0, at > 0 && text[at - 1] == '\r' ? at - 1 : at);
        text.remove_prefix(at + 1);
        return true;
    }
    // Takes the empty lines (LF or CR LF) off the front of text, the lines
    // NextLine would give empty; returns how many.
    static size_t SkipEmptyLines(std::string_view& text) {
        size_t count = 0;
        for (size_t at = 0;; ++count) {
            const size_t end = at < text.size() && text[at] == '\r' ? at + 1 : at;
            if (end >= text.size() || text[end] != '\n') {
                text.remove_prefix(at);
                return count;
            }
            at = end + 1;
        }
    }
    // Appends the lines of a file; false, list unchanged, when it cannot be read.
    static bool LoadFromFile(StringList& list, const std::string& fileName);
    // Writes every item followed by CR LF, replacing the file atomically.
    static bool SaveToFile(const StringList& list, const std::string& fileName);

    // First index i where items i..i+count-1 equal values exactly; -1 when none.
    static int FindSequence(const StringList& list, const std::string* values, int count);
    // FindSequence, and removes those items when found.
    static int RemoveSequence(StringList& list, const std::string* values, int count);
};

// Appends the pieces of text between occurrences of separator (not empty);
// the piece after the last separator is always appended, even when empty.
void SplitString(StringList& list, std::string_view text, std::string_view separator);
