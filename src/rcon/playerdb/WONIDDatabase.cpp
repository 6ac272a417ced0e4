/*
 * Holds the player entries in one table keyed by ID, and edits, merges and sorts them. Lookups and
 * additions check the ID first, so an ID that is not valid is neither found nor stored. AddName
 * and MarkBanned change the entry they find or build a new one and hand it to Put, while SetType
 * and Remove act only on entries that exist. Edits stay in memory until Save is called. At
 * start-up LoadWONIDDatabase chooses the file, loads it as the main database and shows any error
 * to the user.
 */
#include "rcon/playerdb/WONIDDatabase.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/text/StringEx.h"

namespace {

constexpr unsigned kStrLoading = 64568, kStrDatabaseTitle = 64570;

struct TypeInfo {
    const char* name;
    uint32_t color;  // 0x00BBGGRR
};
// Indexed by the WONIDEntryType value, so the order must match the enum. Blue is the high byte of
// a color: 0x0000FF is pure red, and 0x0055AB is red 0xAB with green 0x55.
constexpr TypeInfo kTypes[kWONIDTypeCount] = {
    {"None", 0x000000},    {"Friend", 0x008000}, {"Lamer", 0x0000FF},
    {"Auto Added", 0x808080}, {"Blue", 0xFF0000}, {"Brown", 0x0055AB},
};

// The ID's kind and number fields packed so that they order as Compare does;
// a BF1942 key contributes its first seven bytes and ties go to Compare.
inline uint64_t SortKey(const CGlobalPlayerID& id) {
    // The kind takes the top byte, so IDs group by kind first. Below it come Steam X at bit 48,
    // Steam Y at bit 40 and the number in the low bits; for BF1942 digest byte 0 lands at bit 48
    // and byte 6 at bit 0.
    uint64_t key = uint64_t(id.GetKind()) << 56;
    if (id.GetKind() == CGlobalPlayerID::kBF1942) {
        for (int i = 0; i < 7; ++i) key |= uint64_t(id.GetDigest()[i]) << (48 - 8 * i);
    } else {
        key |= uint64_t(id.GetSteamX()) << 48 | uint64_t(id.GetSteamY()) << 40 | id.GetValue();
    }
    return key;
}

}  // namespace

const char* GetWONIDTypeName(WONIDEntryType type) {
    // The range check is needed because the archive reader turns whatever type byte it finds into
    // a WONIDEntryType.
    return type < kWONIDTypeCount ? kTypes[type].name : "Unknown";
}

WONIDEntryType ParseWONIDType(std::string_view text) {
    for (int i = 0; i < kWONIDTypeCount; ++i)
        if (text == kTypes[i].name) return WONIDEntryType(i);
    // The match is exact, including case; text that names no type, "Unknown" among it, gives none.
    return WONID_TYPE_NONE;
}

uint32_t GetWONIDTypeColor(WONIDEntryType type) { return type < kWONIDTypeCount ? kTypes[type].color : 0; }

// ---- entry ---------------------------------------------------------------

void CWONIDEntry::AddName(std::string_view name, bool toFront) {
    if (toFront) {
        // Taken out before it goes in front, so a name stands in the list once: adding C to A, B,
        // C gives C, A, B. Without toFront the list would stay as it is.
        std::erase_if(names, [&](const std::string& n) { return n == name; });
        names.emplace(names.begin(), name);
    } else if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.emplace_back(name);
    }
}

std::string CWONIDEntry::GetNamesText() const {
    return CStringArrayEx::Join(names, ", ");
}

// ---- database ------------------------------------------------------------

CWONIDDatabase g_WONIDDatabase;

CWONIDDatabase::CWONIDDatabase(const platform::Clock& clock) : clock_(clock) {}

// No save here: the program's shutdown saves the main database while
// everything it needs still exists (SaveOnExit).
CWONIDDatabase::~CWONIDDatabase() = default;

