#include "views/buddy/BuddyListChat.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/events/DebugLog.h"
#include "master/MasterConnection.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/controls/SmallControls.h"
#include "views/buddy/BuddyListRules.h"

namespace {

bool IsEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

}  // namespace

CBuddyListChat::CBuddyListChat(master::CMasterServerConnectionNew& connection, uint32_t buddyId, QWidget* parent)
    : QDialog(parent), connection_(connection), buddyId_(buddyId), history_(new CColorEdit(this)),
      input_(new QPlainTextEdit(this)) {
    setWindowIcon(TalkIcon());
    setSizeGripEnabled(true);
    SetControlId(this, kTemplateId);
    SetControlId(history_, kHistoryId);
    SetControlId(input_, kInputId);
    history_->setReadOnly(true);
    // Lines are only appended and dropped: no undo to keep them twice, and
    // a long run without blanks still breaks at the edge.
    history_->setUndoRedoEnabled(false);
    history_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    history_->SetBkColor(0xFFFFFF);
    input_->setTabChangesFocus(true);
    // Three lines of input; the history takes what the window grows by.
    const int line = input_->fontMetrics().lineSpacing();
    input_->setFixedHeight(line * 3 + 2 * input_->frameWidth() + 8);
    input_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(history_, 1);
    layout->addWidget(input_);
    resize(380, 300);
    RefreshCaption();
    RefreshHistory();
}

QIcon CBuddyListChat::TalkIcon() {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1, 1.5, 14, 10), 3, 3);
        QPainterPath tail;
        tail.moveTo(4, 11);
        tail.lineTo(3.5, 15);
        tail.lineTo(8, 11);
        tail.closeSubpath();
        p.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), 1));
        p.setBrush(QColor(0x5B, 0x9B, 0xE0));
        p.drawPath(bubble.united(tail));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (const qreal x : {4.5, 8.0, 11.5}) p.drawEllipse(QPointF(x, 6.5), 1.1, 1.1);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void CBuddyListChat::RefreshCaption() {
    const int index = connection_.FindBuddy(buddyId_);
    const std::string name = index < 0 ? std::to_string(buddyId_) : connection_.Buddies()[size_t(index)].name;
    // A name from the master server: no control byte reaches the title.
    setWindowTitle(QStringLiteral("QVOX - ") + QString::fromStdString(TitleText(name)));
}

const master::ChatHistory& CBuddyListChat::Chat() const { return connection_.Chat(buddyId_); }

void CBuddyListChat::RefreshHistory() {
    const master::ChatHistory& chat = Chat();
    QTextCursor cursor(history_->document());
    int gone = 0;
    for (uint64_t number = shownEnd_ - shownLengths_.size(); number < chat.First() && !shownLengths_.empty(); ++number) {
        gone += shownLengths_.front();
        shownLengths_.pop_front();
    }
    if (gone > 0) {
        cursor.setPosition(gone, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    const std::vector<master::ChatLine>& lines = chat.Lines();
    cursor.movePosition(QTextCursor::End);
    for (uint64_t number = std::max(shownEnd_, chat.First()); number < chat.Added(); ++number) {
        const int before = cursor.position();
        cursor.insertText(ServerText(buddylist::HistoryText(lines[size_t(number - chat.First())])));
        shownLengths_.push_back(cursor.position() - before);
    }
    shownEnd_ = chat.Added();
    QScrollBar* bar = history_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CBuddyListChat::Send() {
    const std::string text = input_->toPlainText().toStdString();
    switch (buddylist::SendChatText(connection_, buddyId_, text)) {
        case buddylist::SendResult::Gone:
            return;
        case buddylist::SendResult::Offline:
            break;
        case buddylist::SendResult::Empty:
        case buddylist::SendResult::Sent:
            input_->clear();
            input_->setFocus();
            break;
    }
    RefreshHistory();
}

void CBuddyListChat::Flash() {
    if (!isActiveWindow() && !flashing_) {
        QApplication::alert(this);
        flashing_ = true;
    } else if (isActiveWindow() && flashing_) {
        flashing_ = false;
    }
}

bool CBuddyListChat::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key)) {
            Send();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CBuddyListChat::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere in the window sends; Escape hides (QDialog's reject).
    if (IsEnter(event)) {
        Send();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CBuddyListChat::changeEvent(QEvent* event) {
    // The window manager drops the urgency once the window is active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) flashing_ = false;
    QDialog::changeEvent(event);
}
