#pragma once
// The chat window of one buddy: the conversation (kept by the connection)
// above, the text to send below. Closing or Escape only hides it; Enter
// sends. It asks for attention while inactive when a line arrives.
#include <QDialog>
#include <cstdint>
#include <deque>

namespace master {
class ChatHistory;
class CMasterServerConnectionNew;
}
class CColorEdit;
class QPlainTextEdit;

class CBuddyListChat final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1343;
    static constexpr int kHistoryId = 11516;
    static constexpr int kInputId = 11517;

    CBuddyListChat(master::CMasterServerConnectionNew& connection, uint32_t buddyId, QWidget* parent = nullptr);

    uint32_t BuddyId() const { return buddyId_; }
    // The lines the history shows.
    const master::ChatHistory& Chat() const;
    // Brings the history up to the connection's lines: those it dropped go
    // from the top, new ones are appended, and the last shows.
    void RefreshHistory();
    // The caption follows the buddy's name.
    void RefreshCaption();
    // Sends the typed text (see buddylist::SendChatText).
    void Send();
    // Asks for attention unless active; an active window stops flashing.
    void Flash();
    bool IsFlashing() const { return flashing_; }

    CColorEdit* History() const { return history_; }
    QPlainTextEdit* Input() const { return input_; }

    // The window's picture: a speech bubble.
    static QIcon TalkIcon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    master::CMasterServerConnectionNew& connection_;
    const uint32_t buddyId_;
    CColorEdit* history_;
    QPlainTextEdit* input_;
    bool flashing_ = false;
    // The number (ChatHistory::Added) after the last line shown, and the
    // document characters of each line shown, oldest first.
    uint64_t shownEnd_ = 0;
    std::deque<int> shownLengths_;
};
