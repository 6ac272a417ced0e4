#pragma once
// The player names the user has played under, most recent last, and the
// name chosen now. The list lives in the settings section "Player Names" as
// "Name000", "Name001", ...; the first missing or empty value ends it. The
// application owns the one instance; the player names bar and the game
// launcher reach it through Global().
#include <string>
#include <string_view>
#include <vector>

#include "platform/Replaceable.h"

namespace core {

class CPlayerNameList {
public:
    static constexpr const char* kSection = "Player Names";

    // Installs itself as the global instance while it lives.
    CPlayerNameList();
    CPlayerNameList(const CPlayerNameList&) = delete;
    CPlayerNameList& operator=(const CPlayerNameList&) = delete;

    // The latest instance alive; null when there is none.
    static CPlayerNameList* Global();

    // Reads the stored names, ending at the first missing or empty one;
    // names stored twice keep their later place.
    void Load();
    // Appends name, taking out every equal one first; an empty name is
    // ignored. With save the stored names are read again first (another
    // copy of the program may have changed them), then written.
    void Add(std::string_view name, bool save);
    // Takes out every equal name; how many went. With save the stored names
    // are read again first, and written only when one went.
    int Remove(std::string_view name, bool save);
    // Writes the names in order and deletes every stored name after them.
    void Save();

    const std::vector<std::string>& Names() const { return names_; }
    // The name chosen in the player names bar; not stored.
    const std::string& CurrentName() const { return current_; }
    void SetCurrentName(std::string_view name) { current_ = name; }

    // "Name%03d".
    static std::string ValueName(size_t index);

private:
    std::vector<std::string> names_;
    std::string current_;
    platform::Replaceable<CPlayerNameList>::Scope global_;
};

}  // namespace core
