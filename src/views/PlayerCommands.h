#pragma once
// The player list's context menu without widgets: which items the selected
// players and the current server allow, and what each command does (copy,
// player ID database, remote-console kicks, bans and admin plug-in
// commands). Commands go to the current server in order through a timed
// sequence, so a ban list is written a moment after the bans without
// blocking the window, on the server banned on even when another became
// current meanwhile. Names spliced into plug-in commands pass the argument
// guard first.
#include <functional>
#include <string>
#include <vector>

#include "views/ServerListRows.h"

class CServerController;
class CServerState;
class CTimedCommandSequence;
class CWONIDDatabase;
class IClipboard;
class IViewDialogs;
class PlayerRows;
struct CPlayerInfo;

using PlayerMenuItem = ServerListMenuItem;

// Command ids: base + 256 x index.
enum PlayerCommandBase : int {
    kPlayerCmdCopy = 1,
    kPlayerCmdDatabase = 2,
    kPlayerCmdKick = 3,
    kPlayerCmdBanId = 4,
    kPlayerCmdBanIdKick = 5,
    kPlayerCmdBanIp = 6,
    kPlayerCmdAdminMod = 7,
    kPlayerCmdClanMod = 8,
    kPlayerCmdAmx = 9,
    kPlayerCmdKickConnect = 10,
    kPlayerCmdConsoleMessage = 11,
    kPlayerCmdStatus = 12,
};
constexpr int PlayerCommand(int base, int index) { return base + 256 * index; }

// One row of the ban times.
struct BanTimeRow {
    const char* text;
    int minutes;
    bool write;
};
extern const BanTimeRow kBanTimes[11];

class PlayerCommands {
public:
    PlayerCommands(CServerController& controller, CWONIDDatabase& database, IClipboard& clipboard,
                   CTimedCommandSequence& sequence, const PlayerRows& rows);

    void SetDialogs(IViewDialogs* dialogs) { dialogs_ = dialogs; }
    // The application's connect command for the current server.
    void SetConnect(std::function<void()> connect) { connect_ = std::move(connect); }

    std::vector<PlayerMenuItem> BuildMenu() const;
    void Run(int command);

    // What the menu's rules read.
    struct Conditions {
        int selected = 0;       // s
        bool ids = false;       // every selected player has a valid global ID
        bool address = false;   // the last selected player's address text is an address
        bool rcon = false;
        bool halfLife = false;
        bool counterStrike = false;
        bool adminMod = false;  // add-on "AM"
        bool clanMod = false;   // "CM"
        bool amx = false;       // "AMX" or "AMXX"
        uint32_t rconOptions = 0;
    };
    Conditions Evaluate() const;

    // "ip[:port]" of outside text, never looked up.
    static bool ParsePlayerAddress(std::string_view text, CEndpoint& out);

private:
    CPlayerList Selected() const;
    CServerState& State() const;
    void Send(std::vector<std::string> commands, const char* writeCommand);
    // Each selected player's command from fmt with the name (quoted when
    // quote); a name that would break the command is refused with a note.
    void SendForNames(const char* fmt, bool quote);
    void Copy(int index);
    void Database(int index);
    void Ban(int base, int row);
    void AdminMod(int index);
    void ClanMod(int index);
    void Amx(int index);

    CServerController& controller_;
    CWONIDDatabase& database_;
    IClipboard& clipboard_;
    CTimedCommandSequence& sequence_;
    const PlayerRows& rows_;
    IViewDialogs* dialogs_ = nullptr;
    std::function<void()> connect_;
};
