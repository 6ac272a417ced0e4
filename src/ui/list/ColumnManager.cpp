/*
 * Holds the column choices, applies them to a header and writes them to the settings. A position
 * in columns_ is used directly as the header's column number, while clicks arrive as a count over
 * the shown columns and are translated. Attaching comes first, then adding the columns, then
 * LoadSettings, which finds columns by key, and then UpdateColumns, which brings the header in
 * line. A click or menu choice changes the state here and ends in OnColumnsChanged, where the
 * owner updates the columns or sorts the rows.
 */
#include "ui/list/ColumnManager.h"

#include <QMenu>
#include <algorithm>

#include "foundation/text/StringEx.h"
#include "platform/RegFile.h"
#include "ui/list/ColorListView.h"
#include "ui/list/ColumnLayout.h"
#include "ui/list/SortHeader.h"

CColumnManager::CColumnManager() = default;
CColumnManager::~CColumnManager() = default;

void CColumnManager::Attach(CColorListView* list, const CRegistryKey& key, std::string_view section) {
    auto* header = new CSortHeaderCtrl(list);
    list->setHeader(header);
    header->setSectionsClickable(true);  // the view sets it from its own sorting, which it never does
    // The header may outlive the manager (a view that derives from both):
    // its handlers reach the manager only while it lives.
    const std::weak_ptr<CColumnManager*> manager = self_;
    // The header counts every column but OnColumnClick counts only shown ones: with column 1
    // hidden, a click on column 2 is passed on as 1.
    header->SetClickHandler([manager](int column) {
        if (const auto self = manager.lock()) {
            const int n = (*self)->ShownIndexOf(column);
            if (n >= 0) (*self)->OnColumnClick(n);
        }
    });
    header->SetMenuHandler([manager, list](const QPoint& pos) {
        if (const auto self = manager.lock()) (*self)->ShowHeaderMenu(list, pos);
    });
    header->SetStoreHandler([manager] {
        if (const auto self = manager.lock()) (*self)->StoreWidths();
    });
    header->SetFontHandler([manager] {
        if (const auto self = manager.lock()) (*self)->FitToFont();
    });
    Attach(&list->Members(), header, key, section);
}

// Has to run before the columns are added, because AddColumn inserts into the rows only when they
// are set.
void CColumnManager::Attach(CColorListDataMembers* rows, IColumnHeader* header, const CRegistryKey& key,
                            std::string_view section) {
    rows_ = rows;
    header_ = header;
    key_ = key;
    section_ = section;
}

void CColumnManager::AddColumn(std::string_view key, std::string_view title, const char* menuText, int format,
                               bool visible, bool chain, int width, int id, bool defaultDescending) {
    ColumnInfo column;
    column.key = key;
    column.title = title;
    column.menuText = menuText ? std::string(menuText) : column.title;
    column.defaultWidth = column.width = width;
    column.format = format;
    column.id = id;
    column.visible = visible;
    column.chain = chain;
    column.defaultDescending = defaultDescending;
    columns_.push_back(std::move(column));
    if (rows_) {
        // The new section is hidden at once to agree with shown, which starts false. UpdateColumns
        // calls ShowColumn only where the two states differ, so they must match from the start.
        const int index = rows_->InsertColumn(rows_->GetColumnCount(), title, format);
        if (header_) header_->ShowColumn(index, false);
    }
}

void CColumnManager::AddColumnById(unsigned titleId, unsigned menuId, int format, bool visible, bool chain,
                                   int width, int id, bool defaultDescending) {
    const std::string menu = CStringEx::LoadTranslated(menuId ? menuId : titleId);
    AddColumn(CStringEx::LoadTranslated(titleId, true), CStringEx::LoadTranslated(titleId), menu.c_str(), format,
              visible, chain, width, id, defaultDescending);
}

