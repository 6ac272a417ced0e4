#pragma once
// The stored forms of a column layout, without Qt: "<section>Columns" is a
// command-line list of (key, visible, width) triples, "<section>ColumnSort"
// one of up to two (key, descending) pairs. Both can be edited by hand, so
// every item is checked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StoredColumn {
    std::string key;
    std::optional<bool> visible;  // none: not a number
    std::optional<int> width;     // none: not a number in 0..kMaxStoredWidth
};

struct StoredSortKey {
    std::string key;
    bool descending = false;
};

inline constexpr int kMaxStoredWidth = 10000;

// The complete triples of a Columns value; an incomplete last one is left out.
std::vector<StoredColumn> ParseColumnsValue(std::string_view text);
// The pairs of a ColumnSort value; nullopt when the value does not count as a
// whole (an odd number of items, or more than four).
std::optional<std::vector<StoredSortKey>> ParseColumnSortValue(std::string_view text);
