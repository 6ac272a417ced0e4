/*
 * Checks the base layer under the windows: colours, pixel ratios, control ids, command routing and
 * the opening of addresses. Colours are compared both as values and in pictures grabbed from a
 * painted widget. The command tests need a shown, active window, because the widget with the focus
 * decides who serves a command. The address test registers its own handlers for the web schemes,
 * so nothing is opened on the desktop. UrlRecorder declares Q_OBJECT in a source file, which is
 * why the moc output is included at the end.
 */
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/Commands.h"
#include "ui/ControlIds.h"
#include "ui/HighDpi.h"
#include "ui/SafeText.h"
#include "ui/UrlOpener.h"

using namespace testsupport;

TEST(UiColors, ColorRefHasRedInTheLowestByte) {
    EXPECT_EQ(ToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ToColorRef(QColor(255, 0, 0)), 0x0000FFu);
    // The alpha value 4 is dropped, as a ColorRef holds only the three colour bytes.
    EXPECT_EQ(ToColorRef(QColor(1, 2, 3, 4)), MakeColorRef(1, 2, 3));
    // Red 0 is the lowest byte, green 128 gives 0x8000 and blue 192 gives 0xC00000, together
    // 0xC08000.
    EXPECT_EQ(MakeColorRef(0, 128, 192), 0xC08000u);
    EXPECT_EQ(ToQColor(0xC08000), QColor(0, 128, 192));
    // A colour other than kDefaultColor wins over the system colour and the palette.
    EXPECT_EQ(ColorOr(0x00FF00, SystemColor::Window, LightPalette()), QColor(0, 255, 0));
}

TEST(UiColors, SystemColorsFollowThePalette) {
    struct Case {
        SystemColor which;
        QColor light, dark;
    };
    const Case cases[] = {
        {SystemColor::Window, Qt::white, QColor(0x1E, 0x1E, 0x1E)},
        {SystemColor::WindowText, Qt::black, QColor(0xE8, 0xE8, 0xE8)},
        {SystemColor::MenuText, Qt::black, QColor(0xE8, 0xE8, 0xE8)},
        {SystemColor::BtnFace, QColor(0xE1, 0xE1, 0xE1), QColor(0x3C, 0x3C, 0x3C)},
        {SystemColor::BtnText, Qt::black, QColor(0xE8, 0xE8, 0xE8)},
        {SystemColor::Highlight, QColor(0x00, 0x78, 0xD7), QColor(0x26, 0x4F, 0x78)},
        {SystemColor::HighlightText, Qt::white, Qt::white},
        {SystemColor::GrayText, QColor(0x6D, 0x6D, 0x6D), QColor(0x80, 0x80, 0x80)},
        {SystemColor::Menu, QColor(0xF0, 0xF0, 0xF0), QColor(0x2D, 0x2D, 0x2D)},
        {SystemColor::HotLight, QColor(0x00, 0x66, 0xCC), QColor(0x4E, 0x9A, 0xF0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.which));
        EXPECT_EQ(SystemQColor(c.which, LightPalette()), c.light);
        EXPECT_EQ(SystemQColor(c.which, DarkPalette()), c.dark);
        // kDefaultColor is the value that means "use the system colour", so the result must equal
        // the direct lookup.
        EXPECT_EQ(ColorOr(kDefaultColor, c.which, DarkPalette()), c.dark);
    }
    // The 3-D shades keep their order from light to dark in both palettes.
    for (const QPalette& palette : {LightPalette(), DarkPalette()}) {
        // Lightness is compared instead of exact colours. The last pair may be equal, the other
        // two steps must be strict.
        const int highlight = SystemQColor(SystemColor::BtnHighlight, palette).lightness();
        const int face = SystemQColor(SystemColor::Face3D, palette).lightness();
        const int shadow = SystemQColor(SystemColor::BtnShadow, palette).lightness();
        const int darkShadow = SystemQColor(SystemColor::DkShadow3D, palette).lightness();
        EXPECT_GT(highlight, face);
        EXPECT_GT(face, shadow);
        EXPECT_GE(shadow, darkShadow);
    }
}

namespace {
// Paints itself from the system colours, as the controls do.
class Swatch : public QWidget {
public:
    // Left at kDefaultColor, the corner square follows the Highlight colour of the palette; any
    // other value stays fixed.
    ColorRef fixed = kDefaultColor;
    Swatch() { resize(40, 30); }

protected:
    // Both colours are looked up on each paint and none is stored, so a palette change shows at
    // the next repaint. The corner is drawn second, over the background.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), SystemQColor(SystemColor::Window, this));
        painter.fillRect(QRect(0, 0, 10, 10), ColorOr(fixed, SystemColor::Highlight, this));
    }
};
}  // namespace

