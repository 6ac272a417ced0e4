/*
 * Fits drop-down lists to the free area of the field's screen. The combo box works out its list's
 * width just before opening and leaves the placing to Qt; DropDownRect computes a place for a list
 * of known size.
 */
#include "ui/controls/DropDown.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

namespace {

QRect ScreenArea(const QWidget& field) {
    const QScreen* screen = field.screen();
    // An empty rectangle stands for an unknown screen, and the callers then apply no limit.
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

int DropDownWidth(const QWidget& field, const QAbstractScrollArea& list, int rowsWidth, int least) {
    const int bar = list.verticalScrollBar() ? list.verticalScrollBar()->sizeHint().width() : 0;
    // Rows of 200 with a frame of 1 and a bar of 15 need 217, which wins over a field of 90.
    const int width = std::max({rowsWidth + 2 * list.frameWidth() + bar, field.width(), least});
    const QRect area = ScreenArea(field);
    return area.isEmpty() ? width : std::min(width, area.width());
}

QRect DropDownRect(const QWidget& field, QSize size) {
    QRect rect(field.mapToGlobal(QPoint(0, field.height())), size);
    const QRect area = ScreenArea(field);
    if (area.isEmpty()) return rect;
    if (rect.right() > area.right()) rect.moveRight(area.right());
    // The left edge is settled last, so a list wider than the screen shows its start and runs over
    // on the right.
    if (rect.left() < area.left()) rect.moveLeft(area.left());
    return rect;
}

void CWideComboBox::showPopup() {
    // Qt makes the list at least as wide as this and keeps it on the screen;
    // the list's frame lies within its own width.
    QAbstractItemView* list = view();
    const QRect area = ScreenArea(*this);
    int width = DropDownWidth(*this, *list, RowsWidth());
    if (QWidget* frame = list->parentWidget(); frame && !area.isEmpty()) {
        const QMargins margins = frame->contentsMargins();
        // The popup's frame surrounds the list, so its margins come off the room the list may
        // take.
        width = std::min(width, area.width() - margins.left() - margins.right());
    }
    list->setMinimumWidth(width);
    QComboBox::showPopup();
}

int CWideComboBox::RowsWidth() const { return view()->sizeHintForColumn(modelColumn()); }
