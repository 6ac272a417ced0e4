// The GameSpy rule interpretation over a rule and player list built from the
// input, for each game its steps single out. Input: records of an index
// byte, a length byte and a value; an index below the rule-name count adds
// that rule, any other a player whose name and team are the value (a bot
// when the index is odd).
#include <algorithm>
#include <string>

#include "config/games/GameDef.h"
#include "foundation/data/ByteReader.h"
#include "query/DiscardingQuery.h"

namespace {

constexpr const char* kRuleNames[] = {
    "player_flags",  "numplayers",      "maxplayers",   "reservedslots", "bf2_reservedslots", "bf2142_reservedslots",
    "mapname",       "hostname",        "password",     "gamever",       "gametype",          "gamename",
    "platform",      "bf2_os",          "bf2142_os",    "linux",         "dedicated",         "friendlyfire",
    "Soldier Friendly Fire", "soldier_friendly_fire", "FF", "bf2_friendlyfire", "bf2142_friendlyfire", "roundTime",
    "time",          "timelimit",       "Time Limit",   "roundTimeRemain", "frags",           "fraglimit",
    "rounds",        "roundlimit",      "Number Of Rounds", "number_of_rounds", "score",      "capturelimit",
    "goalteamscore", "goalscore",       "Score Limit",  "bf2_scorelimit", "bf2142_scorelimit", "current_round",
    "mission_time",  "timeleft",        "bf2_dedicated", "bf2142_dedicated", "bf2_bots",     "minplayers",
};
constexpr int kGames[] = {GameKind::GSProt, GameKind::GS2Prot, GameKind::HALO,   GameKind::BF1942,
                          GameKind::BF2,    GameKind::BF2142,  GameKind::AAO,    GameKind::UT,
                          GameKind::MoHAA,  GameKind::MoHAAS,  GameKind::MoHAAB, GameKind::PK,
                          GameKind::UT2003, GameKind::UT2004,  GameKind::ROO};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRuleList rules;
    CPlayerList players;
    ByteReader in(data, size);
    while (!in.AtEnd() && !in.Overrun()) {
        const uint8_t index = in.U8();
        const uint8_t length = in.U8();
        const std::string value(in.View(std::min<size_t>(length, in.Remaining())));
        if (index < std::size(kRuleNames)) {
            rules.Add(kRuleNames[index], value);
        } else {
            CPlayerInfo player;
            player.name = value;
            player.team = value;
            player.bot = index & 1;
            players.push_back(std::move(player));
        }
    }
    CRuleList stateValues = rules;
    CServerInfo stateInfo;
    CPlayerStore statePlayers(players);
    for (int game : kGames) {
        for (uint32_t answer : {uint32_t(QF_RULES), uint32_t(QF_PLAYERS), uint32_t(QF_RULES | QF_PLAYERS)}) {
            CDiscardingQuery q(CEndpoint(0x0500000a, 23000));
            q.stateInfoValues = &stateValues;
            q.stateInfo = &stateInfo;
            q.statePlayers = &statePlayers;
            q.parseFamily = size % 2 ? PF_GS : PF_GS2;
            q.game = game;
            q.flags = answer | QF_GAME;
            q.rules = rules;
            q.players = players;
            q.Apply_Parse();
        }
    }
    return 0;
}
