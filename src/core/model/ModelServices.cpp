/*
 * Finds a game definition by its kind, through an injected function if set, else in the global
 * table.
 */
#include "core/model/ModelServices.h"

#include "config/games/GameDef.h"

namespace core {

const CGameDef* ServerModelContext::GameDef(int kind) const {
    if (findGameDef) return findGameDef(kind);
    return kind >= 0 && kind < g_nGameDefs ? &g_GameDefs[kind] : nullptr;
}

}  // namespace core
