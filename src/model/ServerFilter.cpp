/*
 * Decides which servers a list shows, and keeps the user's saved filters on disk. A filter tests
 * an entry's state one setting after another, and a setting left open lets the entry pass. The
 * same Serialize code stores and loads a filter, and the version number at its head says how much
 * follows. The filter list reads its file in Load; from then on Add and RemoveByName write it back
 * through Store, which writes nothing before that. A file that could not be read is remembered,
 * and SaveFile refuses to replace it.
 */
#include "model/ServerFilter.h"

#include <system_error>

#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/events/DebugLog.h"
#include "foundation/files/FileIO.h"
#include "foundation/text/Str.h"

namespace {

constexpr int64_t kTimeoutMs = 10000;

void SerializeRange(Archive& ar, CServerFilterRange& r) {
    ar.Field(r.min);
    ar.Field(r.max);
}

}  // namespace

// Zero becomes the largest int32 in the bounds and in the value, while -1 stays an open bound.
// With min 30 and no max, a server limit of 0 passes as above 30; with max 50 it fails.
bool CServerFilterRange::ContainsLimit(int32_t v) const {
    constexpr int32_t kUnlimited = 0x7FFFFFFF;
    auto open = [](int32_t x) { return x == 0 ? kUnlimited : x; };
    return CServerFilterRange{open(min), open(max)}.Contains(open(v));
}

void CServerFilter::Reset() {
    name.clear();
    hideTimeouts = 1;
    maxPing = 0;
    game = 0;
    mod.clear();
    map.clear();
    country.clear();
    for (CServerFilterRange* r : {&players, &slots, &freeSlots, &timeLimit, &fragLimit, &roundLimit, &teamScore})
        *r = CServerFilterRange();
    password = 0;
}

// Find relies on this, so two filters that differ only in name or add-ons count as the same. A new
// setting belongs here as well as in Reset, Matches and Serialize.
bool CServerFilter::IsEqual(const CServerFilter& o) const {
    return hideTimeouts == o.hideTimeouts && maxPing == o.maxPing && game == o.game && mod == o.mod &&
           map == o.map && country == o.country && players == o.players && slots == o.slots &&
           freeSlots == o.freeSlots && timeLimit == o.timeLimit && fragLimit == o.fragLimit &&
           roundLimit == o.roundLimit && teamScore == o.teamScore && password == o.password;
}

bool CServerFilter::Matches(const CServerEntry& entry) const {
    const CServerState& s = entry.State();
    const CServerInfo& i = s.info;
    // Both clocks must run out: a server failing for 12 s whose last information is 4 s old is
    // still shown.
    if (hideTimeouts != 0 && s.failingSince != 0) {
        const int64_t now = s.Context().Now();
        if (now - s.failingSince > kTimeoutMs && now - s.infoTime > kTimeoutMs) return false;
    }
    if (maxPing != 0 && float(maxPing) < s.averagePing) return false;
    // Bit 0 is compared with whether the server has a password: 1 wants one, 2 wants none, and 3
    // acts like 1.
    if ((password & 3) != 0 && (password & 1) != (i.password != 0 ? 1u : 0u)) return false;
    if (game != 0 && int64_t(game) != s.GetGameKind()) return false;
    if (!mod.empty() && !EqualsNoCase(mod, i.gameDir)) return false;
    if (!map.empty() && !EqualsNoCase(map, i.map)) return false;
    // Unlike mod and map, the country must match in case too.
    if (!country.empty() && country != s.locationShort) return false;
    if (!players.Contains(i.players) || !slots.Contains(i.maxPlayers) || !freeSlots.Contains(entry.GetFreeSlots()))
        return false;
    const CServerLimits& l = s.limits;
    if (!timeLimit.ContainsLimit(l.timeLimit) || !fragLimit.ContainsLimit(l.fragLimit) ||
        !roundLimit.ContainsLimit(l.roundLimit) || !teamScore.ContainsLimit(l.scoreLimit))
        return false;
    if (addOns.empty()) return true;
    // Two passes: this one rejects a server that runs an add-on marked 0, the next one a server
    // that lacks an add-on marked 1. Add-ons the filter does not name have no effect.
    for (const CAddOnInfo& a : i.addOns) {
        auto it = addOns.find(a.name);
        if (it != addOns.end() && it->second == 0) return false;
    }
    for (const auto& [addOn, wanted] : addOns)
        if (wanted != 0 && i.addOns.FindByName(addOn) < 0) return false;
    return true;
}

