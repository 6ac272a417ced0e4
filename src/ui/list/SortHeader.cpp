#include "ui/list/SortHeader.h"

#include <QContextMenuEvent>
#include <QPainter>

#include "foundation/text/Helpers.h"
#include "ui/list/ColorListData.h"
#include "ui/Colors.h"

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(false);
    setStretchLastSection(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setMinimumSectionSize(0);  // stored layouts may keep narrow columns such as the index
    connect(this, &QHeaderView::sectionClicked, this, [this](int column) {
        if (onClick_) onClick_(column);
    });
}

int CSortHeaderCtrl::ColumnWidth(int column) const { return sectionSize(column); }

void CSortHeaderCtrl::ShowColumn(int column, bool shown) { setSectionHidden(column, !shown); }

void CSortHeaderCtrl::SetColumn(int column, int width, int format, int tint) {
    if (column < 0) return;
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

int CSortHeaderCtrl::Tint(int column) const {
    return column >= 0 && size_t(column) < tints_.size() ? tints_[size_t(column)] : 0;
}

QColor CSortHeaderCtrl::TintColor(const QPalette& palette, int tint) {
    const ColorRef face = ToColorRef(SystemQColor(SystemColor::BtnFace, palette));
    const ColorRef highlight = ToColorRef(SystemQColor(SystemColor::Highlight, palette));
    return ToQColor(BlendColor(face, highlight, 100 - tint / 3, tint / 3));
}

QSize CSortHeaderCtrl::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(fontMetrics().height() + 5);
    return size;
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

    const QRect textRect = rect.adjusted(3, 2, -3, 2);
    if (textRect.width() > 0) {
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