CWONIDDatabase& CWONIDDatabase::operator=(const CWONIDDatabase& other) {
    if (this != &other) {
        // Only the content is copied. The paths, the main flag and the clock stay this database's
        // own, so an assignment does not change where it saves.
        entries_ = other.entries_;
        version_ = other.version_;
    }
    return *this;
}

const CWONIDEntry* CWONIDDatabase::Find(const CGlobalPlayerID& id) const {
    return id.IsValid() ? entries_.Find(id) : nullptr;
}

CWONIDEntry* CWONIDDatabase::Find(const CGlobalPlayerID& id) {
    // Adds const to reach the other overload, then removes it from the result; without as_const
    // this would call itself forever.
    return const_cast<CWONIDEntry*>(std::as_const(*this).Find(id));
}

CWONIDEntry* CWONIDDatabase::SetType(const CGlobalPlayerID& id, WONIDEntryType type) {
    CWONIDEntry* entry = Find(id);
    if (entry) entry->type = type;
    return entry;
}

bool CWONIDDatabase::Remove(const CGlobalPlayerID& id) { return id.IsValid() && entries_.Remove(id); }

void CWONIDDatabase::Put(const CWONIDEntry& entry) {
    // An entry already held under the ID is replaced as a whole, not merged.
    if (entry.id.IsValid()) *entries_.FindOrAdd(entry.id).first = entry;
}

void CWONIDDatabase::Put(CWONIDEntry&& entry) {
    if (entry.id.IsValid()) *entries_.FindOrAdd(entry.id).first = std::move(entry);
}

void CWONIDDatabase::AddName(const CGlobalPlayerID& id, std::string_view name, bool replaceAll,
                             bool markAutoAdded) {
    if (CWONIDEntry* entry = Find(id)) {
        // An entry without names, such as one MarkBanned made, becomes auto added with its first
        // name. This runs before toFront is worked out below, which depends on the type.
        if (markAutoAdded && entry->names.empty()) entry->type = WONID_TYPE_AUTO_ADDED;
        if (replaceAll) {
            entry->names.assign(1, std::string(name));
            return;
        }
        // Unclassified entries keep their names most recent first, the others
        // in the order first seen.
        const bool toFront = entry->type == WONID_TYPE_NONE || entry->type == WONID_TYPE_AUTO_ADDED;
        entry->AddName(name, toFront);
        return;
    }
    // Also reached with an ID that is not valid, since Find gives null for it; Put then drops the
    // entry.
    CWONIDEntry entry;
    entry.id = id;
    entry.names.emplace_back(name);
    entry.type = markAutoAdded ? WONID_TYPE_AUTO_ADDED : WONID_TYPE_NONE;
    Put(std::move(entry));
}

namespace {
// Appends addition unless the text already holds it, after ", " when the text
// was not empty.
void AppendOnce(std::string& text, std::string_view addition) {
    // Looks for the addition anywhere in the text, so merging the same comment again changes
    // nothing. "a" and then "b" give "a, b".
    if (addition.empty() || text.find(addition) != std::string::npos) return;
    if (!text.empty()) text += ", ";
    text += addition;
}
}  // namespace

void CWONIDDatabase::MarkBanned(const CGlobalPlayerID& id, std::string_view reason) {
    if (CWONIDEntry* entry = Find(id)) {
        entry->banned = 1;
        AppendOnce(entry->comment, reason);
        return;
    }
    CWONIDEntry entry;
    entry.id = id;
    entry.banned = 1;
    entry.comment = reason;
    Put(std::move(entry));
}

void CWONIDDatabase::Merge(const CWONIDDatabase& other) {
    if (&other == this) return;
    other.entries_.ForEach([&](const CWONIDEntry& theirs) {
        if (!theirs.id.IsValid()) return;
        // For an ID held on both sides this database has priority: its type gives way only when it
        // is none, its names keep their order with new ones added behind, and a ban on either side
        // stays.
        auto [mine, added] = entries_.FindOrAdd(theirs.id);
        if (added) {
            *mine = theirs;
            return;
        }
        AppendOnce(mine->comment, theirs.comment);
        if (mine->type == WONID_TYPE_NONE) mine->type = theirs.type;
        mine->banned = (mine->banned || theirs.banned) ? 1 : 0;
        for (const std::string& name : theirs.names) mine->AddName(name, false);
    });
}

