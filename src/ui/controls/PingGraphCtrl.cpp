/*
 * Shows the ping strip on screen, both as a widget that collects samples and as a free function
 * for list rows. Either way DrawStrip renders into an image at logical size, which the painter
 * then draws with smoothing off. The widget renders its strip afresh for each paint or copy and
 * keeps just the image buffer, so a change of samples needs no more than update().
 */
#include "ui/controls/PingGraphCtrl.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "foundation/text/Translator.h"
#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/HighDpi.h"

namespace {

PixelCanvas CanvasOf(QImage& image) {
    // The canvas borrows the image's memory, so the image must outlive it and keep its size
    // meanwhile. The stride is in 32-bit words, hence bytes divided by 4.
    return {reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
            static_cast<int>(image.bytesPerLine() / 4)};
}

// A 32-bit image of size filled with background and the strip drawn over it.
void DrawStrip(QImage& image, QSize size, const QColor& background, const int32_t* samples, int count,
               int64_t total) {
    // The buffer is reused while the size stays the same. An empty size gives a null image, which
    // ends the call below.
    if (image.size() != size) image = QImage(size, QImage::Format_RGB32);
    if (image.isNull()) return;
    // Needed on reused images, and for strips taller than the background tile, whose lower rows
    // the tile does not reach.
    image.fill(background);
    DrawPingGraph(CanvasOf(image), {0, 0, size.width(), size.height()}, samples, count, total,
                  pinggraph::ColorsFor(background.rgb()));
}

}  // namespace

CPingGraphCtrl::CPingGraphCtrl(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, which holds because paintEvent covers the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The Menu key reaches the control once it was clicked.
    setFocusPolicy(Qt::ClickFocus);
}

void CPingGraphCtrl::AddSample(int32_t ping, int64_t stamp) {
    if (samples_.AddSample(ping, stamp)) update();
}

void CPingGraphCtrl::Clear() {
    samples_.Clear();
    update();
}

// The extra 2 make room for the one-pixel frame on each side: 122 x 36.
QSize CPingGraphCtrl::sizeHint() const { return {pinggraph::kTileWidth + 2, pinggraph::kTileHeight + 2}; }

const QImage& CPingGraphCtrl::Strip() const {
    DrawStrip(strip_, size(), SystemQColor(SystemColor::BtnFace, this), samples_.Data(), samples_.Count(),
              samples_.Total());
    return strip_;
}

void CPingGraphCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), Strip());
}

QImage CPingGraphCtrl::Picture() const {
    QImage picture = MakeOffscreenImage(this, size(), QImage::Format_RGB32);
    if (picture.isNull()) return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), size()), Strip());
    return picture;
}

void CPingGraphCtrl::CopyPicture() const {
    const QImage picture = Picture();
    if (picture.isNull()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(picture);
}

void CPingGraphCtrl::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard has no click position to go by, so it appears at the centre.
    OnRightClick(event->reason() == QContextMenuEvent::Mouse ? event->pos() : rect().center());
    event->accept();
}

void CPingGraphCtrl::OnRightClick(QPoint pos) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QString::fromStdString(CTranslator::Global().GetString(kCopyStringId)));
    SetControlId(copy, kCopyStringId);
    // Must come before exec, which blocks until the menu closes.
    emit menuShown(&menu);
    QPointer<CPingGraphCtrl> alive(this);
    const QAction* chosen = menu.exec(mapToGlobal(pos));
    if (!alive) return;  // the owner went away while the menu was open
    update();
    // A dismissed menu returns null, which never equals copy.
    if (chosen == copy) CopyPicture();
}

void PaintPingGraph(QPainter& painter, const QRect& rect, const QColor& background, const int32_t* samples,
                    int count, int64_t total) {
    if (rect.isEmpty()) return;
    QImage image;
    DrawStrip(image, rect.size(), background, samples, count, total);
    // Saving and restoring leaves the caller's render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect, image);
    painter.restore();
}
