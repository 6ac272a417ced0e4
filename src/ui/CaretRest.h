#pragma once
// A text caret stops blinking after a while without input, as the desktop's
// own toolkit does (its "cursor blink timeout"): a window left open all day
// with a focused edit otherwise wakes the program twice a second to redraw
// it. Any key, click or focus change makes it blink again.
#include <QBasicTimer>
#include <QObject>

class QApplication;

class CCaretRest final : public QObject {
public:
    // The desktop's blink timeout.
    static constexpr int kDefaultRestMs = 10000;

    // Watches app's input from now on; the blink the desktop set is the one
    // that comes back.
    explicit CCaretRest(QApplication& app, int restMs = kDefaultRestMs);
    ~CCaretRest() override;
    CCaretRest(const CCaretRest&) = delete;
    CCaretRest& operator=(const CCaretRest&) = delete;

    bool IsResting() const { return resting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Wake();

    QApplication& app_;
    const int restMs_;
    const int flashMs_;  // the desktop's; 0: it never blinks anyway
    QBasicTimer rest_;
    bool resting_ = false;
};
