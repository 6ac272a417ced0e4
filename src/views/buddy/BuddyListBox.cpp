/*
 * Shows the connection's buddies as a list with painted items and a context menu. The model keeps
 * only indexes into the connection's buddy vector, and the delegate fetches the record behind a
 * row when painting it. An event from the management source makes the box rebuild those indexes.
 * Menu commands act on the selected buddy and go to the connection, a dialog, a chat window or the
 * clipboard. Whatever waits for the user's answer holds an id, since a pointer to a buddy lasts
 * only as long as the vector stays unchanged.
 */
#include "views/buddy/BuddyListBox.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "foundation/events/DebugLog.h"
#include "foundation/text/StringEx.h"
#include "master/MasterConnection.h"
#include "model/UserInterface.h"
#include "ui/SafeText.h"
#include "views/MainFrame.h"
#include "views/buddy/BuddyDialogs.h"
#include "views/buddy/QtBuddyWindows.h"

using buddylist::MenuCommand;
using master::CBuddy;

namespace {

constexpr int kDeleteQuestionId = 63432;  // "Delete %s from your buddy list?"

QString Translated(unsigned id) { return QString::fromStdString(CStringEx::LoadTranslated(id)); }

// The other lines in the list's font; the name a third larger, as 16
// pixels stand to 12.
QFont LineFont(QFont font) {
    // Drops a bold weight the list's font may have, so the name differs from the other lines by
    // size alone.
    font.setWeight(QFont::Normal);
    return font;
}
QFont NameFont(const QFont& listFont) {
    QFont font = LineFont(listFont);
    // A QFont has a pixel size or a point size, and pixelSize() is -1 when it was set in points.
    // The pixel case uses whole numbers: 12 gives 16, and 13 gives 17.
    if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 4 / 3);
    else
        font.setPointSizeF(font.pointSizeF() * 4 / 3);
    return font;
}
constexpr int kTextTop = 2;
// The texts start right of the icon.
constexpr int kTextLeft = 21;
// Between two lines, so that a descender or an underscore stays off the
// line below.
constexpr int kLineGap = 2;

// Opens a dialog modal for its window without a loop of its own.
void OpenModal(QDialog* dialog) {
    // open() returns at once, so the dialog must be on the heap; closing it deletes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace

// --- model ---

CBuddyListModel::CBuddyListModel(const master::CMasterServerConnectionNew& connection, QObject* parent)
    : QAbstractListModel(parent), connection_(connection) {}

// The reset tells attached views to drop their indexes and selection. A caller who wants to keep
// the selection must restore it afterwards, as CBuddyListBox::Refresh does.
void CBuddyListModel::Refresh(bool hideOffline) {
    beginResetModel();
    shown_ = buddylist::ShownBuddies(connection_.Buddies(), hideOffline);
    endResetModel();
}

// Null for a row out of range and also for an index beyond the vector's end, which can occur when
// the connection's list has shrunk since the last Refresh. Use the pointer at once and don't store
// it.
const CBuddy* CBuddyListModel::Buddy(int row) const {
    if (row < 0 || size_t(row) >= shown_.size()) return nullptr;
    const std::vector<CBuddy>& buddies = connection_.Buddies();
    const size_t index = size_t(shown_[size_t(row)]);
    return index < buddies.size() ? &buddies[index] : nullptr;
}

// Searches the shown rows only, so a buddy left out by the offline filter gives -1 like an unknown
// id.
int CBuddyListModel::RowOf(uint32_t buddyId) const {
    for (size_t row = 0; row < shown_.size(); ++row)
        if (const CBuddy* buddy = Buddy(int(row)); buddy && buddy->id == buddyId) return int(row);
    return -1;
}

buddylist::NameMark CBuddyListModel::MarkOf(const CBuddy& buddy) const {
    return buddylist::MarkFor(connection_, buddy.id, buddy.name);
}

// The list is flat: rows exist only under the invalid root index, and an item has no children.
int CBuddyListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()); }