void CColumnManager::SetColumnKey(int index, std::string_view key) {
    if (index == -1) index = int(columns_.size()) - 1;
    if (index >= 0 && index < int(columns_.size())) columns_[size_t(index)].key = key;
}

void CColumnManager::SetColumnForm(int index, std::string_view form) {
    if (index == -1) index = int(columns_.size()) - 1;
    // An unchanged form ends here and costs no new measuring. A form given to a column that is not
    // shown is just kept, and is measured when UpdateColumns shows the column.
    if (index < 0 || index >= int(columns_.size()) || columns_[size_t(index)].form == form) return;
    columns_[size_t(index)].form = form;
    if (columns_[size_t(index)].shown) ApplyColumn(size_t(index));
}

int CColumnManager::GetColumnIndex(std::string_view key) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].key == key) return int(i);
    return -1;
}

// Counts n down over the shown columns: with columns 0 and 2 shown, n = 1 skips 0 and gives 2.
// ShownIndexOf is the inverse.
int CColumnManager::ColumnOfShown(int n) const {
    if (n < 0) return -1;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].shown && n-- == 0) return int(i);
    return -1;
}

int CColumnManager::ShownIndexOf(int column) const {
    if (column < 0 || column >= int(columns_.size()) || !columns_[size_t(column)].shown) return -1;
    int n = 0;
    for (int i = 0; i < column; ++i) n += columns_[size_t(i)].shown;
    return n;
}

int CColumnManager::GetVisibleColumnId(int n) const {
    const int column = ColumnOfShown(n);
    return column < 0 ? 0 : columns_[size_t(column)].id;
}

std::string CColumnManager::ValueName(const char* suffix) const { return section_ + suffix; }

void CColumnManager::LoadSettings() {
    if (!key_.IsOpen()) return;
    std::string text;
    key_.QueryString(ValueName("Columns"), text, "");
    for (const StoredColumn& stored : ParseColumnsValue(text)) {
        const int index = GetColumnIndex(stored.key);
        if (index < 0) continue;  // a column that is gone
        ColumnInfo& column = columns_[size_t(index)];
        if (stored.visible) column.visible = *stored.visible;
        // A missing or invalid width falls back to the default, whereas an invalid visible flag
        // leaves the column's current choice alone.
        column.width = stored.width.value_or(column.defaultWidth);
    }
    text.clear();
    key_.QueryString(ValueName("ColumnSort"), text, "");
    const auto keys = ParseColumnSortValue(text);
    if (!keys) return;
    for (size_t k = 0; k < keys->size(); ++k) {
        const int index = GetColumnIndex((*keys)[k].key);
        // k stays below 2, the size of sort_, because the parser refuses more than four items. The
        // id is kept rather than the position, as the comparison and the tint work by id.
        if (index >= 0) sort_[k] = SortKey{columns_[size_t(index)].id, (*keys)[k].descending};
    }
}

int CColumnManager::TintOf(const ColumnInfo& column) const {
    // An empty sort key also has id 0, so without this test every column without an id would be
    // tinted as a sort column.
    if (column.id == 0) return 0;
    if (column.id == sort_[0].id) return 100;
    if (column.id == sort_[1].id) return 50;
    return 0;
}

void CColumnManager::ShowSortOrder() {
    if (!header_) return;
    int shown = -1;
    // Nothing is marked when there is no primary key, and also when the primary column is not
    // shown, although the rows may still be sorted by it.
    for (size_t i = 0; i < columns_.size() && sort_[0].id != 0; ++i)
        if (columns_[i].id == sort_[0].id && columns_[i].shown) shown = int(i);
    header_->ShowSortOrder(shown, sort_[0].descending);
}

bool CColumnManager::TakeWidth(size_t index) {
    ColumnInfo& column = columns_[index];
    if (!column.shown || !header_) return false;
    const int width = header_->ColumnWidth(int(index));
    // The header is compared with ShownWidth, not with width, so widening done by the program is
    // not taken for a drag. With a stored 40 and a least of 60 the header reports 60, which
    // matches, and 40 stays stored.
    if (width == ShownWidth(column) || width < 0) return false;
    column.width = width;
    return true;
}

