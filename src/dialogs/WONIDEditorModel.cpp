/*
 * Keeps a working copy of the player database and the rules for editing it, without any widgets.
 * visible_ holds pointers to the entries of database_ that pass the filters, in display order, and
 * Rebuild makes it anew after entries are added, removed or replaced. The selection is a mark in
 * each entry, so it survives sorting. UpdateSelection ties marks and fields_ together in either
 * direction: a typed ID marks its entry, and a choice in the list fills the fields. Nothing
 * reaches the real database before Apply.
 */
#include "dialogs/WONIDEditorModel.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "rcon/playerdb/WONIDPlayerFile.h"

namespace {

constexpr ColorRef kBannedColor = 0x0000FF;  // red

// Sorts rows stably in a column's first-click order: largest first, entries
// without names last. The text columns sort by keys taken once, which saves
// the walk from row to entry to text in every comparison.
void SortRows(std::vector<CWONIDEntry*>& rows, int column) {
    if (column == WONIDEditorModel::kColId || column == WONIDEditorModel::kColType) {
        std::stable_sort(rows.begin(), rows.end(), [column](const CWONIDEntry* a, const CWONIDEntry* b) {
            return column == WONIDEditorModel::kColId ? a->id.Compare(b->id) > 0 : a->type > b->type;
        });
        return;
    }
    // The key only points into the entry's own text, which is fine because no entry changes during
    // the sort.
    struct Keyed {
        std::string_view key;
        bool has;  // an entry without names has no key
        CWONIDEntry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (CWONIDEntry* entry : rows) {
        if (column == WONIDEditorModel::kColComment)
            keyed.push_back({entry->comment, true, entry});
        else if (entry->names.empty())
            keyed.push_back({{}, false, entry});
        else
            keyed.push_back({entry->names.front(), true, entry});
    }
    // Two entries without names compare as equal and keep their order, which stable_sort needs for
    // a valid ordering. Names "amy", none and "bob" come out as bob, amy, none. Letters compare by
    // byte value, so "amy" is larger than "Zed" and stands before it.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.has && (!b.has || a.key > b.key); });
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].entry;
}

std::string IdText(const CGlobalPlayerID& id) {
    return std::string(CGlobalPlayerID::GetTypeName(id.GetKind())) + ": " + id.ToString();
}

}  // namespace

WONIDEditorModel::WONIDEditorModel(const CWONIDDatabase& global) {
    database_ = global;
    // The marks are part of the entries and so were copied too; the editor starts with nothing
    // selected. visible_ stays empty until the first Rebuild.
    database_.ForEachEntry([](CWONIDEntry& entry) { entry.selected = 0; });
}

std::string WONIDTypeText(WONIDEntryType type) {
    // The stored names stay English; the shown ones follow the language.
    constexpr unsigned kStrFirstType = 64335;
    // The translated names have consecutive string ids in type order, so type 2 is read from
    // 64337. A type out of range, or a missing translation, falls back to the stored name.
    const std::string text =
        type < kWONIDTypeCount ? CStringEx::LoadTranslated(kStrFirstType + unsigned(type)) : std::string();
    return text.empty() ? GetWONIDTypeName(type) : text;
}

std::string WONIDEditorModel::CellText(int row, int column) const {
    // Rows outside the present list give an empty text, so a stale row number does no harm.
    if (row < 0 || row >= RowCount()) return {};
    const CWONIDEntry& entry = *visible_[size_t(row)];
    switch (column) {
        case kColNumber: return std::to_string(row + 1);
        case kColId: return IdText(entry.id);
        case kColType: return WONIDTypeText(entry.type);
        case kColNames: return entry.GetNamesText();
        case kColComment: return entry.comment;
        default: return {};
    }
}

ColorRef WONIDEditorModel::CellTextColor(int row, int column) const {
    if (row < 0 || row >= RowCount()) return kDefaultColor;
    const CWONIDEntry& entry = *visible_[size_t(row)];
    if (column == kColId) return entry.banned ? kBannedColor : kDefaultColor;
    // Plain entries ("None", black) follow the palette, so they stay
    // readable on a dark one.
    if (column == kColType || column == kColNames)
        return entry.type == WONID_TYPE_NONE ? kDefaultColor : entry.GetColor();
    return kDefaultColor;
}

