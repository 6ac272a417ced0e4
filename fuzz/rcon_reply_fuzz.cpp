// RCON replies of the Half-Life, Source and id Tech 4 dialects (with the
// Metamod readers of the first two) over arbitrary text, on a listed server
// with known players. The first byte picks the dialect and whether commands
// wait for their replies (a status, the join password); the rest is the reply.
// No reply makes us look a name up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RconReplyFuzz.h"

namespace {

struct Games {
    Games() {
        dialects[0] = {"HL", RconProtocol::HL, 0, nullptr, 0, {}};
        dialects[1] = {"HL2", RconProtocol::HL2, 0, nullptr, 0, {}};
        dialects[2] = {"D3", RconProtocol::D3, 0, nullptr, 0, {}};
        for (int i = 0; i < 3; ++i) table.defs[kinds[i]].RconData = &dialects[i];
    }
    const int kinds[3] = {GameKind::HL, GameKind::HL2, GameKind::D3};
    RconDataDef dialects[3]{};
    GameTable table;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Games games;
    RconFuzzRound round;
    round.gameKind = games.kinds[data[0] % 3];
    round.players = {"Bob the Tall", "Al", "HLTV", "Bot01", "", " "};
    if (data[0] & 0x08) round.waiting.emplace_back(RLK_STATUS, "status");
    round.passwordAsked = data[0] & 0x10;
    if (round.passwordAsked) round.waiting.emplace_back(RLK_REPLY, "sv_password");
    round.delayMs = data[0] >> 5;
    // An exact copy, so that a read past its end is a read past the allocation.
    FuzzRconReply(games.table, round, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
