/*
 * Shows the rows of a colour list in a tree view and paints them itself. The model passes on
 * changes heard from the data members as Qt's begin/end and layout signals, which keep the view's
 * selection and current row in step. Drawing bypasses the model's text: drawRow asks the members
 * for each visible cell's colours, span and intensity, then DrawCellText places the pictures and
 * hands text with colour runs to DrawColoredText. The view owns both the members and the model,
 * and the model must die first because it is registered as their observer.
 */
#include "ui/list/ColorListView.h"
#include "ui/list/ReadableColor.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "foundation/events/DebugLog.h"
#include "foundation/text/TextConvert.h"
#include "ui/Colors.h"
#include "ui/SafeText.h"
#include "ui/list/HeadedColumns.h"

namespace {
// Longest plain cell text drawn, in UTF-16 units; longer texts are cut.
constexpr int kMaxPlainText = 16384;

// Both alignment bits set together (3) match no case and fall back to left, as does 0.
Qt::Alignment AlignmentOf(int format) {
    switch (format & kFormatAlignMask) {
        case kFormatCenter:
            return Qt::AlignHCenter;
        case kFormatRight:
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}
}  // namespace

// The rows of the data members as a table model. Cells are drawn from the
// members directly, so a change of a row only schedules a repaint.
class CColorListModel : public QAbstractTableModel, public IColorListObserver {
public:
    // Registers itself with the members, which hold a bare pointer to it, so the members must
    // outlive the model.
    CColorListModel(CColorListView* view, CColorListDataMembers& members)
        : QAbstractTableModel(view), view_(view), members_(members) {
        members_.SetObserver(this);
    }
    ~CColorListModel() override { members_.SetObserver(nullptr); }

    // A valid parent has no children, which keeps the tree flat.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : members_.GetItemCount(); }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : members_.GetColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // The column doubles as the cell index, so this gives the text of a row's first line; the
        // cells of further lines start at index columns and are reached by drawRow alone.
        if (role == Qt::DisplayRole) return ServerText(members_.GetItemText(index.row(), index.column()));
        // Must agree with the way drawRow divides a row into lines, or the lines would not fill
        // the row. The width of -1 makes no demand.
        if (role == Qt::SizeHintRole)
            return QSize(-1, view_->LineHeight() * members_.GetItemLines());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        if (role == Qt::DisplayRole) return QString::fromStdString(members_.GetColumnTitle(section));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(AlignmentOf(members_.GetColumnFormat(section)) | Qt::AlignVCenter);
        return {};
    }