TEST(UiColors, ControlsRepaintOnPaletteChangeAndFixedColorsStay) {
    Swatch swatch;
    swatch.fixed = 0x0000FF;
    QImage light, dark;
    {
        // The grab has to happen inside this block, while the scoped palette is in force.
        ScopedPalette palette(LightPalette());
        light = Grab(&swatch);
    }
    {
        ScopedPalette palette(DarkPalette());
        dark = Grab(&swatch);
    }
    SaveImage(light, "light");
    SaveImage(dark, "dark");
    // Images are made at the device pixel ratio: twice the size at scale 2.
    EXPECT_EQ(light.size(), QSize(40, 30) * ScaleFactor());
    // The point (30, 20) lies outside the 10 by 10 corner, so it shows the background.
    EXPECT_TRUE(ColorNear(ColorAt(light, {30, 20}), Qt::white));
    EXPECT_TRUE(ColorNear(ColorAt(dark, {30, 20}), QColor(0x1E, 0x1E, 0x1E)));
    for (const QImage& image : {light, dark}) {
        // The bounds come out as 10 by 10 at any scale, but the count is in device pixels: 100 at
        // scale 1, 400 at scale 2. The red must be the same under both palettes.
        EXPECT_EQ(ColorBounds(image, Qt::red), QRect(0, 0, 10, 10));
        EXPECT_EQ(CountColor(image, Qt::red), int(100 * ScaleFactor() * ScaleFactor()));
    }
}

TEST(UiHighDpi, OffscreenImagesAndDrawnPicturesUseTheRatio) {
    QWidget widget;
    widget.resize(20, 20);
    const QImage image = MakeOffscreenImage(&widget, QSize(20, 10));
    // The image is asked for in logical size: at a ratio of 2, 20 by 10 becomes 40 by 20 pixels.
    EXPECT_EQ(image.size(), QSize(20, 10) * DevicePixelRatio(&widget));
    EXPECT_EQ(image.devicePixelRatio(), DevicePixelRatio(&widget));
    // The painter works in logical units of a 16 by 16 picture, although the pixmap has 32 by 32
    // pixels at ratio 2. Only the right half is filled.
    const QPixmap pixmap = DrawnPixmap(QSize(16, 16), 2.0, [](QPainter& painter) {
        painter.fillRect(QRectF(8, 0, 8, 16), Qt::black);
    });
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    const QImage drawn = pixmap.toImage();
    EXPECT_EQ(ColorBounds(drawn, Qt::black, 0), QRect(8, 0, 8, 16));
    // The part that is not drawn on must stay fully transparent.
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
    EXPECT_FALSE(MarginCursor(1.0).pixmap().isNull());
}

TEST(UiIds, IdsAndTemplateTextsReadBack) {
    QLabel label;
    QAction action;
    QGroupBox group;
    SetControlId(&label, 11363, QStringLiteral("!Server list:"));
    SetControlId(&action, 57634);
    SetControlId(&group, 62001, QStringLiteral("!Filter"));
    EXPECT_EQ(ControlId(&label), 11363);
    EXPECT_EQ(TemplateText(&label), QStringLiteral("!Server list:"));
    EXPECT_EQ(label.text(), QStringLiteral("!Server list:"));
    EXPECT_EQ(ControlText(&group), QStringLiteral("!Filter"));
    EXPECT_EQ(ControlId(&action), 57634);
    // Without a template argument the text reads back as null, which is not the same as an empty
    // template.
    EXPECT_TRUE(TemplateText(&action).isNull());
    EXPECT_EQ(ControlId(nullptr), 0);
    QWidget window;
    auto* plain = new QWidget(&window);
    EXPECT_EQ(ControlId(plain), 0);
    // A plain child widget has no text to set, so the call reports false; a top-level window takes
    // the text as its title.
    EXPECT_FALSE(SetControlText(plain, QStringLiteral("x")));
    EXPECT_TRUE(SetControlText(&window, QStringLiteral("Title")));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Title"));
}

namespace {
// Notes its name each time its command runs. The enabled flag is read through the pointer on every
// check, so a test can flip it later, and it must outlive the target. Without a pointer the rule
// is empty and the command can run. The command captures this, so a target must not be copied or
// moved once built.
struct Target : CCommandMap {
    std::vector<std::string> ran;
    Target(const std::string& name, int id, bool* enabled = nullptr) {
        Add(id, [this, name] { ran.push_back(name); }, enabled ? Rule([enabled] { return *enabled; }) : Rule());
    }
};

// A frame with a focusable control, both serving command 57634.
struct Frame {
    QMainWindow window;
    QLineEdit* control = new QLineEdit;
    // Declared after the window because it takes the window's address, and members are built in
    // order of declaration.
    CCommandRouter router{&window};
    Frame() {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(control);
        // A second widget that can take the focus away from the control.
        layout->addWidget(new QPushButton(QStringLiteral("other")));
        window.setCentralWidget(central);
        window.resize(200, 100);
    }
    // Setting the focus only has an effect users would see once the window is active, so this
    // waits for it. ASSERT_TRUE needs a function that returns void, so the wait cannot move into
    // the constructor.
    void Show() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};
}  // namespace

