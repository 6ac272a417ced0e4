#pragma once
// Keeps the main window's top bars in rows as BarFlow.h lays them out: on
// every change of the window's size, of a bar, of the font or of what the
// views need at the least, the bars are placed again. A bar the window has
// no room for is hidden until it has; the user's choice stays as it was.
#include <QObject>

class CMainFrame;

class CBarRowKeeper final : public QObject {
public:
    explicit CBarRowKeeper(CMainFrame& frame);
    // Places the bars now, as the window's size and the views' least are.
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Placing changes the frame's layout: never from inside its own events.
    void Schedule();

    CMainFrame& frame_;
    bool pending_ = false;
};
