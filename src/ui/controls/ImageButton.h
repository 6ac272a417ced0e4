#pragma once
// A small flat tool button of the dialog bars: a picture whose key colour
// (magenta) is transparent, a border only while the mouse is over it
// (raised) or it is pressed (sunken), the picture moved by 1, 1 while
// pressed, an optional idle picture, a grey look when disabled and a
// translated tool tip. A double click counts as a second click.
#include <QAbstractButton>
#include <QImage>
#include <QString>

#include "foundation/text/Helpers.h"

class CImageButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr ColorRef kMagenta = 0xFF00FF;

    // A picture and its key colour; image2x, when given, is the same picture
    // at twice the size for high pixel ratios.
    struct Bitmap {
        QImage image;
        ColorRef transparent = kMagenta;
        QImage image2x;
    };

    explicit CImageButton(QWidget* parent = nullptr);

    // 0 on success; 1 when a picture is empty or its 2x version is not twice
    // its size; 2 when its transparency could not be made. On failure no
    // picture is kept. idle, when given, shows while the button is idle.
    int SetBitmaps(const Bitmap& primary, const Bitmap* idle = nullptr);
    // The text of string id, shown literally; an empty text keeps the tip.
    void SetTooltipText(int stringId, bool activate = true);
    // A null text does nothing.
    void SetTooltipTextString(const QString& text, bool activate = true);
    QString TooltipText() const { return tipText_; }

    // Check-box mode: each click toggles the pressed look.
    void SetCheckBoxMode(bool on);
    void SetGreyDisabled(bool grey) { greyDisabled_ = grey; }
    bool IsHovered() const { return hover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Picture {
        QImage image;  // key colour made transparent
        QImage image2x;
        bool IsNull() const { return image.isNull(); }
    };
    static int MakePicture(const Bitmap& bitmap, Picture& picture);
    void EndHover();
    bool Pressed() const;

    Picture primary_;
    Picture idle_;
    QString tipText_;
    bool hover_ = false;
    bool checkBox_ = false;
    bool greyDisabled_ = true;
    bool keyboardFocus_ = false;
};
