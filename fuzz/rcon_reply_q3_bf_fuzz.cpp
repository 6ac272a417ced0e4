// RCON replies of the Battlefield and Quake 3 family dialects over arbitrary
// text, on a listed server with known players. The first byte picks the
// dialect (low two bits), the newest command sent (next three) and whether the
// join password was asked for; the rest is the reply. Every reply is stored as
// one line, and the join password changes only while its command waits.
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
        const RconProtocol protocols[4] = {RconProtocol::BF, RconProtocol::BF2, RconProtocol::Q3, RconProtocol::MoHAA};
        for (int i = 0; i < 4; ++i) {
            dialects[i] = {"test", protocols[i], 0, nullptr, 0, {}};
            table.defs[kinds[i]].RconData = &dialects[i];
        }
    }
    const int kinds[4] = {GameKind::BF1942, GameKind::BF2, GameKind::Q3, GameKind::MoHAA};
    RconDataDef dialects[4]{};
    GameTable table;
};

const char* const kCommands[8] = {
    nullptr, "game.listmaps", "admin.listBannedAddresses", "admin.listbannedkeys",
    "game.listplayers", "status", "fdir *.bsp", "say hi",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Games games;
    static platform::ManualClock clock;
    static core::ServerModelContext context = [] {
        core::ServerModelContext c(clock);
        c.gameTable = &games.table;
        return c;
    }();
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(CEndpoint(0x0100007F, 27960));
    entry.SetAddress(address, 0, false);
    entry.password = "old";
    CServerState& state = entry.State();
    state.SetGameKind(games.kinds[data[0] & 3]);
    for (const char* name : {"Big Al", " Padded ", "Sarge", "Al Bo", "", " "}) {
        CPlayerInfo p;
        p.name = name;
        state.players.Add(p);
    }
    const bool asked = data[0] & 0x20;
    if (asked) state.Rcon().AddLine(CServerLogLine(context.Now(), RLK_REPLY, "g_password", kStateWaiting, 0), false);
    if (const char* command = kCommands[(data[0] >> 2) & 7])
        state.Rcon().AddLine(CServerLogLine(context.Now(), RLK_REPLY, command, kStateWaiting, 0), false);
    clock.Advance(data[0] >> 6);

    CBoundRconQuery query(entry);
    ProcessRconReply(query, text);
    const CServerRconData& rcon = state.Rcon();
    if (rcon.GetCount() == 0 || rcon.ElementAt(rcon.GetCount() - 1).text != text) __builtin_trap();
    if (!asked && entry.password != "old") __builtin_trap();
    return 0;
}
