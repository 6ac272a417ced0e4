#pragma once
// Changes one player of a server's store in a test, as a reference into a
// vector would: the record is packed back at the end of the statement.
//   EditPlayer(state.players, 2)->role = 1;
#include <cstddef>

#include "model/PlayerStore.h"

namespace testsupport {

class PlayerEdit {
public:
    PlayerEdit(CPlayerStore& store, size_t i) : store_(store), i_(i), player_(store.at(i)) {}
    PlayerEdit(const PlayerEdit&) = delete;
    PlayerEdit& operator=(const PlayerEdit&) = delete;
    ~PlayerEdit() { store_.Set(i_, player_); }
    CPlayerInfo* operator->() { return &player_; }
    CPlayerInfo& operator*() { return player_; }

private:
    CPlayerStore& store_;
    size_t i_;
    CPlayerInfo player_;
};

inline PlayerEdit EditPlayer(CPlayerStore& store, size_t i) { return {store, i}; }

}  // namespace testsupport