// Each version only appends to the one before: 0 ends after password, 1 adds mod and map, 2 adds
// the add-ons. When loading an older version, the fields it lacks keep the values Reset gave them.
void CServerFilter::Serialize(Archive& ar, int& version) {
    if (ar.IsLoading()) Reset();
    int32_t v = version;
    ar.Field(v);
    // Handed back before the range check, so that SerializeElements can see an unknown version and
    // stop.
    version = v;
    if (v < 0 || v > kVersion) return;
    ar.Field(name);
    ar.Field(hideTimeouts);
    ar.Field(maxPing);
    ar.Field(game);
    ar.Field(country);
    for (CServerFilterRange* r : {&players, &slots, &freeSlots, &timeLimit, &fragLimit, &roundLimit, &teamScore})
        SerializeRange(ar, *r);
    ar.Field(password);
    if (v < 1) return;
    ar.Field(mod);
    ar.Field(map);
    if (v < 2) return;
    if (ar.IsStoring()) {
        ar.Writer().WriteU32(uint32_t(addOns.size()));
        for (const auto& [addOn, wanted] : addOns) {
            ar.Writer().WriteString(addOn);
            ar.Writer().WriteU8(wanted);
        }
        return;
    }
    ArchiveReader& in = ar.Reader();
    // Reset leaves the add-on map alone, so old names would otherwise mix with the loaded ones. A
    // name that occurs twice keeps its last value.
    addOns.clear();
    const uint32_t count = in.ReadU32();
    // each add-on takes a counted string and a byte at least
    if (count > in.Remaining() / 2) in.Fail("add-on count beyond the filter");
    for (uint32_t n = 0; n < count; ++n) {
        std::string addOn = in.ReadString();
        const uint8_t wanted = in.ReadU8();
        addOns[std::move(addOn)] = wanted;
    }
}

int CServerFilterList::Add(const CServerFilter& filter) {
    filters_.push_back(filter);
    Store();
    return int(filters_.size()) - 1;
}

int CServerFilterList::FindByName(std::string_view name) const {
    for (size_t i = 0; i < filters_.size(); ++i)
        if (filters_[i].name == name) return int(i);
    return -1;
}

int CServerFilterList::Find(const CServerFilter& filter) const {
    for (size_t i = 0; i < filters_.size(); ++i)
        if (filters_[i].IsEqual(filter)) return int(i);
    return -1;
}

bool CServerFilterList::RemoveByName(std::string_view name) {
    const int i = FindByName(name);
    if (i < 0) return false;
    filters_.erase(filters_.begin() + i);
    Store();
    return true;
}

void CServerFilterList::SerializeElements(Archive& ar) {
    if (ar.IsStoring()) {
        ar.Writer().WriteCount(filters_.size());
        for (CServerFilter& f : filters_) {
            // The current version is stored whatever version was loaded, so an older file is
            // brought up to date by the next save.
            int version = CServerFilter::kVersion;
            f.Serialize(ar, version);
        }
        return;
    }
    filters_.clear();
    // a filter takes its 4-byte version at least
    const uint32_t count = ar.Reader().ReadCount(4);
    filters_.reserve(count);
    for (uint32_t n = 0; n < count; ++n) {
        CServerFilter f;
        int version = 0;
        f.Serialize(ar, version);
        // What follows a filter of an unknown version cannot be found.
        if (version < 0 || version > CServerFilter::kVersion) ar.Reader().Fail("unknown filter version");
        filters_.push_back(std::move(f));
    }
}

void CServerFilterList::LoadFile(const std::filesystem::path& file) {
    std::string bytes;
    std::string error;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    if (!ReadWholeFile(file, bytes, platform::kMaxTextFileBytes, &error)) {
        ConsoleTrace("Saved filters: cannot read %s: %s\n", file.c_str(), error.c_str());
        unreadableFile_ = file;
        loadError_ = error;
        return;
    }
    try {
        ArchiveReader reader(bytes);
        Archive ar(reader);
        SerializeElements(ar);
        // Left-over bytes mean the stream was misread or is of another form, so the file is
        // treated as damaged and kept from being overwritten.
        if (reader.Remaining() != 0) reader.Fail("bytes after the last filter");
    } catch (const ArchiveError& e) {
        // The filters read so far stay for this run; the file, perhaps of a
        // later version, is never written over.
        ConsoleTrace("Saved filters: %s is damaged (%s); %zu filters kept\n", file.c_str(), e.what(),
                     filters_.size());
        unreadableFile_ = file;
        loadError_ = e.what();
    }
}

bool CServerFilterList::SaveFile(const std::filesystem::path& file, std::string* failure) {
    if (!unreadableFile_.empty() && unreadableFile_ == file) {
        ConsoleTrace("Saved filters: %s could not be read; not written over\n", file.c_str());
        return false;
    }
    ArchiveWriter writer;
    Archive ar(writer);
    SerializeElements(ar);
    const int err = platform::WriteFileAtomically(file, writer.Bytes());
    if (err != 0) {
        const std::string reason = std::generic_category().message(err);
        ConsoleTrace("Saved filters: cannot write %s: %s\n", file.c_str(), reason.c_str());
        if (failure) *failure = file.string() + ": " + reason;
        return false;
    }
    return true;
}

void CServerFilterList::Load(const std::filesystem::path& workDir) {
    file_ = workDir / kFileName;
    LoadFile(file_);
    // Set even when the file is missing or damaged: a missing one can then be created by Store,
    // and a damaged one is protected by unreadableFile_.
    loaded_ = true;
}

bool CServerFilterList::Store(std::string* failure) { return loaded_ && SaveFile(file_, failure); }

// The list is emptied even when storing failed; the caller learns of a failed write through
// failure alone.
void CServerFilterList::Save(std::string* failure) {
    Store(failure);
    filters_.clear();
}
