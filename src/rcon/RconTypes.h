#pragma once
// Shared types of the remote console: what a send gives back, the dialect
// numbers the game records carry, and the string ids of the notes the RCON
// engine writes into a server's console. The line kinds live with the console
// line itself (model/LogLine.h).
#include <cstdint>

#include "model/LogLine.h"

// The result of every send operation of the remote console.
enum RconSendResult : int32_t {
    RCON_SENT = 0,      // the command went out (or was handled here)
    RCON_PENDING = 1,   // cannot go out now (connection opening or busy); the caller may queue it
    RCON_NOT_SENT = 2,  // a pseudo-command that sent nothing
    RCON_FAILED = 3,    // refused; a note line says why where there is a reason to give
};

// CServerState::GetRconProtocol's numbers (the game record's dialect).
enum RconProtocolNumber : int {
    kRconProtocolNone = 0,
    kRconProtocolHL = 1,
    kRconProtocolHL2 = 2,
    kRconProtocolBF = 3,
    kRconProtocolBF2 = 4,
    kRconProtocolQ3 = 5,
    kRconProtocolMoHAA = 6,
    kRconProtocolD3 = 7,
};

// String ids of the console notes; the texts are in the string tables.
enum RconNoteId : unsigned {
    IDS_ERROR_NORCONCHALLENGE = 155,
    IDS_ERROR_NORCONPASSWORD = 164,
    IDS_ERROR_RCONUNKNOWNSERVER = 167,
    IDS_ERROR_RCONGAMENOTSUPPORTED = 168,
    IDS_NOTE_RCONCOMMAND = 169,
    IDS_ERROR_RCONQUEUEFULL = 64250,  // %s: the command that was not sent
    IDS_NOTE_CONNECTING = 61406,         // %s: the target's "ip:port"
    IDS_NOTE_DISCONNECTED = 61407,
    IDS_ERROR_CONNECTIONFAILED = 61409,  // %s: the system's error text
    IDS_ERROR_PROTOCOL = 61410,          // %d: the login step that failed
    IDS_ERROR_INVALIDPASSWORD = 61411,
    IDS_NOTE_CONNECTED = 61412,
    IDS_ERROR_COMMANDNOTSUPPORTED = 61413,  // %s: "/" and the command's name
    IDS_ERROR_COMMANDTOOLONG = 61417,       // %u: the bytes it would take, %u: the most a console takes
    IDS_ERROR_RCONNESTING = 62500,          // %d: the deepest nesting allowed
    IDS_ERROR_BANTIME = 62501,              // %s: the time given, %d: the largest time
    IDS_ERROR_UNSAFEARGUMENT = 62502,       // %s: "/" and the command's name
    IDS_ERROR_PLAYERNOTLISTED = 62503,      // %s: the command as typed
};
