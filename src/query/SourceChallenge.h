#pragma once
// Since late 2020 Source servers answer the information, players and rules
// requests with a challenge ('A') and answer each request only when it
// carries that challenge. Once a challenge arrives, every one of these
// requests that the server still owes is sent again with it; the answer step
// calls this after storing the challenge in the server's state.
#include <cstdint>

class CQuerySender;
class CServerState;

// How long after its first send a request may still be repeated.
inline constexpr uint32_t kChallengeResendMs = 3000;

// Sends the info, players and rules requests of a server that queries with
// the Source protocol again with challenge, each only while it is pending and
// at most once per send of the original request, so that a server that keeps
// answering with challenges cannot make the program loop. Returns the number
// of datagrams sent.
int ResendWithChallenge(CServerState& state, int32_t challenge, CQuerySender& sender);
