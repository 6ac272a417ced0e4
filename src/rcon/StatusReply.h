#pragma once
// Readers of the player table that Half-Life and Source servers send for the
// "status" command. They copy the columns the public query lacks (user id,
// global ID, address, loss, HLTV counts) into the players the state already
// holds, matched by exact name; unknown players are skipped, never added.
#include <cstdint>
#include <string>
#include <vector>

class CServerState;
class CServerLogLine;

// Each returns whether it recognised the header (and then sets the line's kind
// to RLK_STATUS); changeMask gains kServerChangePlayers when a player changed.
bool ParseHLStatus(CServerState& state, const std::vector<std::string>& lines, CServerLogLine& line,
                   uint32_t& changeMask);
bool ParseSourceStatus(CServerState& state, const std::vector<std::string>& lines, CServerLogLine& line,
                       uint32_t& changeMask);
