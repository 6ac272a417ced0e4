#pragma once
// Readers of the RCON replies that carry lists: map listings, ban lists and
// the ban variable of the Quake 3 family. A reader changes the state only
// when the whole reply has its form, then gives the line its reply kind.
#include <string>
#include <string_view>
#include <vector>

#include "rcon/replies/RconReply.h"

class CServerState;
class CServerLogLine;

void ParseHLMapList(CServerState& state, const RconLines& lines, CServerLogLine& line);
// As the Half-Life listing; entries may begin with "PENDING:   ".
void ParseSourceMapList(CServerState& state, const RconLines& lines, CServerLogLine& line);
// The map listing of id Tech 4 servers, the one reply of that protocol read.
void ProcessD3Reply(CServerState& state, const RconLines& lines, CServerLogLine& line);
// "listip" and "listid".
void ParseHLBanLists(CServerState& state, const RconLines& lines, CServerLogLine& line);
// "g_banIPs" rebuilds the ban lists; other names change nothing here. True for
// the names that carry the join password, which the caller applies only to an
// answer it asked for.
bool ApplyRconVariable(CServerState& state, std::string_view name, std::string_view value);

// The last n characters of text (all of it when shorter).
std::string StringRight(std::string_view text, size_t n);