// Must run after any change that removes or replaces entries and before visible_ is read again,
// since the old pointers may lead to entries that no longer exist.
void WONIDEditorModel::Rebuild() {
    visible_.clear();
    visible_.reserve(database_.Size());
    database_.ForEachEntry([this](CWONIDEntry& entry) {
        if (hideAutoAdded_ && entry.type == WONID_TYPE_AUTO_ADDED) return;
        if (hideNoNames_ && entry.names.empty()) return;
        visible_.push_back(&entry);
    });
    // A sort column outside this range leaves the rows in the database's own order.
    if (sortColumn_ >= kColId && sortColumn_ <= kColComment) SortRows(visible_, sortColumn_);
    // SortRows puts the largest first, so sortDescending_ in fact gives smallest first. The
    // reversal takes in the whole list, which moves entries without names to the top.
    if (sortDescending_) std::reverse(visible_.begin(), visible_.end());
}

void WONIDEditorModel::ClickColumn(int column) {
    if (column == sortColumn_) {
        sortDescending_ = !sortDescending_;
    } else {
        sortColumn_ = column;
        sortDescending_ = false;
    }
    Rebuild();
}

void WONIDEditorModel::ClearVisibleMarks() {
    for (CWONIDEntry* entry : visible_) entry->selected = 0;
}

void WONIDEditorModel::ToggleHideAutoAdded() {
    hideAutoAdded_ = !hideAutoAdded_;
    // Done before Rebuild, while visible_ still holds the rows about to be hidden. Otherwise they
    // would keep their marks and come back selected when the filter is switched off.
    ClearVisibleMarks();
    Rebuild();
}

void WONIDEditorModel::ToggleHideNoNames() {
    hideNoNames_ = !hideNoNames_;
    ClearVisibleMarks();
    Rebuild();
}

void WONIDEditorModel::SelectRows(const std::vector<int>& rows) {
    ClearVisibleMarks();
    for (int row : rows)
        if (row >= 0 && row < RowCount()) visible_[size_t(row)]->selected = 1;
    // true because the marks just set are the source here, and the fields follow them.
    UpdateSelection(true);
}

std::vector<int> WONIDEditorModel::SelectedRows() const {
    std::vector<int> rows;
    for (size_t row = 0; row < visible_.size(); ++row)
        if (visible_[row]->selected) rows.push_back(int(row));
    return rows;
}

CGlobalPlayerID WONIDEditorModel::TypedId() const {
    // The combo index is one less than the kind: index 2 parses the text as kind 3.
    return CGlobalPlayerID::ParseAs(fields_.idKindIndex + 1, fields_.idText);
}

