/*
 * Draws and drives an address field with a drop-down list of servers, and the bar that holds it.
 * The bar owns an AddressBarModel that keeps rows, selection and parsed address; the field and its
 * list hold a reference to it and read their rows from there. Typing, steps, clicks and deletes
 * leave the field as signals, the bar passes them to the model and writes the resulting text back
 * with setText, which does not emit textEdited, so nothing loops. Changed rows need RowsChanged,
 * so that row count, column widths and highlight are brought back in line with the model.
 */
#include "engine/ServerController.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "views/AddressBar.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/events/DebugLog.h"
#include "foundation/text/StringEx.h"
#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/GameIconProvider.h"
#include "ui/SafeText.h"
#include "ui/controls/DropDown.h"
#include "ui/controls/ImageButton.h"
#include "ui/list/ReadableColor.h"
#include "views/ServerDialogBars.h"
#include "views/ServerListBar.h"
#include "views/ServerListRows.h"

// Empty items, as many as the model has rows: the delegate draws them.
class RowCountModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    // The reset makes the view and its selection model drop the current row without a signal, so
    // the model's selected row survives and RowsChanged can show it again through ShowSelection.
    void SetCount(int count) {
        beginResetModel();
        count_ = count;
        endResetModel();
    }

private:
    int count_ = 0;
};

namespace {

constexpr int kColumnGap = 8;
constexpr int kVisibleRows = 20;
// These are indexes into widths_, not the order on screen: DrawRow puts the two find columns
// first. The start values in MeasureRowsInView are listed in this order, so a change here has to
// be made there too.
enum Column { kAddress, kGame, kPlayers, kMap, kFind1, kFind2, kName };

// Only the row number of the index is used; what is drawn comes from the model through DrawRow.
// The field is both parent and reference, so the delegate cannot outlive it.
class RowDelegate final : public QStyledItemDelegate {
public:
    explicit RowDelegate(CIPComboBox& combo) : QStyledItemDelegate(&combo), combo_(combo) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        combo_.DrawRow(*painter, option.rect, index.row(), selected);
    }
    // The height must be ItemHeight(), because RowsInView divides the height of the list by it to
    // count rows.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(combo_.width(), combo_.ItemHeight());
    }

private:
    CIPComboBox& combo_;
};

// The drop-down button's arrow in the field's text colour.
QIcon ArrowIcon(const QWidget* widget) {
    QIcon icon;
    // One pixmap for each scale, both 12 by 12 in logical units. With the device pixel ratio set
    // before painting, the same arrow coordinates fill the 24 pixel pixmap as well.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(12 * scale, 12 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(widget->palette().color(QPalette::Text));
        const QPointF arrow[] = {{2.5, 4.5}, {9.5, 4.5}, {6, 8.5}};
        painter.drawPolygon(arrow, 3);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A green plus: add the server to the list.
CImageButton::Bitmap AddBitmap() {
    return DrawnBitmap([](QPainter& p) {
        // Both bars are centred on (8, 8): the upright one runs from 6.5 to 9.5 across, the level
        // one from 2.5 to 13.5.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 150, 60));
        p.drawRect(QRectF(6.5, 2.5, 3, 11));
        p.drawRect(QRectF(2.5, 6.5, 11, 3));
    });
}

std::string Bytes(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

// ---- the address box -------------------------------------------------------

CIPComboBox::CIPComboBox(AddressBarModel& model, QWidget* parent)
    : QLineEdit(parent), model_(model), popup_(new QListView(this)), rows_(new RowCountModel(this)) {
    SetControlId(this, kId);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(180);
    QAction* drop = addAction(ArrowIcon(this), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("DropDown"));
    connect(drop, &QAction::triggered, this, [this] { IsDroppedDown() ? HidePopup() : ShowPopup(); });

    // As a Qt::Popup the list is a window of its own although the field is its parent, so it can
    // be larger than the bar and closes on a click outside.
    popup_->setWindowFlags(Qt::Popup);
    popup_->setModel(rows_);
    popup_->setItemDelegate(new RowDelegate(*this));
    popup_->setUniformItemSizes(true);
    popup_->setSelectionMode(QAbstractItemView::SingleSelection);
    popup_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    popup_->setMouseTracking(true);
    // Two filters are needed: keys arrive at the list itself, paint events at its viewport.
    popup_->installEventFilter(this);
    popup_->viewport()->installEventFilter(this);
    connect(popup_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Set here as well as on currentChanged, since a click on the row that is already current
        // changes nothing and sends no such signal.
        model_.SetSelectedRow(index.row());
        emit rowChosen(false);
    });
    // Moves made by the list itself reach the model here. An invalid index has row -1, which
    // stands for no selection.
    connect(popup_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { model_.SetSelectedRow(current.row()); });
    // Rows scrolled into view may need more room.
    connect(popup_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FitPopupWidth(); });
}

