/*
 * Converts a server filter to editable texts and states and back, and keeps the name box in step
 * with the fields. Open and Choose fill the fields from a stored filter; after an edit, Sync
 * rebuilds a filter and compares it with the saved ones, then with the list's own. Add stores the
 * built filter, while Apply writes it to the list. The model keeps references to the list's
 * filter, the saved filters and the country table, so these must outlive it.
 */
#include "dialogs/listprops/FilterPageModel.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "dialogs/listprops/ListPropertiesPages.h"
#include "foundation/text/Country.h"
#include "foundation/text/StringEx.h"

namespace listprops {
namespace {

enum : unsigned { kStrNone = 61368 };
constexpr int kDefaultPing = 100;

// The ranges in the order of the fields: min, max of each.
std::array<CServerFilterRange*, 7> Ranges(CServerFilter& f) {
    // Entry i belongs to the texts 2 * i (min) and 2 * i + 1 (max), so freeSlots at 2 uses texts 4
    // and 5. Of and Build share this order; another range needs the array size and kRanges raised
    // too.
    return {&f.players, &f.slots, &f.freeSlots, &f.timeLimit, &f.fragLimit, &f.roundLimit, &f.teamScore};
}

}  // namespace

FilterFields FilterFields::Of(const CServerFilter& filter, const CCountryTable& countries) {
    FilterFields v;
    v.timeout = filter.hideTimeouts != 0;
    v.pingEnabled = filter.maxPing != 0;
    v.ping = std::to_string(filter.maxPing != 0 ? int(filter.maxPing) : kDefaultPing);
    v.password = PairState(filter.password);
    v.game = int(filter.game);
    v.country = countries.Find(filter.country);
    v.mod = filter.mod;
    v.map = filter.map;
    // The cast lets Ranges serve both directions; only reads go through these pointers.
    const auto ranges = Ranges(const_cast<CServerFilter&>(filter));
    for (size_t i = 0; i < ranges.size(); ++i) {
        v.ranges[2 * i] = RangeText(ranges[i]->min);
        v.ranges[2 * i + 1] = RangeText(ranges[i]->max);
    }
    v.addOns = filter.addOns;
    return v;
}

int FilterFields::PingValue() const {
    const std::string digits = LeadingDigits(ping);
    // Refuses the text instead of cutting it: "50ms" gives 0, "0050" gives 50, and "3001" fails
    // the range check below. At most four digits keep atoi from overflowing.
    if (digits.empty() || digits != ping || digits.size() > 4) return 0;
    const int v = std::atoi(digits.c_str());
    return v >= 1 && v <= 3000 ? v : 0;
}

CServerFilter FilterFields::Build(std::string_view name, const CCountryTable& countries) const {
    CServerFilter f;
    f.name = std::string(name);
    f.hideTimeouts = timeout ? 1 : 0;
    f.maxPing = uint16_t(pingEnabled ? PingValue() : 0);
    f.password = StatePair(password);
    f.country = CountryCode(countries, country);
    // A negative index would turn into a huge unsigned game number, so it becomes 0.
    f.game = uint32_t(std::max(game, 0));
    f.mod = mod;
    f.map = map;
    const auto targets = Ranges(f);
    for (size_t i = 0; i < targets.size(); ++i) {
        targets[i]->min = RangeValue(ranges[2 * i]);
        targets[i]->max = RangeValue(ranges[2 * i + 1]);
    }
    f.addOns = addOns;
    return f;
}

void FilterFields::CutRanges() {
    for (std::string& r : ranges) r = LeadingDigits(r);
}

std::string AddOnsText(const std::unordered_map<std::string, uint8_t>& addOns) {
    if (addOns.empty()) return CStringEx::LoadTranslated(kStrNone);
    // The unordered map has no dependable order; the sorted copy makes b = 0 and a = 1 read "+a,
    // -b".
    const std::map<std::string, uint8_t> sorted(addOns.begin(), addOns.end());
    std::string text;
    for (const auto& [addOn, must] : sorted) {
        if (!text.empty()) text += ", ";
        text += (must != 0 ? "+" : "-") + addOn;
    }
    return text;
}

FilterPageModel::FilterPageModel(CServerFilter& listFilter, CServerFilterList& saved, const CCountryTable& countries,
                                 std::function<void()> filterChanged)
    : listFilter_(listFilter), saved_(saved), countries_(countries), filterChanged_(std::move(filterChanged)) {}

std::vector<std::string> FilterPageModel::Names() const {
    std::vector<std::string> names{std::string(kOldFilter)};
    for (const CServerFilter& f : saved_.Filters()) names.push_back(f.name);
    return names;
}

void FilterPageModel::Open() {
    fields = FilterFields::Of(listFilter_, countries_);
    Sync();
}

void FilterPageModel::Sync() {
    fields.CutRanges();
    const CServerFilter built = fields.Build(name, countries_);
    // A saved filter wins when the fields equal both it and the list's own. Without a match, a
    // name that still claims one is cleared, but a new name being typed stays for Add.
    if (const int index = saved_.Find(built); index >= 0)
        name = saved_.Filters()[size_t(index)].name;
    else if (built.IsEqual(listFilter_))
        name = kOldFilter;
    else if (name == kOldFilter || NamesSaved(name))
        name.clear();
}

bool FilterPageModel::Choose(std::string_view entry) {
    const CServerFilter* filter = nullptr;
    if (entry == kOldFilter) {
        filter = &listFilter_;
    } else if (const int index = saved_.FindByName(entry); index >= 0) {
        filter = &saved_.Filters()[size_t(index)];
    }
    if (filter == nullptr) return false;
    name = std::string(entry);
    // Set without Sync, so the chosen entry stays in the box even if another saved filter has
    // equal fields.
    fields = FilterFields::Of(*filter, countries_);
    return true;
}

bool FilterPageModel::AddEnabled() const { return name != kOldFilter && !NamesSaved(name); }

bool FilterPageModel::DelEnabled() const { return NamesSaved(name); }

bool FilterPageModel::Add() {
    // AddEnabled is true for an empty name, so that case is refused here.
    if (name.empty() || !AddEnabled()) return false;
    saved_.Add(fields.Build(name, countries_));
    return true;
}

bool FilterPageModel::Del() { return saved_.RemoveByName(name); }

void FilterPageModel::Apply() {
    listFilter_ = fields.Build(name, countries_);
    // The list now holds these fields, so a name that was never saved gives way to "<OLD>". The
    // callback comes last and finds both the filter and the name updated.
    if (name != kOldFilter && !NamesSaved(name)) name = kOldFilter;
    if (filterChanged_) filterChanged_();
}

}  // namespace listprops
