#pragma once
// What a mIRC bot makes of one log event: the skin text it picks (with the
// values the text's SPECIAL placeholders show), how the line is laid out,
// and the player texts and other placeholders the text is filled with.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/LogLine.h"

class CServerEntry;
class CServerState;
class MIRCBotSkin;

// The options a bot runs with; the view keeps its own copy.
struct MIRCBotOptions {
    std::string channel;
    std::string skin;               // empty: the built-in skin
    bool extraSpaces = true;        // keep runs of blanks, pad names to a column
    bool showDeaths = true;
    bool showFrags = true;
    bool showEfficiency = false;
    int maxNameLength = 32;         // 5 to 32
    bool showChat = false;
    bool showTeamChat = false;
    bool protectLogAddress = false;

    bool operator==(const MIRCBotOptions&) const = default;
};

enum BotLineForm : int {
    BOTLINE_IGNORED = -1,  // nothing is sent and the line is not marked
    BOTLINE_PLAIN = 0,
    BOTLINE_CENTERED = 1,
    BOTLINE_BANNER = 2,    // between "<PREFIX(2)>" and "<SUFFIX(2)>"
};

// One player of an event as the bot shows it.
struct BotEventPlayer {
    const CServerState* state = nullptr;
    const MIRCBotOptions* options = nullptr;
    std::string name;
    bool dead = false;    // Counter-Strike: dead in the server's player list
    int color = -1;       // mIRC colour of the team
    int frags = 0;        // kills - suicides - team kills
    int deaths = 0;
    int efficiency = -1;  // percent; -1 unknown
    int modId = 0;

    // The player of that name as the state's player list knows it; a player
    // it lacks (or whose team has no colour) is grey.
    static BotEventPlayer Of(const CServerState& state, const MIRCBotOptions& options, std::string_view name);
    // style bit 0: the dead marker; bit 1: no statistics.
    std::string Format(int style) const;
};

// The skin text an event selects, already joined from its keys.
struct BotLineChoice {
    std::string text = "--";  // "--": no key matched
    int form = BOTLINE_PLAIN;
    std::vector<std::string> special;
};

// The event's texts as the placeholders read them.
using BotEventArgs = std::array<std::string, 3>;

// The dispatch tables: the generic rows, then the mod's. args start as the
// event's texts; a name change swaps the new name into args[0] and the
// second player's place.
BotLineChoice ChooseBotLine(const CLogEvent& event, BotEventArgs& args, BotEventPlayer players[2],
                            const CServerState& state, const MIRCBotOptions& options, const MIRCBotSkin& skin);

// Every run of blanks as one blank.
std::string CollapseBlanks(std::string_view text);
// The text between runs of asterisks, 60 columns in all with at least 5 a
// side; mIRC colour codes take no column.
std::string CenterBotLine(std::string_view text);

// What the placeholders ARG, TEAMARG, SPECIAL, PLAYER, PREFIX and SUFFIX
// read.
struct BotPlaceholders {
    const BotEventArgs& args;
    const std::vector<std::string>& special;
    const BotEventPlayer* players;  // two
    const MIRCBotSkin& skin;
    const CServerState& state;
};

// The text with the entry's launch variables, the mIRC format variables and
// the bot's placeholders filled in.
std::string SubstituteBotText(std::string_view text, const CServerEntry& entry, const BotPlaceholders& values);
