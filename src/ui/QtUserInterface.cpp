/*
 * Shows the core's messages and questions as Qt message boxes and passes status, progress and
 * window state to hooks that may be unset. MakeBox builds each box. Notice waits only when the
 * thread runs no event loop; otherwise it reuses an open box found in notices_, and the box's
 * finished handler removes the entry and may end the program. Ask blocks in exec but refuses
 * inside a handler, while AskLater returns at once and delivers its answer through a callback.
 */
#include "ui/QtUserInterface.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <memory>

#include "foundation/text/StringEx.h"
#include "platform/HandlerScope.h"
#include "ui/SafeText.h"

using core::MessageAnswer;
using core::MessageButtons;
using core::MessageIcon;

namespace {
constexpr unsigned kStrError = 64564;

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Error: return QMessageBox::Critical;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok: return QMessageBox::Ok;
        case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
        // Same buttons as YesNo; MakeBox makes the difference by setting the default button.
        case MessageButtons::YesNoDefaultNo: return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// A box closed without a button (Escape, the window's close) gives the
// answer of its most cautious button.
MessageAnswer AnswerOf(const QMessageBox* box, MessageButtons buttons) {
    // Null when nothing was clicked. button() also gives null for a button the box lacks, so
    // without the test on clicked a Yes/No box could compare null with null and answer Ok.
    const QAbstractButton* clicked = box->clickedButton();
    for (auto [standard, answer] : {std::pair{QMessageBox::Ok, MessageAnswer::Ok},
                                    std::pair{QMessageBox::Yes, MessageAnswer::Yes},
                                    std::pair{QMessageBox::No, MessageAnswer::No},
                                    std::pair{QMessageBox::Cancel, MessageAnswer::Cancel}})
        if (clicked && clicked == box->button(standard)) return answer;
    return core::CautiousAnswer(buttons);
}
void ReportNestedAsk(const char* reason) {
#ifdef NDEBUG
    // qWarning returns, so Ask goes on to its cautious answer; qFatal below ends the program.
    qWarning("CQtUserInterface::Ask: %s", reason);
#else
    qFatal("CQtUserInterface::Ask: %s", reason);
#endif
}
}  // namespace

CQtUserInterface::CQtUserInterface(CUrlOpener opener) : opener_(std::move(opener)) {}

CQtUserInterface::~CQtUserInterface() {
    // The map is emptied before any box is deleted: should a finished handler still run, it finds
    // no entry and cannot call Exit during destruction. A box its parent already deleted is a null
    // QPointer, which delete ignores.
    std::map<std::string, OpenNotice> notices = std::move(notices_);
    notices_.clear();
    for (auto& [key, open] : notices) delete open.box.data();
}

QMessageBox* CQtUserInterface::MakeBox(std::string_view text, std::string_view caption, MessageButtons buttons,
                                       MessageIcon icon) const {
    // The message stays empty here because SetPlainText must fix the format before Qt sees the
    // text.
    auto* box = new QMessageBox(ToQtIcon(icon), caption.empty() ? QStringLiteral("QVOX") : ServerText(caption),
                                QString(), ToQtButtons(buttons), owner_);
    if (buttons == MessageButtons::YesNoDefaultNo) box->setDefaultButton(QMessageBox::No);
    SetPlainText(box, ServerText(text));
    return box;
}

void CQtUserInterface::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
    Notice(text, caption, icon, false);
}

