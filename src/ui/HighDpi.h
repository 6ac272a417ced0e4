#pragma once
// Sizes given to controls are device-independent pixels; images painted off
// screen are made at the device pixel ratio so they stay sharp when scaled.
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <functional>

class QPainter;
class QWidget;

// The device pixel ratio widget paints at (the primary screen's when null).
qreal DevicePixelRatio(const QWidget* widget);

// An image of logicalSize device-independent pixels at widget's ratio,
// uninitialised; paint on it in logical coordinates.
QImage MakeOffscreenImage(const QWidget* widget, QSize logicalSize,
                          QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// A transparent picture of logicalSize at ratio, painted by draw in logical
// coordinates (small pictures drawn in code rather than shipped).
QPixmap DrawnPixmap(QSize logicalSize, qreal ratio, const std::function<void(QPainter&)>& draw);

// The cursor over a text margin: an arrow pointing up and to the right.
QCursor MarginCursor(qreal ratio);
