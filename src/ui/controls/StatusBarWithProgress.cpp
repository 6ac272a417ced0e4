#include "ui/controls/StatusBarWithProgress.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QStaticText>
#include <QStyleOption>
#include <utility>

#include "ui/ControlIds.h"

namespace {

// A pane that keeps the last texts it showed laid out: the traffic figures
// come round again and again, and laying a text out anew each second was a
// good part of the program's work at rest. It draws what a label without
// indent or margin draws; other texts (several lines, right to left) and
// settings are left to the label.
class StatusPane : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        const QString shown = text();
        if (shown.isEmpty() || shown.isRightToLeft() || shown.contains(QLatin1Char('\n')) ||
            alignment() != (Qt::AlignLeft | Qt::AlignVCenter) || indent() != 0 || margin() != 0)
            return QLabel::paintEvent(event);
        QPainter painter(this);
        drawFrame(&painter);
        const QStaticText& laid = LaidOut(shown);
        QStyleOption option;
        option.initFrom(this);
        painter.setPen(option.palette.color(foregroundRole()));
        const QRectF area = contentsRect();
        if (laid.size().width() > area.width()) painter.setClipRect(contentsRect());
        painter.drawStaticText(QPointF(area.left(), area.top() + (area.height() - laid.size().height()) / 2), laid);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) laidOut_.clear();
        QLabel::changeEvent(event);
    }

private:
    const QStaticText& LaidOut(const QString& shown) {
        for (const auto& [known, laid] : laidOut_)
            if (known == shown) return laid;
        if (laidOut_.size() >= kKept) laidOut_.clear();
        QStaticText laid(shown);
        laid.setTextFormat(Qt::PlainText);
        return laidOut_.emplace_back(shown, std::move(laid)).second;
    }

    static constexpr size_t kKept = 16;
    std::vector<std::pair<QString, QStaticText>> laidOut_;
};

}  // namespace

CStatusBarWithProgress::CStatusBarWithProgress(int progressWidth, QWidget* parent)
    : QStatusBar(parent),
      progressWidth_(progressWidth),
      progress_(new QProgressBar(this)),
      progressText_(new QLabel(this)) {
    setSizeGripEnabled(false);
    // Both are placed by hand over the message pane, outside the bar's layout.
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setGeometry(0, 0, progressWidth_, 10);
    progress_->hide();
    SetControlId(progress_, kProgressId);
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progressText_->setGeometry(0, 0, 10, 10);
    progressText_->hide();
    SetControlId(progressText_, kProgressTextId);
    SetIndicators({0});
}

void CStatusBarWithProgress::SetIndicators(const std::vector<int>& ids) {
    for (Pane& pane : panes_) {
        removeWidget(pane.label);
        delete pane.label;
    }
    panes_.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
        Pane pane;
        pane.id = ids[i];
        pane.style = i == 0 ? kPaneNoBorders | kPaneStretch : kPaneNormal;
        pane.label = new StatusPane(this);
        pane.label->setTextFormat(Qt::PlainText);
        pane.label->setContentsMargins(0, 0, 0, 0);
        pane.label->setIndent(0);
        SetControlId(pane.label, pane.id);
        if (i == 0) {
            addWidget(pane.label, 1);
            pane.label->installEventFilter(this);
        } else {
            addPermanentWidget(pane.label);
        }
        panes_.push_back(pane);
        ApplyPane(panes_.back());
    }
}

int CStatusBarWithProgress::CommandToIndex(int id) const {
    for (size_t i = 0; i < panes_.size(); ++i)
        if (panes_[i].id == id) return static_cast<int>(i);
    return -1;
}

