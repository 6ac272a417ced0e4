/*
 * An event filter on the whole application restarts a timer on input; when the timer runs out, the
 * application's cursor flash time becomes 0, and the next input puts the saved time back.
 */
#include "ui/CaretRest.h"

#include <QApplication>
#include <QEvent>
#include <QTimerEvent>

CCaretRest::CCaretRest(QApplication& app, int restMs)
    : app_(app), restMs_(restMs), flashMs_(QApplication::cursorFlashTime()) {
    // Without a blink there is nothing to rest: no filter, no timer, and resting_ stays false.
    if (flashMs_ <= 0) return;
    app_.installEventFilter(this);
    rest_.start(restMs_, this);
}

CCaretRest::~CCaretRest() {
    app_.removeEventFilter(this);
    if (resting_) QApplication::setCursorFlashTime(flashMs_);
}

bool CCaretRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
        case QEvent::InputMethod:
        case QEvent::WindowActivate:
            Wake();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void CCaretRest::Wake() {
    if (resting_) {
        resting_ = false;
        QApplication::setCursorFlashTime(flashMs_);
    }
    rest_.start(restMs_, this);
}

void CCaretRest::timerEvent(QTimerEvent* event) {
    if (event->timerId() != rest_.timerId()) return QObject::timerEvent(event);
    // QBasicTimer repeats, so it is stopped here until Wake starts it again.
    rest_.stop();
    resting_ = true;
    // A flash time of 0 shows the caret steadily.
    QApplication::setCursorFlashTime(0);
}