// Ends the timer connection made in Init, so no tick reaches a field that is being destroyed.
CIPComboBox::~CIPComboBox() { DisconnectAll(); }

void CIPComboBox::Init(CEventSource* timer1000) {
    if (timer1000) timer1000->Connect(this, "CIPComboBox::Init");
}

// At least 18 pixels: a font 14 high would give 16 and gets 18, one 20 high gets 22. The squares
// for the icons are this less 2.
int CIPComboBox::ItemHeight() const { return std::max(fontMetrics().height() + 2, 18); }

bool CIPComboBox::IsDroppedDown() const { return popup_->isVisible(); }

// OnDropDown comes first because the height is taken from the model's rows. An empty list still
// gets the height of one row, and 50 rows get that of 20, which is 360 pixels plus the frame at 18
// a row. FitPopupWidth comes after show(), as it does nothing while the list is hidden.
void CIPComboBox::ShowPopup() {
    model_.OnDropDown();
    const int height = ItemHeight() * std::clamp(int(model_.Rows().size()), 1, kVisibleRows) + 2 * popup_->frameWidth();
    popup_->setGeometry(DropDownRect(*this, QSize(width(), height)));
    popup_->show();
    popup_->setFocus(Qt::PopupFocusReason);
    ShowSelection();
    FitPopupWidth();
}

int CIPComboBox::RowsWidth() const {
    // The cell borders, the icon and key squares, the flag, every column's
    // gap and as much air after the name.
    const int h = ItemHeight() - 2;
    // For a row height of 18, h is 16 and this starts at 2 + 32 + 8 = 42 plus the flag and the
    // name. Four columns at their least width of 10 then add 18 each, giving 114. The sum has to
    // follow the steps of x in DrawRow, or names are cut off or space is left over.
    int width = 2 + 2 * h + kFlagWidth + widths_[kName] + kColumnGap;
    for (const Column c : {kFind1, kFind2})
        if (widths_[c] != 0) width += widths_[c] + kColumnGap;
    for (const Column c : {kAddress, kGame, kPlayers, kMap}) width += widths_[c] + kColumnGap;
    return width;
}

void CIPComboBox::FitPopupWidth() {
    if (!IsDroppedDown()) return;
    MeasureRowsInView();
    // At least to the bar's end, as the field's own list.
    const QWidget* bar = parentWidget() ? parentWidget() : this;
    // x() is relative to the bar, so with a bar 800 wide and the field at 60 the least width is
    // 740.
    const int width = DropDownWidth(*this, *popup_, RowsWidth(), bar->width() - x());
    // The geometry is set only when the width differs, so scrolling through rows that fit does not
    // move the window.
    if (width != popup_->width()) popup_->setGeometry(DropDownRect(*this, QSize(width, popup_->height())));
}

void CIPComboBox::HidePopup() { popup_->hide(); }

// The list model is reset only when the number of rows changed; otherwise a repaint is enough, as
// the rows hold no data. While the list is closed the widths just stay marked as out of date, to
// be measured when it next shows.
void CIPComboBox::RowsChanged() {
    widthsValid_ = false;
    const int count = int(model_.Rows().size());
    if (rows_->rowCount({}) != count)
        rows_->SetCount(count);
    else
        popup_->viewport()->update();
    ShowSelection();
    FitPopupWidth();
}

// Carries the model's selected row to the list, the opposite way to the currentChanged handler.
// Callers set the row in the model first; the blocker keeps this from being reported back to it.
void CIPComboBox::ShowSelection() {
    const int row = model_.SelectedRow();
    const QSignalBlocker quiet(popup_->selectionModel());
    if (row < 0) {
        popup_->selectionModel()->clear();
        return;
    }
    const QModelIndex index = rows_->index(row);
    popup_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    popup_->scrollTo(index);
    // The view hears of selection changes through the signals blocked above, so the repaint has to
    // be asked for.
    popup_->viewport()->update();
}