// With fromList the marks decide and the ID fields are filled from them; without it the ID fields
// decide and the marks are rewritten to match.
void WONIDEditorModel::UpdateSelection(bool fromList) {
    std::vector<const CWONIDEntry*> selected;
    for (const CWONIDEntry* entry : visible_)
        if (entry->selected) selected.push_back(entry);
    if (fromList) {
        if (selected.size() == 1 && selected.front()->id.IsValid()) {
            fields_.idText = selected.front()->id.ToString();
            fields_.idKindIndex = selected.front()->id.GetKind() - 1;
        } else {
            // With no row or several, an ID left from an earlier choice would still be looked up
            // below, and would keep the group case from being reached.
            fields_.idText.clear();
        }
    }
    if (fields_.idText.empty() && selected.size() >= 2) {
        // Group editing: only what all selected rows share shows.
        enabled_ = {false, false, false};
        fields_.typeIndex = selected.front()->type;
        fields_.bannedState = selected.front()->banned ? 1 : 0;
        // Once a difference is found the value stays at its mixed form, as no entry equals it:
        // types 2, 5, 2 give 2, then -1, and remain -1. In the same way bannedState stays 2.
        for (const CWONIDEntry* entry : selected) {
            if (entry->type != fields_.typeIndex) fields_.typeIndex = -1;
            if ((entry->banned ? 1 : 0) != fields_.bannedState) fields_.bannedState = 2;
        }
        return;
    }
    const CGlobalPlayerID id = TypedId();
    const CWONIDEntry* found = database_.Find(id);
    // Add is open only for a valid ID that has no entry yet.
    enabled_ = {true, true, id.IsValid() && !found};
    // Without an entry the fields keep what was typed: Add uses them.
    if (found) {
        fields_.commentText = found->comment;
        fields_.namesText = CStringArrayEx::JoinCommaList(found->names);
        fields_.typeIndex = found->type;
        fields_.bannedState = found->banned ? 1 : 0;
    }
    if (!fromList) {
        // Goes through the whole database, not just visible_, so marks on hidden entries are
        // cleared as well. An entry hidden by a filter can be found and marked here without a row
        // to show for it.
        database_.ForEachEntry([&](CWONIDEntry& entry) { entry.selected = found && entry.id == id ? 1 : 0; });
    }
}

// Without an entry for the typed ID the text is only kept for Add, and false tells the caller that
// no row changed.
bool WONIDEditorModel::ChangeComment(const std::string& text) {
    fields_.commentText = text;
    CWONIDEntry* entry = database_.Find(TypedId());
    if (!entry) return false;
    entry->comment = text;
    applyEnabled_ = true;
    return true;
}

bool WONIDEditorModel::ChangeNames(const std::string& text) {
    // The field keeps the text as typed, not the parsed list joined again, so a comma just typed
    // isn't taken away from the user.
    fields_.namesText = text;
    CWONIDEntry* entry = database_.Find(TypedId());
    if (!entry) return false;
    entry->names.clear();
    CStringArrayEx::ParseCommaList(entry->names, text);
    applyEnabled_ = true;
    return true;
}

// Runs f on each marked visible entry. Rebuild waits until the loop is over because it refills the
// very vector being walked, and it is needed as f may change what the filters and the sort look
// at.
template <class F>
bool WONIDEditorModel::ForSelected(F&& f) {
    bool any = false;
    for (CWONIDEntry* entry : visible_) {
        if (!entry->selected) continue;
        f(*entry);
        any = true;
    }
    if (any) applyEnabled_ = true;
    Rebuild();
    return any;
}

bool WONIDEditorModel::ChangeType(int typeIndex) {
    // The index is kept even when it names no type, but then no entry is touched.
    fields_.typeIndex = typeIndex;
    if (typeIndex < 0 || typeIndex >= kWONIDTypeCount) return false;
    return ForSelected([typeIndex](CWONIDEntry& entry) { entry.type = WONIDEntryType(typeIndex); });
}

// From 0 the state goes to 1, from 1 or 2 to 0: the first click on a mixed group lifts all its
// bans, the second bans every row.
bool WONIDEditorModel::ClickBanned() {
    // A click never leaves the box mixed.
    fields_.bannedState = fields_.bannedState == 0 ? 1 : 0;
    const uint8_t banned = uint8_t(fields_.bannedState);
    return ForSelected([banned](CWONIDEntry& entry) { entry.banned = banned; });
}

void WONIDEditorModel::Add() {
    CWONIDEntry entry;
    entry.id = TypedId();
    entry.comment = fields_.commentText;
    entry.type = fields_.typeIndex >= 0 && fields_.typeIndex < kWONIDTypeCount ? WONIDEntryType(fields_.typeIndex)
                                                                                : WONID_TYPE_NONE;
    // A mixed state left over from a group counts as banned, as it isn't 0.
    entry.banned = fields_.bannedState != 0 ? 1 : 0;
    CStringArrayEx::ParseCommaList(entry.names, fields_.namesText);
    if (entry.id.IsValid()) {
        // An entry already stored under this ID is removed first, so the new one replaces it.
        database_.Remove(entry.id);
        database_.Put(std::move(entry));
    }
    Rebuild();
    // The ID field still holds the added ID, so this finds the new entry and marks it.
    UpdateSelection();
}

