/*
 * Finds, adds and removes entries through a linear-probing index of hash and position slots, while
 * the entries themselves sit in 64-entry blocks. The top bits of a hash pick the home slot, and a
 * search walks on from there until it meets the ID or an empty slot. Two rules follow: the index
 * must keep empty slots, which FindOrAdd ensures by growing it, and a removal must close the gap
 * it leaves. Growing rebuilds the slots alone, so pointers to entries survive it.
 */
#include "rcon/playerdb/WONIDEntryTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// A power of two, as the probing masks need. 128 slots take 96 entries; adding the 97th doubles
// the index.
constexpr size_t kMinSlots = 128;
}  // namespace

WONIDEntryTable::WONIDEntryTable() { Rehash(kMinSlots); }
WONIDEntryTable::~WONIDEntryTable() = default;

WONIDEntryTable::WONIDEntryTable(const WONIDEntryTable& other)
    : slots_(other.slots_), shift_(other.shift_), free_(other.free_), used_(other.used_), size_(other.size_) {
    const size_t blockSize = size_t(1) << kBlockBits;
    for (size_t b = 0; b < other.blocks_.size(); ++b) {
        blocks_.push_back(std::make_unique<CWONIDEntry[]>(blockSize));
        // The last block may be partly used: with 130 positions handed out the counts are 64, 64
        // and 2. Positions stay the same, so the copied slots and free list fit the new blocks.
        const size_t count = std::min(blockSize, size_t(used_) - b * blockSize);
        for (size_t i = 0; i < count; ++i) blocks_[b][i] = other.blocks_[b][i];
    }
}

WONIDEntryTable& WONIDEntryTable::operator=(const WONIDEntryTable& other) {
    if (this != &other) *this = WONIDEntryTable(other);
    return *this;
}

WONIDEntryTable::WONIDEntryTable(WONIDEntryTable&& other) noexcept
    : slots_(std::move(other.slots_)),
      shift_(other.shift_),
      blocks_(std::move(other.blocks_)),
      free_(std::move(other.free_)),
      used_(other.used_),
      size_(other.size_) {
    // Gives the emptied source its 128 slots back; a search there would otherwise have no empty
    // slot to stop at.
    other.Clear();
}

WONIDEntryTable& WONIDEntryTable::operator=(WONIDEntryTable&& other) noexcept {
    if (this != &other) {
        slots_ = std::move(other.slots_);
        shift_ = other.shift_;
        blocks_ = std::move(other.blocks_);
        free_ = std::move(other.free_);
        used_ = other.used_;
        size_ = other.size_;
        other.Clear();
    }
    return *this;
}

uint32_t WONIDEntryTable::HashOf(const CGlobalPlayerID& id) {
    // Fibonacci hashing spreads IDs that differ in a few low bits; the slot
    // is chosen by the top bits.
    return uint32_t((uint64_t(id.Hash()) * 0x9E3779B97F4A7C15ull) >> 32);
}

CWONIDEntry* WONIDEntryTable::Find(const CGlobalPlayerID& id) const {
    const uint32_t hash = HashOf(id);
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(hash);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.position == kEmpty) return nullptr;
        if (slot.hash == hash && At(slot.position).id == id) return &At(slot.position);
    }
}

uint32_t WONIDEntryTable::NewPosition() {
    if (!free_.empty()) {
        const uint32_t position = free_.back();
        free_.pop_back();
        return position;
    }
    if ((used_ >> kBlockBits) >= blocks_.size())
        blocks_.push_back(std::make_unique<CWONIDEntry[]>(size_t(1) << kBlockBits));
    return used_++;
}

std::pair<CWONIDEntry*, bool> WONIDEntryTable::FindOrAdd(const CGlobalPlayerID& id) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Rehash(slots_.size() * 2);
    const uint32_t hash = HashOf(id);
    const size_t mask = slots_.size() - 1;
    size_t i = Home(hash);
    for (; slots_[i].position != kEmpty; i = (i + 1) & mask)
        if (slots_[i].hash == hash && At(slots_[i].position).id == id) return {&At(slots_[i].position), false};
    const uint32_t position = NewPosition();
    slots_[i] = {hash, position};
    ++size_;
    CWONIDEntry& entry = At(position);
    entry.id = id;
    return {&entry, true};
}

bool WONIDEntryTable::Remove(const CGlobalPlayerID& id) {
    const uint32_t hash = HashOf(id);
    const size_t mask = slots_.size() - 1;
    size_t i = Home(hash);
    for (;; i = (i + 1) & mask) {
        if (slots_[i].position == kEmpty) return false;
        if (slots_[i].hash == hash && At(slots_[i].position).id == id) break;
    }
    // id may refer to this very entry's ID, so nothing below reads it.
    At(slots_[i].position).Clear();  // gives its names back now
    free_.push_back(slots_[i].position);
    --size_;
    // Close the gap: move back every later slot of the run whose home does
    // not lie between the gap and it.
    for (size_t j = (i + 1) & mask; slots_[j].position != kEmpty; j = (j + 1) & mask) {
        const size_t home = Home(slots_[j].hash);
        // A search from the slot's home must not meet the gap first. With the gap at 5 and the
        // slot at 7, home 6 stays and home 5 moves; wrapped round 128 slots, with the gap at 126
        // and the slot at 1, homes 127, 0 and 1 stay.
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = Slot();
    return true;
}

void WONIDEntryTable::Clear() {
    slots_.clear();
    blocks_.clear();
    free_.clear();
    used_ = 0;
    size_ = 0;
    Rehash(kMinSlots);
}

void WONIDEntryTable::Reserve(size_t count) {
    // Adding a third keeps the load within 3/4: 100 entries ask for 134 slots, rounded up to 256.
    const size_t need = std::bit_ceil(std::max(kMinSlots, count + count / 3 + 1));
    if (need > slots_.size()) Rehash(need);
}

void WONIDEntryTable::Rehash(size_t slotCount) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slotCount, Slot());
    // 128 slots give 57, so Home keeps the top 7 bits of the 32-bit hash; the loop below already
    // relies on it.
    shift_ = 64 - std::countr_zero(slotCount);
    const size_t mask = slotCount - 1;
    for (const Slot& slot : old) {
        if (slot.position == kEmpty) continue;
        size_t i = Home(slot.hash);
        while (slots_[i].position != kEmpty) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}
