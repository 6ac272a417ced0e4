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

// A name another user chose may be anyone's. Where it could pass for the
// user's own or a buddy's, the program marks it: a stranger's (a user
// outside the buddy list) always, with "not in your list" and the id; a
// buddy's with the id where it reads as the user's own name or another
// buddy's, letter case aside.
enum class NameMark { None, Stranger, SameName };
NameMark MarkFor(const master::CMasterServerConnectionNew& connection, uint32_t id, std::string_view name);
// shown (the name as drawn: escaped as a title, or decoded) with its mark;
// a marked name is an island of its own (IsolatedText) before the mark.
std::string MarkedName(const std::string& shown, uint32_t id, NameMark mark);
// The chat window's title: the program's name and the user's, marked.
std::string ChatTitle(const master::CMasterServerConnectionNew& connection, uint32_t id);

// Where a chat window opened while others show goes: a step right of and
// below the one placed last, or back at the area's top left when that
// would put any of it outside the area. Windows are frames: their top left
// and size.
struct WindowFrame {
    int x = 0, y = 0, width = 0, height = 0;
};
WindowFrame CascadeFrame(const WindowFrame& last, int width, int height, const WindowFrame& area, int step);

// An entry of the chat history: a head that says who said the line, drawn
// in a style of its own, and a body that shows the line's text. No text can
// make a head: the body is one paragraph, each line break of the text a
// break inside it.

// The head's text: the sender as a title shows outside text (one line, its
// controls escaped, cut), its mark, and ":".
std::string ChatHead(std::string_view sender, uint32_t id = 0, NameMark mark = NameMark::None);

// What the body shows of a text, bounded whatever was received: the text
// read as server text is (UTF-8 when valid, else Windows-1252); each run of
// line breaks (CR, LF, VT, FF, NEL, U+2028, U+2029, and blank lines between
// them) one break and none at either end; at most kMaxBodyLines lines, the
// others counted. No character that starts a paragraph is left (the
// document's frame marks U+FDD0 and U+FDD1 become U+FFFD), and each line is
// an island of its own (IsolatedText): a direction control reorders nothing
// past its line.
inline constexpr size_t kMaxBodyLines = 8;
struct ChatBody {
    std::vector<std::string> lines;  // UTF-8, none empty
    size_t cutLines = 0;
};
ChatBody ChatBodyOf(std::string_view text);
// The program's notes under a body: lines it left out, and the length of a
// text the chat cut (ChatLine::cutFrom).
std::string ChatCutNote(size_t cutLines);
std::string ChatCutBytesNote(size_t receivedBytes);

}  // namespace buddylist
