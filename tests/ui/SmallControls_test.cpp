/*
 * Exercises four small controls through their public calls and real Qt events: a text field, a
 * clickable label, a dialog bar with delayed initialisation and a coloured text view. The label
 * tests run against a fake user interface that records opened URLs, beeps and messages, so nothing
 * leaves the process. Order matters in two places, the steps of a label click and the filling of a
 * bar's controls before its init hook, and both are checked from callbacks while the steps run.
 * Colours are checked on grabbed images.
 */
#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/controls/EditEx.h"
#include "ui/controls/SmallControls.h"

using testsupport::ColorNear;
using testsupport::CountColor;
using testsupport::Grab;

namespace {

TEST(EditEx, ColoursAndATextSetterThatKeepsTheSelection) {
    CEditEx edit;
    // The setter returns the colour it replaces, so the first call reveals the default. Colour
    // numbers hold red in the low byte: 0x0000FF is red and 0x00FF00 green.
    EXPECT_EQ(edit.SetTextColor(0x0000FF), SystemColorRef(SystemColor::MenuText));
    EXPECT_EQ(edit.SetTextColor(0x00FF00), 0x0000FFu);
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0, 255, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Base), SystemQColor(SystemColor::BtnFace));

    edit.SetText("Connected to server");
    edit.setSelection(2, 3);
    // Setting the text already shown must not emit textChanged, or listeners would react to
    // nothing.
    QSignalSpy changes(&edit, &QLineEdit::textChanged);
    edit.SetText("Connected to server");
    EXPECT_EQ(changes.count(), 0);
    edit.SetText("Disconnected \xC3\xA9");  // UTF-8
    EXPECT_EQ(edit.text(), QStringLiteral("Disconnected \u00E9"));
    EXPECT_EQ(edit.selectionStart(), 2);
    EXPECT_EQ(edit.selectionEnd(), 5);
    // Selects from 2 up to 12; after the change to four characters the end is pulled back to 4
    // while the start stays at 2.
    edit.setSelection(2, 10);
    edit.SetText("abcd");  // clamped to the shorter text
    EXPECT_EQ(edit.selectionStart(), 2);
    EXPECT_EQ(edit.selectionEnd(), 4);
    edit.SetText(std::string(20000, 'x'));
    EXPECT_EQ(edit.text().size(), CEditEx::kMaxUnits);
}