// Gives the first row in view and a count that includes a row cut off at the bottom: 360 pixels at
// 18 a row give 21. The count can run past the last row, so callers must limit it; an empty list
// gives first row 0.
std::pair<int, int> CIPComboBox::RowsInView() const {
    const QModelIndex top = popup_->indexAt(QPoint(1, 1));
    return {top.isValid() ? top.row() : 0, popup_->viewport()->height() / ItemHeight() + 1};
}

// Only an open list is refreshed, and only for the rows in view. Marking the widths invalid lets
// columns shrink again when their texts got shorter.
void CIPComboBox::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId != kEventTimer1000 || !IsDroppedDown()) return;
    const auto [first, count] = RowsInView();
    if (!model_.RefreshRows(first, count)) return;
    widthsValid_ = false;
    FitPopupWidth();
    popup_->viewport()->update();
}

void CIPComboBox::MeasureRowsInView() {
    // While the widths are valid they only grow, so columns do not jump back and forth during
    // scrolling. A fresh start gives address, game, players and map 10 pixels; the find columns
    // start at 0 and stay out of the row unless some row in view has text for them.
    if (!widthsValid_) widths_ = {10, 10, 10, 10, 0, 0, 0};
    widthsValid_ = true;
    const QFontMetrics metrics(popup_->font());
    const auto widen = [&](Column column, const std::string& text) {
        if (!text.empty()) widths_[column] = std::max(widths_[column], metrics.horizontalAdvance(ServerText(text)));
    };
    const auto [first, count] = RowsInView();
    const auto& rows = model_.Rows();
    // The count from RowsInView may reach beyond the list, hence the limit.
    for (int row = first; row < std::min(first + count, int(rows.size())); ++row) {
        const CServerEntry* entry = model_.EntryAt(row);
        if (!entry) continue;
        const AddressBarModel::Record& record = model_.RecordAt(row);
        widen(kAddress, entry->GetAddressText(true, false));
        widen(kGame, record.game);
        widen(kPlayers, record.players);
        widen(kMap, record.map);
        widen(kFind1, rows[size_t(row)].find1);
        widen(kFind2, rows[size_t(row)].find2);
        widen(kName, record.name);
    }
}