// A radix sort over the 64-bit keys. The pointers lead into entries_, so they hold only while the
// table is not changed.
std::vector<const CWONIDEntry*> CWONIDDatabase::SortedEntries() const {
    using Keyed = std::pair<uint64_t, const CWONIDEntry*>;
    // spare has its full size from the start because the passes write to it by index and then swap
    // it with keyed.
    std::vector<Keyed> keyed, spare(entries_.Size());
    keyed.reserve(entries_.Size());
    // One byte a pass, least significant first; a byte that every key shares
    // needs no pass. Saving sorts every entry, so this is worth it.
    size_t counts[8][256] = {};
    entries_.ForEach([&](const CWONIDEntry& entry) {
        const uint64_t key = SortKey(entry.id);
        keyed.emplace_back(key, &entry);
        // All eight byte counts are taken in one walk. They stay right for every pass, since a
        // pass changes the order of the keys but not the keys.
        for (int b = 0; b < 8; ++b) ++counts[b][(key >> (8 * b)) & 0xFF];
    });
    for (int b = 0; b < 8; ++b) {
        size_t* count = counts[b];
        // If the first key's byte value occurs as often as there are keys, all share it. The empty
        // test has to come first, as keyed[0] needs an element.
        if (keyed.empty() || count[(keyed[0].first >> (8 * b)) & 0xFF] == keyed.size()) continue;
        size_t offset = 0;
        // Turns counts into start positions: counts 2, 0, 3 become 0, 2, 2.
        for (int v = 0; v < 256; ++v) offset += std::exchange(count[v], offset);
        // Walking forward keeps keys with an equal byte in their order, which preserves the work
        // of the earlier passes.
        for (const Keyed& k : keyed) spare[count[(k.first >> (8 * b)) & 0xFF]++] = k;
        keyed.swap(spare);
    }
    // Keys tie only for BF1942 keys that share their first seven bytes.
    for (size_t i = 0; i < keyed.size();) {
        size_t end = i + 1;
        while (end < keyed.size() && keyed[end].first == keyed[i].first) ++end;
        // Each run of equal keys is put in order by the full ID comparison.
        if (end - i > 1)
            std::sort(keyed.begin() + i, keyed.begin() + end,
                      [](const Keyed& a, const Keyed& b) { return a.second->id.Compare(b.second->id) < 0; });
        i = end;
    }
    std::vector<const CWONIDEntry*> sorted;
    sorted.reserve(keyed.size());
    for (const Keyed& k : keyed) sorted.push_back(k.second);
    return sorted;
}

// ---- start-up ------------------------------------------------------------

std::string LoadWONIDDatabase(CWONIDDatabase& database, const std::filesystem::path& folder,
                              core::IUserInterface& ui) {
    ui.SetStatusText(CStringEx::LoadTranslated(kStrLoading));
    int version = 5;
    // Newest format first, so an older file counts only when no newer one exists. With none at all
    // version stays 5, and Load creates an empty wonid.db5.
    for (int n = 5; n >= 1; --n) {
        std::error_code ec;
        if (std::filesystem::exists(folder / ("wonid.db" + std::to_string(n)), ec)) {
            version = n;
            break;
        }
    }
    std::string message = database.Load((folder / ("wonid.db" + std::to_string(version))).string(), true);
    // An older file is read once; the run saves the current format under the
    // current name and leaves the old file as it was.
    if (version != 5) database.SetPath((folder / "wonid.db5").string());
    if (!message.empty()) ui.ShowMessage(message, CStringEx::LoadTranslated(kStrDatabaseTitle), core::MessageIcon::Warning);
    return message;
}
