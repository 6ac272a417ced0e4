/*
 * Converts between a Qt window's geometry and the stored placement record. Saving takes the
 * window's normal rectangle and show state; restoring fits that rectangle to the present screens
 * before the window is shown.
 */
#include "views/WidgetPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "ui/ScreenFit.h"
#include "views/FrameRules.h"

namespace frame {

void SaveWidgetPlacement(const QWidget& widget, const char* value) {
    if (!widget.isVisible()) return;
    // A maximized or minimized window is stored with the rectangle it returns to; geometry() steps
    // in when Qt knows none.
    const QRect r = widget.normalGeometry().isValid() ? widget.normalGeometry() : widget.geometry();
    const WindowPlacement::Show show = widget.isMinimized()   ? WindowPlacement::kShowMinimized
                                       : widget.isMaximized() ? WindowPlacement::kShowMaximized
                                                              : WindowPlacement::kShowNormal;
    // QRect's right and bottom lie inside the rectangle, the record's outside: left 100 and width
    // 800 give right() 899, stored as 900.
    StorePlacement(WindowPlacement::FromWindow({r.left(), r.top(), r.right() + 1, r.bottom() + 1}, show), value);
}

bool RestoreWidgetPlacement(QWidget& widget, const char* value, int minimumSize) {
    const std::optional<WindowPlacement> stored = ReadStoredPlacement(value);
    if (!stored) return false;
    std::vector<PlacementRect> screens;
    // Stands in when Qt reports no primary screen.
    PlacementRect primary{0, 0, 1024, 768};
    // The stored rectangle leaves out the title bar and borders the window
    // manager adds; they need room on the screen as well.
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = ScreenRoom(*screen, WindowDecoration(widget));
        screens.push_back({g.left(), g.top(), g.right() + 1, g.bottom() + 1});
        if (screen == QGuiApplication::primaryScreen()) primary = screens.back();
    }
    const PlacementRect r = PlaceOnScreens(stored->normal, screens, primary);
    // The minimum is applied after the fitting, so a stored width of 50 with a minimum of 200
    // becomes 200.
    widget.setGeometry(r.left, r.top, int(std::max<int64_t>(r.Width(), minimumSize)),
                       int(std::max<int64_t>(r.Height(), minimumSize)));
    switch (stored->ShowState()) {
        case WindowPlacement::kShowMinimized: widget.showMinimized(); break;
        case WindowPlacement::kShowMaximized: widget.showMaximized(); break;
        default: widget.showNormal(); break;
    }
    return true;
}

}  // namespace frame
