/*
 * Places the window's top bars in rows again when something that decides their place changes. The
 * event filter only requests a pass, and a zero timer runs it from the event loop. A pass measures
 * the bars, lets frame::PlaceBars decide row breaks and visibility, and applies just the
 * differences. Applying more would raise further layout events, which come back to the filter and
 * request the next pass.
 */
#include "views/MainFrameBars.h"

#include <QEvent>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <vector>

#include "ui/controls/StatusBarWithProgress.h"
#include "views/BarFlow.h"
#include "views/MainFrame.h"
#include "views/SplitterHost.h"

namespace {

// The top bars in the order they stand.
constexpr CMainFrame::Bar kOrder[] = {
    CMainFrame::kServerListBar,       CMainFrame::kAddressBar,     CMainFrame::kToolBar,
    CMainFrame::kFilterBar,           CMainFrame::kPasswordBar,    CMainFrame::kAdminModPasswordBar,
    CMainFrame::kPlayerNamesBar,      CMainFrame::kReservedSlotsBar, CMainFrame::kCommentBar};

// The narrowest a bar stands with its body whole.
int SmallestWidth(const QToolBar& bar) {
    // A bar with a single widget keeps its own margins, and the body's preferred width is swapped
    // for its minimum: a bar hint of 320 with a body hint of 300 and a body minimum of 120 gives
    // 140.
    const QList<QAction*> actions = bar.actions();
    const QWidget* body = actions.size() == 1 ? bar.widgetForAction(actions.first()) : nullptr;
    if (!body) return bar.sizeHint().width();
    return bar.sizeHint().width() - body->sizeHint().width() + body->minimumSizeHint().width();
}

}  // namespace

// The frame's bars and splitter must exist by now; a bar that is still null is not watched.
CBarRowKeeper::CBarRowKeeper(CMainFrame& frame) : QObject(&frame), frame_(frame) {
    frame.installEventFilter(this);
    for (const CMainFrame::Bar bar : kOrder)
        if (QWidget* widget = frame.BarFrame(bar)) widget->installEventFilter(this);
    // The views' least changes with the views shown and their fonts.
    frame.Splitter()->installEventFilter(this);
    Schedule();
}

bool CBarRowKeeper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::FontChange:
        case QEvent::LayoutRequest: Schedule(); break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

void CBarRowKeeper::Schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before placing, so that a change raised by the placing itself can request
        // another pass.
        pending_ = false;
        Place();
    });
}

void CBarRowKeeper::Place() {
    std::vector<QToolBar*> bars;
    std::vector<frame::BarShape> shapes;
    for (const CMainFrame::Bar bar : kOrder) {
        auto* toolBar = qobject_cast<QToolBar*>(frame_.BarFrame(bar));
        if (!toolBar) continue;
        bars.push_back(toolBar);
        // Takes the user's choice, not the present visibility; otherwise a bar hidden for lack of
        // room would never come back.
        shapes.push_back({SmallestWidth(*toolBar), toolBar->sizeHint().height(), frame_.IsBarShown(bar),
                          bar == CMainFrame::kServerListBar || bar == CMainFrame::kAddressBar});
    }
    const QWidget* menu = frame_.menuWidget();
    const int menuHeight = menu && !menu->isHidden() ? menu->sizeHint().height() : 0;
    QWidget* status = frame_.BarFrame(CMainFrame::kStatusBar);
    const int statusHeight = status && frame_.IsBarShown(CMainFrame::kStatusBar) ? status->sizeHint().height() : 0;
    // With a height of 600, a menu of 24 and views needing 300, 276 is left; the status bar's
    // height is passed separately.
    const int room = frame_.height() - menuHeight - frame_.Splitter()->LeastSize().height();
    const frame::BarRows rows = frame::PlaceBars(shapes, frame_.width(), room, statusHeight);
    for (size_t i = 0; i < bars.size(); ++i) {
        QToolBar* bar = bars[i];
        if (i > 0 && rows.breakBefore[i] != frame_.toolBarBreak(bar)) {
            if (rows.breakBefore[i])
                frame_.insertToolBarBreak(bar);
            else
                frame_.removeToolBarBreak(bar);
        }
        // isHidden() tells a bar's own state even while the window is not shown, where isVisible()
        // would be false for all bars.
        if (bar->isHidden() == rows.shown[i]) bar->setVisible(rows.shown[i]);
    }
    if (status && status->isHidden() == rows.statusShown) status->setVisible(rows.statusShown);
}
