/*
 * Takes a finished query's change bits, zeroing them even when no entry is bound, and passes them
 * to the controller.
 */
#include "engine/ControllerRcon.h"

#include <utility>

#include "engine/ServerController.h"

void CControllerRconHost::OnQueryFinished(IRconQuery& query) {
    const uint32_t mask = std::exchange(query.ChangeMask(), 0);
    CServerEntry* entry = query.BoundEntry();
    if (entry && mask != 0) controller_.UpdateServer(*entry, mask, nullptr);
}
