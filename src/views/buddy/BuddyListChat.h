#pragma once
// The chat window of one buddy: the conversation (kept by the connection)
// above, the text to send below. Closing or Escape only hides it; Enter
// sends. It asks for attention while inactive when a line arrives.
//
// Each line is an entry of two paragraphs: a head naming who said it, in a
// style of its own for the buddy, the user, the program and a stranger
// (bold, coloured, on a band; a stranger's name marked as not in the list),
// and a body in plain text with the program's notes in italics. A received text makes no paragraph
// of its own: its line breaks are breaks inside the body, folded and
// bounded (buddylist::ChatBodyOf), so it can neither pass for another
// entry nor give the view more than a few lines.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "master/Buddy.h"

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
    // The entries as the history's document holds them, read back from its
    // formats: who said each (its head's format), the head's text and the
    // body's lines joined by line feeds.
    struct ShownEntry {
        master::ChatOrigin origin;
        QString head;
        QString body;
    };
    std::vector<ShownEntry> ShownEntries() const;
    QPlainTextEdit* Input() const { return input_; }

    // The window's picture: a speech bubble.
    static QIcon TalkIcon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The head of a line as this window shows it, its name marked where it
    // could pass for another's.
    std::string HeadOf(const master::ChatLine& line) const;

    master::CMasterServerConnectionNew& connection_;
    const uint32_t buddyId_;
    CColorEdit* history_;
    QPlainTextEdit* input_;
    bool flashing_ = false;
    // The number (ChatHistory::Added) after the last line shown, and how
    // many entries (two paragraphs each) the history shows.
    uint64_t shownEnd_ = 0;
    uint64_t shownEntries_ = 0;
};
