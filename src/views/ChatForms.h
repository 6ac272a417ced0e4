#pragma once
// What the RCON "Chat" page shows and sends: the message forms a server
// offers (plain say, its admin plug-ins' messages, private messages to one
// player), the command a form makes of a message, and the chat text laid
// out in columns from the server's line cache.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/Helpers.h"
#include "model/PlayerStore.h"

class CAddOnList;
class CPlayerList;
class CRuleList;
class CServerLogLine;

struct ChatForm {
    std::string label;  // the player's name filled in
    // "<TEXT>" stands for the message, "<PN>" and "<PSLOT>" for the player.
    std::string command;
    std::string playerName;
    int playerSlot = 0;
};

// The forms in their fixed order: the plain say, then those of the add-ons
// the server runs, private forms once per player.
std::vector<ChatForm> BuildChatForms(const CAddOnList& addOns, const CPlayerStore& players);

// The first form whose label begins with previous (ignoring case), else
// the first form; 0 for an empty list too.
size_t ChooseChatForm(const std::vector<ChatForm>& forms, std::string_view previous);

// The command of a form for message: its double quotes become single ones,
// so the message cannot end a quoted argument. Each placeholder is filled
// once: a name or a message that holds one stays as it is.
std::string ChatCommand(const ChatForm& form, std::string_view message);

struct ChatTextLine {
    std::string text;  // ends with "\r\n"
    ColorRef color = kDefaultColor;
};

// The chat of a server of gameKind from its line cache: one line per chat
// line of the log stream, names and teams in columns, with the time when
// showTime; notes instead when no chat can come. rules is null while the
// server's rules are not known.
std::vector<ChatTextLine> BuildChatText(int gameKind, const std::vector<CServerLogLine>& lines,
                                        const CRuleList* rules, bool showTime);
