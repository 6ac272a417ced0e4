/*
 * Turns packed colour values into QColor and back, and finds system colours through a table that
 * maps each to a palette group and role. The widget overload picks a palette and passes it to the
 * palette overload, which does the lookup; ColorOr goes there when it gets the default marker and
 * otherwise just converts the value.
 */
#include "ui/Colors.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

QColor ToQColor(ColorRef color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

ColorRef ToColorRef(const QColor& color) {
    // A QColor may be stored as HSV or another model, so it is brought to RGB before the channels
    // are read. Red 255, green 128, blue 0 becomes 0x000080FF.
    const QColor rgb = color.toRgb();
    return MakeColorRef(uint8_t(rgb.red()), uint8_t(rgb.green()), uint8_t(rgb.blue()));
}

namespace {
// The group matters as much as the role: GrayText and WindowText share the Text role and differ by
// Disabled against Active.
struct PaletteEntry {
    SystemColor which;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Each system colour is the palette role a Qt widget of that kind paints
// with; captions and borders have no role of their own and borrow the
// nearest one.
constexpr PaletteEntry kEntries[] = {
    {SystemColor::Scrollbar, QPalette::Active, QPalette::Button},
    {SystemColor::Background, QPalette::Active, QPalette::Dark},
    {SystemColor::ActiveCaption, QPalette::Active, QPalette::Highlight},
    {SystemColor::InactiveCaption, QPalette::Inactive, QPalette::Highlight},
    {SystemColor::Menu, QPalette::Active, QPalette::Window},
    {SystemColor::Window, QPalette::Active, QPalette::Base},
    {SystemColor::WindowFrame, QPalette::Active, QPalette::Shadow},
    {SystemColor::MenuText, QPalette::Active, QPalette::WindowText},
    {SystemColor::WindowText, QPalette::Active, QPalette::Text},
    {SystemColor::CaptionText, QPalette::Active, QPalette::HighlightedText},
    {SystemColor::ActiveBorder, QPalette::Active, QPalette::Window},
    {SystemColor::InactiveBorder, QPalette::Inactive, QPalette::Window},
    {SystemColor::AppWorkspace, QPalette::Active, QPalette::Dark},
    {SystemColor::Highlight, QPalette::Active, QPalette::Highlight},
    {SystemColor::HighlightText, QPalette::Active, QPalette::HighlightedText},
    {SystemColor::BtnFace, QPalette::Active, QPalette::Button},
    {SystemColor::BtnShadow, QPalette::Active, QPalette::Mid},
    {SystemColor::GrayText, QPalette::Disabled, QPalette::Text},
    {SystemColor::BtnText, QPalette::Active, QPalette::ButtonText},
    {SystemColor::InactiveCaptionText, QPalette::Inactive, QPalette::HighlightedText},
    {SystemColor::BtnHighlight, QPalette::Active, QPalette::Light},
    {SystemColor::DkShadow3D, QPalette::Active, QPalette::Shadow},
    {SystemColor::Light3D, QPalette::Active, QPalette::Midlight},
    {SystemColor::InfoText, QPalette::Active, QPalette::ToolTipText},
    {SystemColor::InfoBk, QPalette::Active, QPalette::ToolTipBase},
    {SystemColor::HotLight, QPalette::Active, QPalette::Link},
    {SystemColor::GradientActiveCaption, QPalette::Active, QPalette::Highlight},
    {SystemColor::GradientInactiveCaption, QPalette::Inactive, QPalette::Highlight},
    {SystemColor::MenuHighlight, QPalette::Active, QPalette::Highlight},
    {SystemColor::MenuBar, QPalette::Active, QPalette::Window},
};
}  // namespace

QColor SystemQColor(SystemColor which, const QPalette& palette) {
    // Aliases such as Face3D equal their base value and find its row. Index 25 has no row, so it
    // ends at the fallback below.
    for (const PaletteEntry& entry : kEntries)
        if (entry.which == which) return palette.color(entry.group, entry.role);
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// The palette is read on each call and not kept, so a changed palette shows at the next call.
QColor SystemQColor(SystemColor which, const QWidget* widget) {
    return SystemQColor(which, widget ? widget->palette() : QApplication::palette());
}

ColorRef SystemColorRef(SystemColor which, const QWidget* widget) { return ToColorRef(SystemQColor(which, widget)); }

QColor ColorOr(ColorRef color, SystemColor fallback, const QPalette& palette) {
    // The marker is tested before the conversion, because it stands for no colour of its own.
    return color == kDefaultColor ? SystemQColor(fallback, palette) : ToQColor(color);
}

QColor ColorOr(ColorRef color, SystemColor fallback, const QWidget* widget) {
    return color == kDefaultColor ? SystemQColor(fallback, widget) : ToQColor(color);
}