void CColumnManager::StoreWidths() {
    bool changed = false;
    // TakeWidth stands first so that it runs for every column; after the || it would be skipped
    // once one width had changed.
    for (size_t i = 0; i < columns_.size(); ++i) changed = TakeWidth(i) || changed;
    if (changed) SaveColumns();
}

void CColumnManager::UpdateColumns() {
    bool changed = false;
    for (size_t i = 0; i < columns_.size(); ++i) {
        ColumnInfo& column = columns_[i];
        column.state = column.id ? GetColumnState(column.id) : 0;
        const bool show = column.visible && column.state == 0;
        // The width is taken while shown still has its old value. A column about to be hidden can
        // still hand over a dragged width, and one about to appear is passed over, since its
        // header width means nothing yet.
        changed = TakeWidth(i) || changed;
        if (show != column.shown) {
            changed = true;
            column.shown = show;
            if (header_) header_->ShowColumn(int(i), show);
        }
    }
    // The sorted column's least holds its arrow.
    ShowSortOrder();
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].shown) ApplyColumn(i);
    if (changed) SaveColumns();
}

void CColumnManager::SaveColumns() {
    if (!key_.IsOpen()) return;
    StringList items;
    for (const ColumnInfo& column : columns_) {
        items.push_back(column.key);
        // Stores the user's choice, not shown, so a column held back only by its state returns
        // when the owner makes it available again.
        items.push_back(std::to_string(column.visible ? 1 : 0));
        items.push_back(std::to_string(column.width));
    }
    const std::string value = CStringArrayEx::JoinCommandLine(items, true);
    // The size includes the terminating null that a registry string is stored with.
    key_.SetValue(ValueName("Columns"), platform::kRegSz, value.c_str(), value.size() + 1);
}

void CColumnManager::ApplyColumn(size_t index) {
    if (!header_) return;
    ColumnInfo& column = columns_[index];
    // The least must be measured before the next line, because ShownWidth reads leastWidth.
    column.leastWidth = header_->LeastWidth(int(index), column.form);
    header_->SetColumn(int(index), ShownWidth(column), column.format, TintOf(column));
}

void CColumnManager::FitToFont() {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].shown) ApplyColumn(i);
}

// The content width only grows. A column at its default 100 with content of 130 shows at 130 while
// width stays 100, so the settings still hold the default.
void CColumnManager::FitToContent(int index, int contentWidth) {
    if (index < 0 || size_t(index) >= columns_.size()) return;
    ColumnInfo& column = columns_[size_t(index)];
    if (contentWidth <= column.contentWidth) return;
    // A width the user dragged to meanwhile is the user's.
    if (column.shown && header_ && header_->ColumnWidth(index) != ShownWidth(column)) return;
    column.contentWidth = contentWidth;
    if (column.shown && header_) header_->SetColumn(index, ShownWidth(column), column.format, TintOf(column));
}

void CColumnManager::OnColumnClick(int n) {
    const int index = ColumnOfShown(n);
    if (index < 0) return;
    const ColumnInfo& column = columns_[size_t(index)];
    if (column.id == 0) return;  // a column without id is never sorted
    if (column.id == sort_[0].id) {
        sort_[0].descending = !sort_[0].descending;
    } else {
        // The old primary key moves down before it is overwritten. Sorted by id 3, a click on a
        // chaining column with id 5 gives 5 then 3; without chain only 5 remains. A click on the
        // primary column flips its direction and leaves the secondary key alone.
        sort_[1] = column.chain ? sort_[0] : SortKey{};
        sort_[0] = SortKey{column.id, column.defaultDescending};
    }
    SaveSort();
    ShowSortOrder();
    // Every shown column is applied again, since the tints move and the arrow can change what a
    // head needs.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].shown) ApplyColumn(i);
    // The rows are not reordered here; that happens when the owner calls SortItems.
    OnColumnsChanged(1);
}

