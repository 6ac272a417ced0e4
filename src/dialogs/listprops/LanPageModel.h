#pragma once
// The rules of the server list's LAN page without widgets: which games a
// LAN search list probes, on which port ranges, and whether it searches by
// itself. Every game of the table has a slot, listed on the page or not, so
// Select All and Apply reach games the page does not show.
#include <cstdint>
#include <string>
#include <vector>

class CServerList;
class GameTable;

namespace listprops {

class LanPageModel {
public:
    struct Slot {
        bool selected = false;
        std::vector<uint32_t> ranges;
    };

    // One slot per game of games, which outlives the model.
    explicit LanPageModel(const GameTable& games);

    // The list's LAN games and flags; each listed game the list does not
    // search gets its default range.
    void Load(const CServerList& list);
    // The games shown, by ascending index: joinable ones with a LAN protocol.
    const std::vector<int>& Rows() const { return rows_; }
    std::string GameName(int game) const;
    // The slot's ranges as "27960,27965-27970".
    std::string PortsText(int game) const;
    const Slot& SlotOf(int game) const { return slots_.at(size_t(game)); }
    size_t SlotCount() const { return slots_.size(); }

    void SetSelected(int game, bool selected) { slots_.at(size_t(game)).selected = selected; }
    void SetRanges(int game, std::vector<uint32_t> ranges) { slots_.at(size_t(game)).ranges = std::move(ranges); }
    void SelectAll();
    void DeselectAll();
    void Reverse();

    bool AutoSearch() const { return autoSearch_; }
    bool AutoDelete() const { return autoDelete_; }
    // Auto-delete goes with auto search: turning that off clears it.
    void SetAutoSearch(bool on);
    void SetAutoDelete(bool on) { autoDelete_ = on && autoSearch_; }
    bool AutoDeleteEnabled() const { return autoSearch_; }

    // The selected slots as the list's LAN games, by ascending index, and
    // the two flags.
    void Apply(CServerList& list) const;

private:
    const GameTable& games_;
    std::vector<Slot> slots_;
    std::vector<int> rows_;
    bool autoSearch_ = false;
    bool autoDelete_ = false;
};

}  // namespace listprops
