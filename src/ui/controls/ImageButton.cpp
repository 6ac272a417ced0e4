/*
 * Draws a flat button from one or two colour-keyed bitmaps and an optional caption. SetBitmaps
 * prepares the pictures, and paintEvent chooses between them by the pressed, hover and checked
 * states. The event handlers keep hover_ and keyboardFocus_ up to date and ask for repaints, while
 * the down and checked states come from QAbstractButton.
 */
#include "ui/controls/ImageButton.h"

#include <QApplication>
#include <QFocusEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include "foundation/text/Translator.h"
#include "ui/Colors.h"
#include "ui/SafeText.h"

namespace {

constexpr int kImageMargin = 3;
constexpr int kPressedOffset = 1;

// image with every pixel of key made transparent; null when it cannot be had.
QImage KeyedOut(const QImage& image, ColorRef key) {
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    if (keyed.isNull()) return keyed;
    // The key is put together from its components in QRgb's order. Alpha is masked off on both
    // sides, so colour alone decides.
    const QRgb rgb = qRgb(RedOf(key), GreenOf(key), BlueOf(key)) & 0xFFFFFF;
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((row[x] & 0xFFFFFF) == rgb) row[x] = 0;
    }
    // Drops any ratio the source carried: sizes here count pixels, and paintEvent fits the picture
    // into its rectangle itself.
    keyed.setDevicePixelRatio(1.0);
    return keyed;
}

