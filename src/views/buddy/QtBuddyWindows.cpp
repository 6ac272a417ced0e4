/*
 * Turns events of the account connection into chat windows and authorisation dialogs. An arriving
 * line only queues its buddy's id; the zero-interval timer then runs UpdateWaiting, which takes
 * entries from the queue, gets each window through ShowChatWindow and refreshes its caption and
 * history. Attach has to come first, since the entry points return early without a connection, and
 * Detach empties the queue, windows and dialogs together.
 */
#include "views/buddy/QtBuddyWindows.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "master/MasterConnection.h"
#include "views/buddy/BuddyDialogs.h"
#include "views/buddy/BuddyListChat.h"
#include "views/buddy/BuddyListRules.h"

CQtBuddyWindows::CQtBuddyWindows() {
    // No wait: the next wake of the loop, after what this one handles.
    nextWake_.setSingleShot(true);
    nextWake_.setInterval(0);
    QObject::connect(&nextWake_, &QTimer::timeout, [this] { UpdateWaiting(); });
}

CQtBuddyWindows::~CQtBuddyWindows() { Detach(); }

void CQtBuddyWindows::Attach(master::CMasterServerConnectionNew& connection, core::IUserInterface& ui) {
    connection_ = &connection;
    ui_ = &ui;
}

void CQtBuddyWindows::Detach() {
    // A dialog already closed has deleted itself and left its QPointer null, for which delete does
    // nothing.
    for (QPointer<CAuthRequestDlg>& question : questions_) delete question.data();
    questions_.clear();
    nextWake_.stop();
    waiting_.clear();
    // The windows were built on the connection, so they go before the pointer to it is dropped.
    chats_.clear();
    connection_ = nullptr;
    ui_ = nullptr;
}

CBuddyListChat* CQtBuddyWindows::ChatWindow(uint32_t buddyId) const {
    const auto found = chats_.find(buddyId);
    return found == chats_.end() ? nullptr : found->second.get();
}

CBuddyListChat* CQtBuddyWindows::ShowChatWindow(uint32_t buddyId, bool show) {
    if (!connection_) return nullptr;
    std::unique_ptr<CBuddyListChat>& chat = chats_[buddyId];
    // A window of its own on the desktop, like the main window.
    if (!chat) chat = std::make_unique<CBuddyListChat>(*connection_, buddyId);
    // A negative index means the id is not in the buddy list; such a sender counts as not in game,
    // so the window may show.
    const int index = connection_->FindBuddy(buddyId);
    const bool inGame = index >= 0 && connection_->Buddies()[size_t(index)].status == master::BUDDY_INGAME;
    if (show && !inGame) {
        // Qt sets WA_Moved once a window has been given a position, so a chat closed and shown
        // again keeps its place.
        if (!chat->isVisible() && !chat->testAttribute(Qt::WA_Moved)) Place(*chat);
        chat->show();
        chat->raise();
        // Set only after Place, which still needs the id of the window shown before this one.
        lastShown_ = buddyId;
    }
    return chat.get();
}

void CQtBuddyWindows::Place(CBuddyListChat& chat) const {
    // A first window goes where the desktop puts a dialog; the next ones
    // step down from the last one shown, so none hides another whole.
    const CBuddyListChat* last = ChatWindow(lastShown_);
    if (!last || last == &chat || !last->isVisible() || !last->screen()) return;
    const QRect frame = last->frameGeometry();
    const QRect area = last->screen()->availableGeometry();
    // The frame's size once shown: the window's, and what the last one's
    // frame adds to its own.
    const QSize size = chat.size() + (frame.size() - last->size());
    const int step = std::max(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight), 16);
    // Sizes here include the frame: if the last window is 400 by 300 in a frame of 408 by 330, a
    // chat of 500 by 300 counts as 508 by 330.
    const buddylist::WindowFrame next =
        buddylist::CascadeFrame({frame.x(), frame.y(), frame.width(), frame.height()}, size.width(), size.height(),
                                {area.x(), area.y(), area.width(), area.height()}, step);
    chat.move(next.x, next.y);
}

void CQtBuddyWindows::ChatLineArrived(uint32_t buddyId, bool show) {
    if (!connection_) return;
    // A chat already queued keeps its turn, and one line that asked for showing is enough,
    // whatever later lines say.
    if (Waiting* waiting = FindWaiting(buddyId))
        waiting->show = waiting->show || show;
    else
        waiting_.push_back({buddyId, show, false});
    if (!nextWake_.isActive()) nextWake_.start();
}

void CQtBuddyWindows::FlashChatWindow(uint32_t buddyId) {
    // While lines wait, the flash waits with them, so it comes after the window has been
    // refreshed.
    if (Waiting* waiting = FindWaiting(buddyId))
        waiting->flash = true;
    else if (CBuddyListChat* chat = ChatWindow(buddyId))
        chat->Flash();
}

CQtBuddyWindows::Waiting* CQtBuddyWindows::FindWaiting(uint32_t buddyId) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [buddyId](const Waiting& w) { return w.buddyId == buddyId; });
    return found != waiting_.end() ? &*found : nullptr;
}

void CQtBuddyWindows::UpdateWaiting() {
    // With five chats waiting, three wakes handle two, two and one.
    for (size_t done = 0; done < kChatsPerWake && !waiting_.empty() && connection_; ++done) {
        // Copied and removed before the work, so a line arriving during it queues a fresh entry.
        const Waiting next = waiting_.front();
        waiting_.pop_front();
        if (CBuddyListChat* chat = ShowChatWindow(next.buddyId, next.show)) {
            chat->RefreshCaption();
            chat->RefreshHistory();
            if (next.flash) chat->Flash();
        }
    }
    // The timer is single-shot and must be started again for the rest.
    if (!waiting_.empty()) nextWake_.start();
}

void CQtBuddyWindows::AskAuthorisation(const master::CBuddy& requester, std::function<void(bool accepted)> done) {
    if (!connection_ || !ui_) return;
    auto* dialog = new CAuthRequestDlg(*connection_, *ui_, requester);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Drops the entries of dialogs already gone, so the vector doesn't grow with each question
    // asked.
    std::erase_if(questions_, [](const QPointer<CAuthRequestDlg>& question) { return question.isNull(); });
    questions_.emplace_back(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
        if (done) done(result == QDialog::Accepted);
    });
    // Modal for its owner, without a loop of its own: the answer comes later.
    dialog->open();
}
