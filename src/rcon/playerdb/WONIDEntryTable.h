#pragma once
// The player ID database's entries keyed by ID: an open-addressing index of
// small (hash, position) slots over entries kept in fixed-size blocks.
// Entries never move, so a pointer to one stays good until that entry is
// removed; entries appended in order (as a sorted file loads) sit in that
// order, and walking all entries walks memory forward.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/GlobalPlayerID.h"
#include "rcon/playerdb/WONIDEntry.h"

class WONIDEntryTable {
public:
    WONIDEntryTable();
    ~WONIDEntryTable();
    WONIDEntryTable(const WONIDEntryTable& other);
    WONIDEntryTable& operator=(const WONIDEntryTable& other);
    WONIDEntryTable(WONIDEntryTable&& other) noexcept;
    WONIDEntryTable& operator=(WONIDEntryTable&& other) noexcept;

    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    CWONIDEntry* Find(const CGlobalPlayerID& id) const;
    // The entry of id, added as a new entry with that ID when absent; second
    // tells whether it was added.
    // An ID of kind none is not to be stored.
    std::pair<CWONIDEntry*, bool> FindOrAdd(const CGlobalPlayerID& id);
    bool Remove(const CGlobalPlayerID& id);
    void Clear();
    // Room for count entries without growing the index.
    void Reserve(size_t count);

    // Calls f(const CWONIDEntry&) for every entry, in no meaningful order.
    template <class F>
    void ForEach(F&& f) const {
        for (uint32_t position = 0; position < used_; ++position) {
            const CWONIDEntry& entry = At(position);
            if (entry.id.GetKind() != CGlobalPlayerID::kNone) f(entry);  // removed entries are cleared
        }
    }
    // The same, with each entry open to change (its ID must stay).
    template <class F>
    void ForEach(F&& f) {
        for (uint32_t position = 0; position < used_; ++position) {
            CWONIDEntry& entry = At(position);
            if (entry.id.GetKind() != CGlobalPlayerID::kNone) f(entry);
        }
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr size_t kBlockBits = 6;  // 64 entries a block
    struct Slot {
        uint32_t hash = 0;  // the top half of the ID's mixed hash
        uint32_t position = kEmpty;
    };

    CWONIDEntry& At(uint32_t position) const {
        return blocks_[position >> kBlockBits][position & ((1u << kBlockBits) - 1)];
    }
    static uint32_t HashOf(const CGlobalPlayerID& id);
    size_t Home(uint32_t hash) const { return hash >> (shift_ - 32); }
    uint32_t NewPosition();
    void Rehash(size_t slotCount);

    std::vector<Slot> slots_;  // a power of two long, at most 3/4 used
    int shift_ = 64;           // 64 - log2(slots_.size())
    std::vector<std::unique_ptr<CWONIDEntry[]>> blocks_;
    std::vector<uint32_t> free_;  // positions of removed entries
    uint32_t used_ = 0;          // positions handed out so far
    size_t size_ = 0;
};