// Paints a row from left to right with the widths last measured: find columns, game icon, key,
// flag, address, game, players, map, name. A row without an entry gets only its background,
// separator and selection.
void CIPComboBox::DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) {
    const CServerEntry* entry = model_.EntryAt(row);
    if (row < 0 || size_t(row) >= model_.Rows().size()) {
        ConsoleTrace("WARNING (CIPComboBox::DrawItem): Invalid ID %d (max %d)\n", row, int(model_.Rows().size()));
        return;
    }
    const bool enabled = isEnabled();
    const ColorRef background = SystemColorRef(
        !enabled ? SystemColor::BtnFace : selected ? SystemColor::Highlight : SystemColor::Window, popup_);
    const ColorRef textBase =
        SystemColorRef(selected && enabled ? SystemColor::HighlightText : SystemColor::WindowText, popup_);
    const int freshness = entry ? entry->GetFreshness() : 100;
    // The text fades into the background as the entry loses freshness: 70 mixes them with weights
    // 70 and 30, while 100, also used for a row without an entry, gives the plain text colour.
    ColorRef text = BlendColor(textBase, background, freshness, 100 - freshness);
    painter.save();
    painter.fillRect(rect, ToQColor(background));
    // The recent rows end with a line.
    painter.setPen(palette().color(QPalette::WindowText));
    if (row == model_.SeparatorRow()) painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    // Together with the line at the bottom of the row above this makes the separator two pixels
    // thick. The test for row > 0 keeps row 0 from getting a line when the separator row is -1.
    if (row == model_.SeparatorRow() + 1 && row > 0) painter.drawLine(rect.topLeft(), rect.topRight());
    // Comes after the fill, which would cover it, and replaces the faded colour, so a selected row
    // does not show freshness.
    if (selected) text = DrawSelectedRow(painter, rect, popup_, background, textBase);
    if (!entry) {
        painter.restore();
        return;
    }
    const AddressBarModel::Record& record = model_.RecordAt(row);
    const AddressBarModel::Row& r = model_.Rows()[size_t(row)];
    const QColor textColor = ToQColor(text);
    const QColor grid = SystemQColor(SystemColor::GrayText, popup_);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    const int h = inner.height();
    const int single = Qt::TextSingleLine | Qt::AlignVCenter;
    // The running left edge of the next cell. The lambdas below hold it by reference and column()
    // moves it on, so the order of the calls is the order on screen.
    int x = inner.left();
    const auto cell = [&](int width) { return QRect(x, inner.top(), width, h); };
    const auto gridLine = [&] {
        painter.setPen(grid);
        // The line stands in the middle of the gap: a column 50 wide at 100 moves x to 158 and the
        // line goes to 154. It uses the full height of rect, not inner, so the lines of
        // neighbouring rows join.
        painter.drawLine(x - kColumnGap / 2, rect.top(), x - kColumnGap / 2, rect.bottom());
        painter.setPen(textColor);
    };
    const auto column = [&](Column c, const std::string& value, int align) {
        painter.drawText(cell(widths_[c]), single | align, PeerText(value));
        x += widths_[c] + kColumnGap;
        gridLine();
    };
    painter.setPen(textColor);
    for (const Column c : {kFind1, kFind2})
        if (widths_[c] != 0) column(c, c == kFind1 ? r.find1 : r.find2, Qt::AlignLeft);

    const CServerState& state = entry->State();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    if (const char* game = GameIconId(state)) painter.drawPixmap(cell(h), CGameIconProvider::GameIcon(game, h, ratio));
    // Drawn over the game icon in the same square, as x moves on only after both.
    if (state.info.serverType == 3) painter.drawPixmap(cell(h), CGameIconProvider::Icon(kIconTv, h, ratio));
    x += h;
    if (state.info.password != 0)
        painter.drawPixmap(cell(h),
                           CGameIconProvider::Icon(entry->password.empty() ? kIconKey : kIconGreenKey, h, ratio));
    // The square is passed whether or not a key was drawn, as is the space of a missing flag
    // below, so the columns line up in all rows.
    x += h;
    const QPixmap flag = CGameIconProvider::Flag(state.locationShort, QSize(kFlagWidth, kFlagHeight), ratio);
    if (!flag.isNull()) painter.drawPixmap(QPoint(x, inner.top() + (h - kFlagHeight) / 2), flag);
    x += kFlagWidth;
    column(kAddress, entry->GetAddressText(true, false), Qt::AlignLeft);
    column(kGame, record.game, Qt::AlignLeft);
    // A value of -1 keeps the normal text colour. Another colour lasts for the players column
    // only, because gridLine sets the pen back at the end of each column.
    if (record.playersColor != -1)
        painter.setPen(ToQColor(colorlist::ReadableOn(ColorRef(record.playersColor), background)));
    column(kPlayers, record.players, Qt::AlignRight);
    column(kMap, record.map, Qt::AlignLeft);
    // The name takes whatever is left of the row; the limit of 0 keeps the width from going
    // negative when the columns before it already fill the row.
    painter.drawText(QRect(x, inner.top(), std::max(inner.right() - x, 0), h), single | Qt::AlignLeft,
                     PeerText(record.name));
    painter.restore();
}

// Handles the keys while the field has the focus, and those PopupKey passes on during a search. F4
// and Alt with Up or Down toggle the list; plain Up and Down ask the bar for a step without
// opening it.
void CIPComboBox::keyPressEvent(QKeyEvent* event) {
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    if ((alt && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) || event->key() == Qt::Key_F4) {
        IsDroppedDown() ? HidePopup() : ShowPopup();
        return;
    }
    if (!alt && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        emit stepRequested(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CIPComboBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Into the own list: still editing.
    if (event->reason() == Qt::PopupFocusReason || IsDroppedDown()) return;
    // The edit counts as finished only here, when the focus really leaves. Commit comes before
    // FocusLost, whose text, if it gives one, replaces what was typed.
    model_.Commit();
    if (const std::optional<std::string> text = model_.FocusLost()) setText(ServerText(*text));
}

bool CIPComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_->viewport() && event->type() == QEvent::Paint) {
        // Measured just before the rows are painted, so DrawRow has widths for rows that have
        // newly come into view. Returning false lets the paint go on.
        MeasureRowsInView();
        return false;
    }
    if (watched != popup_) return false;
    if (event->type() == QEvent::KeyPress) return PopupKey(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Escape || key == Qt::Key_Delete || key == Qt::Key_Left || key == Qt::Key_Right;
    }
    return false;
}

