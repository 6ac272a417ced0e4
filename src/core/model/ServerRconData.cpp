/*
 * Clears the last RCON challenge together with its request time.
 */
#include "core/model/ServerRconData.h"

void CServerRconData::Reset() {
    challengeRequestTime = 0;
    challenge = 0;
}
