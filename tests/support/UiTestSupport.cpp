/*
 * Paints widgets into images and judges them by colour, scaling between logical positions and
 * device pixels with the image's own pixel ratio. ColorBounds and CountColor share one pixel scan,
 * ForNear. HeadShowsWhole and CellShowsWhole work out an area and an ink colour and leave the
 * verdict to ShowsWhole, which measures the ink there against a fresh drawing of the same text.
 * ForEachFontAndPalette and ForEachPaletteGrab run a check under several looks through ScopedFont
 * and ScopedPalette; these change the whole application, so a QApplication must exist and widgets
 * outside the test's interest change too.
 */
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace testsupport {

// Text that is no number, zero and negative values all count as 1, like an unset variable.
qreal ScaleFactor() {
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && factor > 0 ? factor : 1.0;
}

QImage Grab(QWidget* widget) {
    // A widget that was not shown yet gets its style and font here, before it is painted.
    widget->ensurePolished();
    return widget->grab().toImage();
}

std::filesystem::path SaveImage(const QImage& image, const std::string& name) {
    std::string file = "image";
    // Outside a running test there is no test info, and the name stays "image".
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        file = std::string(info->test_suite_name()) + "." + info->name();
    if (!name.empty()) file += "-" + name;
    file += "@" + QString::number(image.devicePixelRatio()).toStdString() + "x.png";
    // Names of parameterized tests hold slashes, which would otherwise name subfolders:
    // "Palettes/ColorListScreens" becomes "Palettes_ColorListScreens".
    std::replace(file.begin(), file.end(), '/', '_');
    const std::filesystem::path folder = std::filesystem::current_path() / "images";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / file;
    // A failed save marks the test as failed but does not stop it; the path is returned all the
    // same.
    if (!image.save(QString::fromStdString(path.string()), "PNG")) ADD_FAILURE() << "cannot save " << path;
    return path;
}

bool ColorNear(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor ColorAt(const QImage& image, QPointF point) {
    const qreal ratio = image.devicePixelRatio();
    // Rounding down, not towards zero, keeps points just outside the image out: at ratio 1, x =
    // -0.5 becomes -1 and gives an invalid colour, where a plain cast would read column 0. At
    // ratio 1.5, x = 3 reads device column 4.
    const QPoint device(int(std::floor(point.x() * ratio)), int(std::floor(point.y() * ratio)));
    return image.valid(device) ? image.pixelColor(device) : QColor();
}

namespace {
// Calls visit with the device coordinates of each pixel near color, row by row. The conversion to
// ARGB32 lets a scan line be read as an array of QRgb whatever format the image came in.
template <typename Visit>
void ForNear(const QImage& image, const QColor& color, int tolerance, Visit visit) {
    // Pixels less than half covered are background, whatever colour they hold.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) >= 128 && ColorNear(QColor(line[x]), color, tolerance)) visit(x, y);
    }
}
}  // namespace

QRect ColorBounds(const QImage& image, const QColor& color, int tolerance) {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    ForNear(image, color, tolerance, [&](int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    });
    // right keeps its starting -1 only when no pixel matched.
    if (right < 0) return QRect();
    const qreal ratio = image.devicePixelRatio();
    // Rounds outwards so that a partly covered logical pixel is included. At ratio 2, device
    // columns 5 to 8 give l = floor(2.5) = 2 and r = ceil(4.5) = 5, so logical columns 2 to 4. The
    // r - 1 below is needed because QRect counts its bottom right corner as inside.
    const int l = int(std::floor(left / ratio)), t = int(std::floor(top / ratio));
    const int r = int(std::ceil((right + 1) / ratio)), b = int(std::ceil((bottom + 1) / ratio));
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

int CountColor(const QImage& image, const QColor& color, int tolerance) {
    int count = 0;
    ForNear(image, color, tolerance, [&](int, int) { ++count; });
    return count;
}

double MostOf(const QImage& image, const std::function<double(const QColor&)>& measure) {
    // Starting at 0 also means that an image whose measures are all negative gives 0.
    double most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, measure(image.pixelColor(x, y)));
    return most;
}

namespace {
QPalette MakePalette(const QColor& window, const QColor& text, const QColor& base, const QColor& button,
                     const QColor& highlight, const QColor& highlightedText, const QColor& disabledText,
                     const QColor& link) {
    QPalette palette(button, window);  // derives light, mid, dark and shadow from the button colour
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, base.darker(105));
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, highlightedText);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::PlaceholderText, disabledText);
        // Only the disabled group has its foreground greyed; the placeholder text above uses that
        // grey in each group.
        const QColor& foreground = group == QPalette::Disabled ? disabledText : text;
        palette.setColor(group, QPalette::WindowText, foreground);
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::ButtonText, foreground);
    }
    return palette;
}
}  // namespace

