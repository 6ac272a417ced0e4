#include "program/PlayerNameList.h"

#include <algorithm>
#include <cstdio>

#include "foundation/settings/RegistrySettings.h"

namespace core {

namespace {

platform::Replaceable<CPlayerNameList>& Slot() {
    static platform::Replaceable<CPlayerNameList> slot;
    return slot;
}

// Far beyond any list a user types; a damaged store never makes us spin.
constexpr size_t kMaxNames = 100000;

}  // namespace

CPlayerNameList::CPlayerNameList() : global_(Slot(), *this) {}

CPlayerNameList* CPlayerNameList::Global() { return Slot().Installed(); }

std::string CPlayerNameList::ValueName(size_t index) {
    char name[32];
    snprintf(name, sizeof name, "Name%03zu", index);
    return name;
}

void CPlayerNameList::Load() {
    names_.clear();
    for (size_t i = 0; i < kMaxNames; ++i) {
        const std::string name = CRegistrySettings::ReadString(kSection, ValueName(i));
        if (name.empty()) break;
        Add(name, false);
    }
}

void CPlayerNameList::Add(std::string_view name, bool save) {
    if (name.empty()) return;
    // Another copy of the program may have changed the stored names since
    // they were read: the change goes onto what is stored now.
    if (save) Load();
    std::erase(names_, name);
    names_.emplace_back(name);
    if (save) Save();
}

int CPlayerNameList::Remove(std::string_view name, bool save) {
    if (save) Load();
    const size_t removed = std::erase(names_, name);
    if (removed > 0 && save) Save();
    return int(removed);
}

void CPlayerNameList::Save() {
    for (size_t i = 0; i < names_.size(); ++i) CRegistrySettings::WriteString(kSection, ValueName(i), names_[i]);
    // Every stale name after the list goes, not only the next one: one left
    // beyond a gap would come back once a longer list closed the gap. The
    // store cannot list its values, so every three-digit name is tried,
    // and longer ones up to the first that is missing.
    for (size_t i = names_.size(); i < kMaxNames; ++i)
        if (!CRegistrySettings::DeleteValue(kSection, ValueName(i)) && i >= 1000) break;
}

}  // namespace core
