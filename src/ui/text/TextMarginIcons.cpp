/*
 * Paints the margin's icons from lines and curves on a grid of 16 units whose origin is the given
 * top left point. The two Draw functions check the index, choose shape and colours and leave the
 * painting to Tag or Shape. Those set pen, brush and font without putting them back, so the
 * callers save and restore the painter around them.
 */
#include "ui/text/TextMarginIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

void Tag(QPainter& p, QPointF o, const QString& digit) {
    QPainterPath path;  // a label with a pointed right end
    path.moveTo(o + QPointF(1.5, 3.5));
    path.lineTo(o + QPointF(10.5, 3.5));
    path.lineTo(o + QPointF(14.5, 8));
    path.lineTo(o + QPointF(10.5, 12.5));
    path.lineTo(o + QPointF(1.5, 12.5));
    path.closeSubpath();
    p.setPen(QPen(QColor(0x1A, 0x3F, 0x8F), 1));
    p.setBrush(QColor(0x3A, 0x6F, 0xD8));
    p.drawPath(path);
    // With no digit a small white dot near the pointed end takes its place.
    if (digit.isEmpty()) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(o + QPointF(10, 8), 1.6, 1.6);
        return;
    }
    QFont font;
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(o + QPointF(1.5, 3), QSizeF(10, 10)), Qt::AlignCenter, digit);
}

// The outline is a darker shade of fill. Numbers outside 0 to 5 give the cross.
void Shape(QPainter& p, QPointF o, int shape, const QColor& fill) {
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    auto poly = [&](std::initializer_list<QPointF> points) {
        QPolygonF polygon;
        for (const QPointF& q : points) polygon << o + q;
        p.drawPolygon(polygon);
    };
    switch (shape) {
    case 0: p.drawEllipse(o + QPointF(8, 8), 4.5, 4.5); break;
    case 1: p.drawRect(QRectF(o + QPointF(3.5, 3.5), QSizeF(9, 9))); break;
    case 2: poly({{8, 2.5}, {13.5, 12.5}, {2.5, 12.5}}); break;
    case 3: poly({{8, 2.5}, {13.5, 8}, {8, 13.5}, {2.5, 8}}); break;
    case 4: poly({{2.5, 5.5}, {8.5, 5.5}, {8.5, 2.5}, {13.5, 8}, {8.5, 13.5}, {8.5, 10.5}, {2.5, 10.5}}); break;
    case 5: poly({{13.5, 5.5}, {7.5, 5.5}, {7.5, 2.5}, {2.5, 8}, {7.5, 13.5}, {7.5, 10.5}, {13.5, 10.5}}); break;
    default:
        // The cross has no area to fill, so the pen itself takes the fill colour.
        p.setPen(QPen(fill, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(o + QPointF(4, 4), o + QPointF(12, 12));
        p.drawLine(o + QPointF(12, 4), o + QPointF(4, 12));
        break;
    }
}

}  // namespace

void DrawBookmarkIcon(QPainter& painter, QPointF topLeft, int position) {
    if (position < 0 || position >= 14) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (position < 3) {
        static const QColor kMarkers[] = {QColor(0xD0, 0x30, 0x30), QColor(0x30, 0xA0, 0x40), QColor(0xE0, 0xA0, 0x20)};
        Shape(painter, topLeft, 0, kMarkers[position]);
    } else if (position < 13) {
        // Position 3 gives 1, position 11 gives 9, and position 12 gives 10 % 10, which is 0.
        Tag(painter, topLeft, QString::number((position - 2) % 10));
    } else {
        Tag(painter, topLeft, {});
    }
    painter.restore();
}

void DrawLineDataIcon(QPainter& painter, QPointF topLeft, int index) {
    if (index < 0 || index >= kMarginIconCount) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Index 9 is shape 2 in orange, the triangle.
    Shape(painter, topLeft, index % 7, index < 7 ? QColor(0x2F, 0x6F, 0xC8) : QColor(0xE8, 0x80, 0x20));
    painter.restore();
}