// The delegate paints from the record itself. These roles serve Qt's own uses, such as finding an
// item by typing its name, and the tooltip with the full away text that the item may elide.
QVariant CBuddyListModel::data(const QModelIndex& index, int role) const {
    const CBuddy* buddy = Buddy(index.row());
    if (!buddy) return {};
    switch (role) {
        case Qt::DisplayRole:
            return ServerText(buddy->name);
        case Qt::ToolTipRole:
            return PlainToolTip(ServerText(buddy->awayText));
        default:
            return {};
    }
}

// --- delegate ---

CBuddyItemDelegate::CBuddyItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), online_(CMainFrame::TrayIcon(true)), offline_(CMainFrame::TrayIcon(false)) {}

// Must add up the same fonts and gaps that paint() steps through. With a name 20 pixels high and
// lines of 15 it gives 2 + 20 + 2 * (2 + 15) + 2 = 58.
int CBuddyItemDelegate::ItemHeight(const QFont& listFont) {
    // The name, the status and the away text, each a line of its own.
    const int name = QFontMetrics(NameFont(listFont)).height();
    const int line = QFontMetrics(LineFont(listFont)).height();
    return kTextTop + name + 2 * (kLineGap + line) + kTextTop;
}

QSize CBuddyItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // As wide as the icon: the list stretches an item to its width and the
    // texts elide there, so a narrow pane never scrolls sideways.
    return {kTextLeft, ItemHeight(option.font)};
}

// Draws background, rule, icon and three text lines from the record behind the index. A foreign
// model or a row without a buddy draws nothing, and the return comes before save(), so the
// painter's state stays balanced.
void CBuddyItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const CBuddyListModel*>(index.model());
    const CBuddy* buddy = model ? model->Buddy(index.row()) : nullptr;
    if (!buddy) return;
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QRect rect = option.rect;
    painter->save();
    // The band across the item: a plain one, or the highlight for the
    // selected item, with a rule between items.
    if (selected) {
        painter->fillRect(rect, palette.color(QPalette::Highlight));
    } else {
        QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
        shade.setColorAt(0, palette.color(QPalette::Base));
        shade.setColorAt(1, palette.color(QPalette::AlternateBase));
        painter->fillRect(rect, shade);
    }
    // Drawn after the band, which would otherwise cover it.
    painter->setPen(palette.color(QPalette::Midlight));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    const bool offline = buddy->status == master::BUDDY_OFFLINE;
    (offline ? offline_ : online_).paint(painter, QRect(rect.left() + 1, rect.top() + 1, 16, 16));

    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const int left = rect.left() + kTextLeft;
    // QRect's right() is the last pixel inside: an item 200 wide starting at 0 has right() 199, so
    // the texts get 199 - 21 - 2 = 176. A very narrow pane gives 0 and not a negative width.
    const int width = std::max(0, rect.right() - left - 2);
    // Each line below the one before, as high as its font's metrics say,
    // and one line high; the buddy's texts in islands of their own.
    int top = rect.top() + kTextTop;
    // Draws one elided line and moves top below it. An empty text moves top as well, so the lines
    // after it keep their places.
    const auto line = [&](const QFont& font, const QString& text) {
        const QFontMetrics metrics(font);
        if (!text.isEmpty()) {
            painter->setFont(font);
            painter->drawText(QRect(left, top, width, metrics.height()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              metrics.elidedText(text, Qt::ElideRight, width));
        }
        top += metrics.height() + kLineGap;
    };
    const QFont nameFont = NameFont(option.font);
    const QFont lineFont = LineFont(option.font);
    QString name = PeerText(buddy->name);
    if (const buddylist::NameMark mark = model->MarkOf(*buddy); mark != buddylist::NameMark::None) {
        // The mark stays in sight: a long name gives way to it.
        const QFontMetrics metrics(nameFont);
        // Measures the mark by building it with an empty name, then elides the name to what is
        // left. With a width of 176 and a mark of 60 the name gets 116; a mark wider than the line
        // leaves the name 0.
        const int room =
            width - metrics.horizontalAdvance(QString::fromStdString(buddylist::MarkedName({}, buddy->id, mark)));
        const QString elided = metrics.elidedText(ServerText(buddy->name), Qt::ElideRight, std::max(room, 0));
        name = QString::fromStdString(buddylist::MarkedName(elided.toStdString(), buddy->id, mark));
    }
    line(nameFont, name);
    line(lineFont, PeerText(buddylist::StatusLine(*buddy)));
    line(lineFont, PeerText(buddy->awayText));
    painter->restore();
}

