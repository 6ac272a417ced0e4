#pragma once
// One line of a server's console and log cache, with the parsed log event it
// may own, and the player reference of a Half-Life log line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data/DeepCopyPtr.h"
#include "model/GlobalPlayerID.h"
#include "model/ServerRecords.h"
#include "foundation/events/TimeMs.h"

// The kind of a parsed log event; 0 = the line was not recognised.
enum LogEventKind : int {
    LOGEVENT_NONE = 0,
    LOGEVENT_CVARS_START = 1,
    LOGEVENT_CVAR = 2,
    LOGEVENT_CVARS_END = 3,
    LOGEVENT_LOG_STARTED = 4,
    LOGEVENT_LOG_CLOSED = 5,
    LOGEVENT_LOADING_MAP = 6,
    LOGEVENT_STARTED_MAP = 7,
    LOGEVENT_RCON = 8,
    LOGEVENT_BAD_RCON = 9,
    LOGEVENT_SERVER_NAME = 10,
    LOGEVENT_SERVER_SAY = 11,
    LOGEVENT_CONNECTED = 12,
    LOGEVENT_ENTERED_GAME = 13,
    LOGEVENT_DISCONNECTED = 14,
    LOGEVENT_SUICIDE = 15,
    LOGEVENT_JOINED_TEAM = 16,
    LOGEVENT_CHANGED_ROLE = 17,
    LOGEVENT_CHANGED_NAME = 18,
    LOGEVENT_KILLED = 19,
    LOGEVENT_ATTACKED = 20,
    LOGEVENT_TRIGGERED_AGAINST = 21,
    LOGEVENT_PLAYER_TRIGGERED = 22,
    LOGEVENT_TEAM_TRIGGERED = 23,
    LOGEVENT_WORLD_TRIGGERED = 24,
    LOGEVENT_SAY = 25,
    LOGEVENT_SAY_TEAM = 26,
    LOGEVENT_TEAM_ALLIANCE = 27,
    LOGEVENT_TEAM_SCORED = 28,
    LOGEVENT_TELL = 29,
    LOGEVENT_PLAYER_SCORED = 30,
    LOGEVENT_SELECTED_WEAPON = 31,
    LOGEVENT_ACQUIRED_WEAPON = 32,
    LOGEVENT_CAPTURING_POINT = 33,
    LOGEVENT_STOPPED_CAPTURING = 34,
    LOGEVENT_CAPTURED_POINT = 35,
    LOGEVENT_KILLED_BY_WORLD = 36,
    LOGEVENT_LOADED = 37,
    LOGEVENT_ALL_POINTS_CAPTURED = 38,
    LOGEVENT_POINTS_NOT_CAPTURED = 39,
    LOGEVENT_TRIGGERED_AGAINST_WITH = 40,
    LOGEVENT_TRIGGERED_A = 41,
    LOGEVENT_TEAM_TRIGGERED_A = 42,
    LOGEVENT_ADMINMOD = 43,
    LOGEVENT_ADMINMOD_COMMAND = 44,
    LOGEVENT_ADMINMOD_CENTERSAY = 45,
    LOGEVENT_ADMINMOD_SAY = 46,
    LOGEVENT_ADMINMOD_TYPESAY = 47,
    LOGEVENT_ADMINMOD_ADMIN = 48,
    LOGEVENT_CLANMOD = 49,
    LOGEVENT_CLANMOD_MOTD = 50,
    LOGEVENT_CLANMOD_SAY = 51,
    LOGEVENT_CLANMOD_SAYADMIN = 52,
    LOGEVENT_CLANMOD_SAYCENTER = 53,
    LOGEVENT_META = 54,
    LOGEVENT_BOT_TEXT = 55,
};

// The kind of a console line. A command's echo line carries the kind of
// reply it expects; a reply handler gives a reply line the kind it recognised;
// the line cache pairs a waiting command with a later reply of its kind.
enum RconLineKind : int32_t {
    RLK_REPLY = 0,
    RLK_LOG = 1,
    RLK_NOTE = 2,
    RLK_CONNECTION = 3,
    RLK_BAD_PASSWORD = 4,
    RLK_REJECTED = 5,
    RLK_STATUS = 6,
    RLK_LISTID = 7,
    RLK_LISTIP = 8,
    RLK_MAPS = 9,
    RLK_LOG_STATE = 10,
    RLK_LOGADDRESS = 11,
    RLK_LOGADDRESS_ADD = 12,
    RLK_LOGADDRESS_DEL = 13,
    RLK_WRITEID = 14,
    RLK_WRITEIP = 15,
    RLK_REMOVEIP = 16,
    RLK_REMOVEID = 17,
    RLK_ADDIP = 18,
    RLK_USER = 19,
    RLK_PROBE = 20,
    RLK_META_VERSION = 22,
    RLK_META_LIST = 23,
    RLK_META_CMDS = 24,
    RLK_META_CVARS = 25,
    RLK_META_REFRESH = 26,
    RLK_META_CONFIG = 27,
    RLK_META_LOAD = 28,
    RLK_META_UNLOAD = 29,
    RLK_META_RELOAD = 30,
    RLK_META_INFO = 31,
    RLK_META_PAUSE = 32,
    RLK_META_UNPAUSE = 33,
    RLK_META_RETRY = 34,
    RLK_META_CLEAR = 35,
    RLK_META_FORCE_UNLOAD = 36,
    RLK_META_REQUIRE = 37,
};

