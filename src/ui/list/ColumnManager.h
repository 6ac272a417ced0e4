#pragma once
// The columns of one colour list: which are shown, how wide, and by which
// two keys the rows are sorted; the choice is kept in the settings as
// "<section>Columns" and "<section>ColumnSort". Every defined column is a
// column of the list; a column that is not shown is a hidden section.
//
// The logic needs no widgets: it works on the rows (CColorListDataMembers)
// and an IColumnHeader. Attaching to a CColorListView gives the list a
// CSortHeaderCtrl, which serves as that header, tints the sort columns,
// shows the primary one's direction and reports clicks and right clicks.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings/RegistryKey.h"

class CColorListDataMembers;
class CColorListView;
class QMenu;
class QPoint;
class QWidget;

// What the manager needs of the list's header.
class IColumnHeader {
public:
    virtual ~IColumnHeader() = default;
    // The width of a shown column as the user left it.
    virtual int ColumnWidth(int column) const = 0;
    virtual void ShowColumn(int column, bool shown) = 0;
    // Width, alignment (ColumnFormat) and sort tint (100 primary, 50
    // secondary, 0 none) of a shown column.
    virtual void SetColumn(int column, int width, int format, int tint) = 0;
    // The least width a shown column needs in the list's current fonts for
    // its head's title and for form (a sample of its widest fixed content;
    // may be empty). The header keeps it: a drag of the column stops there.
    virtual int LeastWidth(int /*column*/, std::string_view /*form*/) { return 0; }
    // The column the rows are sorted by first (-1: none) and which way.
    virtual void ShowSortOrder(int /*column*/, bool /*descending*/) {}
};

struct ColumnInfo {
    std::string key;       // the title in the default language: names the column in the settings
    std::string title;     // in the current language
    std::string menuText;  // in the header menu
    int defaultWidth = 100;
    int width = 100;      // the user's; the default until the user sizes the column
    int contentWidth = 0;  // what the content needs (FitToContent); 0: not measured
    std::string form;      // a sample of the widest fixed content ("00:00:00"); empty: none
    int leastWidth = 0;    // what the head and the form need at the current font
    int format = 0;  // ColumnFormat alignment
    int id = 0;      // the owner's number; 0: never sorted, not in the menu
    bool visible = true;
    bool shown = false;
    int state = 0;  // 0 available, 1 greyed in the menu and not shown, 2 left out and not shown
    bool chain = false;
    bool defaultDescending = false;
};

struct SortKey {
    int id = 0;  // 0: none
    bool descending = false;
    bool operator==(const SortKey&) const = default;
};

class CColumnManager {
public:
    // The command of "Reset column width" in the header menu.
    static constexpr int kResetWidthCommand = 0xFFFF;
    // The string id of that text.
    static constexpr unsigned kResetWidthString = 62001;

    // The owner's three-way comparison of two rows by their data pointers
    // (positive when a is greater).
    using Compare = std::function<int(const void* a, const void* b, int columnId)>;
    // Opens the header menu at a global position and gives the chosen
    // command, 0 for none (QMenu::exec by default; tests replace it).
    using MenuRunner = std::function<int(QMenu& menu, const QPoint& globalPos)>;

    CColumnManager();
    virtual ~CColumnManager();
    CColumnManager(const CColumnManager&) = delete;
    CColumnManager& operator=(const CColumnManager&) = delete;

    // Gives the list a sort header and serves it; the key is the settings
    // section the values live in (may be closed: nothing is kept then).
    void Attach(CColorListView* list, const CRegistryKey& key, std::string_view section);
    // The same over any rows and header (no widgets).
    void Attach(CColorListDataMembers* rows, IColumnHeader* header, const CRegistryKey& key,
                std::string_view section);

    // Appends a column (not shown until UpdateColumns). menuText null: the
    // title. defaultDescending: the direction it sorts in when first clicked.
    void AddColumn(std::string_view key, std::string_view title, const char* menuText, int format, bool visible,
                   bool chain, int width, int id, bool defaultDescending = false);
    // AddColumn with key, title and menu text from string ids (menuId 0: the title's).
    void AddColumnById(unsigned titleId, unsigned menuId, int format, bool visible, bool chain, int width, int id,
                       bool defaultDescending = false);
    // index -1: the last column.
    void SetColumnKey(int index, std::string_view key);
    // The column's fixed form (ColumnInfo::form); index -1: the last column.
    void SetColumnForm(int index, std::string_view form);
    int GetColumnIndex(std::string_view key) const;
    // The id of the n-th shown column; 0 when none.
    int GetVisibleColumnId(int n) const;

    void LoadSettings();
    // Also keeps the widths the user dragged the shown columns to.
    void UpdateColumns();
    // Keeps those widths in the settings now (the window's state at the
    // program's end); nothing is written when none changed.
    void StoreWidths();
    // A click on the header of the n-th shown column.
    void OnColumnClick(int n);
    // The header menu at pos; the owner refills after a choice.
    void ShowHeaderMenu(QWidget* owner, const QPoint& globalPos);
    // The menu's items and what a chosen command does.
    void FillHeaderMenu(QMenu& menu) const;
    void RunHeaderMenuCommand(int command);
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }

    // Orders the rows by the sort keys; equal rows keep their order.
    void SortItems(const Compare& compare);
    // Whether a sorts before b by the keys (false for equal rows).
    bool CompareByColumns(const void* a, const void* b, const Compare& compare) const;

    // The owner's answer for a column id (0, 1 or 2; see ColumnInfo::state).
    virtual int GetColumnState(int id);
    // 0: the columns changed (menu); 1: the sort changed (header click).
    virtual void OnColumnsChanged(int reason) = 0;

    // A column the user never sized (at its default width) shows at least
    // contentWidth wide, the widest it was told so far; a column the user
    // sized keeps the user's width. Neither changes the stored width.
    void FitToContent(int index, int contentWidth);
    // The list's font changed: every shown column measures its least again.
    void FitToFont();
    // The width a column shows at: never below its least, whatever was stored.
    static int ShownWidth(const ColumnInfo& column) {
        const int width =
            column.width == column.defaultWidth ? std::max(column.width, column.contentWidth) : column.width;
        return std::max(width, column.leastWidth);
    }

    const std::vector<ColumnInfo>& Columns() const { return columns_; }
    const SortKey& GetSortKey(int k) const { return sort_[k & 1]; }
    // The shown index of a column, -1 when it is not shown.
    int ShownIndexOf(int column) const;
    // The column of the n-th shown one, -1 when none.
    int ColumnOfShown(int n) const;

private:
    int TintOf(const ColumnInfo& column) const;
    // Gives the header the primary sort column and its direction.
    void ShowSortOrder();
    // Takes the header's width of a shown column the user sized; true when
    // it changed.
    bool TakeWidth(size_t index);
    void SaveColumns();
    // Measures a shown column's least and sets it in the header.
    void ApplyColumn(size_t index);
    void SaveSort();
    std::string ValueName(const char* suffix) const;

    std::vector<ColumnInfo> columns_;
    SortKey sort_[2];
    CColorListDataMembers* rows_ = nullptr;
    IColumnHeader* header_ = nullptr;
    CRegistryKey key_;
    std::string section_;
    MenuRunner menuRunner_;
    std::shared_ptr<CColumnManager*> self_ = std::make_shared<CColumnManager*>(this);
};
