#pragma once
// The buddy list view: one item per shown buddy with its name, status line
// and away text, a line each, refreshed on every "Management" event. Double
// click opens the buddy's chat; the context menu searches, deletes, copies,
// watches the buddy's server and hides offline buddies.
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "master/Buddy.h"
#include "ui/Clipboard.h"
#include "views/buddy/BuddyListRules.h"

namespace master {
class CMasterServerConnectionNew;
}
namespace core {
class IUserInterface;
}
class CQtBuddyWindows;
class QMenu;

struct BuddyListServices {
    BuddyListServices(master::CMasterServerConnectionNew& c, CEventSource& m, CQtBuddyWindows& w, core::IUserInterface& u)
        : connection(c), management(m), windows(w), ui(u) {}
    master::CMasterServerConnectionNew& connection;
    // "Management".
    CEventSource& management;
    CQtBuddyWindows& windows;
    core::IUserInterface& ui;
    // Null: the system clipboard.
    IClipboard* clipboard = nullptr;
    // Puts an address into the main window's address bar; unset: nothing.
    std::function<void(std::string_view)> goToAddress;
};

// The shown buddies: each row refers to a record of the connection's array
// by its index, valid until the next refresh.
class CBuddyListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit CBuddyListModel(const master::CMasterServerConnectionNew& connection, QObject* parent = nullptr);

    void Refresh(bool hideOffline);
    // Null for a row that no longer refers to a record.
    const master::CBuddy* Buddy(int row) const;
    // The row of a buddy id; -1 when it has none.
    int RowOf(uint32_t buddyId) const;
    // How a buddy's item marks the name, where it could pass for another's.
    buddylist::NameMark MarkOf(const master::CBuddy& buddy) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const master::CMasterServerConnectionNew& connection_;
    std::vector<int> shown_;
};

// Paints an item: a band (highlighted when selected), the grey or coloured
// program icon, the name a third larger than the list's font and the other
// lines in it, laid out by the fonts' metrics and elided to the item's width.
class CBuddyItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The width the list asks for.
    static constexpr int kBandWidth = 342;
    // The height of an item in a list with that font.
    static int ItemHeight(const QFont& listFont);

    explicit CBuddyItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon online_;
    QIcon offline_;
};

class CBuddyListBox final : public QListView, public CEventListener {
    Q_OBJECT

public:
    explicit CBuddyListBox(BuddyListServices services, QWidget* parent = nullptr);
    ~CBuddyListBox() override;

    // Fills the list again from the buddy array; the selected buddy stays selected.
    void Refresh();
    // The selected item's buddy; null when none.
    const master::CBuddy* SelectedBuddy() const;
    // The context menu, built fresh; owned by the caller.
    QMenu* MakeContextMenu(QWidget* parent);
    void RunCommand(buddylist::MenuCommand command);
    // Double click: the selected buddy's chat window.
    void OpenChat();

    CBuddyListModel* Model() const { return model_; }

    // "Management": any event refreshes.
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Copy(const std::string& text);
    void DeleteSelected();

    BuddyListServices services_;
    QtClipboard systemClipboard_;
    CBuddyListModel* model_;
};

// The view that the main window's splitter places by its class name.
class CBuddyListViewEx final : public QWidget {
    Q_OBJECT

public:
    explicit CBuddyListViewEx(BuddyListServices services, QWidget* parent = nullptr);
    CBuddyListBox* ListBox() const { return box_; }
    QSize sizeHint() const override { return {CBuddyItemDelegate::kBandWidth, 200}; }
    // One buddy: the splitter never takes the list away.
    QSize minimumSizeHint() const override;

private:
    CBuddyListBox* box_;
};
