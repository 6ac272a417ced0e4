/*
 * Drives CImageButton widgets with simulated mouse and key input and judges them largely by the
 * pixels they paint. The pictures are flat colours, so counting a colour tells which picture was
 * drawn, its bounds tell where, and the corner pixel tells the state of the border. Four of the
 * tests build a fresh Panel, whose two buttons let hover and focus pass from one to the other; the
 * tooltip test needs no window and sets up its own translator. A grab holds the look at that
 * moment, so the order of input and grab matters.
 */
#include "ui/controls/ImageButton.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include "foundation/text/Translator.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"

using testsupport::ColorAt;
using testsupport::ColorBounds;
using testsupport::ColorNear;
using testsupport::CountColor;
using testsupport::Grab;

namespace {

// The edge painted in this colour has to equal CImageButton::kMagenta, the key handed to
// SetBitmaps, or it would not turn transparent.
const QColor kMagenta(255, 0, 255);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 160, 0);

// 16 x 16: a magenta edge two pixels wide around a square of fill.
QImage Picture(int side, const QColor& fill) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(kMagenta);
    // The edge scales with the side, 16 / 8 = 2 and 32 / 8 = 4, so the 2x picture has the same
    // proportions as the 1x one.
    const int edge = side / 8;
    for (int y = edge; y < side - edge; ++y)
        for (int x = edge; x < side - edge; ++x) image.setPixelColor(x, y, fill);
    return image;
}