// Takes the keys pressed in the open list; true means the key is used up, false leaves it to the
// list. Outside normal mode, keys not handled here go to the field, so Home, End and Delete work
// on the text there instead of on the rows.
bool CIPComboBox::PopupKey(QKeyEvent* event) {
    const bool normal = model_.GetMode() == AddressBarModel::kNormal;
    const int key = event->key();
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    if (key == Qt::Key_Escape || key == Qt::Key_F4 || (alt && (key == Qt::Key_Up || key == Qt::Key_Down))) {
        HidePopup();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The key went to the list and not to the field, so the bar's event filter does not see
        // it; the argument true tells the bar to add the current server itself.
        emit rowChosen(true);
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
        ((key == Qt::Key_Home || key == Qt::Key_End) && normal))
        return false;  // the list moves
    if (normal) {
        if (key == Qt::Key_Delete) {
            if (model_.SelectedRow() >= 0) emit deleteRequested();
            return true;
        }
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            const int row = model_.TypeAhead(char('A' + (key - Qt::Key_A)));
            // A negative row means no match and leaves the selection as it is.
            if (row >= 0) {
                model_.SetSelectedRow(row);
                ShowSelection();
            }
        }
        // Typing does not edit the text while the list is open.
        return true;
    }
    // A search: the text is edited while its rows show.
    QApplication::sendEvent(this, event);
    return true;
}

// ---- the bar ---------------------------------------------------------------

