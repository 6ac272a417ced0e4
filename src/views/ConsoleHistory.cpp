/*
 * Keeps the RCON console's sent commands as one settings value, with no copy held in memory
 * between calls. Record and Forget each load the list, change it and save it whole, while Add
 * works on the caller's list alone.
 */
#include "views/ConsoleHistory.h"

#include <algorithm>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

namespace {

constexpr char kSection[] = "View";
constexpr char kValue[] = "RconConsoleCommandHistory";

}  // namespace

std::vector<std::string> ConsoleHistory::Load() {
    std::string stored = CRegistrySettings::ReadString(kSection, kValue);
    // Cut before parsing, so an oversized value can lose or shorten its last items.
    if (stored.size() > kMaxStoredBytes) stored.resize(kMaxStoredBytes);
    StringList parsed;
    CStringArrayEx::ParseCommandLine(parsed, stored, true, 0);
    std::vector<std::string> items;
    for (std::string& item : parsed)
        if (!item.empty()) items.push_back(std::move(item));
    return items;
}

void ConsoleHistory::Save(const std::vector<std::string>& items) {
    CRegistrySettings::SaveComboHistory(kSection, kValue, items, 0);
}

void ConsoleHistory::Add(std::vector<std::string>& items, std::string_view sent) {
    const auto begins = [sent](const std::string& item) { return StartsWithNoCase(item, sent); };
    // Sending "say" removes a stored "Say hello", the first match alone. sent must not view into
    // items, since erase would change the text under it.
    if (const auto found = std::find_if(items.begin(), items.end(), begins); found != items.end()) items.erase(found);
    items.insert(items.begin(), std::string(sent));
}

std::vector<std::string> ConsoleHistory::Record(std::string_view sent) {
    std::vector<std::string> items = Load();
    Add(items, sent);
    Save(items);
    return items;
}

void ConsoleHistory::Forget(std::string_view item) {
    std::vector<std::string> items = Load();
    // An exact, case-sensitive match, unlike the one in Add; nothing is saved when the item is
    // absent.
    if (const auto found = std::find(items.begin(), items.end(), item); found != items.end()) {
        items.erase(found);
        Save(items);
    }
}
