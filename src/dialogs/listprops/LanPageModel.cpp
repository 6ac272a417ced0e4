/*
 * Holds an editable copy of a list's LAN search settings: Load fills the slots and flags from the
 * list, the page's changes touch only that copy, and Apply writes it back. Apply replaces the
 * list's games with the selected slots, so ranges edited on an unselected slot are not stored.
 */
#include "config/games/GameDef.h"
#include "model/LanSearch.h"
#include "model/ServerList.h"
#include "dialogs/listprops/LanPageModel.h"

#include <algorithm>

#include "dialogs/PortRangeText.h"

namespace listprops {

// Clamped first, since a negative count cast to size_t would ask for a huge vector.
LanPageModel::LanPageModel(const GameTable& games) : games_(games), slots_(size_t(std::max(games.count, 0))) {}

void LanPageModel::Load(const CServerList& list) {
    slots_.assign(slots_.size(), Slot{});
    for (const CLanSearchGame& g : list.lanSearchGames) {
        // A game the table no longer has is dropped.
        if (g.game >= slots_.size()) continue;
        slots_[g.game] = {true, g.portRanges};
    }
    rows_ = LanSearchableGames(games_);
    for (int game : rows_) {
        Slot& slot = slots_[size_t(game)];
        // Only an unselected slot gets the default; ranges loaded from the list are kept as they
        // are.
        if (!slot.selected) slot.ranges.push_back(DefaultLanPortRange(games_.defs[size_t(game)]));
    }
    autoSearch_ = list.lanSearch.periodicSearch != 0;
    // A stored auto-delete without auto search loads as off, the rule SetAutoDelete keeps too.
    autoDelete_ = autoSearch_ && list.lanSearch.autoDeleteSilent != 0;
}

std::string LanPageModel::GameName(int game) const {
    const char* name = games_.defs.at(size_t(game)).Name;
    return name != nullptr ? name : "";
}

std::string LanPageModel::PortsText(int game) const { return PortRangeText::Format(SlotOf(game).ranges); }

void LanPageModel::SelectAll() {
    for (Slot& slot : slots_) slot.selected = true;
}

void LanPageModel::DeselectAll() {
    for (Slot& slot : slots_) slot.selected = false;
}

void LanPageModel::Reverse() {
    for (Slot& slot : slots_) slot.selected = !slot.selected;
}

void LanPageModel::SetAutoSearch(bool on) {
    autoSearch_ = on;
    if (!on) autoDelete_ = false;
}

void LanPageModel::Apply(CServerList& list) const {
    list.lanSearchGames.clear();
    for (size_t game = 0; game < slots_.size(); ++game)
        if (slots_[game].selected) list.lanSearchGames.push_back({uint32_t(game), slots_[game].ranges});
    list.lanSearch.periodicSearch = autoSearch_ ? 1 : 0;
    list.lanSearch.autoDeleteSilent = autoDelete_ ? 1 : 0;
}

}  // namespace listprops
