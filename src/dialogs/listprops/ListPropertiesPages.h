#pragma once
// The values of the server list properties' Main, search and web pages as
// plain fields: loaded from one list, checked, and written back into it.
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CCountryTable;
class CServerList;
class CServerStateRegistry;

namespace listprops {

// The leading run of the digits 0-9; empty when the text starts otherwise.
std::string LeadingDigits(std::string_view text);
// "%d", empty for an open (negative) bound.
std::string RangeText(int32_t value);
// The value of a range text; -1 (open) when empty.
int32_t RangeValue(std::string_view text);
// A password or proxy pair (0 any, 2 off, 3 on) as a check state (0 off,
// 1 on, 2 indeterminate), and back.
int PairState(uint32_t pair);
uint32_t StatePair(int state);

// An entry of a combo box: its text and item data.
struct ComboEntry {
    std::string text;
    int data = 0;
    bool operator==(const ComboEntry&) const = default;
};
// The empty entry (data 0), then each game of the table in use from index
// 1 on with a flag of flagMask, by name (data the game index).
std::vector<ComboEntry> GameEntries(uint32_t flagMask);
// The empty entry (data -1), then each named country by display name
// (data its table index).
std::vector<ComboEntry> CountryEntries(const CCountryTable& countries);
// The entry of the country with that code; 0 (the empty entry) when none.
int CountryEntryIndex(const std::vector<ComboEntry>& entries, const CCountryTable& countries, std::string_view code);
// The code of a country entry's data; empty for -1.
std::string CountryCode(const CCountryTable& countries, int data);
// The mod box's list: the game folders of the known servers of game (all
// games for 0), with original "Original" too when one of them is empty, and
// an empty entry; sorted by name.
std::vector<std::string> ModNames(const CServerStateRegistry& registry, int game, bool original);
// The map box's list: the maps of game's known servers running mod, and an
// empty entry; sorted by name.
std::vector<std::string> MapNames(const CServerStateRegistry& registry, int game, std::string_view mod);

// The Main page. The file name and the count are shown only.
struct MainValues {
    std::string name;
    std::string fileName;
    std::string count;
    int type = 0;  // 0 normal, 1 LAN search, 2 Vantor search, 3 web list
    bool temporary = false;
    bool autoDelete = false;
    std::string days;

    static MainValues Load(const CServerList& list);
    // The days as 1..255; 0 when the text is not such a number.
    int Days() const;
    // Writes every value but the file name; false (nothing written) when the
    // days are out of range.
    bool Apply(CServerList& list) const;
};

// The search page's master-search parameters.
struct SearchValues {
    enum Range { PlayersMin, PlayersMax, SlotsMin, SlotsMax, FreeSlotsMin, FreeSlotsMax, kRanges };
    int game = 0;      // game index; 0 none
    int country = -1;  // country table index; -1 none
    std::string mod;
    std::string map;
    std::array<std::string, kRanges> ranges;
    int password = 2;  // check state
    int proxy = 2;

    static SearchValues Load(const CServerList& list, const CCountryTable& countries);
    // Cuts every range text to its leading digits.
    void CutRanges();
    // Writes the parameters and clears the time of the last search, so a
    // new one may start at once.
    void Apply(CServerList& list, const CCountryTable& countries) const;
};

// The web page.
struct WebValues {
    std::string url;
    std::string interval;
    std::string lastUpdate;  // "-" when never

    static WebValues Load(const CServerList& list);
    // The interval below 1 is stored as 1; the text then shows the value.
    void Apply(CServerList& list);
};
// "%d %b %y   %H:%M:%S" in local time of a stamp (ms since 1601); "-" for 0.
std::string LastUpdateText(int64_t ms);

// One check box of the add-ons dialog: the add-on, its caption ("%s (%s)"
// of long name and name when they differ) and its state (1 must run, 0 must
// not, 2 either).
struct AddOnBox {
    std::string name;
    std::string caption;
    int state = 2;
    bool operator==(const AddOnBox&) const = default;
};
// The boxes of the add-ons collected for game and those in addOns, by name.
std::vector<AddOnBox> AddOnBoxes(const std::set<std::string>& collected, int game,
                                 const std::unordered_map<std::string, uint8_t>& addOns);
// The map the boxes give: the determined ones only.
std::unordered_map<std::string, uint8_t> AddOnsOf(const std::vector<AddOnBox>& boxes);

// Reload Server List: commit the current server, re-read the list's file
// (the entries stay when it fails) and announce the new servers. The
// reader's error text, empty on success.
std::string ReloadList(CServerList& list, const std::function<void()>& commitCurrentServer);

}  // namespace listprops