// --- list box ---

CBuddyListBox::CBuddyListBox(BuddyListServices services, QWidget* parent)
    : QListView(parent), services_(std::move(services)), model_(new CBuddyListModel(services_.connection, this)) {
    setModel(model_);
    setItemDelegate(new CBuddyItemDelegate(this));
    // Holds because sizeHint depends on the font alone; the view may then measure one item for the
    // whole list. An item height that varies by buddy would need this removed.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Texts elide to the pane's width: a sideways bar would cover the away
    // text of a pane kept one item high.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    services_.management.Connect(this, "CBuddyListBox::CBuddyListBox");
    // Fills the list at once from what the connection already holds, without waiting for the first
    // event.
    Refresh();
}

// Ends the event connection first, so that no Refresh runs on a box being taken apart.
CBuddyListBox::~CBuddyListBox() { DisconnectAll(); }

// The event's arguments are not looked at: whatever the management source reports rebuilds the
// list.
void CBuddyListBox::OnEvent(int, intptr_t, intptr_t) { Refresh(); }

void CBuddyListBox::Refresh() {
    const CBuddy* selected = SelectedBuddy();
    // Kept in 64 bits so that -1 can mean "none" beside every 32-bit id. The id is copied because
    // the reset clears the selection; a buddy that the filter now hides ends up unselected.
    const int64_t selectedId = selected ? int64_t(selected->id) : -1;
    model_->Refresh(buddylist::HideOfflineBuddies());
    if (selectedId >= 0)
        if (const int row = model_->RowOf(uint32_t(selectedId)); row >= 0) setCurrentIndex(model_->index(row));
}

const CBuddy* CBuddyListBox::SelectedBuddy() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : model_->Buddy(rows.front().row());
}

// Builds a new menu from the state at this moment; the caller sees to its deletion. Entries that
// need a buddy are disabled when none is selected.
QMenu* CBuddyListBox::MakeContextMenu(QWidget* parent) {
    const buddylist::MenuState state = buddylist::MenuStateFor(SelectedBuddy(), buddylist::HideOfflineBuddies());
    auto* menu = new QMenu(parent);
    // The box is the context object of the connection, so an action cannot call into a box that
    // has been destroyed.
    const auto add = [this](QMenu* to, const QString& text, MenuCommand command, bool enabled = true) {
        QAction* action = to->addAction(text, this, [this, command] { RunCommand(command); });
        action->setEnabled(enabled);
        return action;
    };
    add(menu, Translated(11462), MenuCommand::Search);
    add(menu, Translated(64500), MenuCommand::SetAway);
    add(menu, Translated(61226), MenuCommand::Delete, state.selection);
    add(menu, Translated(64501), MenuCommand::SendMessage, state.selection);
    if (state.watchShown) add(menu, Translated(64502), MenuCommand::WatchServer, state.watchEnabled);
    menu->addSeparator();
    QMenu* copy = menu->addMenu(Translated(61273));
    // Disabling the submenu covers its three entries, which therefore carry no condition of their
    // own.
    copy->setEnabled(state.selection);
    add(copy, Translated(61237), MenuCommand::CopyName);
    add(copy, Translated(61254), MenuCommand::CopyAddress);
    add(copy, Translated(64503), MenuCommand::CopyAwayText);
    menu->addSeparator();
    QAction* hide = add(menu, Translated(61400), MenuCommand::HideOffline);
    hide->setCheckable(true);
    hide->setChecked(state.hideTicked);
    menu->addSeparator();
    add(menu, Translated(61414), MenuCommand::Refresh);
    return menu;
}

