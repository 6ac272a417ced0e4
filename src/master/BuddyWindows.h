#pragma once
// What the account connection needs of the buddy windows. The windows keep
// one chat window per buddy id and read the lines from the connection. Every
// call returns at once: a question is answered later through its completion,
// so no answer is waited for while a received message is being handled.
#include <cstdint>
#include <functional>

#include "master/Buddy.h"

namespace master {

class IBuddyWindows {
public:
    virtual ~IBuddyWindows() = default;
    // A chat line of the buddy was stored: the window is made when missing
    // and shown when show is set (a buddy in game is left alone).
    virtual void ChatLineArrived(uint32_t buddyId, bool show) = 0;
    // Flashes the buddy's chat window in the task bar unless it is the
    // active window; an active window that still flashes stops.
    virtual void FlashChatWindow(uint32_t buddyId) = 0;
    // Asks the user whether requester may add them as buddy; done(accepted)
    // once they answer. done may outlive the connection (it then does nothing).
    virtual void AskAuthorisation(const CBuddy& requester, std::function<void(bool accepted)> done) = 0;
};

// No windows (headless runs): chat lines are only stored, and with nobody
// to ask, an authorisation request stays unanswered.
class CNullBuddyWindows final : public IBuddyWindows {
public:
    void ChatLineArrived(uint32_t, bool) override {}
    void FlashChatWindow(uint32_t) override {}
    void AskAuthorisation(const CBuddy&, std::function<void(bool)>) override {}
};

}  // namespace master
