#pragma once
// The rules of the server list's Filter page without widgets: a filter shown
// as the page's fields and built back from them, the saved-filter box's
// name (a saved filter's name when the fields equal it, "<OLD>" for the
// list's own filter), Add and Del, and Apply.
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dialogs/listprops/ListPropertiesPages.h"
#include "model/ServerFilter.h"

class CCountryTable;

namespace listprops {

// The saved-filter box's entry for the list's own filter.
inline constexpr std::string_view kOldFilter = "<OLD>";

struct FilterFields {
    static constexpr int kRanges = 14;  // min and max of players .. team score
    bool timeout = false;
    bool pingEnabled = false;
    std::string ping;  // shown 100 while the check is off
    int password = 2;  // check state: 0 off, 1 on, 2 indeterminate
    int game = 0;      // game index; 0 any
    int country = -1;  // country table index; -1 any
    std::string mod;
    std::string map;
    std::array<std::string, kRanges> ranges;
    std::unordered_map<std::string, uint8_t> addOns;  // the working copy

    static FilterFields Of(const CServerFilter& filter, const CCountryTable& countries);
    // The ping as 1..3000; 0 when the text is not such a number.
    int PingValue() const;
    // The filter the fields make, named name (the ping 0 while unchecked;
    // an invalid ping as 0 too, TakeFields refuses it first).
    CServerFilter Build(std::string_view name, const CCountryTable& countries) const;
    void CutRanges();
};

// "None" (translated) without add-ons, else "+name" for a must and "-name"
// for a must-not, by name, joined by ", ".
std::string AddOnsText(const std::unordered_map<std::string, uint8_t>& addOns);

class FilterPageModel {
public:
    // filterChanged fires the list's FilterChanged (the page as sender).
    FilterPageModel(CServerFilter& listFilter, CServerFilterList& saved, const CCountryTable& countries,
                    std::function<void()> filterChanged);

    FilterFields fields;
    // The saved-filter box's text.
    std::string name;

    // The box's entries: "<OLD>", then the saved filters' names.
    std::vector<std::string> Names() const;
    // Loads the list's filter and names it.
    void Open();
    // After an edit of the fields: ranges cut, the box's name synchronised.
    void Sync();
    // An entry of the box chosen: its filter is loaded; false when it names
    // nothing.
    bool Choose(std::string_view entry);
    bool AddEnabled() const;
    bool DelEnabled() const;
    // Saves the fields under the box's name; false when nothing was added.
    bool Add();
    // Removes the saved filter of the box's name; false when none.
    bool Del();
    // The ping's check is on with a ping out of 1..3000.
    bool PingRefused() const { return fields.pingEnabled && fields.PingValue() == 0; }
    // The fields become the list's filter, then FilterChanged.
    void Apply();

private:
    bool NamesSaved(std::string_view text) const { return saved_.FindByName(text) >= 0; }

    CServerFilter& listFilter_;
    CServerFilterList& saved_;
    const CCountryTable& countries_;
    std::function<void()> filterChanged_;
};

}  // namespace listprops
