#pragma once
// Named placeholders in user-edited texts: "<NAME>", or with arguments
// "<NAME(a,b)>". A variable is a fixed text or a callback that computes the
// value from the placeholder's arguments. Substitute replaces what the list
// answers and leaves everything else as written.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data/Archive.h"

class CVariableList {
public:
    // Lookup flags: the entry answered; its value is to be substituted again.
    enum : unsigned { Found = 1, Expand = 2 };
    // Computes the value of name for the arguments into value; returns the
    // flags (without Found the following entries are asked).
    using Callback = unsigned (*)(std::string_view name, const std::vector<std::string>& args,
                                  std::string& value, void* data);

    // Values expanded inside expanded values are substituted this many levels
    // deep; deeper placeholders stay as written.
    static constexpr int kMaxExpandDepth = 8;
    // Once values inserted by expansions reach this many bytes in one
    // Substitute, expanding stops and placeholders inside expanded values
    // stay as written, so that values naming themselves several times cannot
    // fill memory.
    static constexpr size_t kMaxExpandedBytes = size_t{1} << 20;

    struct Entry {
        enum Kind : uint8_t { Text = 0, Call = 1 };
        std::string name;  // compared exactly
        Kind kind = Text;
        std::string value;  // Text
        bool expand = false;  // Text: placeholders inside value are substituted
        Callback callback = nullptr;  // Call; null for one loaded from an archive
        void* data = nullptr;         // Call: handed to the callback
    };

    virtual ~CVariableList() = default;

    void AddText(std::string_view name, std::string_view text, bool expand = false);
    void AddCallback(std::string_view name, Callback callback, void* data);

    // Asks the entries named name, in the order they were added: a text entry
    // answers when there are no arguments, a callback when it says so. The
    // flags, 0 (value empty) when nothing answered.
    unsigned Lookup(std::string_view name, const std::vector<std::string>& args, std::string& value) const;
    // The text with every placeholder the list answers replaced. An empty
    // pair "<>" ends the substitution: the rest stays unchanged.
    std::string Substitute(std::string_view text) const;
    // The same, telling seen the name and inserted text of every placeholder
    // replaced in text itself (an expanded value is told as a whole), so that
    // a caller can judge what outside values did to the result.
    using Observer = std::function<void(std::string_view name, std::string_view value)>;
    std::string Substitute(std::string_view text, const Observer& seen) const;

    // Count (4 bytes), then per entry: name, kind byte, and for a text the
    // value and the expand byte, for a callback 8 bytes of references. The
    // references are written as zeros: a loaded callback entry is inert and
    // answers nothing. Loading replaces the list only when it read in full.
    void Serialize(Archive& ar);

    // Binds every computed entry named name to callback and data (a loaded
    // record's callbacks are inert until bound again); the count bound.
    size_t Rebind(std::string_view name, Callback callback, void* data);

    const std::vector<Entry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::string SubstituteLevel(std::string_view text, int depth, size_t& expandedBytes,
                                const Observer* seen = nullptr) const;

    std::vector<Entry> entries_;
};
