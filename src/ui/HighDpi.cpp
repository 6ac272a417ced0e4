/*
 * Multiplies logical sizes by the device pixel ratio, then stores that ratio in the image or
 * pixmap, which makes a QPainter on it scale logical coordinates by itself.
 */
#include "ui/HighDpi.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>
#include <cmath>

qreal DevicePixelRatio(const QWidget* widget) {
    if (widget) return widget->devicePixelRatioF();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : qGuiApp->devicePixelRatio();
}

QImage MakeOffscreenImage(const QWidget* widget, QSize logicalSize, QImage::Format format) {
    const qreal ratio = DevicePixelRatio(widget);
    // Rounded up so a fractional size is not cut off: 15 at ratio 1.5 is 22.5, giving 23 device
    // pixels.
    QImage image(QSize(int(std::ceil(logicalSize.width() * ratio)), int(std::ceil(logicalSize.height() * ratio))),
                 format);
    image.setDevicePixelRatio(ratio);
    return image;
}

QPixmap DrawnPixmap(QSize logicalSize, qreal ratio, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(QSize(int(std::ceil(logicalSize.width() * ratio)), int(std::ceil(logicalSize.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, so it is cleared before draw paints on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

QCursor MarginCursor(qreal ratio) {
    const QPixmap arrow = DrawnPixmap(QSize(16, 16), ratio, [](QPainter& painter) {
        // The standard arrow mirrored: tip at the top right.
        QPainterPath path;
        path.moveTo(14.5, 1.5);
        path.lineTo(14.5, 12.5);
        path.lineTo(11.5, 9.5);
        path.lineTo(7.5, 14.5);
        path.lineTo(5.5, 12.5);
        path.lineTo(9.5, 7.5);
        path.lineTo(3.5, 4.5);
        path.closeSubpath();
        painter.setPen(QPen(Qt::white, 1.0));
        painter.setBrush(Qt::black);
        painter.drawPath(path);
    });
    // The hot spot is in whole logical pixels: (14, 1) is the pixel that holds the tip at (14.5,
    // 1.5).
    return QCursor(arrow, 14, 1);
}
