/*
 * Works out the pixel height a scrolled view needs for a number of text lines and sets it as the
 * view's minimum.
 */
#include "views/ViewLeast.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

int LinesHeight(const QAbstractScrollArea& view, int lineHeight, int lines, bool scrollBar) {
    // With lineHeight 16, font spacing 18, three lines and a frame of 1, this gives 3 * 18 + 2 =
    // 56.
    int height = std::max(lineHeight, view.fontMetrics().lineSpacing()) * lines + 2 * view.frameWidth();
    if (scrollBar && view.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        height += view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    if (auto* tree = qobject_cast<const QTreeView*>(&view); tree && !tree->isHeaderHidden())
        height += tree->header()->sizeHint().height();
    return height;
}

void KeepLinesInSight(QAbstractScrollArea* view, int lineHeight, int lines) {
    view->setMinimumHeight(LinesHeight(*view, lineHeight, lines));
}
