#pragma once
// The players a server state keeps between answers. A refreshed list holds
// tens of thousands of servers with a dozen players each, and a full player
// record is about 200 bytes with a heap block per long name; here each
// player is packed into one shared text (only the fields it carries, numbers
// as variable-length integers) and a table says where each one stands, so a
// server's players cost two allocations and a few dozen bytes a player.
//
// Reading a player unpacks a CPlayerInfo (by value: keep no reference into
// it past the statement); changing one packs it anew. Answers are still
// parsed into a CPlayerList and stored with Replace or Merge.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/ServerRecords.h"

class CPlayerStore {
public:
    using const_iterator = CIndexIterator<CPlayerStore, CPlayerInfo>;
    using value_type = CPlayerInfo;
    using iterator = const_iterator;

    CPlayerStore() = default;
    explicit CPlayerStore(const CPlayerList& players) { Assign(players); }
    CPlayerStore& operator=(const CPlayerList& players) {
        Assign(players);
        return *this;
    }

    size_t size() const { return at_.size(); }
    bool empty() const { return at_.empty(); }
    void clear();
    CPlayerInfo operator[](size_t i) const {
        CPlayerInfo p;
        Get(i, p);
        return p;
    }
    CPlayerInfo at(size_t i) const {
        if (i >= size()) throw std::out_of_range("no such player");
        return (*this)[i];
    }
    // Into a record the caller reuses, so that its strings keep their room.
    void Get(size_t i, CPlayerInfo& out) const;
    // The name alone, without unpacking the rest; valid until the store changes.
    std::string_view Name(size_t i) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    CPlayerList ToList() const;

    // Appends and gives the index of the new player.
    int Add(const CPlayerInfo& player);
    void push_back(const CPlayerInfo& player) { Add(player); }
    void Set(size_t i, const CPlayerInfo& player);
    // Unpacks player i, lets edit change it and packs it again.
    template <class F>
    void Edit(size_t i, F&& edit) {
        CPlayerInfo p;
        Get(i, p);
        edit(p);
        Set(i, p);
    }
    void RemoveAt(size_t i);
    void Assign(const CPlayerList& players);

    // As CPlayerList's.
    uint32_t GetFieldMaskUnion() const;
    uint32_t GetFieldMaskIntersection() const;
    int GetMaxNameLength() const;
    int FindById(uint8_t number) const;
    int FindByName(std::string_view name, bool trimmed = false) const;
    void Merge(const CPlayerList& other, bool update, uint32_t nowTick);
    void Replace(CPlayerList&& newer, uint32_t nowTick);

    bool operator==(const CPlayerStore& other) const;
    // Player i as SerializePlayer stores it, without unpacking it.
    void StoreRecord(size_t i, ArchiveWriter& w, int version) const;
    // Heap bytes the store holds (room included), for the memory figures.
    size_t HeapBytes() const {
        const size_t inText = text_.capacity() > std::string().capacity() ? text_.capacity() : 0;
        return inText + at_.capacity() * sizeof(uint32_t);
    }

private:
    size_t RecordSize(size_t i) const;
    void CompactIfWasteful();

    std::string text_;
    std::vector<uint32_t> at_;
    uint32_t dead_ = 0;  // bytes of text_ no record uses any more
};

// The list as the server list file stores it (see SerializePlayerList).
void SerializePlayerStore(Archive& ar, CPlayerStore& players, int version);
