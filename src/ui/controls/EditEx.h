#pragma once
// A line edit with its own text and background colours (the RCON status),
// whose text setter keeps the selection.
#include <QLineEdit>
#include <string_view>

#include "foundation/text/Helpers.h"

class CEditEx : public QLineEdit {
    Q_OBJECT

public:
    // The longest text kept, in UTF-16 units; longer texts are cut there.
    static constexpr int kMaxUnits = 16383;

    explicit CEditEx(QWidget* parent = nullptr);

    // Gives the colour set before (at first the menu-text colour).
    ColorRef SetTextColor(ColorRef color);
    ColorRef TextColor() const;
    // text is UTF-8. With onlyIfChanged the same text is not set again.
    // The selection stays where it was, clamped to the new text, and the
    // cursor is scrolled into view.
    void SetText(std::string_view text, bool onlyIfChanged = true);

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyColors();

    ColorRef textColor_ = kDefaultColor;
};
