#pragma once
// The server log stream of the Half-Life family: log datagrams ('l' and the
// Source 'R' form), the joining of Half-Life datagrams that were split, the
// separation of log lines from plain RCON reply text, and the reading of one
// log line into a stored console line with its parsed event. Every function
// works on a query object bound to one server; the caller binds it first.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/EndpointHashMap.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"

class CServerState;
class IRconQuery;

// Half-Life log text held per server address while its datagrams arrive in
// pieces. One table serves the whole program.
class CPendingLogText {
public:
    // A datagram this long may have a continuation.
    static constexpr size_t kSplitSize = 1350;
    // A held text is delivered this long after its first piece at the latest.
    static constexpr int64_t kHoldMs = 500;
    // A held text this long is delivered at once.
    static constexpr size_t kMaxHeld = 64 * 1024;

    // Joins a datagram to what the address holds. Gives true with whole set to
    // the text to process now, or false while the text is held.
    // Ages are measured on the monotonic tick, so a clock set back holds
    // nothing.
    bool Join(const CEndpoint& address, std::string_view piece, uint32_t tick, std::string& whole);
    // Takes out every text held longer than kHoldMs, oldest first.
    std::vector<std::pair<CEndpoint, std::string>> TakeExpired(uint32_t tick);
    // The text held for the address; null when none.
    const std::string* Held(const CEndpoint& address) const;
    size_t Size() const { return held_.Size(); }

private:
    struct Entry {
        std::string text;
        uint32_t since = 0;  // tick of the first piece
    };
    CEndpointHashMap<Entry> held_;
};

// The length of the log prefix "L 01/02/2006 - 10:11:12: " at the start of
// text, 0 when there is none. A leading "og " (the rest of a Half-Life log
// datagram's "log") sets logDatagram and counts with the prefix.
size_t MatchLogLinePrefix(std::string_view text, bool& logDatagram);

// A log answer: the text after the type byte, Half-Life 'l' (a log datagram or
// an RCON reply) or, with sourceForm, a Source 'R' log line. Answers a LogMod
// heartbeat; Half-Life text may be held in pending for its continuation
// (false while held). Source text is kept as the bytes received.
bool OnLogAnswer(IRconQuery& query, CPendingLogText& pending, std::string_view text, bool sourceForm);

// Console text of any transport: log lines become log lines, the text between
// them goes to the RCON reply processing. Always true.
bool ProcessConsoleText(IRconQuery& query, std::string_view text);

// One log line with its prefix length; false only for an empty line. The
// password of an RCON log line is replaced by "***" before anything keeps it.
bool ProcessLogLine(IRconQuery& query, std::string_view line, size_t prefixLength, bool fromLogStream);

// ff ff ff ff "LogMod: " command (no terminating zero).
std::string LogModDatagram(std::string_view command);
// Where a command to the server's LogMod plug-in goes: port "lm_port" of the
// server's own address, or with followAddressRule of the rule "lm_addr" when
// that holds a numeric IPv4 address (never looked up as a name). None
// without a usable port or address.
std::optional<CEndpoint> LogModTarget(const CServerState& state, bool followAddressRule);

// A command to the server's LogMod plug-in: ff ff ff ff "LogMod: " command,
// to the server's own address at the port of its rule "lm_port". Nothing is
// sent without a usable port; "lm_addr" is never followed to another host.
void SendLogModCommand(IRconQuery& query, const CServerState& state, std::string_view command);