// Bits of CServerLogLine::flags.
enum LogLineFlag : uint8_t {
    kLineOriginMask = 0x03,  // who issued a command: 0 the user, else the program
    kLineStateMask = 0x0C,   // command state
    kLineWaiting = 0x04,     // a command waiting for its answer
    kLineAnswered = 0x08,    // a command that was answered
    kLineProbe = 0x10,       // command: any answer kind answers it; reply: empty, or look for a command anyway
    kLineSingle = 0x20,      // the text is a single line
    kLineFailure = 0x40,     // the text reports a failure
    kLineKept = 0x80,        // a creator's mark that copies leave alone
};

// Command states (the value of the state bits shifted down).
enum LogLineState : int { kStateNone = 0, kStateWaiting = 1, kStateAnswered = 2 };

// Bits of CLogEvent::flags.
enum LogEventFlag : uint8_t {
    kEventDuplicate = 0x01,      // repeats an earlier line or echoes our own command
    kEventFromLogStream = 0x02,  // came through the log stream, not an RCON reply
};

// A player reference of a log line: name<uid><global id><team>.
struct CLogPlayer {
    std::string name;
    int32_t uid = 0;
    CGlobalPlayerID globalId;
    std::string team;
    int32_t colour = -1;  // set by the log processing

    void Clear() { *this = CLogPlayer(); }
    // Reads the reference; only the last three groups count, so a name may
    // hold '<' and '>' itself. False, with everything cleared but the name
    // (the whole text), when the text is not of that form.
    bool Parse(std::string_view text);
};

struct CLogEvent {
    int32_t kind = LOGEVENT_NONE;
    uint8_t prefixLength = 0;  // characters of the log prefix before the event text
    uint8_t flags = 0;         // LogEventFlag bits
    CLogPlayer player1;
    CLogPlayer player2;
    std::string args[3];
    CRuleList properties;

    // The seconds of a "Restart_Round_(N_second...)" world trigger, else 0.
    int GetRestartRoundSeconds() const;
};

// A highlighted part of the event text: [start, end) and what it shows
// (0 a text, 1 the first player, 2 the second player).
struct LogSpan {
    int32_t start = 0;
    int32_t end = 0;
    int32_t spanKind = 0;
    bool operator==(const LogSpan&) const = default;
};

// The stored fields of a line; a field added here is copied and moved with it.
struct ServerLogLineFields {
    uint8_t flags = 0;  // LogLineFlag bits
    int32_t kind = RLK_REPLY;  // RconLineKind
    CTimeMs time;
    std::string text;
    std::vector<LogSpan> ranges;
    int32_t relayState = 0;  // 0 not yet relayed, 1 nothing to relay, 2 relaying failed
    intptr_t data = 0;       // a word for the log window
    DeepCopyPtr<CLogEvent> event;
};

class CServerLogLine : public ServerLogLineFields {
public:
    CServerLogLine() = default;
    // A new line made at time; state and origin go into the flags.
    CServerLogLine(CTimeMs time, int kind, std::string text, int commandState, int origin);
    // Copies carry their own copy of the event, and leave the target's kLineKept bit.
    CServerLogLine(const CServerLogLine& other);
    CServerLogLine& operator=(const CServerLogLine& other);
    CServerLogLine(CServerLogLine&&) noexcept = default;
    CServerLogLine& operator=(CServerLogLine&&) noexcept = default;

    // Empties the line; only the kLineKept bit stays.
    void Clear();

    int GetOrigin() const { return flags & kLineOriginMask; }
    void SetOrigin(int origin) { flags = uint8_t((flags & ~kLineOriginMask) | (origin & kLineOriginMask)); }
    int GetState() const { return (flags & kLineStateMask) >> 2; }
    void SetState(int state) { flags = uint8_t((flags & ~kLineStateMask) | ((state & 3) << 2)); }
    bool IsCommand() const { return GetState() != kStateNone; }

    // The text after the event's log prefix (the whole text without an event).
    std::string_view GetText() const;
    // The chat form of a chat, admin or RCON "say" line of the log stream;
    // empty for every other line. mark (when given) gets the player's colour
    // for say lines, 0x8000 for admin and RCON lines, else -1.
    std::string Format(int nameWidth, int teamWidth, int* mark = nullptr) const;

};

// The chat form's mark of admin and RCON lines.
inline constexpr int kChatAdminMark = 0x8000;
