/*
 * Finds a game's record by its kind number, which is also its index in the table.
 */
#include "model/ModelServices.h"

#include "config/games/GameDef.h"

namespace core {

const CGameDef* ServerModelContext::GameDef(int kind) const {
    const GameTable& table = gameTable ? *gameTable : CurrentGameTable();
    return kind >= 0 && kind < table.count ? &table.defs[size_t(kind)] : nullptr;
}

}  // namespace core
