#pragma once
// The rules of the buddy list windows, without widgets: which buddies the
// list shows, what an item's status line reads, which context-menu commands
// apply, and what sending a chat line does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "master/Buddy.h"

namespace master {
class CMasterServerConnectionNew;
}

namespace buddylist {

// "View" value: hide the buddies that are offline (0 or 1).
constexpr char kHideOfflineValue[] = "BuddyList_HideOfflineBuddies";
bool HideOfflineBuddies();
void SetHideOfflineBuddies(bool hide);

// The indices into buddies that get an item, in the array's order.
std::vector<int> ShownBuddies(const std::vector<master::CBuddy>& buddies, bool hideOffline);

// "QVOX", "Offline", "Ingame (<game> <mod>)", or nothing for other values.
std::string StatusLine(const master::CBuddy& buddy);

// The context menu's commands, in menu order.
enum class MenuCommand {
    Search,
    SetAway,
    Delete,
    SendMessage,
    WatchServer,
    CopyName,
    CopyAddress,
    CopyAwayText,
    HideOffline,
    Refresh,
};

struct MenuState {
    bool selection = false;     // Delete, Send Message and Copy apply
    bool watchShown = false;    // the item is there at all
    bool watchEnabled = false;  // only for a buddy in game
    bool hideTicked = false;
};
MenuState MenuStateFor(const master::CBuddy* selected, bool hideOffline);

// What a chat window's send did.
enum class SendResult {
    Gone,     // the buddy left the list: nothing happened
    Offline,  // the "System" line was added; the typed text stays
    Empty,    // nothing to send; the input is cleared
    Sent,     // sent and added as the user's own line; the input is cleared
};
inline constexpr char kSystemSender[] = "System";
inline constexpr char kOfflineLine[] = "Can't send message. User is offline";
SendResult SendChatText(master::CMasterServerConnectionNew& connection, uint32_t buddyId, std::string_view text);

// A search text of 1 to 64 characters (UTF-8 text, counted in characters).
constexpr size_t kMaxSearchChars = 64;
bool SearchTextFits(std::string_view utf8);

// A line of the chat history: its sender, ":", a line break, its text and a
// line break.
std::string HistoryText(const master::ChatLine& line);

}  // namespace buddylist
