/*
 * Keeps country records in a dense vector and reaches them through an array that maps a code's
 * slot to a position in that vector, or to -1. Init fills both from the image names in a flag
 * folder and then from a name list. Lookups go from code to slot to position to record, and an
 * invalid or absent code ends as -1, null or an empty string. Add is the one place that appends a
 * record and sets its position, so the two tables stay in step.
 */
#include "foundation/text/Country.h"

#include "foundation/events/DebugLog.h"
#include "foundation/text/Str.h"
#include "foundation/events/TimeMs.h"

#include <dirent.h>


CCountryTable g_CountryTable;

namespace {

int LetterIndex(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

// "xx.png" in any case: the slot of xx, else -1.
int FlagFileSlot(std::string_view name) {
    if (name.size() != 6) return -1;
    if (!EqualsNoCase(name.substr(2), ".png")) return -1;
    return CCountryTable::CodeToIndex(name.substr(0, 2));
}

}  // namespace

std::string CCountry::GetDisplayName() const { return name + " (" + code + ")"; }

CCountryTable::CCountryTable() {
    // Room for every slot up front means that push_back in Add never reallocates, so pointers it
    // returned stay valid until the next Init.
    records_.reserve(kSlots);
    index_.fill(-1);
}

int CCountryTable::CodeToIndex(std::string_view code) {
    if (code.size() != 2) return -1;
    int first = LetterIndex(code[0]);
    int second = LetterIndex(code[1]);
    if (first < 0 || second < 0) return -1;
    // "de" and "DE" both give 3 * 26 + 4 = 82; IndexToCode turns 82 back into "DE".
    return first * 26 + second;
}

std::string CCountryTable::IndexToCode(int slot) {
    if (slot < 0 || slot >= kSlots) return {};
    return {static_cast<char>('A' + slot / 26), static_cast<char>('A' + slot % 26)};
}

void CCountryTable::Init(std::string_view flagFolder, std::span<const CountryNameEntry> names) {
    records_.clear();
    index_.fill(-1);

    std::string folder(flagFolder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // readdir gives no fixed order, so the paths are gathered by slot first and the records added
    // in a second pass.
    std::array<std::string, kSlots> flags;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            int slot = FlagFileSlot(entry->d_name);
            // When two file names differ only in case, the first one read wins.
            if (slot >= 0 && flags[static_cast<size_t>(slot)].empty())
                flags[static_cast<size_t>(slot)] = folder + entry->d_name;
        }
        ::closedir(dir);
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!flags[static_cast<size_t>(slot)].empty())
            Add(IndexToCode(slot))->flagFile = std::move(flags[static_cast<size_t>(slot)]);
    }

    uint32_t start = GetTickCount();
    for (const CountryNameEntry& entry : names) {
        // A null code becomes "", which Add refuses with null, so the entry is skipped.
        CCountry* country = Add(entry.code ? entry.code : "");
        if (country && country->name.empty() && entry.name) country->name = entry.name;
    }
    ConsoleTrace("CountryCodes: %dms\n", static_cast<int>(GetTickCount() - start));
}

int CCountryTable::Find(std::string_view code) const {
    int slot = CodeToIndex(code);
    return slot < 0 ? -1 : index_[static_cast<size_t>(slot)];
}

CCountry* CCountryTable::Add(std::string_view code) {
    int slot = CodeToIndex(code);
    if (slot < 0) return nullptr;
    int16_t& position = index_[static_cast<size_t>(slot)];
    if (position < 0) {
        // position refers into index_, so this also registers the record; the size before
        // push_back is its index.
        position = static_cast<int16_t>(records_.size());
        records_.push_back(CCountry{IndexToCode(slot), {}, {}});
    }
    return &records_[static_cast<size_t>(position)];
}

const CCountry* CCountryTable::Get(std::string_view code) const {
    int position = Find(code);
    return position < 0 ? nullptr : &records_[static_cast<size_t>(position)];
}

std::string CCountryTable::GetFlagFile(std::string_view code) const {
    const CCountry* country = Get(code);
    return country ? country->flagFile : std::string();
}

std::string CCountryTable::GetName(std::string_view code) const {
    const CCountry* country = Get(code);
    return country ? country->name : std::string();
}

std::string GetCountryName(std::string_view code) { return g_CountryTable.GetName(code); }
