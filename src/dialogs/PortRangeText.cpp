/*
 * Turns packed port ranges into comma-separated text and back, keeping their order. Parse splits
 * at the commas and then at an item's first dash; the numbers go through LeadingPort, so malformed
 * text yields ports instead of an error.
 */
#include "dialogs/PortRangeText.h"

#include "foundation/text/StringEx.h"

namespace {

// The decimal number at the start of text (after blanks), its low 16 bits;
// 0 when there is none.
uint16_t LeadingPort(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    uint32_t value = 0;
    // Masking after every digit keeps the value below 65536, so long input cannot overflow: 65537
    // ends as 1.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + uint32_t(text[i] - '0')) & 0xFFFF;
    return uint16_t(value);
}

}  // namespace

std::string PortRangeText::Format(const std::vector<uint32_t>& ranges) {
    std::string text;
    for (const uint32_t range : ranges) {
        if (!text.empty()) text += ',';
        text += std::to_string(First(range));
        if (First(range) != Last(range)) text += '-' + std::to_string(Last(range));
    }
    return text;
}

std::vector<uint32_t> PortRangeText::Parse(std::string_view text) {
    StringList items;
    CStringArrayEx::ParseCommaList(items, text);
    std::vector<uint32_t> ranges;
    ranges.reserve(items.size());
    for (const std::string& item : items) {
        const size_t dash = item.find('-');
        if (dash == std::string::npos) {
            const uint16_t port = LeadingPort(item);
            ranges.push_back(Make(port, port));
        } else {
            const std::string_view whole = item;
            // A dash at either end leaves an empty half: "-5" gives first port 0 and last port 5.
            ranges.push_back(Make(LeadingPort(whole.substr(0, dash)), LeadingPort(whole.substr(dash + 1))));
        }
    }
    return ranges;
}
