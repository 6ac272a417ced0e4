#pragma once
// Reader of INI-style key files: "[section]" headers and "key = value"
// lines, with sections and keys found without regard to letter case.
// Malformed lines are passed over silently; only resource failures are
// reported, as negative results.
#include <cstddef>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/Str.h"

class CIniReader {
public:
    static constexpr int kErrorTooLong = -1;   // no room for the terminating byte
    static constexpr int kErrorNoMemory = -2;
    static constexpr int kErrorRead = -3;      // seeking, sizing or reading the file failed

    struct NoCaseLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
    };
    // Keys in key order; a key occurs once unless multiple keys are on, and
    // then its values keep the order of the file.
    using Section = std::multimap<std::string_view, std::string_view, NoCaseLess>;
    using SectionMap = std::map<std::string_view, Section, NoCaseLess>;

    // utf8: a leading byte-order mark is passed over. multipleKeys: a key
    // may occur several times in a section (else the last value wins).
    explicit CIniReader(bool utf8 = false, bool multipleKeys = false) : utf8_(utf8), multipleKeys_(multipleKeys) {}
    CIniReader(const CIniReader&) = delete;
    CIniReader& operator=(const CIniReader&) = delete;

    // Reads the whole of an open file from its start; 0 or a negative error.
    int LoadFile(std::FILE* file);
    // Adds the sections and keys of a text; 0 or a negative error. Loads
    // after the first add to what is there.
    int LoadData(std::string_view data);
    // Adds a key (or, with no key, only the section): 2 when a section or
    // key was inserted, 1 when one existed already, negative when out of
    // memory. copy: the texts do not outlive the call and are copied.
    int AddEntry(std::string_view section, std::optional<std::string_view> key, std::string_view value, bool copy);
    // The next header or key line of a zero-terminated text from cursor on;
    // a header sets section and leaves key empty. False at the end.
    static bool FindEntry(const char*& cursor, std::string_view& section, std::optional<std::string_view>& key,
                          std::string_view& value);

    // The section of that name (letter case ignored); null when absent.
    const Section* GetSection(std::string_view name) const;
    const SectionMap& Sections() const { return sections_; }

    static bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
    static bool IsComment(char c) { return c == ';' || c == '#'; }

private:
    std::string_view Keep(std::string_view text, bool copy);

    bool utf8_;
    bool multipleKeys_;
    // The text of the first load; its names and values point into it.
    std::unique_ptr<char[]> buffer_;
    // Copies of the names and values of later loads.
    std::deque<std::string> copies_;
    SectionMap sections_;
};
