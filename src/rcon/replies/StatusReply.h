#pragma once
// Readers of the player table that Half-Life, Source and Quake 3 family
// servers send for the "status" command. They copy the columns the public query lacks (user id,
// global ID, address, loss, HLTV counts) into the players the state already
// holds, matched by exact name; unknown players are skipped, never added.
#include <cstdint>
#include <string>
#include <vector>

#include "rcon/replies/RconReply.h"

class CServerState;
class CServerLogLine;

// Each returns whether it recognised the header (and then sets the line's kind
// to RLK_STATUS); changeMask gains kServerChangePlayers when a player changed.
bool ParseHLStatus(CServerState& state, const RconLines& lines, CServerLogLine& line,
                   uint32_t& changeMask);
bool ParseSourceStatus(CServerState& state, const RconLines& lines, CServerLogLine& line,
                       uint32_t& changeMask);
// The Quake 3 family's tables (with or without a guid column, and the newer
// engines' table without lastmsg and qport): the in-game number (also the
// slot that kicks go by), address, rate and qport of the players found by
// name, colour codes and blanks at the ends disregarded.
bool ParseQ3Status(CServerState& state, const RconLines& lines, CServerLogLine& line,
                   uint32_t& changeMask);
