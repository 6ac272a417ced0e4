/*
 * Gives a line edit its own colours and sets its text without losing the selection. The colour
 * setter and a change of the application's palette both lead to ApplyColors, which rebuilds the
 * widget's palette from textColor_; kDefaultColor there stands for the system's menu-text colour.
 */
#include "ui/controls/EditEx.h"

#include <QApplication>
#include <QEvent>

#include "ui/Colors.h"
#include "ui/text/TextCut.h"

CEditEx::CEditEx(QWidget* parent) : QLineEdit(parent) { ApplyColors(); }

ColorRef CEditEx::TextColor() const {
    return textColor_ != kDefaultColor ? textColor_ : SystemColorRef(SystemColor::MenuText);
}

ColorRef CEditEx::SetTextColor(ColorRef color) {
    const ColorRef previous = TextColor();
    textColor_ = color;
    ApplyColors();
    return previous;
}

void CEditEx::ApplyColors() {
    // System colours come from the application's palette: this one is ours.
    const QPalette app = QApplication::palette();
    QPalette own = palette();
    const QColor face = SystemQColor(SystemColor::BtnFace, app);
    const QColor text = ColorOr(textColor_, SystemColor::MenuText, app);
    // The Disabled group is left out and keeps the colours it had.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::Base, face);
        own.setColor(group, QPalette::Text, text);
    }
    setPalette(own);
    update();
}

void CEditEx::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // setPalette() sends this widget a PaletteChange; answering that as well would call
    // ApplyColors from inside itself.
    if (event->type() == QEvent::ApplicationPaletteChange) ApplyColors();
}

void CEditEx::SetText(std::string_view text, bool onlyIfChanged) {
    const QString next = CutToUnits(QString::fromUtf8(text.data(), qsizetype(text.size())), kMaxUnits);
    if (onlyIfChanged && next == this->text()) return;
    // Read before setText(), which drops the selection and moves the cursor to the end.
    const bool selected = hasSelectedText();
    const int start = selected ? selectionStart() : cursorPosition();
    const int end = selected ? selectionEnd() : start;
    setText(next);
    const int size = int(next.size());
    // A selection from 4 to 9 becomes 4 to 6 in a text of 6 units; in one of 3 both ends meet at 3
    // and only the cursor is set.
    const int from = std::min(start, size);
    const int to = std::min(end, size);
    if (to > from)
        setSelection(from, to - from);
    else
        setCursorPosition(from);
}