// The window is declared first because both buttons are created as its children; it also deletes
// them, so the raw pointers need no cleanup.
struct Panel {
    QWidget window;
    CImageButton* button = new CImageButton(&window);
    CImageButton* other = new CImageButton(&window);
    Panel() {
        window.resize(100, 40);
        button->setGeometry(10, 8, 24, 24);
        other->setGeometry(40, 8, 24, 24);
        CImageButton::Bitmap bitmap{Picture(16, kBlue), CImageButton::kMagenta, Picture(32, kGreen)};
        EXPECT_EQ(button->SetBitmaps({Picture(16, kBlue), CImageButton::kMagenta, {}}), 0);
        EXPECT_EQ(other->SetBitmaps(bitmap), 0);
        // The pointer where a new test process has it, beside the buttons: one
        // an earlier test left over a button would hover it as it appears.
        QCursor::setPos(QPoint(4, 4));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QColor Face() const { return SystemQColor(SystemColor::BtnFace, button); }
    QColor Light() const { return SystemQColor(SystemColor::BtnHighlight, button); }
    QColor Shadow() const { return SystemQColor(SystemColor::BtnShadow, button); }
};

TEST(ImageButton, KeyColourIsTransparentAndTheTwoTimesPictureServesHighRatios) {
    Panel p;
    const QImage image = Grab(&p.window);
    testsupport::SaveImage(image);
    EXPECT_EQ(CountColor(image, kMagenta, 16), 0);
    // A 16-pixel picture in a 24-pixel button starts at (24 - 16) / 2 = 4, so the point 4.5, 4.5
    // sampled below lies in the magenta edge and the blue begins at 6.
    EXPECT_GT(CountColor(Grab(p.button), kBlue, 0), 0);
    // Where the magenta edge was, the face shows.
    EXPECT_TRUE(ColorNear(ColorAt(Grab(p.button), QPointF(4.5, 4.5)), p.Face(), 0));
    // The other button has a 2x picture in green: used only above ratio 1.
    const QImage other = Grab(p.other);
    const bool high = other.devicePixelRatio() > 1.0;
    EXPECT_EQ(CountColor(other, kGreen, 0) > 0, high);
    EXPECT_EQ(CountColor(other, kBlue, 0) > 0, !high);

    // Bad pictures are refused and leave none.
    CImageButton button;
    EXPECT_EQ(button.SetBitmaps({QImage(), CImageButton::kMagenta, {}}), 1);
    // A 2x picture must have twice the side of the first, 32 for 16, so 20 is refused.
    EXPECT_EQ(button.SetBitmaps({Picture(16, kBlue), CImageButton::kMagenta, Picture(20, kBlue)}), 1);
    const CImageButton::Bitmap idle{QImage(), CImageButton::kMagenta, {}};
    // The main picture is good here, but the null idle picture fails the whole call, and the blue
    // picture that Panel had set is gone as well.
    EXPECT_EQ(p.button->SetBitmaps({Picture(16, kBlue), CImageButton::kMagenta, {}}, &idle), 1);
    EXPECT_EQ(CountColor(Grab(p.button), kBlue, 0), 0);
}

TEST(ImageButton, BorderWhileHoveredAndImageMovesWhilePressed) {
    Panel p;
    const QPoint centre(12, 12);
    // Samples the middle of the top left pixel, which belongs to the border: the picture stays
    // clear of it even when moved by one.
    auto corner = [&](CImageButton* b) { return ColorAt(Grab(b), QPointF(0.5, 0.5)); };
    EXPECT_TRUE(ColorNear(corner(p.button), p.Face(), 0));
    QTest::mouseMove(p.button, centre);
    EXPECT_TRUE(p.button->IsHovered());
    EXPECT_TRUE(ColorNear(corner(p.button), p.Light(), 0));  // raised
    // Leaving fast straight onto another widget ends the hover.
    QTest::mouseMove(p.other, centre);
    EXPECT_FALSE(p.button->IsHovered());
    EXPECT_TRUE(ColorNear(corner(p.button), p.Face(), 0));
    EXPECT_TRUE(p.other->IsHovered());
    // Leaving the window too.
    QEvent leave(QEvent::Leave);
    // sendEvent delivers the event before it returns, so the hover can be checked at once without
    // running the event loop.
    QApplication::sendEvent(p.other, &leave);
    EXPECT_FALSE(p.other->IsHovered());

    // Taken before the press as the reference: the pressed picture must lie one to the right and
    // one down at the same size, and the release must bring it back here.
    const QRect idle = ColorBounds(Grab(p.button), kBlue, 0);
    QTest::mousePress(p.button, Qt::LeftButton, {}, centre);
    const QImage down = Grab(p.button);
    testsupport::SaveImage(down, "pressed");
    EXPECT_EQ(ColorBounds(down, kBlue, 0), idle.translated(1, 1));
    EXPECT_TRUE(ColorNear(ColorAt(down, QPointF(0.5, 0.5)), p.Shadow(), 0));  // sunken
    QTest::mouseRelease(p.button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(ColorBounds(Grab(p.button), kBlue, 0), idle);

    // Disabled: grey, no pure blue left.
    p.button->setEnabled(false);
    EXPECT_EQ(CountColor(Grab(p.button), kBlue, 0), 0);
}

TEST(ImageButton, TheIdlePictureShowsUntilHovered) {
    Panel p;
    const CImageButton::Bitmap idle{Picture(16, kGreen), CImageButton::kMagenta, {}};
    // Stops the test when the pair is refused, as the colour counts below would then say nothing
    // about idle and hovered looks.
    ASSERT_EQ(p.button->SetBitmaps({Picture(16, kBlue), CImageButton::kMagenta, {}}, &idle), 0);
    EXPECT_GT(CountColor(Grab(p.button), kGreen, 0), 0);
    EXPECT_EQ(CountColor(Grab(p.button), kBlue, 0), 0);
    QTest::mouseMove(p.button, QPoint(12, 12));
    EXPECT_GT(CountColor(Grab(p.button), kBlue, 0), 0);
    EXPECT_EQ(CountColor(Grab(p.button), kGreen, 0), 0);
}

TEST(ImageButton, DoubleClickCountsTwiceSpaceClicksTabFocuses) {
    Panel p;
    QSignalSpy clicks(p.button, &QAbstractButton::clicked);
    const QPointF at(12, 12);
    const QPointF global = p.button->mapToGlobal(at);
    // Qt reports the second press of a fast pair as a double click in place of a press. The button
    // has to treat it as a press, or the second release would not click and the count would be 1.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        const bool up = type == QEvent::MouseButtonRelease;
        // A release names the left button as its cause but no longer lists it among those held
        // down.
        QMouseEvent event(type, at, global, Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(p.button, &event);
    }
    EXPECT_EQ(clicks.count(), 2);

    p.button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p.button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 3);
    // Tab order follows the order of creation, so the focus goes from button to other.
    QTest::keyClick(p.button, Qt::Key_Tab);
    EXPECT_TRUE(p.other->hasFocus());

    // Check-box mode keeps the pressed look between clicks.
    p.other->SetCheckBoxMode(true);
    p.other->click();
    EXPECT_TRUE(p.other->isChecked());
    EXPECT_TRUE(ColorNear(ColorAt(Grab(p.other), QPointF(0.5, 0.5)), p.Shadow(), 0));
}

TEST(ImageButton, ToolTipsFromStringsShownLiterally) {
    // The loader supplies one table, for "en", with a single entry: number, tab, text, newline.
    // The tags in the text show whether the tip gets escaped.
    CTranslator translator([](std::string_view code) -> std::optional<std::string> {
        if (code == "en") return std::string("59001\tAdd <b>server</b>\n");
        return std::nullopt;
    });
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    // Declared after translator, so it is destroyed before the object it refers to.
    ScopedTranslator scoped(translator);
    CImageButton button;
    button.SetTooltipText(59001);
    // TooltipText gives the text as it was loaded, while toolTip holds the escaped form handed to
    // Qt.
    EXPECT_EQ(button.TooltipText(), QStringLiteral("Add <b>server</b>"));
    const QString shown = button.toolTip();
    EXPECT_NE(shown, QStringLiteral("Add <b>server</b>"));  // escaped, so it shows as it stands
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;b&gt;")));
    button.SetTooltipText(59002);  // no text: the tip stays
    EXPECT_EQ(button.toolTip(), shown);
    button.SetTooltipTextString(QString());
    EXPECT_EQ(button.toolTip(), shown);
    // With false as second argument the tip ends up empty although a text is given, unlike the
    // null string above, which leaves the old tip in place.
    button.SetTooltipTextString(QStringLiteral("Manual add"), false);
    EXPECT_TRUE(button.toolTip().isEmpty());
}

}  // namespace
