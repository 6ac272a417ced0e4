#pragma once
// No window opens larger than the free area of its screen. A dialog whose
// controls need more room than that gets them in a scroll area, its buttons
// below (or beside) it and outside it, so they stay on screen; a window that
// can simply shrink does.
#include <QMargins>
#include <QObject>
#include <QRect>

class QApplication;
class QScreen;
class QWidget;

// The title bar and borders around window's own rectangle: as the desktop
// tells once it knows them, else as the style draws them.
QMargins WindowDecoration(const QWidget& window);
// Where a window's own rectangle may lie on screen: its free area less the
// decoration.
QRect ScreenRoom(const QScreen& screen, const QMargins& decoration);
// ScreenRoom of the screen window opens on (its parent's, else its own).
QRect WindowRoom(const QWidget& window);

// Makes window (a top-level widget about to show, sized as it will show) fit
// WindowRoom: its content scrolls when its least size does not fit, it
// shrinks to the room, and it is placed inside: where it was placed, else
// in the middle of its parent's window (or of the room).
void FitWindowToScreen(QWidget& window);

// Fits every dialog and window of app each time it is shown, but a main
// window, which places itself, and a message box, which Qt sizes itself.
class CScreenFit final : public QObject {
public:
    explicit CScreenFit(QApplication& app);
    ~CScreenFit() override;
    CScreenFit(const CScreenFit&) = delete;
    CScreenFit& operator=(const CScreenFit&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QApplication& app_;
};
