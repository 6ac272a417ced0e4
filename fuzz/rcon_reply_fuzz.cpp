// RCON replies of the Half-Life, Source and id Tech 4 dialects over arbitrary
// text, on a listed server with known players. The first byte picks the
// dialect and whether commands wait for their replies (a status, the join
// password); the rest is the reply. Every reply is stored as one line, and the
// join password changes only while its command waits; no name is looked up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/games/GameDef.h"
#include "core/model/ServerEntry.h"
#include "core/model/ServerState.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/RconReply.h"
#include "rcon/RconTypes.h"

namespace {

struct Games {
    Games() {
        dialects[0] = {"HL", RconProtocol::HL, 0, nullptr, 0, {}};
        dialects[1] = {"HL2", RconProtocol::HL2, 0, nullptr, 0, {}};
        dialects[2] = {"D3", RconProtocol::D3, 0, nullptr, 0, {}};
        table.defs[GameKind::HL].RconData = &dialects[0];
        table.defs[GameKind::HL2].RconData = &dialects[1];
        table.defs[GameKind::D3].RconData = &dialects[2];
    }
    RconDataDef dialects[3]{};
    GameTable table;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A reply never makes us look a name up.
    static ScopedHostResolver noLookup([](std::string_view) -> uint32_t { __builtin_trap(); });
    static Games games;
    static platform::ManualClock clock;
    static core::ServerModelContext context = [] {
        core::ServerModelContext c(clock);
        c.gameTable = &games.table;
        return c;
    }();
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int kinds[] = {GameKind::HL, GameKind::HL2, GameKind::D3};

    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(CEndpoint(0x0100007F, 27015));
    entry.SetAddress(address, 0, false);
    entry.password = "old";
    CServerState& state = entry.State();
    state.SetGameKind(kinds[data[0] % 3]);
    for (const char* name : {"Bob the Tall", "Al", "HLTV", "Bot01", "", " "}) {
        CPlayerInfo p;
        p.name = name;
        state.players.Add(p);
    }
    const bool asked = data[0] & 0x10;
    if (data[0] & 0x08) state.Rcon().AddLine(CServerLogLine(context.Now(), RLK_STATUS, "status", kStateWaiting, 1), false);
    if (asked) state.Rcon().AddLine(CServerLogLine(context.Now(), RLK_REPLY, "sv_password", kStateWaiting, 1), false);
    clock.Advance(data[0] >> 5);

    CBoundRconQuery query(entry);
    ProcessRconReply(query, text);
    const CServerRconData& rcon = state.Rcon();
    if (rcon.GetCount() == 0 || rcon.ElementAt(rcon.GetCount() - 1).text != text) __builtin_trap();
    if (!asked && entry.password != "old") __builtin_trap();
    return 0;
}
