#pragma once
// The filter a server list shows its servers through, and the user's saved
// filters ("filter.dat" in the working folder).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/data/Archive.h"

class CServerEntry;

// A range of values; -1 leaves a bound open.
struct CServerFilterRange {
    int32_t min = -1;
    int32_t max = -1;

    bool Contains(int32_t v) const { return (min < 0 || v >= min) && (max < 0 || v <= max); }
    // For game limits, where 0 means the server has none: 0 (in the bounds
    // and in the value) counts as unlimited, above every number.
    bool ContainsLimit(int32_t v) const;
    bool operator==(const CServerFilterRange&) const = default;
};

class CServerFilter {
public:
    static constexpr int kVersion = 2;

    CServerFilter() {
        addOns.reserve(100);
        Reset();
    }
    CServerFilter(const CServerFilter&) = default;
    CServerFilter& operator=(const CServerFilter&) = default;

    // The defaults; the add-on map is left as it is.
    void Reset();
    // Every setting but the name and the add-on map.
    bool IsEqual(const CServerFilter& other) const;
    // Whether the list shows the entry (its state and information, on the
    // clock of its state).
    bool Matches(const CServerEntry& entry) const;
    // The archive form. Storing writes version; loading resets the filter and
    // gives the version read. A version outside 0..2 ends the filter after it.
    void Serialize(Archive& ar, int& version);

    std::string name;
    uint8_t hideTimeouts = 1;
    uint16_t maxPing = 0;    // ms; 0 no limit
    uint32_t game = 0;       // game kind; 0 any
    std::string mod;         // game folder; empty any
    std::string map;
    std::string country;     // short location; empty any
    CServerFilterRange players;
    CServerFilterRange slots;
    CServerFilterRange freeSlots;
    CServerFilterRange timeLimit;
    CServerFilterRange fragLimit;
    CServerFilterRange roundLimit;
    CServerFilterRange teamScore;
    uint32_t password = 0;   // 0 any, 1 with a password, 2 without (bit 0 counts)
    // Add-on name to 1 (the server must run it) or 0 (must not).
    std::unordered_map<std::string, uint8_t> addOns;
};

// The saved filters.
class CServerFilterList {
public:
    static constexpr const char* kFileName = "filter.dat";

    // Appends a copy; the index of it.
    int Add(const CServerFilter& filter);
    // The first filter of that exact name; -1 when none.
    int FindByName(std::string_view name) const;
    // The first filter IsEqual to the given one; -1 when none.
    int Find(const CServerFilter& filter) const;
    bool RemoveByName(std::string_view name);

    // The "filter.dat" stream: a count, then each filter at the current
    // version. Loading keeps every filter read before an error and rethrows it.
    void SerializeElements(Archive& ar);
    // A missing file is an empty list. One that exists but cannot be read,
    // is damaged or of a version this program does not know keeps the
    // filters read before the fault for the run and is never written over
    // (LoadError says why). False when the file could not be written;
    // failure then says "<file>: <reason>" when the write failed.
    void LoadFile(const std::filesystem::path& file);
    bool SaveFile(const std::filesystem::path& file, std::string* failure = nullptr);
    // "filter.dat" of the working folder, once at start-up.
    void Load(const std::filesystem::path& workDir);
    // Written back (only when Load ran); the filters stay. Add and
    // RemoveByName store at once; whoever edits a filter through Filters()
    // calls it after the edit. False when nothing was written.
    bool Store(std::string* failure = nullptr);
    // Stored, then emptied (program exit).
    void Save(std::string* failure = nullptr);

    std::vector<CServerFilter>& Filters() { return filters_; }
    const std::vector<CServerFilter>& Filters() const { return filters_; }
    bool IsLoaded() const { return loaded_; }
    // Why the file of Load could not be read; empty when it could.
    const std::string& LoadError() const { return loadError_; }

private:
    std::vector<CServerFilter> filters_;
    bool loaded_ = false;
    std::filesystem::path file_;
    std::filesystem::path unreadableFile_;
    std::string loadError_;
};
