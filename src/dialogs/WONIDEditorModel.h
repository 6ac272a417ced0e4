#pragma once
// The rules of the player ID database editor, without Qt: a working copy of
// the database, the rows it shows (hidden kinds left out, sorted by a
// column), the fields of the edit controls, the selection kept as the
// entries' `selected` marks, and what each edit, command and file load does
// to them. The window (WONIDDatabaseDlg.h) only shows this state and hands
// the user's actions here.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/Helpers.h"
#include "rcon/playerdb/WONIDDatabase.h"

// A type's name as the windows show it, in the current language.
std::string WONIDTypeText(WONIDEntryType type);

class WONIDEditorModel {
public:
    // The edit controls' contents.
    struct Fields {
        std::string idText;
        int idKindIndex = -1;  // the ID's kind - 1; -1 none
        std::string commentText;
        std::string namesText;  // a comma list
        int typeIndex = -1;     // a WONIDEntryType; -1 blank
        int bannedState = 0;    // 0 clear, 1 set, 2 mixed
    };
    // Which controls take input.
    struct Enabled {
        bool names = true;
        bool comment = true;
        bool add = false;
    };
    struct FindOptions {
        std::string text;
        bool down = false;
        bool matchCase = false;
        bool wholeName = false;
    };
    enum Column : int { kColHidden, kColNumber, kColId, kColType, kColNames, kColComment, kColumnCount };

    // The working copy starts as global's entries.
    explicit WONIDEditorModel(const CWONIDDatabase& global);

    CWONIDDatabase& Database() { return database_; }
    const std::vector<CWONIDEntry*>& Visible() const { return visible_; }
    int RowCount() const { return int(visible_.size()); }
    Fields& GetFields() { return fields_; }
    const Enabled& GetEnabled() const { return enabled_; }
    bool CanApply() const { return applyEnabled_; }
    bool HideAutoAdded() const { return hideAutoAdded_; }
    bool HideNoNames() const { return hideNoNames_; }

    // What a cell shows and its text colour (kDefaultColor: the list's).
    std::string CellText(int row, int column) const;
    ColorRef CellTextColor(int row, int column) const;

    // Refills the rows from the working copy, hiding and sorting.
    void Rebuild();
    // A click on a column's title: the same column again reverses the rows.
    void ClickColumn(int column);
    // Each toggles its option; the selection is cleared.
    void ToggleHideAutoAdded();
    void ToggleHideNoNames();

    // The user selected rows in the list (ascending or not).
    void SelectRows(const std::vector<int>& rows);
    // The rows whose entries are selected, ascending.
    std::vector<int> SelectedRows() const;
    // The fields and enabled controls from the selection (fromList: the user
    // changed the list's selection) or from the ID typed; an ID typed selects
    // its entry.
    void UpdateSelection(bool fromList = false);

    // Each gives whether the working copy changed.
    bool ChangeComment(const std::string& text);
    bool ChangeNames(const std::string& text);
    bool ChangeType(int typeIndex);
    // The Banned box clicked: set when it was clear, else clear.
    bool ClickBanned();
    // The fields as an entry under the typed ID (replacing one stored).
    void Add();
    // Removes the selected rows' entries.
    void Delete();
    // The next row in the search direction with a name matching; false (and
    // nothing changed) when there is none.
    bool FindNext(const FindOptions& options);
    // The working copy into global; Apply is disabled again.
    void Apply(CWONIDDatabase& global);

    // ---- files; each gives the error text, empty on success ----
    // Replaces (insert: merges into) the working copy with the file's
    // entries; an error changes nothing.
    std::string Open(const std::string& path, bool insert);
    std::string OpenText(const std::string& path, bool insert);
    std::string ImportBannedCfg(const std::string& path);
    // The hidden import of an old client's player file.
    std::string ImportPlayerFile(const std::string& path);
    std::string Save(const std::string& path) { return database_.Save(path); }
    std::string SaveText(const std::string& path) const { return database_.SaveText(path); }
    std::string ExportBannedCfg(const std::string& path) const { return database_.ExportBannedCfg(path); }
    std::string ExportSQL(const std::string& path) const { return database_.ExportSQL(path); }

private:
    CGlobalPlayerID TypedId() const;
    // After a file was read into loaded (null: into the working copy) with
    // error: the rows rebuilt and Apply enabled, unless error is set.
    std::string Loaded(const CWONIDDatabase* loaded, std::string error, bool insert);
    void ClearVisibleMarks();
    bool NameMatches(const std::string& name, const FindOptions& options) const;
    // The selected visible entries get f applied; gives whether there was one.
    template <class F>
    bool ForSelected(F&& f);

    CWONIDDatabase database_;
    std::vector<CWONIDEntry*> visible_;
    Fields fields_;
    Enabled enabled_;
    bool applyEnabled_ = false;
    bool hideAutoAdded_ = false;
    bool hideNoNames_ = false;
    int sortColumn_ = kColHidden;
    bool sortDescending_ = false;
};
