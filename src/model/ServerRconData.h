#pragma once
// The RCON and log part of a server state: the cache of console and log lines
// with the matching of answers to the commands they answer, the RCON status
// and challenge, and the lists last read over RCON (bans, plug-ins, maps). A
// state allocates it when first used, so a listed server that is never
// administered stays small.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/lang/ConfigValue.h"
#include "model/GlobalPlayerID.h"
#include "model/LogLine.h"
#include "foundation/data/Archive.h"
#include "foundation/events/Events.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"

class CServerState;

// One entry of a ban list: the banned address or ID and how long it lasts.
struct RconBanRecord {
    CGlobalPlayerID id;    // none when the server's text is no address or ID
    std::string duration;  // as the server printed it; empty when none
    std::string written;   // the address or ID as the server wrote it, shown when id is none
};

// One map of the server's map list: the text as the server listed it and the
// map name taken from it. Duplicates are found by the listed text.
struct RconMapEntry {
    std::string listed;
    std::string map;
    bool operator==(const RconMapEntry&) const = default;
};

enum RconStatus : int32_t {
    kRconStatusUnknown = 0,
    kRconStatusOk = 1,
    kRconStatusBadPassword = 2,
    kRconStatusBadChallenge = 3,
    kRconStatusConnecting = 4,
    kRconStatusFailed = 5,  // no RCON available
};

class CServerRconData {
public:
    // Default of "Settings" / "RconCache", the line cache's limit.
    static constexpr uint32_t kDefaultCacheLimit = 100;
    // The texts of the cache together, whatever its limit: a server's
    // prints, asked for or not, hold no more.
    static constexpr size_t kMaxCacheBytes = 2 * 1024 * 1024;
    // A reply answers a waiting command only within this window.
    static constexpr int64_t kAnswerWindowMs = 3000;

    explicit CServerRconData(CServerState& owner) : owner_(owner) {}
    CServerRconData(const CServerRconData&) = delete;
    CServerRconData& operator=(const CServerRconData&) = delete;

    CServerState& Owner() const { return owner_; }
    // The server's address (the state's; it never changes).
    const CEndpoint& Address() const;

    // Back to the state after construction, but for the log address, the
    // RCON version and the plug-in tables; listeners stay connected.
    void Reset();

    // Appends a copy of the line, first trimming the cache to its limit and
    // dropping the oldest lines while the texts and the new one would pass
    // kMaxCacheBytes.
    // With match, a line that is no command is matched to the command it
    // answers or the line it repeats. Then fires "PreRcvRconData" and the
    // controller's hook with the stored copy. Listeners must not add lines
    // to the cache from inside those calls: such a line is refused (false),
    // and logged.
    bool AddLine(const CServerLogLine& line, bool match);
    size_t GetCount() const { return lines_.size(); }
    // The bytes of the cached lines' texts.
    size_t Bytes() const { return bytes_; }
    // The line at index; std::out_of_range outside the cache.
    CServerLogLine& ElementAt(size_t index) { return lines_.at(index); }
    const CServerLogLine& ElementAt(size_t index) const { return lines_.at(index); }
    const std::vector<CServerLogLine>& Lines() const { return lines_; }
    // Deletes count lines from start on (what of them lies in the cache).
    void RemoveAt(size_t start, size_t count);

    // True when the status changed (the count restarts at 1); else the count grows.
    bool SetAnswerType(int32_t status);
    // Appends the map unless one with the same listed text is there.
    void AddMap(std::string_view listed, std::string_view map);
    // Both ban lists by ID, largest first, equal IDs in their order.
    void SortBanLists();
    // The map list and its time in the server list file.
    void SerializeMaps(Archive& ar);

    CTimeMs lastLogTime;        // last line of the log stream
    CTimeMs lastAnswerTime;     // last RCON answer
    CEndpoint logAddress;       // where the server was told to send its log; kept by Reset
    CTimeMs challengeRequestTime;
    uint32_t challenge = 0;     // the last RCON challenge; 0 none
    std::string rconVersion;    // the version as read over RCON; kept by Reset
    CTimeMs playersRequestTime;
    std::vector<RconBanRecord> ipBans;
    std::vector<RconBanRecord> idBans;
    CTimeMs ipBansTime;
    CTimeMs idBansTime;
    CConfigValue plugins[2];    // column and row tables of the plug-in list; kept by Reset
    CTimeMs pluginsTime;        // kept by Reset
    std::vector<RconMapEntry> maps;
    CTimeMs mapsTime;
    uint8_t logging = 0;        // the server said it is logging
    CTimeMs loggingTime;
    int32_t rconStatus = kRconStatusUnknown;
    int32_t rconStatusCount = 0;
    CTimeMs rconStatusTime;     // last change of rconStatus
    uint8_t printMode = 2;      // how print answers are taken: 0, 1 or 2
    CTimeMs statusCommandTime;  // last "status" command

    // Announces every new line of this state (a = the line, b = 0).
    CEventSource preRcvRconData{kEventPreRcvRconData};

private:
    void MatchAnswer(CServerLogLine& added, const CServerLogLine& given);
    // Takes a line about to go out of bytes_.
    void Forget(const CServerLogLine& line);

    CServerState& owner_;
    std::vector<CServerLogLine> lines_;
    size_t bytes_ = 0;
    bool announcing_ = false;
    uint64_t changes_ = 0;  // counts structural changes of lines_
};
