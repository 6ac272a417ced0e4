/*
 * Translates between the texts and check states of the list properties pages and the values a
 * server list stores, and builds the entries of their combo boxes. A page's Load copies the list
 * into plain values and its Apply parses and writes them back, with shared helpers keeping the two
 * directions matched. MainValues::Apply refuses invalid days before it changes anything, while the
 * search and web pages turn odd input into a usable value.
 */
#include "dialogs/listprops/ListPropertiesPages.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "config/games/GameDef.h"
#include "foundation/text/Country.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

namespace listprops {
namespace {

// Strips spaces and tabs only, so " 7 " becomes "7". Blank text returns early, because npos is no
// valid start for substr.
std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The entries after the first (the empty one) by text, as the boxes sort.
std::vector<ComboEntry> SortedAfterFirst(std::vector<ComboEntry> entries) {
    // Needs at least one entry, which both callers provide with their empty one. After the sort a
    // row number no longer tells the game or country index; only data does.
    std::stable_sort(entries.begin() + 1, entries.end(),
                     [](const ComboEntry& a, const ComboEntry& b) { return a.text < b.text; });
    return entries;
}

}  // namespace

// A sign or blank at the front already ends the run: "12ab" gives "12", but "-5" gives an empty
// string.
std::string LeadingDigits(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return std::string(text.substr(0, n));
}

// A negative bound is open and shows as empty text, which RangeValue reads back as -1.
std::string RangeText(int32_t value) { return value < 0 ? std::string() : std::to_string(value); }

int32_t RangeValue(std::string_view text) {
    const std::string digits = LeadingDigits(text);
    if (digits.empty()) return -1;
    // Beyond the range a bound can hold it is as good as open ended above.
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    // strtoll saturates on overflow, so even a very long number ends as INT32_MAX and cannot wrap
    // to a negative, open bound.
    return int32_t(std::min<long long>(v, INT32_MAX));
}

// The low two bits hold one check state: 0 is indeterminate, 2 is off and 3 is on. A 1 reads as on
// as well, and StatePair writes it back as 3.
int PairState(uint32_t pair) { return (pair & 3) == 0 ? 2 : int(pair & 1); }

uint32_t StatePair(int state) { return state == 2 ? 0 : state == 1 ? 3 : 2; }

std::vector<ComboEntry> GameEntries(uint32_t flagMask) {
    std::vector<ComboEntry> entries{{"", 0}};
    // Starts at 1 because the empty entry above already stands for index 0.
    for (int i = 1; i < g_nGameDefs; ++i) {
        const CGameDef& game = g_GameDefs[i];
        if ((game.Flags & flagMask) != 0 && game.Name != nullptr) entries.push_back({game.Name, i});
    }
    return SortedAfterFirst(std::move(entries));
}

std::vector<ComboEntry> CountryEntries(const CCountryTable& countries) {
    std::vector<ComboEntry> entries{{"", -1}};
    for (int i = 0; i < countries.GetCount(); ++i)
        if (!countries[i].name.empty()) entries.push_back({countries[i].GetDisplayName(), i});
    return SortedAfterFirst(std::move(entries));
}

// Searches by data, since the table's slot is not the row in the sorted box. An unknown code, or a
// country left out for its empty name, selects row 0, the empty entry.
int CountryEntryIndex(const std::vector<ComboEntry>& entries, const CCountryTable& countries,
                      std::string_view code) {
    const int slot = countries.Find(code);
    if (slot < 0) return 0;
    const auto it = std::find_if(entries.begin(), entries.end(), [slot](const ComboEntry& e) { return e.data == slot; });
    return it == entries.end() ? 0 : int(it - entries.begin());
}

// The bounds test also covers the empty entry, whose data of -1 gives an empty code.
std::string CountryCode(const CCountryTable& countries, int data) {
    return data < 0 || data >= countries.GetCount() ? std::string() : countries[data].code;
}

std::vector<std::string> ModNames(const CServerStateRegistry& registry, int game, bool original) {
    std::set<std::string> names;
    registry.CollectGameDirs(names, game);
    // Tested before the empty name is inserted for the box itself; afterwards the test would hold
    // for every game. The set sorts the empty name first and drops duplicates.
    if (original && names.contains("")) names.insert("Original");
    names.insert("");
    return {names.begin(), names.end()};
}

std::vector<std::string> MapNames(const CServerStateRegistry& registry, int game, std::string_view mod) {
    std::set<std::string> names;
    registry.CollectMaps(names, game, mod);
    names.insert("");
    return {names.begin(), names.end()};
}

// --- Main page ---

MainValues MainValues::Load(const CServerList& list) {
    MainValues v;
    v.name = list.displayName;
    v.fileName = list.saveFile.empty() ? list.loadFile : list.saveFile;
    v.count = std::to_string(list.Size());
    // A stored type above kWebList is shown as kWebList, and Apply then stores that value.
    v.type = int(std::min<uint32_t>(list.listType, CServerList::kWebList));
    v.temporary = list.temporary;
    v.autoDelete = list.autoDelete;
    v.days = std::to_string(list.autoDeleteDays);
    return v;
}

int MainValues::Days() const {
    const std::string trimmed = Trim(days);
    // The length check keeps atoi in range. "007" passes as 7, while "300" fails the limit below,
    // which matches the uint8_t that Apply stores. The result 0 stands for invalid.
    if (trimmed.empty() || trimmed.size() > 3 || LeadingDigits(trimmed) != trimmed) return 0;
    const int n = std::atoi(trimmed.c_str());
    return n >= 1 && n <= 255 ? n : 0;
}

bool MainValues::Apply(CServerList& list) const {
    const int d = Days();
    if (d == 0) return false;
    list.listType = uint32_t(type);
    list.temporary = temporary;
    list.autoDelete = autoDelete;
    list.autoDeleteDays = uint8_t(d);
    list.displayName = name;
    return true;
}

// --- search page ---

SearchValues SearchValues::Load(const CServerList& list, const CCountryTable& countries) {
    const CMasterSearchParams& p = list.searchParams;
    SearchValues v;
    v.game = int(p.game);
    v.country = countries.Find(p.country);
    v.mod = p.mod;
    v.map = p.map;
    const CServerFilterRange* ranges[] = {&p.players, &p.slots, &p.freeSlots};
    for (int i = 0; i < 3; ++i) {
        v.ranges[size_t(2 * i)] = RangeText(ranges[i]->min);
        v.ranges[size_t(2 * i + 1)] = RangeText(ranges[i]->max);
    }
    v.password = PairState(p.flags);
    // Proxy sits two bits above password: flags of 11 are binary 1011, so password reads 3 (on)
    // and proxy reads 2 (off).
    v.proxy = PairState(p.flags >> 2);
    return v;
}

void SearchValues::CutRanges() {
    for (std::string& r : ranges) r = LeadingDigits(r);
}

void SearchValues::Apply(CServerList& list, const CCountryTable& countries) const {
    CMasterSearchParams& p = list.searchParams;
    p.country = CountryCode(countries, country);
    p.game = uint32_t(std::max(game, 0));
    p.mod = mod;
    p.map = map;
    CServerFilterRange* targets[] = {&p.players, &p.slots, &p.freeSlots};
    for (int i = 0; i < 3; ++i) {
        targets[i]->min = RangeValue(ranges[size_t(2 * i)]);
        targets[i]->max = RangeValue(ranges[size_t(2 * i + 1)]);
    }
    // The layout Load reads: password on and proxy off give 3 | 2 << 2, which is 11. Any higher
    // bits of the old flags are cleared.
    p.flags = StatePair(password) | StatePair(proxy) << 2;
    p.lastTime = 0;
}

// --- web page ---

std::string LastUpdateText(int64_t ms) {
    if (ms == 0) return "-";
    // The stored time counts milliseconds from 1601, so the offset to the Unix epoch comes off
    // before the division into seconds.
    const time_t t = time_t((ms - platform::kUnixEpochMs1601) / 1000);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return "-";
    char text[64];
    // strftime returns 0 when the text does not fit and leaves the buffer's content unspecified,
    // so the buffer is not used then.
    return strftime(text, sizeof text, "%d %b %y   %H:%M:%S", &local) == 0 ? "-" : text;
}

WebValues WebValues::Load(const CServerList& list) {
    return {list.webUrl, std::to_string(list.webUpdateInterval), LastUpdateText(list.webLastUpdate)};
}

void WebValues::Apply(CServerList& list) {
    list.webUrl = url;
    const std::string trimmed = Trim(interval);
    // Text without a number at the front gives 0 and so ends up as 1, while "14 days" gives 14.
    const long long days = std::strtoll(trimmed.c_str(), nullptr, 10);
    // Zero or a negative number would refresh the list on every tick.
    list.webUpdateInterval = uint32_t(std::clamp<long long>(days, 1, INT32_MAX));
    // Puts the stored number back into the field, so the page shows what the clamp made of the
    // input.
    interval = std::to_string(list.webUpdateInterval);
}

std::vector<AddOnBox> AddOnBoxes(const std::set<std::string>& collected, int game,
                                 const std::unordered_map<std::string, uint8_t>& addOns) {
    std::set<std::string> names = collected;
    // Add-ons the filter already names get a box even when they were not collected; otherwise
    // AddOnsOf would lose them.
    for (const auto& [addOn, must] : addOns) names.insert(addOn);
    const CGameDef* def = game > 0 && game < g_nGameDefs ? &g_GameDefs[game] : nullptr;
    std::vector<AddOnBox> boxes;
    for (const std::string& addOn : names) {
        const std::string longName = def ? def->GetAddOnLongName(addOn) : addOn;
        const auto it = addOns.find(addOn);
        // A long name "Alpha" for the add-on "a" reads "Alpha (a)". An add-on missing from the map
        // gets state 2, which AddOnsOf leaves out again, so unchanged boxes give back the same
        // choices.
        boxes.push_back({addOn, longName == addOn ? addOn : longName + " (" + addOn + ")",
                         it == addOns.end() ? 2 : it->second != 0 ? 1 : 0});
    }
    return boxes;
}

std::unordered_map<std::string, uint8_t> AddOnsOf(const std::vector<AddOnBox>& boxes) {
    std::unordered_map<std::string, uint8_t> addOns;
    for (const AddOnBox& box : boxes)
        if (box.state != 2) addOns[box.name] = box.state == 1 ? 1 : 0;
    return addOns;
}

std::string ReloadList(CServerList& list, const std::function<void()>& commitCurrentServer) {
    // The commit comes before Reload starts. An empty text from Reload means success, and only
    // then is serversChanged called; an error goes back to the caller without that notification.
    if (commitCurrentServer) commitCurrentServer();
    std::string error = list.Reload();
    if (error.empty() && list.Services().serversChanged) list.Services().serversChanged(list);
    return error;
}

}  // namespace listprops