    // Each call before a change must be followed by its partner after the change; Qt adjusts its
    // persistent indexes between the two.
    void RowsAboutToBeInserted(int first, int last) override { beginInsertRows({}, first, last); }
    void RowsInserted() override { endInsertRows(); }
    void RowsAboutToBeRemoved(int first, int last) override { beginRemoveRows({}, first, last); }
    void RowsRemoved() override { endRemoveRows(); }
    void ColumnsAboutToBeInserted(int first, int last) override { beginInsertColumns({}, first, last); }
    void ColumnsInserted() override { endInsertColumns(); }
    void ColumnsAboutToBeRemoved(int first, int last) override { beginRemoveColumns({}, first, last); }
    void ColumnsRemoved() override { endRemoveColumns(); }
    void AboutToReset() override { beginResetModel(); }
    void Reset() override { endResetModel(); }
    // Ignores the range and repaints the whole viewport. No dataChanged is sent, since painting
    // reads the members afresh.
    void RowsChanged(int, int) override { view_->viewport()->update(); }
    void HeaderChanged(int column) override { emit headerDataChanged(Qt::Horizontal, column, column); }
    // Must come before the rows move: on this signal the selection model saves the selection as
    // persistent indexes, which Reordered then remaps.
    void AboutToReorder() override {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // Moves the persistent indexes along with their rows. With newRow {2, 0, 1}, an index on row 0
    // goes to row 2 and one on row 1 to row 0. The two lists must match entry by entry, so a row
    // beyond the map gets an invalid index rather than being left out.
    void Reordered(const std::vector<int>& newRow) override {
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from)
            to.append(index.row() < int(newRow.size()) ? createIndex(newRow[size_t(index.row())], index.column())
                                                        : QModelIndex());
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    void LinesChanged() override { view_->LinesChanged(); }

private:
    CColorListView* view_;
    CColorListDataMembers& members_;
};

// A null members argument gives a plain list that stores its own rows. The model is built on
// members_, so that must be set before the body runs.
CColorListView::CColorListView(QWidget* parent, std::unique_ptr<CColorListDataMembers> members)
    : QTreeView(parent), members_(members ? std::move(members) : std::make_unique<CColorListDataMembers>()) {
    model_ = new CColorListModel(this, *members_);
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // One row's height then stands for all of them, which fits because lines per item and line
    // height belong to the whole list.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

CColorListView::~CColorListView() {
    // The model goes first: it is the members' observer.
    setModel(nullptr);
    // Left to Qt, the model would be deleted as a child in the base destructor, after members_ is
    // gone, and its own destructor would then call into freed members.
    delete model_;
}

// The members clamp index, so the width goes to the column they report, not to the one asked for.
int CColorListView::InsertColumn(int index, std::string_view title, int format, int width) {
    const int column = members_->InsertColumn(index, title, format);
    SetHeadedColumnWidth(header(), column, width);
    return column;
}

// Offers the text of each row in the given columns to the header's width keeper. This walks the
// whole list, not just the rows in view, so its cost grows with the row count.
void CColorListView::FitCountColumns(std::initializer_list<int> columns) {
    CHeadedColumns& keeper = CHeadedColumns::Of(header());
    for (const int column : columns)
        for (int row = 0; row < members_->GetItemCount(); ++row) {
            const std::string text = members_->GetItemText(row, column);
            keeper.WidenForm(column, QString::fromUtf8(text.data(), qsizetype(text.size())));
        }
}

void CColorListView::SetSingleSelection(bool single) {
    setSelectionMode(single ? SingleSelection : ExtendedSelection);
}

void CColorListView::SetShowSelectionAlways(bool show) {
    showSelectionAlways_ = show;
    viewport()->update();
}

// Replaces whatever items held. The selection model gives rows in no set order, so they are sorted
// and callers get ascending indexes.
void CColorListView::GetSelectedItems(std::vector<int>& items) const {
    items.clear();
    const QModelIndexList rows = selectionModel()->selectedRows();
    items.reserve(size_t(rows.size()));
    for (const QModelIndex& index : rows) items.push_back(index.row());
    std::sort(items.begin(), items.end());
}

// With a font 16 pixels high, no set height gives 18, a set height of 14 gives 17 and one of 30
// stays 30.
int CColorListView::LineHeight() const {
    // A set height is the least: a larger desktop font gets taller lines, so
    // descenders and underscores are never cut off.
    const int set = members_->GetLineHeight();
    return set > 0 ? std::max(set, fontMetrics().height() + 1) : fontMetrics().height() + 2;
}

void CColorListView::LinesChanged() {
    // Uniform row heights are measured again at the next layout.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void CColorListView::SelectAll() {
    if (!IsSingleSelection()) selectAll();
}

void CColorListView::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers();
    // Windows reports AltGr as Ctrl+Alt, so Alt is ruled out to let AltGr+A through. The key is
    // consumed even in single selection, where SelectAll does nothing.
    if (event->key() == Qt::Key_A && (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
        SelectAll();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CColorListView::changeEvent(QEvent* event) {
    // The base class goes first, so that the new font is in place when the rows are measured
    // again.
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) LinesChanged();
}

// Gives -1 for a column outside the list. Otherwise it is the widest content among the rows in
// view, over all their lines, plus the inset drawRow takes off both sides.
int CColorListView::sizeHintForColumn(int column) const {
    const int columns = members_->GetColumnCount();
    if (column < 0 || column >= columns) return -1;
    const QFontMetrics metrics = fontMetrics();
    auto textWidth = [&](const std::string& text) { return metrics.horizontalAdvance(ServerText(text)); };
    // The rows in view, as the list's own column sizing measures them.
    const int rows = members_->GetItemCount();
    int first = indexAt(QPoint(0, 0)).row();
    if (first < 0) first = 0;
    // No row at the bottom edge means the list ends above it, so measuring runs to the last row.
    int last = indexAt(QPoint(0, viewport()->height() - 1)).row();
    if (last < 0) last = rows - 1;
    int widest = 0;
    for (int row = first; row <= last && row < rows; ++row)
        for (int line = 0; line < members_->GetItemLines(); ++line) {
            const int cell = colorlist::CellIndex(line, column, columns);
            // A spanning cell spreads over its neighbours; counting it would widen this column for
            // text that has more room than that.
            if (members_->GetCellSpan(row, cell) > 1) continue;
            widest = std::max(widest, members_->GetCellContentWidth(row, cell, textWidth));
        }
    return widest + 2 * kCellInset;
}

// Paints from back to front: the row's background, then each cell's background, pictures and text,
// and last the focus frame, so that no cell fill covers it.
void CColorListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CColorListDataMembers& members = *members_;
    const int item = index.row();
    if (item < 0 || item >= members.GetItemCount()) {
        ConsoleTrace("WARNING (CColorListDataMembers::DrawItem): Invalid ID %d (max %d)\n", item,
                     members.GetItemCount());
        return;
    }
    const QHeaderView* head = header();
    const int columns = members.GetColumnCount();
    const QPalette& pal = palette();
    const bool focused = hasFocus();
    // Without focus a selected row looks like any other unless showSelectionAlways_ is set; the
    // selection itself stays.
    const bool selected = selectionModel()->isRowSelected(item, QModelIndex()) && (focused || showSelectionAlways_);
    const ColorRef window = SystemColorRef(SystemColor::Window, this);

    const ColorRef defaultText =
        ToColorRef(SystemQColor(selected ? SystemColor::HighlightText : SystemColor::WindowText, pal));
    ColorRef rowBk = window;
    // The grey of an unfocused selection is a text colour: as a background
    // it is moved as far as the selected text needs to stay readable.
    if (selected)
        rowBk = focused ? SystemColorRef(SystemColor::Highlight, this)
                        : colorlist::ReadableOn(SystemColorRef(SystemColor::GrayText, this), defaultText);
    // A row's tint never makes its text harder to read than the plain row.
    rowBk = colorlist::TintFor(rowBk, members.GetItemBkColor(item, rowBk) & 0xFFFFFF, 100, defaultText);
    // Shifted by the scroll offset and at least as wide as the viewport, so the background also
    // fills the space right of the last column.
    const QRect itemRect(-horizontalOffset(), option.rect.top(), std::max(head->length(), viewport()->width()),
                         option.rect.height());
    painter->save();
    painter->fillRect(itemRect, ToQColor(rowBk));

    const int lines = std::max(members.GetItemLines(), 1);
    // Whole pixels per line: a row 37 high with 2 lines gets 18 each, and the odd pixel at the
    // bottom shows just the row's background.
    const int lineHeight = itemRect.height() / lines;
    for (int line = 0; line < lines; ++line) {
        const int top = itemRect.top() + line * lineHeight;
        // The step is made in the body: one past a hidden column, or past the last column a span
        // covers.
        for (int column = 0; column < columns;) {
            if (head->isSectionHidden(column)) {
                ++column;
                continue;
            }
            const int cell = colorlist::CellIndex(line, column, columns);
            // The span covers shown sections; past the last one it ends there.
            const int span = std::max<int>(members.GetCellSpan(item, cell), 1);
            // Hidden sections don't use up the span. With five columns and column 2 hidden, a span
            // of 3 starting at column 1 covers 1, 3 and 4, so lastColumn is 4.
            int lastColumn = column;
            for (int next = column + 1, covered = 1; covered < span && next < columns; ++next)
                if (!head->isSectionHidden(next)) {
                    lastColumn = next;
                    ++covered;
                }
            const int left = head->sectionViewportPosition(column) + kCellInset;
            const int right = head->sectionViewportPosition(lastColumn) + head->sectionSize(lastColumn) - kCellInset;
            const QRect cellRect(left, top, right - left, lineHeight);
            const int alignment = members.GetColumnFormat(column) & kFormatAlignMask;
            // Advances before the visibility test below, whose continue would otherwise repeat the
            // same column forever. From here on, column no longer names the cell being drawn.
            column = lastColumn + 1;
            if (cellRect.width() <= 0 || cellRect.right() < 0 || cellRect.left() > viewport()->width()) continue;

            // Follows the colour really behind the text, because both the readability adjustment
            // and the intensity blend work against it.
            ColorRef bk = rowBk;
            ColorRef cellBk = members.GetCellBkColor(item, cell);
            if (cellBk != kDefaultColor) {
                cellBk &= 0xFFFFFF;
                // A cell in the window's own colour comes out as the row's: with cell and window
                // 0xFFFFFF and a row of 0xD77800, the result is 0xD77800. Other colours keep their
                // difference from the window.
                if (selected) cellBk = colorlist::SelectedCellBk(cellBk, rowBk, window);
                painter->fillRect(cellRect, ToQColor(cellBk));
                bk = cellBk;
            }
            ColorRef textColor = members.GetCellTextColor(item, cell);
            if (textColor == kDefaultColor)
                textColor = defaultText;
            else if (selected)  // inverted, as far as it stays readable on the highlight
                textColor = colorlist::ReadableOn(colorlist::InvertColor(textColor), bk);
            else  // a fixed colour (a missing map's red) stays readable on any row
                textColor = colorlist::ReadableOn(textColor, bk);
            textColor &= 0xFFFFFF;
            const int percent = colorlist::IntensityPercent(members.GetCellIntensity(item, cell),
                                                            members.GetItemIntensity(item),
                                                            members.GetListIntensity());
            // This dimmed pen serves plain text. DrawCellText still gets the undimmed textColor
            // with percent, because coloured pieces are blended one by one and would otherwise be
            // dimmed twice.
            painter->setPen(ToQColor(colorlist::ApplyIntensity(textColor, bk, percent)));
            DrawCellText(*painter, item, cell, cellRect, alignment, defaultText, textColor, percent, bk);
        }
    }
    if (focused && currentIndex().row() == item) {
        QPen pen(SystemQColor(SystemColor::WindowText, pal), 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1
        // to stay within the row.
        painter->drawRect(itemRect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

// Pictures come first because their layout decides where the text may start and end. Text with
// colour runs then goes to DrawColoredText; the rest is cut, elided and drawn here with the pen
// the caller set.
void CColorListView::DrawCellText(QPainter& painter, int item, int cell, const QRect& rect, int alignment,
                                  ColorRef defaultTextColor, ColorRef cellTextColor, int percent, ColorRef bk) const {
    const CColorListDataMembers& members = *members_;
    std::vector<CellImage> images;
    // Asks for at most ten pictures. The end marker is stored too before the loop stops. The base
    // getter leaves image untouched past index 0, so its default kind ends the list there.
    for (int i = 0; i < 10; ++i) {
        CellImage image;
        members.GetCellImage(item, cell, i, image);
        images.push_back(image);
        if (image.kind == kCellImageEnd) break;
    }
    // Right and bottom are exclusive here, while QRect::right() is one less: for left 10 and width
    // 50 it gives 59, but the layout needs 60.
    const colorlist::ImageLayout layout = colorlist::LayoutCellImages(
        images, rect.left(), rect.left() + rect.width(), rect.top(), rect.top() + rect.height(),
        alignment == kFormatRight);
    // Without a provider nothing is drawn, yet the text keeps the place the layout gave it.
    if (pictures_) {
        const qreal ratio = devicePixelRatioF();
        for (const colorlist::PlacedImage& placed : layout.images) {
            const QSize size(placed.image.width, placed.image.height);
            const QPixmap pixmap = pictures_(placed.image, size, ratio);
            if (!pixmap.isNull()) painter.drawPixmap(QRect(QPoint(placed.x, placed.y), size), pixmap);
        }
    }
    const QRect textRect(layout.left, rect.top(), layout.right - layout.left, rect.height());
    if (textRect.width() <= 0) return;

    const std::string text = members.GetItemText(item, cell);
    if (text.empty()) return;
    ColorRuns runs;
    members.GetCellColorRuns(item, cell, runs);
    if (!runs.empty()) {
        DrawColoredText(painter, textRect, text, runs, defaultTextColor, cellTextColor, percent, bk);
        return;
    }
    // An island of its own: a direction control in one cell reorders nothing
    // but that cell's text.
    QString shown = PeerText(text);
    // Cut before measuring, so that a huge text can't make each repaint slow.
    if (shown.size() > kMaxPlainText) shown.truncate(kMaxPlainText);
    const QFontMetrics metrics = painter.fontMetrics();
    if (metrics.horizontalAdvance(shown) > textRect.width())
        shown = metrics.elidedText(shown, Qt::ElideRight, textRect.width(), Qt::TextSingleLine);
    painter.drawText(textRect, int(AlignmentOf(alignment) | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// Draws the pieces one after another from the left edge, each with its own colour and optional
// halo, until the text or the width runs out.
void CColorListView::DrawColoredText(QPainter& painter, const QRect& rect, std::string_view text,
                                     const ColorRuns& runs, ColorRef defaultTextColor, ColorRef cellTextColor,
                                     int percent, ColorRef bk) const {
    // Judged on the whole text, so all pieces are decoded alike. Pieces of valid UTF-8 never end
    // inside a character, which lets each be converted on its own.
    const bool utf8 = IsValidUtf8(text);
    const ColorRef mid = colorlist::MidColor(defaultTextColor, bk);
    // The weights add up to 100, so the halo fades towards the background in step with the text:
    // at 50 percent it lies half-way between mid and bk.
    const QColor halo = ToQColor(BlendColor(mid, bk, percent, 100 - percent));
    const QFontMetrics metrics = painter.fontMetrics();
    const int right = rect.left() + rect.width();
    int x = rect.left();
    for (const colorlist::ColoredPiece& piece :
         colorlist::SplitColoredText(text, runs, defaultTextColor, cellTextColor, bk)) {
        x += piece.shift;
        if (x >= right) break;
        const std::string_view bytes = text.substr(size_t(piece.start), size_t(piece.end - piece.start));
        QString part = utf8 ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                            : QString::fromStdString(Windows1252ToUtf8(bytes));
        for (QChar& c : part)
            if (c == u'\n' || c == u'\r') c = u' ';  // one line, as the plain cells draw it
        // Laid out once: the piece is drawn up to nine times.
        const int advance = metrics.horizontalAdvance(part);
        // A piece that doesn't fit is elided to the width left: at x 90 with right at 100, a piece
        // 30 wide gets 10 pixels.
        const QString shown =
            x + advance <= right ? part : metrics.elidedText(part, Qt::ElideRight, right - x, Qt::TextSingleLine);
        // Drawing at a point takes the baseline, so the ascent is added to put the top of the text
        // at the top of the rectangle.
        const QPointF base(x, rect.top() + metrics.ascent());
        if (piece.halo) {
            painter.setPen(halo);
            // The halo copies go down first, so that the piece itself lies on top.
            for (const colorlist::Offset& offset : colorlist::kHaloOffsets)
                painter.drawText(base + QPointF(offset.dx, offset.dy), shown);
        }
        painter.setPen(ToQColor(BlendColor(piece.color, bk, percent, 100 - percent)));
        painter.drawText(base, shown);
        // Adds the full width even for an elided piece, which takes x past right and ends the
        // loop.
        x += advance;
        if (x >= right) break;
    }
    painter.setPen(ToQColor(cellTextColor));
}