QPalette LightPalette() {
    return MakePalette(QColor(0xF0, 0xF0, 0xF0), Qt::black, Qt::white, QColor(0xE1, 0xE1, 0xE1),
                       QColor(0x00, 0x78, 0xD7), Qt::white, QColor(0x6D, 0x6D, 0x6D), QColor(0x00, 0x66, 0xCC));
}

QPalette DarkPalette() {
    return MakePalette(QColor(0x2D, 0x2D, 0x2D), QColor(0xE8, 0xE8, 0xE8), QColor(0x1E, 0x1E, 0x1E),
                       QColor(0x3C, 0x3C, 0x3C), QColor(0x26, 0x4F, 0x78), Qt::white, QColor(0x80, 0x80, 0x80),
                       QColor(0x4E, 0x9A, 0xF0));
}

QPalette GreyPalette() {
    return MakePalette(QColor(0x80, 0x80, 0x80), Qt::black, QColor(0x80, 0x80, 0x80), QColor(0x8C, 0x8C, 0x8C),
                       QColor(0x1F, 0x3F, 0x6F), Qt::white, QColor(0x3A, 0x3A, 0x3A), QColor(0x00, 0x00, 0x7F));
}

ScopedPalette::ScopedPalette(const QPalette& palette) : saved_(QApplication::palette()) {
    QApplication::setPalette(palette);
    // Delivers the pending change events now, so that widgets have taken the new palette before
    // the next grab.
    QApplication::processEvents();
}

ScopedPalette::~ScopedPalette() {
    // Puts back what was current at construction, so nested scopes must end in the reverse order
    // of their start.
    QApplication::setPalette(saved_);
    QApplication::processEvents();
}

ScopedFont::ScopedFont(const QFont& font) : saved_(QApplication::font()) {
    QApplication::setFont(font);
    QApplication::processEvents();
}

ScopedFont::~ScopedFont() {
    QApplication::setFont(saved_);
    QApplication::processEvents();
}

namespace {

// Sum of the three channel differences: 0 for equal colours, 765 between black and white.
int Distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The width of the ink in image: pixels at least half as far from the
// background as the ink is, so antialiased edges count alike on any base.
int InkWidth(const QImage& image, const QColor& background, const QColor& ink) {
    // Black on white gives 765 / 2 = 382. The minimum of 1 matters when ink equals background:
    // with 0, each pixel would count as ink.
    const int half = std::max(Distance(ink, background) / 2, 1);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Distance(image.pixelColor(x, y), background) >= half) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

}  // namespace

// Both widths are in device pixels. Each is measured against its own background and ink, so the
// text in the grab may have other colours than the black on white reference.
bool ShowsWhole(const QImage& grab, const QRect& area, const QString& text, const QFont& font, const QColor& ink) {
    const qreal ratio = grab.devicePixelRatio();
    const QImage part =
        grab.copy(QRect((QPointF(area.topLeft()) * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize()));
    if (part.isNull()) return false;
    // The area's own background, inside its top left corner.
    const int corner = std::min({int(2 * ratio), part.width() - 1, part.height() - 1});
    const int inked = InkWidth(part, part.pixelColor(corner, corner), ink);

    const QFontMetrics metrics(font);
    // The margins of 10 at the sides and 5 above and below keep glyphs that reach past their
    // advance width from being cut in the reference.
    QImage free((QSizeF(metrics.horizontalAdvance(text) + 20, metrics.height() + 10) * ratio).toSize(),
                QImage::Format_RGB32);
    // With the grab's ratio set, the painter scales the text as the widget's own painting did.
    free.setDevicePixelRatio(ratio);
    free.fill(Qt::white);
    {
        // The painter lives in a block of its own because it must have finished before the image
        // is measured.
        QPainter painter(&free);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(10, 5 + metrics.ascent()), text);
    }
    const int whole = InkWidth(free, Qt::white, Qt::black);
    // Two logical pixels of slack allow for rounding: at ratio 1, a whole width of 80 passes at 78
    // and fails at 77. The test for inked > 0 keeps an area without ink from passing when the text
    // is only two pixels wide or empty.
    return inked > 0 && inked >= whole - int(2 * ratio);
}