void CColumnManager::SaveSort() {
    if (!key_.IsOpen()) return;
    StringList items;
    for (const SortKey& key : sort_) {
        // Stops at the first empty key, so the value holds no pair, one or two, always with the
        // primary first. With no sort an empty list is stored.
        if (key.id == 0) break;
        const auto it =
            std::find_if(columns_.begin(), columns_.end(), [&](const ColumnInfo& c) { return c.id == key.id; });
        if (it == columns_.end()) break;
        items.push_back(it->key);
        items.push_back(std::to_string(key.descending ? 1 : 0));
    }
    const std::string value = CStringArrayEx::JoinCommandLine(items, true);
    key_.SetValue(ValueName("ColumnSort"), platform::kRegSz, value.c_str(), value.size() + 1);
}

void CColumnManager::FillHeaderMenu(QMenu& menu) const {
    for (const ColumnInfo& column : columns_) {
        if (column.id == 0 || column.state == 2) continue;
        QAction* action = menu.addAction(QString::fromStdString(column.menuText));
        action->setData(column.id);
        action->setCheckable(true);
        // The check mark follows the user's choice rather than shown, so a greyed item still tells
        // what was chosen.
        action->setChecked(column.visible);
        action->setEnabled(column.state != 1);
    }
    menu.addSeparator();
    std::string reset = CStringEx::LoadTranslated(kResetWidthString);
    if (reset.empty()) reset = "Reset column width";
    menu.addAction(QString::fromStdString(reset))->setData(kResetWidthCommand);
}

void CColumnManager::ShowHeaderMenu(QWidget* owner, const QPoint& globalPos) {
    QMenu menu(owner);
    FillHeaderMenu(menu);
    int command = 0;
    if (menuRunner_) {
        // A menu closed without a choice gives command 0, which RunHeaderMenuCommand ignores
        // without telling the owner.
        command = menuRunner_(menu, globalPos);
    } else if (const QAction* chosen = menu.exec(globalPos)) {
        command = chosen->data().toInt();
    }
    RunHeaderMenuCommand(command);
}

void CColumnManager::RunHeaderMenuCommand(int command) {
    if (command == 0) return;
    if (command == kResetWidthCommand) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            ColumnInfo& column = columns_[i];
            // Hiding the column and clearing shown keeps TakeWidth from reading the old header
            // width back over the default. The next UpdateColumns sees the column as newly shown,
            // sets its width and saves.
            if (column.shown && header_) header_->ShowColumn(int(i), false);
            column.shown = false;
            column.width = column.defaultWidth;
        }
    } else {
        const auto it =
            std::find_if(columns_.begin(), columns_.end(), [&](const ColumnInfo& c) { return c.id == command; });
        if (it == columns_.end()) return;
        // Only the choice flips here; the header and the settings follow when the owner calls
        // UpdateColumns.
        it->visible = !it->visible;
    }
    OnColumnsChanged(0);
}

bool CColumnManager::CompareByColumns(const void* a, const void* b, const Compare& compare) const {
    for (const SortKey& key : sort_) {
        if (key.id == 0) break;
        const int r = compare(a, b, key.id);
        // Descending reverses the test, not the final result, so equal rows still go on to the
        // next key and end as false. A sort needs that: negating the result would place two equal
        // rows each before the other.
        if (r != 0) return key.descending ? r > 0 : r < 0;
    }
    return false;
}

void CColumnManager::SortItems(const Compare& compare) {
    // Without a primary key the rows stay in their present order.
    if (!rows_ || sort_[0].id == 0) return;
    rows_->SortRows([&](const void* a, const void* b) { return CompareByColumns(a, b, compare); });
}

// By default every column is available; an owner overrides this to grey or leave out some.
int CColumnManager::GetColumnState(int) { return 0; }