void WONIDEditorModel::Delete() {
    // The IDs are copied out first, because Remove destroys entries that visible_ still points to.
    std::vector<CGlobalPlayerID> ids;
    for (CWONIDEntry* entry : visible_) {
        if (!entry->selected) continue;
        ids.push_back(entry->id);
        entry->selected = 0;
    }
    for (const CGlobalPlayerID& id : ids) database_.Remove(id);
    Rebuild();
    // After a single row is deleted its ID is no longer found, so the fields keep their contents
    // and Add can put the entry back.
    UpdateSelection();
}

bool WONIDEditorModel::NameMatches(const std::string& name, const FindOptions& options) const {
    if (options.wholeName)
        return options.matchCase ? name == options.text : EqualsNoCase(name, options.text);
    return options.matchCase ? name.find(options.text) != std::string::npos
                             : CStringEx::FindNoCase(name, options.text) >= 0;
}

bool WONIDEditorModel::FindNext(const FindOptions& options) {
    const std::vector<int> selected = SelectedRows();
    const int step = options.down ? 1 : -1;
    // The search starts one step from the topmost selected row, in both directions, and doesn't
    // wrap. With rows 3 and 5 selected, down starts at 4 and up at 2; with none selected among 10
    // rows, they start at 0 and 9.
    int row = selected.empty() ? (options.down ? 0 : RowCount() - 1) : selected.front() + step;
    for (; row >= 0 && row < RowCount(); row += step) {
        const CWONIDEntry& entry = *visible_[size_t(row)];
        // none_of is true for an empty list, so entries without names are passed over.
        if (std::none_of(entry.names.begin(), entry.names.end(),
                         [&](const std::string& name) { return NameMatches(name, options); }))
            continue;
        // The hit is entered as if its ID had been typed, so UpdateSelection marks it and loads
        // its fields.
        fields_.idKindIndex = entry.id.GetKind() - 1;
        fields_.idText = entry.id.ToString();
        UpdateSelection();
        return true;
    }
    return false;
}

void WONIDEditorModel::Apply(CWONIDDatabase& global) {
    // A copy, not a move: the dialog stays open after Apply and goes on editing database_.
    global = database_;
    applyEnabled_ = false;
}

// The common end of the loading methods. An error leaves the working copy untouched; a null loaded
// means the caller has already changed database_, so only the rows need rebuilding.
std::string WONIDEditorModel::Loaded(const CWONIDDatabase* loaded, std::string error, bool insert) {
    if (!error.empty()) return error;
    if (loaded && insert)
        database_.Merge(*loaded);
    else if (loaded)
        database_ = *loaded;
    Rebuild();
    applyEnabled_ = true;
    return {};
}

std::string WONIDEditorModel::Open(const std::string& path, bool insert) {
    // Reading into a separate database means a file that fails halfway can't damage the working
    // copy.
    CWONIDDatabase loaded;
    std::string error = loaded.Load(path, false);
    return Loaded(&loaded, std::move(error), insert);
}

std::string WONIDEditorModel::OpenText(const std::string& path, bool insert) {
    CWONIDDatabase loaded;
    std::string error = loaded.LoadText(path);
    return Loaded(&loaded, std::move(error), insert);
}

std::string WONIDEditorModel::ImportBannedCfg(const std::string& path) {
    // Changes database_ directly. The second argument is the bare file name: "cfg/banned.cfg"
    // gives "banned.cfg".
    database_.ImportBannedCfg(path, std::filesystem::path(path).filename().string());
    return Loaded(nullptr, {}, false);
}

std::string WONIDEditorModel::ImportPlayerFile(const std::string& path) {
    // The :: picks the free function; without it the member of the same name would be found. The
    // import runs while the arguments are evaluated, so it is finished before Loaded rebuilds the
    // rows.
    return Loaded(nullptr, ::ImportPlayerFile(database_, path), false);
}
