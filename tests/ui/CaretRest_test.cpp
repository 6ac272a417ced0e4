/*
 * Checks that CCaretRest stills a line edit's caret after a time without input, that a key press
 * wakes it, and that its destruction brings the blinking back. BlinkCounter watches the whole
 * application's timer events, and Take reads and clears its count between phases. The test
 * shortens the application-wide flash time and restores it at the end.
 */
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include "ui/CaretRest.h"

namespace {

constexpr int kFlashMs = 100;

// Counts the timer events of a line edit's blinking caret.
class BlinkCounter final : public QObject {
public:
    BlinkCounter() { qApp->installEventFilter(this); }
    ~BlinkCounter() override { qApp->removeEventFilter(this); }
    int Take() { return std::exchange(blinks_, 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            const int id = static_cast<QTimerEvent*>(event)->timerId();
            // A line edit may run other timers, so the caret's is known by its interval: half the
            // flash time, here 50 ms.
            for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(watched))
                if (timer.timerId == id && timer.interval == kFlashMs / 2) ++blinks_;
        }
        return false;
    }

private:
    int blinks_ = 0;
};

TEST(CaretRest, StopsBlinkingAfterTheRestAndBlinksAgainOnInput) {
    const int desktopFlash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(kFlashMs);
    {
        QLineEdit edit;
        edit.show();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
        BlinkCounter blinks;
        CCaretRest rest(*qApp, 400);

        QTest::qWait(300);
        // About six timer events fit into 300 ms; asking for two leaves room for a slow machine.
        EXPECT_GE(blinks.Take(), 2) << "blinks before the rest";
        ASSERT_TRUE(QTest::qWaitFor([&] { return rest.IsResting(); }, 10000));
        // Drops the blinks counted while waiting for the rest to begin.
        blinks.Take();
        QTest::qWait(300);
        EXPECT_EQ(blinks.Take(), 0) << "a resting caret stays still";

        QTest::keyClick(&edit, Qt::Key_A);
        EXPECT_FALSE(rest.IsResting());
        QTest::qWait(300);
        EXPECT_GE(blinks.Take(), 2) << "input wakes it";
        ASSERT_TRUE(QTest::qWaitFor([&] { return rest.IsResting(); }, 10000));
    }
    // Gone while resting: the desktop's blink is back.
    EXPECT_EQ(QApplication::cursorFlashTime(), kFlashMs);
    QApplication::setCursorFlashTime(desktopFlash);
}

}  // namespace