void CQtUserInterface::Notice(std::string_view text, std::string_view caption, MessageIcon icon, bool exitAfter) {
    // No loop runs (start-up, or after the last): the box is the only loop,
    // and the caller may end the program once it returns.
    if (QThread::currentThread()->loopLevel() == 0) {
        std::unique_ptr<QMessageBox> box(MakeBox(text, caption, MessageButtons::Ok, icon));
        box->exec();
        if (exitAfter) Exit(1);
        return;
    }
    const std::string key = std::string(caption) + '\x1f' + std::to_string(int(icon));
    // Creates an empty entry for a new key. box is null then, and also when an earlier box was
    // destroyed without finishing, so both cases open a fresh box below.
    OpenNotice& open = notices_[key];
    if (open.box) {
        SetPlainText(open.box, ServerText(text));
        open.box->adjustSize();
        open.box->raise();
        // Once a notice has asked for the exit, later ones cannot cancel it: true followed by
        // false stays true.
        open.exitAfter = open.exitAfter || exitAfter;
        return;
    }
    QMessageBox* box = MakeBox(text, caption, MessageButtons::Ok, icon);
    box->setAttribute(Qt::WA_DeleteOnClose);
    open = {box, exitAfter};
    // With box as context the connection goes when the box does. The identity test leaves a newer
    // box under the same key alone, and exitAfter is copied out because erase destroys the entry
    // that holds it.
    QObject::connect(box, &QMessageBox::finished, box, [this, key, box](int) {
        const auto it = notices_.find(key);
        if (it == notices_.end() || it->second.box != box) return;
        const bool exitAfter = it->second.exitAfter;
        notices_.erase(it);
        if (exitAfter) Exit(1);
    });
    box->open();
}

void CQtUserInterface::Exit(int code) {
    if (exit_)
        exit_(code);
    else
        QCoreApplication::exit(code);
}

MessageAnswer CQtUserInterface::Ask(std::string_view text, std::string_view caption, MessageButtons buttons,
                                    MessageIcon icon) {
    if (platform::InHandler()) {
        static constexpr char kReason[] =
            "a modal question inside a datagram, timer or socket handler or a posted call would run a nested loop "
            "there; "
            "ask with AskLater";
        if (nestedAsk_)
            nestedAsk_(kReason);
        else
            ReportNestedAsk(kReason);
        // No build waits there: the question counts as refused.
        return core::CautiousAnswer(buttons);
    }
    std::unique_ptr<QMessageBox> box(MakeBox(text, caption, buttons, icon));
    box->exec();
    return AnswerOf(box.get(), buttons);
}

void CQtUserInterface::AskLater(std::string text, std::string caption, MessageButtons buttons, MessageIcon icon,
                                std::function<void(MessageAnswer)> done) {
    // Opened without a nested loop: the answer comes from the main loop once
    // the user chose, long after the caller returned.
    QMessageBox* box = MakeBox(text, caption, buttons, icon);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The connection owns done, so it outlives the caller. Deletion on close is deferred to the
    // event loop, which leaves box valid while the handler reads its clicked button.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
        if (done) done(AnswerOf(box, buttons));
    });
    box->open();
}

void CQtUserInterface::ShowErrorBox(std::string_view text, bool exitAfter) {
    const std::string caption = CStringEx::LoadTranslated(kStrError);
    // Either way the conditional yields a temporary string that lives until Notice returns, and
    // Notice keeps its own copy in the key.
    Notice(text, caption.empty() ? "Error" : caption, MessageIcon::Error, exitAfter);
}

void CQtUserInterface::SetStatusText(std::string_view text) {
    if (hooks_.setStatusText) hooks_.setStatusText(text);
}

void CQtUserInterface::SetProgress(int position, std::string_view text) {
    if (hooks_.setProgress) hooks_.setProgress(position, text);
}

void CQtUserInterface::Beep() { QApplication::beep(); }

core::DesktopSize CQtUserInterface::GetDesktopSize() const {
    // Null when there is no screen. The virtual size spans the whole desktop: two screens of
    // 1920x1080 side by side give 3840 by 1080.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QSize size = screen->virtualSize();
    return {size.width(), size.height()};
}

core::WindowState CQtUserInterface::GetWindowState() const {
    return hooks_.windowState ? hooks_.windowState() : core::WindowState::NoWindow;
}

bool CQtUserInterface::IsServerListViewShown() const {
    return hooks_.serverListViewShown && hooks_.serverListViewShown();
}

bool CQtUserInterface::OpenUrl(std::string_view url) { return opener_.Open(url); }
