/*
 * Supplies default answers about a server from its state and its game's definition. When the game
 * is unknown, lookups fall back to neutral values such as an empty text, icon 0 or colour -1. One
 * shared object without per-server data serves whatever kind is asked for.
 */
#include "core/model/ServerBehaviour.h"

#include "config/games/GameDef.h"
#include "core/model/ServerState.h"

// Format 1 gives mIRC colour numbers, any other format 0xBBGGRR values: colour 0, red, is 4 or
// 0x0000FF. Outside 0 to 3 the result is -1.
int TeamColorValue(int teamColor, int format) {
    static const int kColorRef[] = {0x0000FF, 0xFF0000, 0x008080, 0x00FF00};
    static const int kMirc[] = {4, 12, 8, 3};
    if (teamColor < 0 || teamColor > 3) return -1;
    return format == 1 ? kMirc[teamColor] : kColorRef[teamColor];
}

int CServerBehaviour::DetectMod(const CServerState& state) const {
    return state.info.gameDir.empty() ? kModNoGameDir : kModOther;
}

int CServerBehaviour::GetMapStatus(const CServerState& state) const { return 1; }

std::string CServerBehaviour::GetGameDir(const CServerState& state) const {
    const CGameDef* game = state.GetGameDef();
    return game ? game->GetGameDir() : std::string();
}

int CServerBehaviour::GetIcon(const CServerState& state) const {
    // A mod icon of 0 counts as none, and the game's icon is used.
    if (const ModDef* mod = state.GetMod(); mod && mod->Icon != 0) return mod->Icon;
    const CGameDef* game = state.GetGameDef();
    return game ? game->Icon : 0;
}

bool CServerBehaviour::IsModInstalled(const CServerState& state) const {
    const CGameDef* game = state.GetGameDef();
    return !game || !game->HasFlag(kGameConnect);
}

std::string CServerBehaviour::GetPlayerName(const CServerState&) const { return {}; }

int CServerBehaviour::GetTeamColor(const CServerState& state, std::string_view team, int format,
                                   const CPlayerInfo*) const {
    const CGameDef* game = state.GetGameDef();
    if (!game) return -1;
    // A null Name ends the table. A matching name with a colour outside 0 to 3 is passed over and
    // the search goes on.
    for (const TeamColorEntry* e = game->TeamColors; e->Name; ++e) {
        int color = int(e->Color);
        if (team == e->Name && color >= 0 && color <= 3) return TeamColorValue(color, format);
    }
    return -1;
}

const CGameDef* CServerBehaviour::GetGameDef(const CServerState& state) const {
    int kind = state.GetGameKind();
    return kind >= 0 && kind < g_nGameDefs ? &g_GameDefs[kind] : nullptr;
}

int CServerBehaviour::GetSteamAppID(const CServerState&) const { return 0; }

const CServerBehaviour& CServerBehaviour::ForKind(int) {
    static const CServerBehaviour base;
    return base;
}
