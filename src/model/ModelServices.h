#pragma once
// The services a server state uses from outside the server model: the clock,
// the location provider (the master-server part), the player ID database and
// the controller's current-server hook. The owner of the registry fills one
// ServerModelContext and keeps it alive as long as the states; tests build
// their own with a manual clock and fakes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GlobalPlayerID.h"
#include "foundation/events/TimeMs.h"
#include "platform/Clock.h"

class CServerState;
class CServerLogLine;
struct CGameDef;
class GameTable;

namespace core {

// A server the provider knows inside an address range, with an add-on it runs.
struct IPSpaceServer {
    uint32_t ip = 0;  // host order
    uint16_t port = 0;
    std::string addOnName;
    int32_t addOnKind = 0;
    std::string version;
    std::string text;
};

// The provider range of an address.
struct IPSpaceRange {
    std::string shortName;  // short location, such as a country code
    std::string longName;
    std::string link;       // web address
    std::vector<IPSpaceServer> servers;
};

class ILocationLookup {
public:
    virtual ~ILocationLookup() = default;
    // True with out filled when the range of the address (host order) is
    // known; otherwise false, after asking for it unless cacheOnly is set (a
    // later call may then answer).
    virtual bool LookupIPSpace(uint32_t ipHostOrder, IPSpaceRange& out, bool cacheOnly) = 0;
};

class IPlayerIdDatabase {
public:
    virtual ~IPlayerIdDatabase() = default;
    // Adds the name to the entry of a valid ID (replacing its names with
    // replaceAll); a new entry is marked automatically added with markAutoAdded.
    virtual void AddName(const CGlobalPlayerID& id, std::string_view name, bool replaceAll, bool markAutoAdded) = 0;
};

struct ServerModelContext {
    explicit ServerModelContext(const platform::Clock& c) : clock(c) {}

    const platform::Clock& clock;
    ILocationLookup* locations = nullptr;
    IPlayerIdDatabase* playerIds = nullptr;
    // Called for every new console or log line of any state, after the
    // state's own "PreRcvRconData"; the controller fires "RcvRconData" from
    // it when the state is the current server's.
    std::function<void(CServerState&, CServerLogLine&)> rcvRconData;
    // The game table; unset: the table in use.
    const GameTable* gameTable = nullptr;

    // The record of kind, or null when the table has none.
    const CGameDef* GameDef(int kind) const;
    CTimeMs Now() const { return CTimeMs(clock.NowMs1601()); }
    uint32_t Tick() const { return clock.TickMs(); }
};

}  // namespace core
