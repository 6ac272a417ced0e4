/*
 * Splits a game's stored parameter text into check-list rows and free words, and joins the two
 * back into one text. The constructor parses the text once and takes out the words of the entries
 * it finds; what is left becomes the additional text. SetChecked and SetAdditional then change the
 * two halves separately, and Join combines them afresh on each call. CommandPreview keeps no state
 * and sets such a text among the game's launch templates.
 */
#include "dialogs/options/GameParameters.h"

#include "config/games/GameDef.h"
#include "foundation/text/StringEx.h"

namespace options {

namespace {

// The list ends at the first entry with neither a name nor a value.
bool IsEnd(const ParamListEntry& entry) { return !entry.Name && !entry.Values[0]; }

StringList ValuesOf(const ParamListEntry& entry) {
    StringList values;
    for (int i = 0; i < kMaxParamValues && entry.Values[i]; ++i) values.emplace_back(entry.Values[i]);
    return values;
}

StringList Words(std::string_view text) {
    StringList words;
    CStringArrayEx::ParseCommandLine(words, text, true);
    return words;
}

// The strings of a launch template, up to its first null.
StringList TemplateOf(const char* const* strings) {
    StringList list;
    for (int i = 0; i < kMaxLaunchPieces && strings[i]; ++i) list.emplace_back(strings[i]);
    return list;
}

}  // namespace

GameParameters::GameParameters(const ParamListEntry* list, std::string_view stored) : list_(list) {
    StringList words = Words(stored);
    for (int i = 0; list_ && !IsEnd(list_[i]); ++i) {
        const ParamListEntry& entry = list_[i];
        if (entry.Name) items_.push_back({i, entry.Name});
        const StringList values = ValuesOf(entry);
        // A negative result means the run was not found. A match shortens words, so a later entry
        // sees only what earlier ones left.
        if (CStringArrayEx::RemoveSequence(words, values.data(), int(values.size())) < 0) continue;
        // Another spelling checks the entry it stands for; an entry without
        // a row checks nothing, its words are taken all the same.
        const int item = ItemOfEntry(entry.ChangeTo >= 0 ? entry.ChangeTo : i);
        // items_ holds only the rows up to entry i here, so ChangeTo finds a row only for an entry
        // at or before this one.
        if (item >= 0) items_[size_t(item)].checked = true;
    }
    additional_ = CStringArrayEx::JoinCommandLine(words, true);
}

// Unnamed entries get no row, so the two numberings can differ: if only entry 1 is unnamed, entry
// 2 is row 1.
int GameParameters::ItemOfEntry(int entry) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].entry == entry) return int(i);
    return -1;
}

void GameParameters::SetChecked(size_t item, bool checked) {
    if (item >= items_.size()) return;
    items_[item].checked = checked;
    const int incompatible = list_[items_[item].entry].Incompatible;
    // Only the checked entry's own rule is read, so exclusion in both directions needs each entry
    // to name the other.
    if (!checked || incompatible < 0) return;
    for (ParameterItem& other : items_)
        if (other.entry == incompatible) other.checked = false;
}

std::string GameParameters::Join() const {
    StringList words;
    for (const ParameterItem& item : items_) {
        if (!item.checked) continue;
        const StringList values = ValuesOf(list_[item.entry]);
        words.insert(words.end(), values.begin(), values.end());
    }
    const StringList additional = Words(additional_);
    words.insert(words.end(), additional.begin(), additional.end());
    return CStringArrayEx::JoinCommandLine(words, true);
}

std::string CommandPreview(const CGameDef& game, std::string_view file, std::string_view param) {
    std::string preview(file);
    preview += ' ';
    // Here the pieces run together: connect "a", password "b", name "c" and param "d" give
    // "a[b][c]d " after the file name.
    if (game.ConnectType == ConnectType::UT) {
        if (game.ParamConnect[0]) preview += game.ParamConnect[0];
        for (const char* piece : {game.ParamPassword[0], game.ParamName[0]})
            if (piece) preview.append("[").append(piece).append("]");
        return preview.append(param).append(" ");
    }
    for (const char* const* strings : {game.ParamAccount, game.ParamGame, game.ParamPassword, game.ParamName}) {
        const StringList pieces = TemplateOf(strings);
        if (!pieces.empty()) preview.append("[").append(CStringArrayEx::JoinCommandLine(pieces, true)).append("] ");
    }
    if (game.ParamDisplay && *game.ParamDisplay) preview.append(game.ParamDisplay).append(" ");
    preview.append(param).append(" ");
    return preview.append(CStringArrayEx::JoinCommandLine(TemplateOf(game.ParamConnect), true));
}

}  // namespace options
