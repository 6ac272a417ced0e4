#pragma once
// Since late 2020 Source servers answer the information, players and rules
// requests with a challenge ('A') and answer each request only when it
// carries that challenge. Once a challenge arrives, every one of these
// requests that the server still owes is sent again with it; the answer step
// calls this after storing the challenge in the server's state.
#include <cstdint>

#include "foundation/net/Endpoint.h"

class CQuerySender;
class CServerState;

// How long after its first send a request may still be repeated.
inline constexpr uint32_t kChallengeResendMs = 3000;

// Sends the requests a Source challenge answered again with it, to
// destination: where the request that drew the challenge went (a server may
// answer on a query port apart from its game port). The info request goes
// again when the challenge came within kChallengeResendMs of a request that
// no information answer followed yet, whatever the server's game (a server
// still probed has none); the players and rules requests of a server that
// queries with the Source protocol while they are pending. Each goes at most
// once per send of the original request, so that a server that keeps
// answering with challenges cannot make the program loop. Returns the number
// of datagrams sent.
int ResendWithChallenge(CServerState& state, int32_t challenge, const CEndpoint& destination, CQuerySender& sender);
