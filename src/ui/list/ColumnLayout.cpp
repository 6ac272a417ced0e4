/*
 * Both parsers split their value into plain items and then read them in fixed groups, three for a
 * column and two for a sort key. Damage is handled differently: a bad number costs a column only
 * that one field, while a wrong item count rejects the whole sort value.
 */
#include "ui/list/ColumnLayout.h"

#include <charconv>

#include "foundation/text/StringEx.h"

namespace {
// A whole decimal number, or nothing.
std::optional<int> ParseInt(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The number must fill the whole text: "12px" stops at the p and gives nothing, as does a
    // value too large for int.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}
}  // namespace

std::vector<StoredColumn> ParseColumnsValue(std::string_view text) {
    StringList items;
    CStringArrayEx::ParseCommandLine(items, text, true);
    std::vector<StoredColumn> columns;
    // With seven items i takes 0 and 3, and the seventh is ignored.
    for (size_t i = 0; i + 3 <= items.size(); i += 3) {
        StoredColumn column;
        column.key = items[i];
        if (const auto visible = ParseInt(items[i + 1])) column.visible = *visible != 0;
        if (const auto width = ParseInt(items[i + 2]); width && *width >= 0 && *width <= kMaxStoredWidth)
            column.width = *width;
        columns.push_back(std::move(column));
    }
    return columns;
}

std::optional<std::vector<StoredSortKey>> ParseColumnSortValue(std::string_view text) {
    StringList items;
    CStringArrayEx::ParseCommandLine(items, text, true);
    if (items.size() % 2 != 0 || items.size() > 4) return std::nullopt;
    std::vector<StoredSortKey> keys;
    for (size_t k = 0; k < items.size(); k += 2)
        keys.push_back(StoredSortKey{items[k], ParseInt(items[k + 1]).value_or(0) != 0});
    return keys;
}
