#pragma once
// What the RCON section's list pages (bans, maps, Metamod plug-ins) work
// with, and the pieces they share: the sender of their commands, the "Copy"
// sub-menu over their columns, and the current server's RCON options.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/events/TimeMs.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "views/ServerListRows.h"
#include "views/TimedCommandSequence.h"

class CColorListDataMembers;
class CServerController;
class CServerState;
class CWONIDDatabase;
class IClipboard;
namespace core {
class IUserInterface;
}  // namespace core

struct RconPageServices {
    RconPageServices(CServerController& c, core::IUserInterface& u, platform::EventLoop& l, const platform::Clock& k,
                     IClipboard& b)
        : controller(c), ui(u), loop(l), clock(k), clipboard(b) {}
    CServerController& controller;
    core::IUserInterface& ui;
    platform::EventLoop& loop;
    const platform::Clock& clock;
    IClipboard& clipboard;
    // The player ID database (the ban page); null: none.
    CWONIDDatabase* database = nullptr;
    // Sends a command to the current server as the program's own; unset:
    // the controller's.
    CTimedCommandSequence::Send send;
    // Whether the page is the one shown; unset: always.
    std::function<bool()> shown;
};

namespace rconpage {

// The low byte of a copy command; the column is the command's upper part.
constexpr int kCommandCopy = 1;
constexpr int CopyCommand(int column) { return column * 256 + kCommandCopy; }

CTimedCommandSequence::Send Sender(const RconPageServices& services);
CTimeMs Now(const RconPageServices& services);
// The RconData option bits of the server's game; 0 without a dialect.
uint32_t RconOptions(const CServerState& state);
bool IsHalfLife(int gameKind);

// "Copy" with one item per column title, greyed when no row was hit.
void AppendCopyMenu(std::vector<ServerListMenuItem>& menu, const CColorListDataMembers& list, bool hasRow);
// Puts the cell of a copy command's column of row on the clipboard; false
// for another command or a cell outside the list.
bool RunCopy(int command, int row, const CColorListDataMembers& list, IClipboard& clipboard);

}  // namespace rconpage
