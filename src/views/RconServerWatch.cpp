/*
 * Compares the current server's state at each server event with the state last noted for the same
 * endpoint, and writes a console line when it has changed.
 */
#include "views/RconServerWatch.h"

#include "engine/ServerController.h"
#include "foundation/text/StringEx.h"
#include "model/LogLine.h"
#include "model/ServerRconData.h"
#include "model/ServerState.h"

CRconServerWatch::CRconServerWatch(CServerController& controller) : controller_(controller) {
    controller_.serverSource.Connect(this, "CRconServerWatch", true);
}

CRconServerWatch::~CRconServerWatch() { DisconnectAll(); }

void CRconServerWatch::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId != kEventServer) return;
    const CServerEntry& current = controller_.GetCurrentServer();
    if (!current.IsValid()) {
        // Forgetting the endpoint makes the next valid server count as a new one, even if it is
        // the same as before.
        watched_ = {};
        return;
    }
    CServerState& state = current.State();
    const bool down = state.StoppedAnswering();
    // Another server: what it was before it became current is no news.
    if (current.Address().endpoint != watched_) {
        watched_ = current.Address().endpoint;
        down_ = down;
        return;
    }
    // Recovery needs failingSince to be 0; StoppedAnswering turning false is not enough.
    unsigned note = 0;
    if (!down_ && down)
        note = kStrStopped;
    else if (down_ && state.failingSince == 0)
        note = kStrAnswersAgain;
    if (note == 0) return;
    // Flipped even without a console session, so one opened later is not told of an old change.
    down_ = !down_;
    if (state.RconIfAny() == nullptr) return;
    state.Rcon().AddLine(CServerLogLine(state.Context().Now(), RLK_NOTE, CStringEx::LoadTranslated(note), kStateNone, 0),
                         false);
}
