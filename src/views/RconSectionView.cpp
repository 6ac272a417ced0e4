/*
 * Builds a tab strip whose tabs, pages and scroll areas share one index, and keeps two states
 * apart: the page on show (current_) and the active view (activeView_). Tab changes arrive in
 * SetActiveView, mouse presses through an application-wide event filter in OnMousePress, and both
 * can end in ActivateView, which informs the old and the new page. Focus moving to another view of
 * the same window clears the active view but leaves the page on show.
 */
#include "views/RconSectionView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>

#include "foundation/events/DebugLog.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"

namespace {

QString Translated(unsigned id) {
    const std::string text = CStringEx::LoadTranslated(id);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

CRconSectionView::CRconSectionView(const std::vector<PageRow>& pages, QWidget* parent)
    : QWidget(parent), tabs_(new QTabBar(this)) {
    setObjectName(QStringLiteral("CRconSectionView"));
    SetControlId(tabs_, kTabControlId);
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(true);
    tabs_->setFocusPolicy(Qt::TabFocus);
    for (const PageRow& row : pages) {
        QWidget* page = row.factory ? row.factory(this) : nullptr;
        // A row without a page gets no tab, so the later ones move up: an index counts the pages
        // built, not the rows passed in.
        if (!page) continue;
        // A section with less room than a page needs scrolls the page rather
        // than squeeze its controls.
        auto* holder = new QScrollArea(this);
        holder->setFrameShape(QFrame::NoFrame);
        holder->setFocusPolicy(Qt::NoFocus);
        holder->setWidgetResizable(true);
        holder->setWidget(page);
        // The first page built stays enabled and visible, which matches current_ starting at 0.
        if (!pages_.empty()) {
            page->setEnabled(false);
            holder->hide();
        }
        pages_.push_back(page);
        holders_.push_back(holder);
        tabs_->addTab(Translated(row.captionId));
    }
    connect(tabs_, &QTabBar::currentChanged, this, &CRconSectionView::SetActiveView);
    // Clicks anywhere inside decide which view is active; the children take
    // them first, so the section looks at them on their way.
    qApp->installEventFilter(this);
    // A null now, as when the application loses the focus, and a widget of another window, such as
    // a dialog, leave the active view alone.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Another view of the window took the focus: no page of ours is active.
        if (!now || now == this || isAncestorOf(now) || now->window() != window()) return;
        if (auto* page = dynamic_cast<IRconPage*>(activeView_.data())) page->OnActivateView(false);
        activeView_ = nullptr;
    });
}

CRconSectionView::~CRconSectionView() {
    // Qt would drop this connection only in ~QObject, after the members are gone, while children
    // deleted before that can still move the focus and run the lambda.
    disconnect(focusWatch_);
    qApp->removeEventFilter(this);
}

QWidget* CRconSectionView::Page(int index) const {
    return index >= 0 && index < PageCount() ? pages_[size_t(index)] : nullptr;
}

void CRconSectionView::SetActiveView(int index) {
    ConsoleTrace("CRconSectionView::SetActiveView %d %d\n", index, current_);
    if (index == -1 || index == current_ || index < 0 || index >= PageCount()) return;
    // When the call comes from code, the strip still shows the old tab. The blocker keeps
    // setCurrentIndex from re-entering this method before current_ has changed.
    if (tabs_->currentIndex() != index) {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
    }
    if (QWidget* old = Page(current_)) {
        old->setEnabled(false);
        holders_[size_t(current_)]->hide();
    }
    QWidget* page = pages_[size_t(index)];
    current_ = index;
    // Enabling comes before setFocus, which has no effect on a disabled widget.
    page->setEnabled(true);
    holders_[size_t(index)]->show();
    page->setFocus(Qt::OtherFocusReason);
    page->update();
    ActivateView(page);
}

void CRconSectionView::ActivateView(QWidget* view) {
    if (view == activeView_) return;
    // The cast gives null for the section itself, for a page without IRconPage and for a view
    // already destroyed, so none of these is called.
    if (auto* old = dynamic_cast<IRconPage*>(activeView_.data())) old->OnActivateView(false);
    activeView_ = view;
    if (auto* page = dynamic_cast<IRconPage*>(view)) page->OnActivateView(true);
}

QSize CRconSectionView::minimumSizeHint() const {
    // The page that needs least (the console's lines and its command line);
    // larger pages scroll.
    int least = 0;
    for (const QWidget* page : pages_) {
        // Heights of 0 or below count as no answer; a plain widget without a layout gives -1.
        // Hints of -1, 120 and 80 make least 80 and the result 80 + 26 = 106.
        const int height = page->minimumSizeHint().height();
        if (height > 0 && (least == 0 || height < least)) least = height;
    }
    return {tabs_->minimumSizeHint().width(), least + kStripHeight};
}

void CRconSectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    // At 400 by 200 the strip starts at y 174, and the page area is 396 by 174 from x 2.
    tabs_->setGeometry(0, cy - kStripHeight, cx, kStripHeight);
    pageArea_ = QRect(kPageMargin, 0, cx - 2 * kPageMargin, cy - kStripHeight);
    for (QWidget* holder : holders_) holder->setGeometry(pageArea_);
}

bool CRconSectionView::eventFilter(QObject* watched, QEvent* event) {
    // The application's filter also sees presses on window objects that are not widgets, hence the
    // type test before the cast. The press is only observed and still reaches its target.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == this || isAncestorOf(widget))
            OnMousePress(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void CRconSectionView::OnMousePress(const QPoint& globalPos) {
    QWidget* focus = QApplication::focusWidget();
    // With the section itself active but the focus outside it, a press only fetches the focus back
    // and activates no page.
    if (activeView_ == this && focus != this && !isAncestorOf(focus)) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    ActivateView(pageArea_.contains(mapFromGlobal(globalPos)) ? Page(current_) : this);
}

QToolButton* MakeToolTipButton(QWidget* parent, int controlId, const QString& text) {
    auto* button = new QToolButton(parent);
    SetControlId(button, controlId);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolTip(Translated(unsigned(controlId)));
    return button;
}