CIPPortDlgBar::CIPPortDlgBar(const Services& services, QWidget* parent)
    : CInitDialogBar(parent), services_(services), model_(services.controller, services.lookup, *this) {
    setObjectName(QStringLiteral("IPPortDlgBar"));
    SetControlId(this, kTemplateId);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(6);
    label_ = new CStaticEx(nullptr, this);
    SetControlId(label_, kLabelId, QStringLiteral("!IP/Port:"));
    combo_ = new CIPComboBox(model_, this);
    auto* spin = new QWidget(this);
    SetControlId(spin, kSpinId);
    auto* spinLayout = new QVBoxLayout(spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    // The buttons take no focus, so a click on them leaves it in the field and does not end the
    // edit.
    for (QToolButton** button : {&up_, &down_}) {
        *button = new QToolButton(spin);
        (*button)->setArrowType(button == &up_ ? Qt::UpArrow : Qt::DownArrow);
        (*button)->setAutoRaise(true);
        (*button)->setFocusPolicy(Qt::NoFocus);
        (*button)->setFixedSize(16, 11);
        spinLayout->addWidget(*button);
    }
    add_ = new CImageButton(this);
    SetControlId(add_, kAddId);
    add_->SetBitmaps(AddBitmap());
    add_->SetTooltipText(kAddPicture);
    add_->hide();
    layout->addWidget(label_);
    layout->addWidget(combo_, 1);
    layout->addWidget(spin);
    layout->addWidget(add_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(combo_);

    // textEdited comes only from the user's input, not from setText, so text written by the bar
    // does not come back as an edit.
    connect(combo_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.EditChanged(Bytes(text)); });
    connect(combo_, &CIPComboBox::rowChosen, this, [this](bool byReturn) {
        // Return first adds the server shown before, as Return does anywhere in the bar.
        if (byReturn) model_.Add();
        combo_->HidePopup();
        TakeSelection();
    });
    connect(combo_, &CIPComboBox::deleteRequested, this, [this] { DeleteSelected(); });
    connect(combo_, &CIPComboBox::stepRequested, this, [this](int delta) { Step(delta); });
    connect(up_, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(add_, &QAbstractButton::clicked, this, [this] { model_.Add(); });
    // The bar's filter sees the field's keys before the field's own keyPressEvent does.
    combo_->installEventFilter(this);
}

CIPPortDlgBar::~CIPPortDlgBar() {
    CCommandRouter::LeaveLeading(this, this);
    // The field goes while the model it asks (losing the focus) still lives.
    delete combo_;
}

void CIPPortDlgBar::OnInitDialogBar() {
    TranslateWindow(this, 0, &TopBarLabelGroups());
    SetTranslatesItself(this);
    combo_->Init(services_.timer1000);
    combo_->setText(QString());
    model_.Init();
}

ColorRef CIPPortDlgBar::UsableColor() const {
    // Equal parts of the window text colour and pure green, so black text becomes a green of about
    // half brightness.
    return BlendColor(SystemColorRef(SystemColor::WindowText, label_), 0x00FF00, 1, 1);
}

// setText sends no textEdited, so the model is told by hand, and Commit follows at once instead of
// waiting for the field to lose the focus.
void CIPPortDlgBar::SetAddress(std::string_view text) {
    combo_->setText(ServerText(std::string(text)));
    model_.EditChanged(text);
    model_.Commit();
}

void CIPPortDlgBar::JoinCommandChain() { CCommandRouter::JoinLeading(this, this); }

bool CIPPortDlgBar::IsDroppedDown() const { return combo_->IsDroppedDown(); }

void CIPPortDlgBar::DropDown() { combo_->ShowPopup(); }

void CIPPortDlgBar::CloseUp() { combo_->HidePopup(); }

void CIPPortDlgBar::RowsChanged() { combo_->RowsChanged(); }

void CIPPortDlgBar::ListChanged() {
    // A reopenTop_ below 0 means no deletion is pending. Otherwise nothing happens until the
    // server noted by DeleteSelected is gone from the current list, so unrelated changes do not
    // open the drop-down.
    if (reopenTop_ < 0 || IsDroppedDown() ||
        services_.controller.GetCurrentServerList().FindServer(reopenAfter_.ip, reopenAfter_.port))
        return;
    // The deleted server went: the list opens again where it stood.
    const int top = reopenTop_;
    // Cleared before the list opens, so a further change reported meanwhile does not open it a
    // second time.
    reopenTop_ = -1;
    combo_->setFocus();
    combo_->ShowPopup();
    const int rows = int(model_.Rows().size());
    // Done after ShowPopup, which scrolls to the selected row. The old top row may no longer
    // exist: with top 12 and 10 rows left, row 9 is used.
    if (rows > 0)
        combo_->Popup()->scrollTo(combo_->Popup()->model()->index(std::min(top, rows - 1), 0),
                                  QAbstractItemView::PositionAtTop);
}

void CIPPortDlgBar::ShowAddressState() {
    const bool usable = model_.CurrentUsable();
    label_->SetTextColor(usable ? UsableColor() : SystemColorRef(SystemColor::WindowText, label_));
    label_->update();
    add_->setVisible(model_.AddButtonShown());
}

void CIPPortDlgBar::ShowText(const std::string& text) {
    // setText moves the cursor to the end and drops the selection, so both are noted first and put
    // back, and the user can go on typing. A selectionStart of -1 means nothing was selected.
    const int cursor = combo_->cursorPosition();
    const int start = combo_->selectionStart();
    const int length = combo_->selectionLength();
    combo_->setText(ServerText(text));
    if (start >= 0)
        combo_->setSelection(start, length);
    else
        combo_->setCursorPosition(cursor);
}

void CIPPortDlgBar::TakeSelection() {
    combo_->setText(ServerText(model_.TakeSelection()));
    ShowAddressState();
}

void CIPPortDlgBar::Step(int delta) {
    combo_->setText(ServerText(model_.Step(delta)));
    // Moves the highlight along with the model's row, which matters when the list is open.
    combo_->ShowSelection();
    ShowAddressState();
}

void CIPPortDlgBar::DeleteSelected() {
    const CServerEntry* entry = model_.EntryAt(model_.SelectedRow());
    if (!entry) return;
    // The endpoint is copied, since the entry will be gone by the time ListChanged compares it.
    // The top row is read before the list is hidden.
    reopenAfter_ = entry->Address().endpoint;
    reopenTop_ = combo_->RowsInView().first;
    combo_->HidePopup();
    // The question comes later; the rows go (and the list reopens) on Yes.
    model_.DeleteSelected();
}

bool CIPPortDlgBar::eventFilter(QObject* watched, QEvent* event) {
    // Return anywhere in the field adds the current server.
    if (watched == combo_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) model_.Add();
    }
    // The key is never used up, so the field still gets it after the server was added.
    return false;
}

bool CIPPortDlgBar::UpdateCommand(int id, CommandState& state) {
    // An id without a find text does not belong to the bar and is left to others.
    if (AddressBarModel::FindCommandText(id).empty()) return false;
    state.enabled = true;
    return true;
}

void CIPPortDlgBar::RunCommand(int id) {
    const std::string text = AddressBarModel::FindCommandText(id);
    if (QWidget* frame = window()) frame->activateWindow();
    combo_->setFocus();
    combo_->setText(QString::fromStdString(text));
    // The model is given the text directly, because setText does not report it as an edit.
    model_.Parse(text);
    combo_->setCursorPosition(int(combo_->text().size()));
}
