/*
 * Draws a horizontal header that shows the sort weight as a fill, the title by its format and the
 * sort arrow. SetColumn stores each column's tint and format in two vectors indexed by logical
 * column, and paintSection reads them back. paintSection, sectionSizeFromContents and ArrowRoom
 * share the same insets and arrow geometry, so a change to one must be carried to the others or
 * fitted titles get elided. Clicks, right clicks and font changes leave through callbacks, each
 * skipped while unset.
 */
#include "ui/list/SortHeader.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include "foundation/text/Helpers.h"
#include "ui/list/ColorListData.h"
#include "ui/list/HeadedColumns.h"
#include "ui/Colors.h"

namespace {
constexpr int kTitleInset = 3;
}  // namespace

int CSortHeaderCtrl::ArrowRoom() const {
    // Where the style puts the arrow in a wide section: from there to the right edge.
    constexpr int kWide = 1000;
    // A made-up section 1000 pixels wide keeps the arrow clear of any squeezing: an arrow whose
    // left edge is at 985 needs 15 pixels of room.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, kWide, fontMetrics().height() + 5);
    return kWide - style()->subElementRect(QStyle::SE_HeaderArrow, &option, this).left();
}

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(false);
    setStretchLastSection(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);  // until the owner sorts
    setMinimumSectionSize(0);  // stored layouts may keep narrow columns such as the index
    connect(this, &QHeaderView::sectionClicked, this, [this](int column) {
        if (onClick_) onClick_(column);
    });
}

int CSortHeaderCtrl::ColumnWidth(int column) const { return sectionSize(column); }

void CSortHeaderCtrl::ShowColumn(int column, bool shown) { setSectionHidden(column, !shown); }

void CSortHeaderCtrl::SetColumn(int column, int width, int format, int tint) {
    if (column < 0) return;
    // Both vectors grow together, so a size check on either one holds for both; columns skipped on
    // the way get tint 0 and format 0.
    if (size_t(column) >= tints_.size()) {
        tints_.resize(size_t(column) + 1, 0);
        formats_.resize(size_t(column) + 1, 0);
    }
    const bool repaint = tints_[size_t(column)] != tint || formats_[size_t(column)] != format;
    tints_[size_t(column)] = tint;
    formats_[size_t(column)] = format;
    if (sectionSize(column) != width) resizeSection(column, width);
    if (repaint) updateSection(column);
}

int CSortHeaderCtrl::LeastWidth(int column, std::string_view form) {
    if (column < 0) return 0;
    CHeadedColumns& keeper = CHeadedColumns::Of(this);
    // The form is stored before the least width is asked for. Its length is passed along because a
    // string_view need not end in a null character.
    keeper.SetForm(column, QString::fromUtf8(form.data(), qsizetype(form.size())));
    return keeper.Least(column);
}

void CSortHeaderCtrl::changeEvent(QEvent* event) {
    // The base class takes in the new font first, so the handler can already measure with it.
    QHeaderView::changeEvent(event);
    if (event->type() == QEvent::FontChange && onFont_) onFont_();
}

void CSortHeaderCtrl::ShowSortOrder(int column, bool descending) {
    // The view turns it off when it takes the header.
    setSortIndicatorShown(column >= 0);
    setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int CSortHeaderCtrl::Tint(int column) const {
    return column >= 0 && size_t(column) < tints_.size() ? tints_[size_t(column)] : 0;
}

QColor CSortHeaderCtrl::TintColor(const QPalette& palette, int tint) {
    const ColorRef face = ToColorRef(SystemQColor(SystemColor::BtnFace, palette));
    const ColorRef highlight = ToColorRef(SystemQColor(SystemColor::Highlight, palette));
    // The two weights add up to 100, with tint / 3 cut to a whole number: tint 100 mixes 67 to 33,
    // tint 50 mixes 84 to 16, and tint 0 leaves the plain face.
    return ToQColor(BlendColor(face, highlight, 100 - tint / 3, tint / 3));
}

QSize CSortHeaderCtrl::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(fontMetrics().height() + 5);
    return size;
}

QSize CSortHeaderCtrl::sectionSizeFromContents(int logicalIndex) const {
    const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // The title's insets, the divider, a pixel of air and the sort arrow's room.
    const int arrow = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex ? ArrowRoom() : 0;
    // A title 40 pixels wide asks for 40 + 6 + 2 = 48, plus the arrow's room on the sort column.
    return {fontMetrics().horizontalAdvance(title) + 2 * kTitleInset + 2 + arrow, fontMetrics().height() + 5};
}

void CSortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    const QPalette& pal = palette();
    painter->save();
    painter->fillRect(rect, TintColor(pal, Tint(logicalIndex)));
    // The divider and the bottom edge, as a flat button row has them.
    painter->setPen(SystemQColor(SystemColor::BtnShadow, pal));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    // Top and bottom both move by 2, which shifts the text down without making its box shorter.
    QRect textRect = rect.adjusted(kTitleInset, 2, -kTitleInset, 2);
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        QStyleOptionHeader option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = rect;
        // The rectangle first holds the whole section, from which the style works out the arrow's
        // place, and then that place, where drawPrimitive draws.
        option.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, painter, this);
        textRect.setRight(std::min(textRect.right(), option.rect.left() - kTitleInset));
    }
    if (textRect.width() > 0) {
        // A section that never went through SetColumn has no stored format and is aligned left.
        const int format = logicalIndex >= 0 && size_t(logicalIndex) < formats_.size() ? formats_[size_t(logicalIndex)]
                                                                                      : kFormatLeft;
        Qt::Alignment align = Qt::AlignLeft;
        if ((format & kFormatAlignMask) == kFormatCenter)
            align = Qt::AlignHCenter;
        else if ((format & kFormatAlignMask) == kFormatRight)
            align = Qt::AlignRight;
        const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
        painter->setPen(SystemQColor(SystemColor::BtnText, pal));
        painter->drawText(textRect, int(align | Qt::AlignTop | Qt::TextSingleLine),
                          fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));
    }
    painter->restore();
}

void CSortHeaderCtrl::contextMenuEvent(QContextMenuEvent* event) {
    if (onMenu_) {
        onMenu_(event->globalPos());
        event->accept();
        return;
    }
    QHeaderView::contextMenuEvent(event);
}
