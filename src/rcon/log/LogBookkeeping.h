#pragma once
// What a parsed log line changes in a server's state: the player records
// (team, IDs, address, counters, health and armour, damage), the
// Counter-Strike round state (alive, bomb carrier, VIP), the sender of an RCON
// command the server reports, and the "logaddress" command after a map start.
#include <optional>
#include <string>
#include <string_view>

class CRconFlow;
class CServerLogFiles;
class CServerLogLine;
class CServerState;
class IRconQuery;
struct CLogEvent;

// The program's own automatic requests send with this origin.
inline constexpr int kRconOriginAutomatic = 2;

// What the log processing asks of the engine beyond the query object. The
// engine's RCON command flow implements it.
class ILogStreamHost {
public:
    virtual ~ILogStreamHost() = default;
    // Sends an RCON command to the query's server, queued behind the
    // server's own commands; never forced.
    virtual void SendRconText(IRconQuery& query, std::string_view command, int origin) = 0;
    // The daily log files; null when lines are not to be written.
    virtual const CServerLogFiles* LogFiles() { return nullptr; }
};

// The engine's host: commands through the RCON command flow, lines to the
// given log files (none when null).
class CRconFlowLogHost : public ILogStreamHost {
public:
    CRconFlowLogHost(CRconFlow& flow, const CServerLogFiles* files) : flow_(flow), files_(files) {}
    void SendRconText(IRconQuery& query, std::string_view command, int origin) override;
    const CServerLogFiles* LogFiles() override { return files_; }

private:
    CRconFlow& flow_;
    const CServerLogFiles* files_;
};

// Appends " (qvoxinfo "name<uid><global id><team>")" to the text of an RCON
// line whose sender address matches a player's address; the event's texts
// stay as they are.
void AnnotateRconSender(const CServerState& state, CServerLogLine& line);

// Applies an event of the pattern table to the player list. True when a
// record changed.
bool ApplyLogEventToPlayers(CServerState& state, CLogEvent& event);

// The "logaddress" command that sets the server's log address again after a
// map start reported by its own log stream; none when the event is no such
// start, there is no usable log address or the setting is off.
std::optional<std::string> LogAddressCommand(CServerState& state, const CLogEvent& event);
