#pragma once
// The way in for every RCON reply that is not a log line: the reply becomes
// one console line, a refused password or missing RCON sets the RCON status,
// and the handler of the server's dialect recognises what the reply answers,
// gives the line that reply kind (so the line cache pairs it with the command
// that waits for it) and takes what it understands into the server state.
#include <string>
#include <string_view>
#include <vector>

class CServerLogLine;
class CServerState;
class IRconQuery;

// A reply's lines: views into the reply's text.
using RconLines = std::vector<std::string_view>;

// The lines the readers get (LF or CR LF, as CStringArrayEx::SplitLines cuts
// them), but a run of empty lines ends after kReplyEmptyRun. No reader finds
// a line past the seventh by its place from the start or compares the count
// with more than seven, and each takes all empty lines alike, so the cut
// changes no reading, and a server's flood of line breaks costs a few lines.
inline constexpr size_t kReplyEmptyRun = 8;
RconLines SplitReply(std::string_view text);

// Always true: the reply is stored whatever it holds.
bool ProcessRconReply(IRconQuery& query, std::string_view text);

// The dialect handlers; lines is the reply split into lines, line the console
// line under construction.
void ProcessHLReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line);
void ProcessSourceReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line);
// "IP filter list:" and "ID filter list:" of Source servers.
void ParseSourceBanLists(CServerState& state, const RconLines& lines, CServerLogLine& line);

// Sets the bound entry's join password from a reply, but only while a command
// whose first word is the variable (ignoring case) waits for this server in
// the line cache, sent within the answer window; that command then counts as
// answered and gives the line its origin. A reply nobody asked for, forged
// or late, changes nothing. True when the password was set.
bool ApplyJoinPassword(IRconQuery& query, std::string_view variable, std::string_view password,
                       CServerLogLine& line);

// Battlefield consoles: the newest command in the line cache decides how the
// reply is read (maps, address and key bans, players).
void ProcessBFReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line);
// The Quake 3 family: map listings, status tables, ban answers, variables.
void ProcessQ3Reply(IRconQuery& query, const RconLines& lines, CServerLogLine& line);
// The plug-in managers of Half-Life (Metamod) and Source (Metamod:Source).
void ParseMetaModReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line);
void ParseMetaModSourceReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line);