// A one-pixel frame inside r: top and left in topLeft, bottom and right in
// bottomRight.
void Draw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    // The top and left lines stop one pixel short, leaving the top-right and bottom-left corners
    // to bottomRight. QRect's right() and bottom() are the last pixels inside, so the frame stays
    // within r.
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

}  // namespace

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) {
    // Focus comes by Tab and by click; focusInEvent tells them apart for the focus frame.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

// Gives 0 on success, 1 for a null image or a 2x image that is not exactly double (16x16 needs
// 32x32), and 2 when keying fails. On 2 the picture may be half filled, so the caller has to clear
// it.
int CImageButton::MakePicture(const Bitmap& bitmap, Picture& picture) {
    if (bitmap.image.isNull()) return 1;
    if (!bitmap.image2x.isNull() && bitmap.image2x.size() != bitmap.image.size() * 2) return 1;
    picture.image = KeyedOut(bitmap.image, bitmap.transparent);
    if (!bitmap.image2x.isNull()) picture.image2x = KeyedOut(bitmap.image2x, bitmap.transparent);
    if (picture.image.isNull() || (!bitmap.image2x.isNull() && picture.image2x.isNull())) return 2;
    return 0;
}

int CImageButton::SetBitmaps(const Bitmap& primary, const Bitmap* idle) {
    // Clearing both first means that a call without an idle bitmap also removes the idle picture
    // set before.
    primary_ = {};
    idle_ = {};
    int result = MakePicture(primary, primary_);
    if (result == 0 && idle) result = MakePicture(*idle, idle_);
    // A failure in either bitmap drops both, even a primary that was made successfully, so the
    // button never shows half of a pair.
    if (result != 0) {
        primary_ = {};
        idle_ = {};
    }
    // The size hint follows the primary picture, so the layout has to ask again.
    updateGeometry();
    update();
    return result;
}

void CImageButton::SetTooltipText(int stringId, bool activate) {
    const std::string text = CTranslator::Global().GetString(static_cast<unsigned>(stringId));
    // A missing string leaves the present tip in place.
    if (text.empty()) return;
    SetTooltipTextString(QString::fromStdString(text), activate);
}

void CImageButton::SetTooltipTextString(const QString& text, bool activate) {
    // Null changes nothing, whereas an empty text is stored. Without activate, tipText_ keeps the
    // text while Qt's own tool tip is removed.
    if (text.isNull()) return;
    tipText_ = text;
    setToolTip(activate ? PlainToolTip(text) : QString());
}

void CImageButton::SetCheckBoxMode(bool on) {
    checkBox_ = on;
    setCheckable(on);
    update();
}

// In check-box mode a checked button counts as pressed after the mouse is released.
bool CImageButton::Pressed() const { return isDown() || (checkBox_ && isChecked()); }

QSize CImageButton::sizeHint() const {
    // Without a picture, 16x16 is assumed. A 16x16 picture alone gives 22x22; a caption of 40x14
    // makes it 65x22, as 14 plus the margins stays below 22.
    const QSize image = primary_.IsNull() ? QSize(16, 16) : primary_.image.size();
    QSize size = image + QSize(2 * kImageMargin, 2 * kImageMargin);
    if (!text().isEmpty()) {
        const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
        size.rwidth() += caption.width() + kImageMargin;
        size.setHeight(std::max(size.height(), caption.height() + 2 * kImageMargin));
    }
    return size;
}

void CImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    const bool pressed = Pressed();
    const bool disabled = !isEnabled();
    painter.fillRect(r, SystemQColor(SystemColor::BtnFace, this));

    // Flat: a border only while hovered (raised) or pressed (sunken).
    const QColor shadow = SystemQColor(SystemColor::BtnShadow, this);
    const QColor light = SystemQColor(SystemColor::BtnHighlight, this);
    if (pressed)
        Draw3dRect(painter, r, shadow, light);
    else if (hover_)
        Draw3dRect(painter, r, light, shadow);

    // The content shifts only on a plain button; in check-box mode it stays put, however long the
    // button remains checked.
    const QPoint offset = pressed && !checkBox_ ? QPoint(kPressedOffset, kPressedOffset) : QPoint();
    // Hovering brings up the primary picture on a plain button but not in check-box mode. Without
    // an idle picture the primary one serves all states.
    const bool idle = checkBox_ ? !pressed : !pressed && !hover_;
    const Picture& picture = idle && !idle_.IsNull() ? idle_ : primary_;
    QRect imageRect;
    if (!picture.IsNull()) {
        const QSize size = picture.image.size();
        // A picture alone is centred; beside a caption it keeps to the left margin.
        const int x = text().isEmpty() ? (r.width() - size.width()) / 2 : kImageMargin;
        imageRect = QRect(QPoint(x, (r.height() - size.height()) / 2) + offset, size);
        // The 2x picture goes into the same logical rectangle, so at a ratio of 2 each of its
        // pixels meets one screen pixel.
        const bool sharp = devicePixelRatioF() > 1.0 && !picture.image2x.isNull();
        QPixmap pixmap = QPixmap::fromImage(sharp ? picture.image2x : picture.image);
        if (disabled && greyDisabled_) {
            QStyleOption option;
            option.initFrom(this);
            pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
        }
        // Without smoothing, scaling does not blend neighbouring pixels, which keeps the keyed
        // edges hard.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawPixmap(imageRect, pixmap);
    }

    if (!text().isEmpty()) {
        // imageRect is still null when no picture was drawn, and the caption then gets the full
        // width. With a picture 16 wide it starts at 19.
        QRect textRect = r.adjusted(imageRect.isNull() ? 0 : kImageMargin + imageRect.width(), 0, 0, 0);
        textRect.translate(offset);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
        // The disabled caption looks etched: a light copy one pixel right and down, then the
        // shadow-coloured text over it. The order matters, as the second covers the first.
        if (disabled) {
            painter.setPen(light);
            painter.drawText(textRect.translated(1, 1), flags, text());
            painter.setPen(shadow);
        } else {
            painter.setPen(SystemQColor(SystemColor::BtnText, this));
        }
        painter.drawText(textRect, flags, text());
    }

    // Flat buttons show no focus after a click, but a keyboard user needs it.
    if (hasFocus() && keyboardFocus_) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = r.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CImageButton::EndHover() {
    // Several events may end the same hover; only the first of them repaints.
    if (!hover_) return;
    hover_ = false;
    update();
}

void CImageButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // A drag that began elsewhere does not light the button up.
    if (hover_ || (QApplication::mouseButtons() & Qt::LeftButton)) return;
    hover_ = true;
    update();
}

void CImageButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    EndHover();
}

void CImageButton::focusInEvent(QFocusEvent* event) {
    // Other reasons, such as a click or the window becoming active again, leave the focus frame
    // hidden.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    EndHover();
}

void CImageButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Losing activation or being disabled need not bring a leave event, so the raised border is
    // taken back here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) EndHover();
    // Qt itself moves the focus on from a button being disabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) EndHover();
}

void CImageButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Fast repeated clicks all count.
    mousePressEvent(event);
}