// The selection is read when the command runs, not when the menu was built, so the commands that
// need a buddy check again and do nothing without one.
void CBuddyListBox::RunCommand(MenuCommand command) {
    const CBuddy* buddy = SelectedBuddy();
    switch (command) {
        case MenuCommand::Search:
            OpenModal(new CBuddyListSearch(services_.connection, services_.management, services_.ui, window()));
            return;
        case MenuCommand::SetAway:
            OpenModal(new CAwayBox(services_.connection, window()));
            return;
        case MenuCommand::Delete:
            DeleteSelected();
            return;
        case MenuCommand::SendMessage:
            OpenChat();
            return;
        case MenuCommand::WatchServer:
            // Checks the status once more, as the buddy may have left the game while the menu was
            // open. Without a goToAddress callback the command does nothing.
            if (buddy && buddy->status == master::BUDDY_INGAME && services_.goToAddress)
                services_.goToAddress(buddy->GetAddressText());
            return;
        case MenuCommand::CopyName:
            if (buddy) Copy(buddy->name);
            return;
        case MenuCommand::CopyAddress:
            if (buddy) Copy(buddy->GetAddressText());
            return;
        case MenuCommand::CopyAwayText:
            if (buddy) Copy(buddy->awayText);
            return;
        case MenuCommand::HideOffline:
            // Flips the stored setting and refilters the buddies already held; nothing is asked of
            // the master.
            buddylist::SetHideOfflineBuddies(!buddylist::HideOfflineBuddies());
            Refresh();
            return;
        case MenuCommand::Refresh:
            // Only sends the request. The rows change when the management source reports an event.
            services_.connection.SendBuddyListRequest();
            return;
    }
}

void CBuddyListBox::DeleteSelected() {
    const CBuddy* buddy = SelectedBuddy();
    if (!buddy) return;
    const uint32_t id = buddy->id;
    // The question is put together now, while the record is certain to be there.
    const std::string question = CStringEx::FormatTranslated(kDeleteQuestionId, buddy->name.c_str());
    // The buddy may be gone once the user answers: only its id is kept.
    const auto answered = [self = QPointer<CBuddyListBox>(this), id](core::MessageAnswer answer) {
        // The box itself may be gone by then too; the guarded pointer is null in that case and the
        // answer is dropped.
        if (!self || answer != core::MessageAnswer::Yes) return;
        // The delete goes out before the request for a new list. No row is removed here: the box
        // changes with the next refresh.
        self->services_.connection.SendDeleteBuddy(id);
        self->services_.connection.SendBuddyListRequest();
    };
    services_.ui.AskLater(question, CStringEx::LoadTranslated(64504), core::MessageButtons::YesNoDefaultNo,
                          core::MessageIcon::Question, answered);
}

void CBuddyListBox::OpenChat() {
    const CBuddy* buddy = SelectedBuddy();
    ConsoleTrace("Sel: %d\n", buddy ? currentIndex().row() : -1);
    // The window is given the id, so it doesn't depend on the record staying in place.
    if (buddy) services_.windows.ShowChatWindow(buddy->id, true);
}

// A null clipboard service means the box's own system clipboard. The cast gives both branches the
// same type, so that the choice yields a reference and no copy.
void CBuddyListBox::Copy(const std::string& text) {
    (services_.clipboard ? *services_.clipboard : static_cast<IClipboard&>(systemClipboard_)).SetText(text);
}

void CBuddyListBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = MakeContextMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CBuddyListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class handles the click first, so the chat is opened for the selection it leaves.
    QListView::mouseDoubleClickEvent(event);
    OpenChat();
}

// --- view ---

CBuddyListViewEx::CBuddyListViewEx(BuddyListServices services, QWidget* parent)
    : QWidget(parent), box_(new CBuddyListBox(std::move(services), this)) {
    auto* layout = new QVBoxLayout(this);
    // Without margins the view's height is the box's height, which minimumSizeHint counts on.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);
}

// Lets the pane shrink to one whole item and no further: an item of 58 with a frame of 1 needs 58
// + 2 * 1 = 60 pixels.
QSize CBuddyListViewEx::minimumSizeHint() const {
    return {box_->minimumSizeHint().width(), CBuddyItemDelegate::ItemHeight(box_->font()) + 2 * box_->frameWidth()};
}
