#pragma once
// Helpers for tests of windows: grab a widget, keep the picture beside the
// test, and probe it by colour within a tolerance (never pixel by pixel, so
// fonts and scaling do not break a test). Positions are device-independent.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

class QTreeView;
class QWidget;

namespace testsupport {

// The QT_SCALE_FACTOR this run uses (1 when unset).
qreal ScaleFactor();

// The widget as painted now, at its device pixel ratio.
QImage Grab(QWidget* widget);
// Saves image as "<test suite>.<test name>[-<name>]@<ratio>x.png" in the
// images folder of the test's working folder (its build folder); gives the path.
std::filesystem::path SaveImage(const QImage& image, const std::string& name = {});

// Each of red, green and blue differs by at most tolerance.
bool ColorNear(const QColor& a, const QColor& b, int tolerance = 8);
// The colour at a logical point; invalid outside the image.
QColor ColorAt(const QImage& image, QPointF point);
// The smallest logical rectangle holding every pixel near color; empty when none.
QRect ColorBounds(const QImage& image, const QColor& color, int tolerance = 8);
// The number of device pixels near color.
int CountColor(const QImage& image, const QColor& color, int tolerance = 8);
// The highest value measure gives a pixel of image (0 for an empty image):
// the strongest contrast of the pixels of one hue, say.
double MostOf(const QImage& image, const std::function<double(const QColor&)>& measure);

// A light and a dark palette, complete in every role and group.
QPalette LightPalette();
QPalette DarkPalette();
// A mid-grey one (window and base #808080, black text), as a user's colour
// scheme may give: neither white nor black text reaches far on it.
QPalette GreyPalette();

// Installs palette as the application's palette while it lives.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette& palette);
    ~ScopedPalette();
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;

private:
    QPalette saved_;
};

// Installs font as the application's font while it lives (a desktop's own
// font of another size).
class ScopedFont {
public:
    explicit ScopedFont(const QFont& font);
    ~ScopedFont();
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;

private:
    QFont saved_;
};

// Whether text, drawn in font and in ink within the logical area of grab,
// shows whole: its ink as wide as the same text drawn unclipped. A text cut
// at an edge or elided shows narrower.
bool ShowsWhole(const QImage& grab, const QRect& area, const QString& text, const QFont& font, const QColor& ink);

// In a grab of list, whether the head of column shows its title whole in
// the header's font and button text colour, and whether a cell shows its
// display text whole in the colour it is drawn in.
bool HeadShowsWhole(const QImage& grab, const QTreeView* list, int column);
bool CellShowsWhole(const QImage& grab, const QTreeView* list, int row, int column);

// Runs check at each point size (0: the default font) in the light, dark
// and grey palettes, that font and palette the application's while it runs;
// label ("12pt-2": the size and the palette's place) names the pass for
// traces and grabs.
void ForEachFontAndPalette(std::initializer_list<int> points, const std::function<void(const std::string& label)>& check);

// Grabs widget in the light and then the dark palette, saves each grab as
// "light" or "dark" and hands it to check with the palette it was made in.
void ForEachPaletteGrab(QWidget* widget,
                        const std::function<void(const QImage& grab, const QPalette& colours, bool dark)>& check);
// The part of grab (of top) that child covers.
QImage GrabPart(const QImage& grab, const QWidget* top, const QWidget* child);

}  // namespace testsupport
