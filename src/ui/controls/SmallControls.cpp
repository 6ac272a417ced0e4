/*
 * Turns clicks on a label into actions, puts off the first filling of a dialog bar until the event
 * loop runs, and colours a read-only text area. In the label, mouse and Space both end in
 * OnClicked, and ApplyColors rebuilds the palette from the stored state after a new text colour, a
 * successful opening or a change of the application palette. The three classes share no state.
 */
#include "ui/controls/SmallControls.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

#include "model/UserInterface.h"
#include "foundation/text/StringEx.h"
#include "ui/Colors.h"
#include "ui/UrlOpener.h"

// ---- CStaticEx ---------------------------------------------------------------

CStaticEx::CStaticEx(core::IUserInterface* ui, QWidget* parent) : QLabel(parent), ui_(ui) {
    // Keeps QLabel from reading markup in the text as rich text.
    setTextFormat(Qt::PlainText);
    // Without this the Window colour set by ApplyColors would not be painted.
    setAutoFillBackground(true);
    ApplyColors();
}

void CStaticEx::SetFont(int height, int weight, int pitchAndFamily, const QString& faceName) {
    (void)weight;  // always normal
    (void)pitchAndFamily;
    QFont font = QApplication::font();
    if (!faceName.isEmpty() && faceName != QLatin1String("MS Sans Serif")) {
        font.setFamily(faceName);
        // Qt accepts only pixel sizes above zero; for other heights the application font's size
        // stays.
        if (height > 0) font.setPixelSize(height);
    }
    font.setWeight(QFont::Normal);
    setFont(font);
}

ColorRef CStaticEx::SetTextColor(ColorRef color) {
    // The default is returned as the actual window-text colour, so handing the result back later
    // sets a fixed colour that no longer follows the palette.
    const ColorRef previous = textColor_ != kDefaultColor ? textColor_ : SystemColorRef(SystemColor::WindowText);
    textColor_ = color;
    ApplyColors();
    return previous;
}

void CStaticEx::SetURL(const std::string& url) {
    url_ = url;
    setFocusPolicy(url_.empty() ? Qt::NoFocus : Qt::StrongFocus);
}

void CStaticEx::SetLink(bool link) {
    if (link)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CStaticEx::ApplyColors() {
    // System colours are taken from the application's palette, not the label's own, which already
    // holds colours set here earlier.
    const QPalette app = QApplication::palette();
    QPalette own = palette();
    const ColorRef text = !url_.empty() && visited_ ? kVisitedColor : textColor_;
    own.setColor(QPalette::WindowText, ColorOr(text, SystemColor::WindowText, app));
    own.setColor(QPalette::Window, SystemQColor(SystemColor::BtnFace, app));
    setPalette(own);
    update();
}

void CStaticEx::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Reacting to the label's own PaletteChange instead would call back into ApplyColors, whose
    // setPalette sends that event.
    if (event->type() == QEvent::ApplicationPaletteChange) ApplyColors();
}

ColorRef CStaticEx::LinkColor(const QPalette& palette) {
    if (palette.color(QPalette::Window).lightness() >= 128) return 0xFF0000;  // blue
    const QColor link = palette.color(QPalette::Link);
    // A ColorRef keeps red in the lowest byte, the reverse of QRgb: red 0x40, green 0x80, blue
    // 0xFF becomes 0xFF8040.
    return ColorRef(link.red()) | ColorRef(link.green()) << 8 | ColorRef(link.blue()) << 16;
}

void CStaticEx::OnClicked() {
    if (QWidget* window = linkedWindow_) window->setVisible(!window->isVisible());
    // exec blocks until the dialog closes, so the address and the notification wait for it. Both
    // links are QPointers: a window deleted elsewhere reads as null and its step is skipped.
    if (QDialog* dialog = linkedDialog_) dialog->exec();
    if (!url_.empty() && ui_) {
        // Only web and program addresses: a label's target may come from a list.
        const bool opened = ClassifyUrl(url_) != UrlKind::Refused && ui_->OpenUrl(url_);
        if (opened) {
            visited_ = true;
            ApplyColors();
        } else {
            // A refused address and a failed opening both end here, and visited_ stays as it was.
            ui_->Beep();
            ui_->ShowMessage(CStringEx::FormatTranslated(kUnableToOpenString, url_.c_str()), {},
                             core::MessageIcon::Information);
        }
    }
    if (notify_) emit notified(notifyParameter_);
}

void CStaticEx::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CStaticEx::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press and a left release inside the label, so dragging off before
    // letting go cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // Comes last, with pressed_ already cleared, since a linked dialog may run its own event loop
    // in there.
    if (click) OnClicked();
}

void CStaticEx::keyPressEvent(QKeyEvent* event) {
    // Space with a modifier, or on a label without an address, goes on to QLabel, even if a window
    // or dialog is linked.
    if (event->key() == Qt::Key_Space && !url_.empty() && event->modifiers() == Qt::NoModifier) {
        OnClicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

// ---- CInitDialogBar ----------------------------------------------------------

CInitDialogBar::CInitDialogBar(QWidget* parent) : QWidget(parent) {
    // Queued: runs once the derived bar is complete and the loop ran; Qt
    // drops the call when the bar is deleted first.
    QMetaObject::invokeMethod(this, &CInitDialogBar::Initialize, Qt::QueuedConnection);
}

void CInitDialogBar::Initialize() {
    if (initialized_) return;
    // Set before the virtual calls, so IsInitialized is already true inside them and a nested call
    // returns at once.
    initialized_ = true;
    UpdateData(false);
    OnInitDialogBar();
}

// ---- CColorEdit --------------------------------------------------------------

CColorEdit::CColorEdit(QWidget* parent) : QPlainTextEdit(parent) { setReadOnly(true); }

void CColorEdit::SetBkColor(ColorRef color) {
    hasBackground_ = true;
    QPalette own = palette();
    // All three groups are set so the colours stay the same when the window loses focus or the
    // control is disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::Base, ToQColor(color));
        own.setColor(group, QPalette::Text, QColor(Qt::black));
    }
    setPalette(own);
    // The text area is painted by the viewport, a separate child widget.
    viewport()->update();
}
