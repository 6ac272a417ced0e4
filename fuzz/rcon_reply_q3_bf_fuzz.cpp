// RCON replies of the Battlefield and Quake 3 family dialects over arbitrary
// text, on a listed server with known players. The first byte picks the
// dialect (low two bits), the newest command sent (next three) and whether the
// join password was asked for; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RconReplyFuzz.h"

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
    RconFuzzRound round;
    round.gameKind = games.kinds[data[0] & 3];
    round.players = {"Big Al", " Padded ", "Sarge", "Al Bo", "", " "};
    round.passwordAsked = data[0] & 0x20;
    if (round.passwordAsked) round.waiting.emplace_back(RLK_REPLY, "g_password");
    if (const char* command = kCommands[(data[0] >> 2) & 7]) round.waiting.emplace_back(RLK_REPLY, command);
    round.delayMs = data[0] >> 6;
    FuzzRconReply(games.table, round, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