TEST(UiCommands, FocusedWidgetIsServedBeforeTheFrame) {
    Frame frame;
    Target frameTarget("frame", 57634), controlTarget("control", 57634), appTarget("app", 57634);
    SetCommandTarget(&frame.window, &frameTarget);
    SetCommandTarget(frame.control, &controlTarget);
    frame.router.SetApplicationTarget(&appTarget);
    frame.Show();

    frame.control->setFocus();
    EXPECT_TRUE(frame.router.Run(57634));
    // Taking away one target at a time passes the same command on: first the control, then the
    // frame, then the application.
    SetCommandTarget(frame.control, nullptr);
    EXPECT_TRUE(frame.router.Run(57634));
    SetCommandTarget(&frame.window, nullptr);
    EXPECT_TRUE(frame.router.Run(57634));
    EXPECT_FALSE(frame.router.Run(12345));  // nobody serves it
    // One entry each shows that a command stops at the first target that serves it.
    EXPECT_EQ(controlTarget.ran, std::vector<std::string>{"control"});
    EXPECT_EQ(frameTarget.ran, std::vector<std::string>{"frame"});
    EXPECT_EQ(appTarget.ran, std::vector<std::string>{"app"});

    // Leading targets come before the focus chain.
    Target leading("leading", 57634);
    frame.router.SetLeadingTargets({&leading});
    EXPECT_TRUE(frame.router.Run(57634));
    EXPECT_EQ(leading.ran.size(), 1u);
}

TEST(UiCommands, DisabledCommandRunsNeitherByKeyNorByMenu) {
    Frame frame;
    bool enabled = false;
    Target target("copy", 57634, &enabled);
    SetCommandTarget(frame.control, &target);
    // The control's own key, acting only while it has the focus.
    auto* keys = new CKeyTable(frame.control);
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_Insert), 57634);
    // The window's menu item and shortcut.
    QAction* action = frame.router.Action(57634);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    QMenu* menu = frame.window.menuBar()->addMenu(QStringLiteral("Edit"));
    menu->addAction(action);
    frame.router.WatchMenu(menu);
    frame.Show();
    frame.control->setFocus();

    // Enabled while the menu was last updated, disabled since: still not run.
    enabled = true;
    // Copies the rule's answer into the action. Flipping the flag afterwards leaves the action
    // looking enabled, so only a fresh check at run time can stop the command.
    frame.router.UpdateActions();
    EXPECT_TRUE(action->isEnabled());
    enabled = false;
    action->trigger();
    QTest::keyClick(frame.control, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(frame.control, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(target.ran.empty());
    // The watched menu asks the rules again just before it shows, and only then does the action
    // turn grey.
    emit menu->aboutToShow();
    EXPECT_FALSE(action->isEnabled());

    enabled = true;
    QTest::keyClick(frame.control, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(frame.control, Qt::Key_B, Qt::ControlModifier);  // the shortcut updates first
    emit menu->aboutToShow();
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    // One run each from Ctrl+Insert, Ctrl+B and the trigger; the earlier tries while disabled
    // added none.
    EXPECT_EQ(target.ran.size(), 3u);

    // The control's key does nothing while another widget has the focus.
    frame.window.findChild<QPushButton*>()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(target.ran.size(), 3u);
}

// Takes the addresses QDesktopServices hands to the handler of a scheme.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QStringList opened;

public slots:
    // Qt calls this by its name "open", so it has to remain a slot with a QUrl argument.
    void open(const QUrl& url) { opened << url.toString(); }
};

TEST(UiUrls, OnlyWebAddressesReachTheDesktop) {
    std::vector<std::string> programLinks;
    CUrlOpener opener([&](std::string_view url) {
        programLinks.emplace_back(url);
        return true;
    });
    struct Case {
        const char* url;
        UrlKind kind;
    };
    const Case cases[] = {
        {"http://example.org/x?a=1", UrlKind::Web},
        {"HTTPS://example.org", UrlKind::Web},
        {"qvox://10.0.0.1:27015", UrlKind::Program},
        {"file:///etc/passwd", UrlKind::Refused},
        {"javascript:alert(1)", UrlKind::Refused},
        {"/etc/passwd", UrlKind::Refused},
        {"http://a b", UrlKind::Refused},
        {"http://a\tb", UrlKind::Refused},
        {"http://a\nb", UrlKind::Refused},
        {" http://a", UrlKind::Refused},
        {"http://", UrlKind::Refused},
        {"ftp://example.org", UrlKind::Refused},
        {"", UrlKind::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyUrl(c.url), c.kind) << c.url;

    UrlRecorder recorder;
    // Must come before the Open calls, or the web addresses would go to the real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    for (const Case& c : cases) EXPECT_EQ(opener.Open(c.url), c.kind != UrlKind::Refused) << c.url;
    // The handlers are registered for the whole program and point to the local recorder, so they
    // are removed before it goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(recorder.opened, (QStringList{"http://example.org/x?a=1", "https://example.org"}));
    EXPECT_EQ(programLinks, std::vector<std::string>{"qvox://10.0.0.1:27015"});
    EXPECT_FALSE(CUrlOpener().Open("qvox://10.0.0.1:27015"));  // no handler for program links
}

#include "UiBase_test.moc"
