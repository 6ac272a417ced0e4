#pragma once
// The buddy windows of the account connection: one chat window per buddy
// id, made on first need and kept until the program ends, and the
// authorisation question, asked without waiting. A chat window that opens
// while others show steps down from the last one (CascadeFrame). main() makes this before
// the program (whose connection takes it) and attaches the connection once
// the program is built; until then every call does nothing.
//
// A chat window is brought up to date at the loop's next wake, not as each
// line arrives, and a wake updates at most kChatsPerWake windows (the
// oldest waiting first): a window lays out the newest lines it shows, so
// many chats flooded at once cost each wake the same, and a window takes all
// the lines that came since its last update in one go.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <QPointer>
#include <QTimer>

#include "master/BuddyWindows.h"

namespace master {
class CMasterServerConnectionNew;
}
namespace core {
class IUserInterface;
}
class CAuthRequestDlg;
class CBuddyListChat;

class CQtBuddyWindows final : public master::IBuddyWindows {
public:
    static constexpr size_t kChatsPerWake = 2;

    CQtBuddyWindows();
    ~CQtBuddyWindows() override;
    CQtBuddyWindows(const CQtBuddyWindows&) = delete;
    CQtBuddyWindows& operator=(const CQtBuddyWindows&) = delete;

    void Attach(master::CMasterServerConnectionNew& connection, core::IUserInterface& ui);
    // Closes every window and open question, unanswered, and forgets the
    // connection (before it goes).
    void Detach();
    master::CMasterServerConnectionNew* Connection() const { return connection_; }

    // The buddy's chat window, made when missing (null while detached); shown
    // when show is set unless the buddy is in game.
    CBuddyListChat* ShowChatWindow(uint32_t buddyId, bool show);
    // Null when none was made.
    CBuddyListChat* ChatWindow(uint32_t buddyId) const;
    // Chats whose lines wait for a wake to show them.
    size_t WaitingChats() const { return waiting_.size(); }

    // --- master::IBuddyWindows ---
    void ChatLineArrived(uint32_t buddyId, bool show) override;
    void FlashChatWindow(uint32_t buddyId) override;
    void AskAuthorisation(const master::CBuddy& requester, std::function<void(bool accepted)> done) override;

private:
    // Moves a chat window about to show for the first time a step from the
    // last one shown, while that one shows.
    void Place(CBuddyListChat& chat) const;

    struct Waiting {
        uint32_t buddyId;
        bool show;
        bool flash;
    };
    // The chat's entry among those waiting; null when it waits for nothing.
    Waiting* FindWaiting(uint32_t buddyId);
    // Updates the windows waiting longest, up to kChatsPerWake.
    void UpdateWaiting();

    master::CMasterServerConnectionNew* connection_ = nullptr;
    core::IUserInterface* ui_ = nullptr;
    std::map<uint32_t, std::unique_ptr<CBuddyListChat>> chats_;
    uint32_t lastShown_ = 0;
    // In the order their first line came; one entry a chat.
    std::deque<Waiting> waiting_;
    QTimer nextWake_;
    // Open questions; they go with the connection.
    std::vector<QPointer<CAuthRequestDlg>> questions_;
};