bool HeadShowsWhole(const QImage& grab, const QTreeView* list, int column) {
    const QHeaderView* header = list->header();
    // The grab covers the whole list, so the section's position, which already follows horizontal
    // scrolling, is mapped from the header to the list.
    const QRect head(header->mapTo(list, QPoint(header->sectionViewportPosition(column), 0)),
                     QSize(header->sectionSize(column), header->height()));
    return ShowsWhole(grab, head, list->model()->headerData(column, Qt::Horizontal).toString(), header->font(),
                      header->palette().color(QPalette::ButtonText));
}

bool CellShowsWhole(const QImage& grab, const QTreeView* list, int row, int column) {
    const QModelIndex index = list->model()->index(row, column);
    // Inside the focus frame a current row has.
    const QRect cell =
        list->visualRect(index).translated(list->viewport()->mapTo(list, QPoint(0, 0))).adjusted(1, 1, -1, -1);
    const qreal ratio = grab.devicePixelRatio();
    const QImage part = grab.copy(QRect((QPointF(cell.topLeft()) * ratio).toPoint(), (QSizeF(cell.size()) * ratio).toSize()));
    if (part.isNull()) return false;
    // The ink: the colour farthest from the cell's background at its edge.
    const QColor background = part.pixelColor(0, part.height() / 2);
    const auto distance = [&background](const QColor& c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
               std::abs(c.blue() - background.blue());
    };
    // In a cell of one colour no pixel is farther than the background, so ink stays equal to it
    // and ShowsWhole finds no ink and answers false.
    QColor ink = background;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (const QColor c = part.pixelColor(x, y); distance(c) > distance(ink)) ink = c;
    return ShowsWhole(grab, cell, index.data().toString(), list->font(), ink);
}

void ForEachFontAndPalette(std::initializer_list<int> points, const std::function<void(const std::string& label)>& check) {
    const QPalette palettes[] = {LightPalette(), DarkPalette(), GreyPalette()};
    for (const int size : points) {
        std::optional<ScopedFont> font;
        // Size 0 leaves the optional empty and the application's font alone. Otherwise the font
        // stays installed through all three palettes and is restored before the next size.
        if (size) font.emplace(QFont(QStringLiteral("DejaVu Sans"), size));
        for (size_t p = 0; p < std::size(palettes); ++p) {
            const std::string label = std::to_string(size) + "pt-" + std::to_string(p);
            SCOPED_TRACE(label);
            ScopedPalette palette(palettes[p]);
            check(label);
        }
    }
}

void ForEachPaletteGrab(QWidget* widget,
                        const std::function<void(const QImage& grab, const QPalette& colours, bool dark)>& check) {
    for (const bool dark : {false, true}) {
        const QPalette colours = dark ? DarkPalette() : LightPalette();
        ScopedPalette palette(colours);
        const QImage grab = Grab(widget);
        // Saved before check runs, so the picture is there to look at when the check fails.
        SaveImage(grab, dark ? "dark" : "light");
        check(grab, colours, dark);
    }
}

QImage GrabPart(const QImage& grab, const QWidget* top, const QWidget* child) {
    // child must lie inside top for mapTo to work. Position and size are each rounded to whole
    // device pixels: at ratio 1.5, a child at x = 10 of width 20 is cut from column 15, 30 wide.
    const qreal ratio = grab.devicePixelRatio();
    return grab.copy(QRect(child->mapTo(top, QPoint(0, 0)) * ratio, child->size() * ratio));
}

}  // namespace testsupport