void CStatusBarWithProgress::ApplyPane(const Pane& pane) {
    QLabel* label = pane.label;
    if (pane.style & kPaneNoBorders)
        label->setFrameStyle(QFrame::NoFrame);
    else
        label->setFrameStyle(QFrame::Panel | ((pane.style & kPanePopOut) ? QFrame::Raised : QFrame::Sunken));
    // A disabled pane keeps its text but does not show it.
    QPalette palette;
    if (pane.style & kPaneDisabled) {
        palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::transparent);
    }
    label->setPalette(palette);
    if (pane.style & kPaneStretch) {
        label->setMinimumSize(0, 0);
        label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        label->setAutoFillBackground(false);
    } else {
        // Fixed in both directions and opaque: a new text then repaints the
        // pane alone and leaves the bar's and the window's layouts alone (the
        // traffic panes change every second). The message pane stays
        // transparent: the progress shows through it.
        label->setFixedSize(pane.width + 2 * label->frameWidth(),
                            label->fontMetrics().height() + 2 * label->frameWidth());
        label->setAutoFillBackground(true);
    }
}

void CStatusBarWithProgress::SetPaneInfoById(int paneId, int style, int width) {
    const int index = CommandToIndex(paneId);
    if (index < 0) return;
    Pane& pane = panes_[size_t(index)];
    if (style != -1) pane.style = style;
    if (width != -1) pane.width = width;
    ApplyPane(pane);
}

bool CStatusBarWithProgress::GetPaneInfo(int index, int& id, int& style, int& width) const {
    if (index < 0 || index >= PaneCount()) return false;
    const Pane& pane = panes_[size_t(index)];
    id = pane.id;
    style = pane.style;
    width = pane.width;
    return true;
}

QLabel* CStatusBarWithProgress::PaneLabel(int index) const {
    return index >= 0 && index < PaneCount() ? panes_[size_t(index)].label : nullptr;
}

void CStatusBarWithProgress::SetPaneText(int paneId, const QString& text, bool fitWidth) {
    const int index = CommandToIndex(paneId);
    if (index < 0) return;
    Pane& pane = panes_[size_t(index)];
    // The once-a-second panes mostly say what they said: no paint for that.
    if (pane.label->text() == text && !fitWidth) return;
    pane.label->setText(text);
    if (fitWidth) {
        pane.width = QFontMetrics(font()).horizontalAdvance(text);
        ApplyPane(pane);
    }
    pane.label->repaint();
}

QString CStatusBarWithProgress::PaneText(int paneId) const {
    const int index = CommandToIndex(paneId);
    return index < 0 ? QString() : panes_[size_t(index)].label->text();
}

bool CStatusBarWithProgress::ShowProgress(bool show) {
    const bool previous = progressShown_;
    if (show == progressShown_) return previous;
    progressShown_ = show;
    progress_->setVisible(show);
    progressText_->setVisible(show);
    if (show) {
        RepositionProgress();
        repaint();
    }
    return previous;
}

void CStatusBarWithProgress::SetProgressText(const QString& text) {
    if (text == progressText_->text()) return;
    progressText_->setText(text);
    RepositionProgress();
}

QString CStatusBarWithProgress::GetProgressText() const { return progressText_->text(); }

void CStatusBarWithProgress::RepositionProgress() {
    if (panes_.empty()) return;
    ++repositions_;
    // Right edges are exclusive, as the panes measure them.
    const QRect pane = panes_.front().label->geometry();
    const int paneRight = pane.x() + pane.width();
    const int progressRight = paneRight - 10;
    const int progressLeft = progressRight - progressWidth_;
    const int labelRight = progressLeft - 1;
    const int labelWidth = QFontMetrics(font()).horizontalAdvance(progressText_->text());
    const int top = pane.y() + 1;
    const int height = std::max(0, pane.height() - 2);
    progress_->setGeometry(progressLeft, top, progressWidth_, height);
    progressText_->setFont(font());
    progressText_->setGeometry(labelRight - labelWidth, top, labelWidth, height);
}

void CStatusBarWithProgress::changeEvent(QEvent* event) {
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        for (const Pane& pane : panes_) ApplyPane(pane);
}

void CStatusBarWithProgress::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    if (progressShown_) RepositionProgress();
}

bool CStatusBarWithProgress::eventFilter(QObject* watched, QEvent* event) {
    // The message pane's place is known only once the bar's layout ran.
    if (progressShown_ && !panes_.empty() && watched == panes_.front().label &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        RepositionProgress();
    return QStatusBar::eventFilter(watched, event);
}