// A label in a shown window. The window owns the label and is destroyed before the fake interface,
// because members go in reverse order; keep ui declared first, since the label is given a pointer
// to it.
struct Link {
    testsupport::FakeUserInterface ui;
    QWidget window;
    CStaticEx* label = new CStaticEx(&ui, &window);
    Link() {
        label->setText(QStringLiteral("██████ qvox.example"));
        label->setGeometry(10, 10, 200, 24);
        label->SetURL("http://qvox.example/");
        label->SetTextColor(0xFF0000);  // blue
        window.resize(240, 50);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(StaticEx, AClickTogglesRunsOpensAndNotifiesInOrder) {
    Link l;
    l.label->SetFont(10, 700, 0, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(l.label->font().weight(), QFont::Normal);
    EXPECT_EQ(l.label->cursor().shape(), Qt::ArrowCursor);  // link flag off

    QWidget linked;
    linked.hide();
    QDialog dialog;
    std::vector<std::string> order;
    l.label->SetLinkedWindow(&linked);
    l.label->SetLinkedDialog(&dialog);
    l.label->SetNotify(true, 7);
    QObject::connect(&dialog, &QDialog::finished, [&] {});
    // The click runs the dialog modally, so this timer fires inside the dialog's own loop. At that
    // moment the linked window must be visible already and no URL opened yet. Without accept() the
    // click would never return.
    QTimer::singleShot(0, &dialog, [&] {
        order.push_back(linked.isVisible() ? "window shown" : "window hidden");
        order.push_back(l.ui.urls.empty() ? "dialog" : "dialog late");
        dialog.accept();
    });
    // One recorded URL at this point shows that the notification comes after the open; the
    // parameter is the 7 given to SetNotify.
    QObject::connect(l.label, &CStaticEx::notified, [&](int parameter) {
        order.push_back(l.ui.urls.size() == 1 ? "opened" : "not opened");
        order.push_back("notify " + std::to_string(parameter));
    });
    QTest::mouseClick(l.label, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(order, (std::vector<std::string>{"window shown", "dialog", "opened", "notify 7"}));
    EXPECT_EQ(l.ui.urls, (std::vector<std::string>{"http://qvox.example/"}));
    EXPECT_TRUE(l.label->IsVisited());

    // Visited for good: the visited colour shows.
    const QImage image = Grab(l.label);
    testsupport::SaveImage(image);
    EXPECT_GT(CountColor(image, QColor(0x00, 0x80, 0xC0), 12), 20);
    EXPECT_EQ(CountColor(image, QColor(0, 0, 255), 12), 0);

    // Tab reaches it and Space clicks.
    l.label->SetLinkedWindow(nullptr);
    // The timer that accepted the dialog has fired once and is gone, so a dialog still linked here
    // would block the Space click below.
    l.label->SetLinkedDialog(nullptr);
    l.label->SetLink(true);
    EXPECT_EQ(l.label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(l.label->focusPolicy(), Qt::StrongFocus);
    l.label->setFocus(Qt::TabFocusReason);
    QTest::keyClick(l.label, Qt::Key_Space);
    EXPECT_EQ(l.ui.urls.size(), 2u);
}

TEST(StaticEx, AFailedOpenBeepsAndSaysSoWithoutVisiting) {
    CTranslator english;
    english.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator scoped(english);
    for (const std::string url : {"http://qvox.example/", "file:///etc/passwd"}) {
        SCOPED_TRACE(url);
        Link l;
        l.label->SetURL(url);
        // The fake now reports failure. Each round builds a fresh Link, so the beep and message
        // counts start at zero.
        l.ui.openResult = false;
        QTest::mouseClick(l.label, Qt::LeftButton, {}, QPoint(20, 12));
        EXPECT_EQ(l.ui.beeps, 1);
        ASSERT_EQ(l.ui.messages.size(), 1u);
        EXPECT_EQ(l.ui.messages[0].text, "Unable to open " + url + ".");
        EXPECT_TRUE(l.ui.questions.empty() && l.ui.errors.empty());
        EXPECT_FALSE(l.label->IsVisited());
        // Pixels in the unvisited blue must remain, which shows that a failed open does not change
        // the label's colour.
        EXPECT_EQ(CountColor(Grab(l.label), QColor(0, 0, 255), 12) > 0, true);
    }
}

// Counts the two initialisation steps. The counters are static so that they outlive a bar that is
// deleted, and the test has to reset them itself.
struct CountingBar : CInitDialogBar {
    static inline int inits = 0;
    static inline int fills = 0;
    bool UpdateData(bool save) override {
        EXPECT_FALSE(save);
        // On the first call both are 0. Had the init hook run first, inits would be 1 against 0
        // fills.
        EXPECT_EQ(fills, inits);  // the controls are filled first
        ++fills;
        return true;
    }
    void OnInitDialogBar() override { ++inits; }
};

TEST(InitDialogBar, InitialisesOnceAfterTheLoopRan) {
    CountingBar::inits = CountingBar::fills = 0;
    {
        // Deleted before the event loop runs. If its pending initialisation still ran, the counts
        // below would be too high.
        auto* gone = new CountingBar;
        delete gone;  // never touched
    }
    CountingBar bar;
    EXPECT_EQ(CountingBar::inits, 0);
    QApplication::processEvents();
    EXPECT_EQ(CountingBar::inits, 1);
    EXPECT_EQ(CountingBar::fills, 1);
    QApplication::processEvents();
    EXPECT_EQ(CountingBar::inits, 1);
    EXPECT_TRUE(bar.IsInitialized());
}

TEST(ColorEdit, PaletteColoursUntilABackgroundIsSet) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        CColorEdit edit;
        edit.resize(160, 60);
        edit.setPlainText(QStringLiteral("buddy: hello"));
        edit.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
        const QColor base = QApplication::palette().color(QPalette::Base);
        // The point (150, 50) lies right of and below the short text, so it shows plain
        // background.
        EXPECT_TRUE(ColorNear(testsupport::ColorAt(Grab(edit.viewport()), QPointF(150, 50)), base, 4));
        EXPECT_TRUE(edit.isReadOnly());
        edit.SetBkColor(0xFFFFFF);
        edit.SetBkColor(0xF0FFFF);  // a second call replaces the first
        const QImage image = Grab(edit.viewport());
        testsupport::SaveImage(image, dark ? "dark" : "light");
        // 0xF0FFFF has its blue in the high byte, so the expected colour is red 0xFF, green 0xFF,
        // blue 0xF0.
        EXPECT_TRUE(ColorNear(testsupport::ColorAt(image, QPointF(150, 50)), QColor(0xFF, 0xFF, 0xF0), 4));
        EXPECT_GT(CountColor(image, Qt::black, 60), 0);  // the text in black
    }
}

}  // namespace
