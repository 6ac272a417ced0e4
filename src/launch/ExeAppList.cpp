/*
 * Reads and writes the versioned list of extra programs and shows an entry's flags as letters. One
 * Serialize serves both directions, so the order of its Field calls is the stored format, and the
 * version byte at the front decides which fields each entry has.
 */
#include "launch/ExeAppList.h"

#include "foundation/data/Archive.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"

// Bit n takes letter n, so kLetters must follow the order of the Flag values. Flags 9 (1 + 8) give
// "CK".
std::string ExeAppEntry::FlagLetters() const {
    static constexpr char kLetters[] = "CRWKT";
    std::string letters;
    for (int bit = 0; bit < 5; ++bit)
        if (flags & (1u << bit)) letters.push_back(kLetters[bit]);
    return letters;
}

void CExeAppList::Serialize(Archive& ar) {
    uint8_t version = kVersion;
    ar.Field(version);
    // The layout of a later version is unknown, so reading stops before the count.
    if (ar.IsLoading() && version > kVersion) {
        entries.clear();
        laterVersion = true;
        return;
    }
    // A plain 32-bit count, unlike the archive's own counts.
    uint32_t count = uint32_t(entries.size());
    ar.Field(count);
    if (ar.IsLoading()) {
        // Each entry holds at least two empty strings and its flags.
        if (count > ar.Reader().Remaining() / 3) ar.Reader().Fail("ExeAppList count");
        // Fresh entries give the fields an older version lacks their defaults: a version 1 entry
        // ends with an empty requiredRule.
        entries.assign(count, ExeAppEntry{});
    }
    for (ExeAppEntry& entry : entries) {
        ar.Field(entry.file);
        ar.Field(entry.parameters);
        ar.Field(entry.flags);
        // When storing, version is kVersion, so both of these fields are written.
        if (version >= 1) entry.priority.Serialize(ar);
        if (version >= 2) ar.Field(entry.requiredRule);
    }
}

CExeAppList CExeAppList::Read() {
    CExeAppList list;
    try {
        CRegistrySettings::ReadExeAppList(list);
    } catch (const ArchiveError& e) {
        g_DebugLog.Write("ExeAppList unreadable: %s\n", e.what());
    }
    return list;
}
