#pragma once
#include <string>
#include <string_view>

class CServerState;

// The game's own command lines that a generic command («/changemap oa_dm2»)
// sends to this server, joined by "; "; empty when it sends none of its own
// (unknown, unsupported or refused) or chooses among several (bans).
std::string RconPseudoCommandText(const CServerState& state, std::string_view command);
