#pragma once
// One round of an RCON reply fuzz target: a listed server of the given game
// with the given players and waiting commands gets the reply through the way
// in. Every reply must be stored as one line, and the join password may
// change only when a command asked for it; a name lookup stops the run.
#include <string>
#include <utility>
#include <vector>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/net/Endpoint.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/replies/RconReply.h"
#include "rcon/RconTypes.h"

struct RconFuzzRound {
    int gameKind = 0;
    std::vector<const char*> players;
    std::vector<std::pair<int, const char*>> waiting;  // kind and text of each waiting command
    bool passwordAsked = false;
    int64_t delayMs = 0;  // between the commands and the reply
};

inline void FuzzRconReply(GameTable& games, const RconFuzzRound& round, const std::string& text) {
    static ScopedHostResolver noLookup([](std::string_view) -> uint32_t { __builtin_trap(); });
    static platform::ManualClock clock;
    static core::ServerModelContext context(clock);
    context.gameTable = &games;

    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(CEndpoint(0x0100007F, 27015));
    entry.SetAddress(address, 0, false);
    entry.password = "old";
    CServerState& state = entry.State();
    state.SetGameKind(round.gameKind);
    for (const char* name : round.players) {
        CPlayerInfo p;
        p.name = name;
        state.players.Add(p);
    }
    for (const auto& [kind, command] : round.waiting)
        state.Rcon().AddLine(CServerLogLine(context.Now(), kind, command, kStateWaiting, 1), false);
    clock.Advance(round.delayMs);

    CBoundRconQuery query(entry);
    ProcessRconReply(query, text);
    const CServerRconData& rcon = state.Rcon();
    if (rcon.GetCount() == 0 || rcon.ElementAt(rcon.GetCount() - 1).text != text) __builtin_trap();
    if (!round.passwordAsked && entry.password != "old") __builtin_trap();
}
