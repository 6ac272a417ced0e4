#pragma once
// The 16 x 16 icons of the text window's margin, drawn in code so they stay
// sharp at any scale.
#include <QPointF>

class QPainter;

// Bookmark icons by position: 0-2 marker dots (red, green, amber), 3-11 the
// numbered bookmarks 1-9 and 12 bookmark 0 (a blue tag with its digit), 13
// the plain bookmark (a blue tag with a notch). Other positions draw nothing.
void DrawBookmarkIcon(QPainter& painter, QPointF topLeft, int position);
// Line-data icons 0-13: seven shapes (dot, square, triangle, diamond, right
// and left arrow, cross), first in blue, then in orange. Others draw nothing.
void DrawLineDataIcon(QPainter& painter, QPointF topLeft, int index);
inline constexpr int kMarginIconCount = 14;
