#include "ui/ScreenFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace {

constexpr const char* kWrapped = "qvoxScrollWrapped";

// The layout in the tree under layout that holds widget itself.
QLayout* LayoutHolding(QLayout* layout, QWidget* widget) {
    if (layout->indexOf(widget) >= 0) return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout())
            if (QLayout* found = LayoutHolding(inner, widget)) return found;
    return nullptr;
}

// Moves the window's layout into a scroll area; the button boxes the layout
// held come out of it and sit beside the area. False when the window has no
// layout (it places its children itself) or has been wrapped already.
bool WrapInScrollArea(QWidget& window) {
    QLayout* layout = window.layout();
    if (!layout || window.property(kWrapped).toBool()) return false;
    std::vector<QDialogButtonBox*> boxes;
    for (QDialogButtonBox* box : window.findChildren<QDialogButtonBox*>(Qt::FindDirectChildrenOnly))
        if (QLayout* holder = LayoutHolding(layout, box)) {
            holder->removeWidget(box);
            boxes.push_back(box);
        }
    const QMargins margins = layout->contentsMargins();
    const bool beside = !boxes.empty() && boxes.front()->orientation() == Qt::Vertical;

    auto* content = new QWidget;
    content->setLayout(layout);  // takes the layout off the window, with its widgets
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);

    auto* outer = new QBoxLayout(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, &window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    if (!boxes.empty()) {
        auto* buttons = new QBoxLayout(beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        const int gap = std::max(layout->spacing(), 0);
        buttons->setContentsMargins(beside ? gap : margins.left(), beside ? margins.top() : gap, margins.right(),
                                    margins.bottom());
        for (QDialogButtonBox* box : boxes) buttons->addWidget(box);
        outer->addLayout(buttons);
    }
    window.setProperty(kWrapped, true);
    scroll->show();
    return true;
}

}  // namespace

QMargins WindowDecoration(const QWidget& window) {
    if (const QWindow* handle = window.windowHandle())
        if (const QMargins known = handle->frameMargins(); !known.isNull()) return known;
    const int border = window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return {border, border + title, border, border};
}

QRect ScreenRoom(const QScreen& screen, const QMargins& decoration) {
    return screen.availableGeometry().marginsRemoved(decoration);
}

QRect WindowRoom(const QWidget& window) {
    const QScreen* screen = window.parentWidget() ? window.parentWidget()->screen() : window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? ScreenRoom(*screen, WindowDecoration(window)) : QRect();
}

void FitWindowToScreen(QWidget& window) {
    const QRect room = WindowRoom(window);
    if (room.isEmpty()) return;
    QSize size = window.size();
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    if ((least.width() > room.width() || least.height() > room.height()) && WrapInScrollArea(window)) {
        // Room for the scroll bar that the clipped direction brings.
        const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (size.height() > room.height()) size.rwidth() += bar;
        if (size.width() > room.width()) size.rheight() += bar;
        if (window.layout()) window.layout()->activate();
    }
    // A least size the window set itself gives way as well.
    window.setMinimumSize(window.minimumSize().boundedTo(room.size()));
    size = size.boundedTo(room.size());
    // A window not placed yet goes in the middle of its parent's window, as
    // a dialog would place itself, but with its frame wholly on screen.
    QPoint at = window.geometry().topLeft();
    if (!window.testAttribute(Qt::WA_Moved)) {
        const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
        const QPoint centre = parent && parent->isVisible() ? parent->geometry().center() : room.center();
        at = centre - QPoint(size.width() / 2, size.height() / 2);
    }
    at = QPoint(std::clamp(at.x(), room.left(), room.right() + 1 - size.width()),
                std::clamp(at.y(), room.top(), room.bottom() + 1 - size.height()));
    if (QRect(at, size) != window.geometry() || !window.testAttribute(Qt::WA_Moved))
        window.setGeometry(QRect(at, size));
}

CScreenFit::CScreenFit(QApplication& app) : app_(app) { app_.installEventFilter(this); }

CScreenFit::~CScreenFit() { app_.removeEventFilter(this); }

bool CScreenFit::eventFilter(QObject* watched, QEvent* event) {
    // A window's own show event comes before the desktop shows it, and before
    // a dialog centres itself on its parent.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        // A message box sizes itself on its own show event.
        if (widget->isWindow() && (type == Qt::Dialog || type == Qt::Window || type == Qt::Sheet) &&
            !qobject_cast<QMainWindow*>(widget) && !qobject_cast<QMessageBox*>(widget))
            FitWindowToScreen(*widget);
    }
    return QObject::eventFilter(watched, event);
}
