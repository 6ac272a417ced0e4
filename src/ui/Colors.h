#pragma once
// Colours of the controls: 0x00BBGGRR values (foundation/text/Helpers.h), of
// which kDefaultColor means the control's default, and the desktop's system
// colours, taken from the widget's palette when it paints so that light and
// dark palettes both work.
#include <QColor>

#include "foundation/text/Helpers.h"

class QPalette;
class QWidget;

QColor ToQColor(ColorRef color);
// The alpha channel is dropped.
ColorRef ToColorRef(const QColor& color);

// The system colours the controls name, with the desktop's index numbers.
enum class SystemColor {
    Scrollbar = 0,
    Background = 1,
    ActiveCaption = 2,
    InactiveCaption = 3,
    Menu = 4,
    Window = 5,
    WindowFrame = 6,
    MenuText = 7,
    WindowText = 8,
    CaptionText = 9,
    ActiveBorder = 10,
    InactiveBorder = 11,
    AppWorkspace = 12,
    Highlight = 13,
    HighlightText = 14,
    BtnFace = 15,
    BtnShadow = 16,
    GrayText = 17,
    BtnText = 18,
    InactiveCaptionText = 19,
    BtnHighlight = 20,
    DkShadow3D = 21,
    Light3D = 22,
    InfoText = 23,
    InfoBk = 24,
    HotLight = 26,
    GradientActiveCaption = 27,
    GradientInactiveCaption = 28,
    MenuHighlight = 29,
    MenuBar = 30,
    // The 3-D names of the same colours.
    Face3D = BtnFace,
    Shadow3D = BtnShadow,
    Highlight3D = BtnHighlight,
};

// The colour of a system colour in palette; an index outside the table gives
// the palette's window text colour.
QColor SystemQColor(SystemColor which, const QPalette& palette);
// In widget's palette (the application's when widget is null).
QColor SystemQColor(SystemColor which, const QWidget* widget = nullptr);
ColorRef SystemColorRef(SystemColor which, const QWidget* widget = nullptr);

// color, or the system colour fallback when color is kDefaultColor.
QColor ColorOr(ColorRef color, SystemColor fallback, const QWidget* widget = nullptr);
QColor ColorOr(ColorRef color, SystemColor fallback, const QPalette& palette);
