#pragma once
// A CServerEntry is one server as one list knows it: the user's own data for
// it (passwords, comment, reserved slots, RCON settings, flags), its address,
// and the shared per-address CServerState that holds the answers. Entries
// never own the state of an address; SetAddress is the only place the pointer
// changes. A host name still waiting for its lookup has no address to share
// yet: such an entry keeps what its file said in a holding state of its own
// (shared by its copies) until the name resolves.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data/Archive.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"

class CServerState;
class CServerStateRegistry;
class CVariableList;

struct MultiRconPassword {
    std::string password;
    std::string id;
    bool operator==(const MultiRconPassword&) const = default;
};

// The user's data for a server; copied between entries without the address.
struct CServerUserData {
    std::string password;
    int32_t passwordSave = 0;
    int32_t passwordHide = 0;
    int32_t passwordPublic = 0;
    std::string adminModKey;
    std::string adminModPassword;
    int32_t adminModSave = 0;
    int32_t adminModHide = 0;
    std::string comment;
    int32_t reservedSlots = -1;  // -1: take the server's value
    CTimeMs lastConnected;
    std::string rconPassword;
    int32_t rconHide = 0;
    int32_t rconSave = 0;
    uint8_t multiRconEnabled = 0;
    std::vector<MultiRconPassword> multiRcon;
    int32_t rconOldProtocol = 0;
    int32_t rconAutoUpdateStatus = 0;
    std::string rconUser;
    uint16_t rconPort = 0;
    std::string extraParameters;
    uint8_t dontAdd = 0;
    uint8_t selected = 0;

    void Reset() { *this = CServerUserData(); }
    bool operator==(const CServerUserData&) const = default;
};

class CServerEntry : public CServerUserData {
public:
    static constexpr uint16_t kKeepQueryPort = 0xFFFF;

    // Empty user data and address, on the registry's dummy state.
    explicit CServerEntry(CServerStateRegistry& registry);
    CServerEntry(const CServerEntry& other);
    CServerEntry(CServerStateRegistry& registry, const CHostAddress& address, uint16_t queryPort,
                 const CServerUserData& data);
    CServerEntry& operator=(const CServerEntry& other);
    ~CServerEntry();

    // The other entry's user data, at the given address (no merge).
    void Set(const CHostAddress& address, uint16_t queryPort, const CServerUserData& other);
    // SetAddress of the empty address, then Reset.
    void Clear();
    // Points the entry at the state of the address; with merge the new state
    // takes the newer blocks of the previous one. kKeepQueryPort leaves the
    // query port alone; a query port equal to the port is stored as 0.
    // A host name waiting for its lookup gets a holding state (the same one
    // while the name and port stay); when it resolves with merge, the shared
    // state takes what was held unless it knows something newer.
    void SetAddress(const CHostAddress& address, uint16_t queryPort, bool merge);

    const CHostAddress& Address() const { return address_; }
    uint16_t QueryPort() const { return queryPort_; }
    CServerState& State() const { return *state_; }
    CServerStateRegistry& Registry() const { return *registry_; }
    bool IsValid() const { return address_.IsValid(); }
    // A host name with a port whose address is not known yet: kept, saved by
    // name, never indexed or queried.
    bool IsAwaitingLookup() const { return IsAwaitingLookup(address_); }
    static bool IsAwaitingLookup(const CHostAddress& address) {
        return address.endpoint.ip == kIpNone && !address.host.empty() && address.endpoint.port != 0;
    }

    bool MatchesAddress(uint32_t ip, uint16_t port, uint16_t altPort = 0) const;
    // "host:port[:queryport]"; empty for an invalid address.
    std::string GetAddressText(bool withQueryPort, bool numericIp) const;
    // The address text with "?DontAdd=1" and the server name: a server link.
    std::string GetAddressBarText() const;

    bool HasRconAccess() const;
    bool IsRconReady() const;
    bool HasUserData() const;
    bool IsWithinRoundTime() const;

    // --- values and texts for the views (UTF-8) ---
    // Maximum less players less reserved slots (the override, else the
    // server's); negative when a server reports more players than slots.
    int GetFreeSlots() const;
    // 0x00BBGGRR, or -1 for the default colour.
    int32_t GetSlotColor() const;
    // 100 fresh down to 60 for an answer kFreshnessMs old or older.
    static constexpr int64_t kFreshnessMs = 120000;
    int GetFreshness() const;
    std::string GetFriendlyFireText() const;
    std::string GetPlayersText() const;
    std::string GetLimitsText() const;
    std::string GetGameShortName() const;
    std::string GetGameDir() const;
    std::string GetGameText(bool useId) const;
    std::string GetVersionText(bool details) const;
    std::string GetPingText() const;
    std::string GetGameAcronym() const;

    // The launch variables of the server. Values are the bytes as received
    // or stored; each is meant for one argument, never for a shell line.
    void FillVariables(CVariableList& vars, std::string_view playerName = {}) const;
    // Variables whose values are passwords, for traces to mask.
    static bool IsSecretVariable(std::string_view name);

    // The format version list files are written with.
    static constexpr int kListFileVersion = 28;
    // The largest entry blob a list file may hold.
    static constexpr uint32_t kMaxBlobBytes = 102400;
    // The entry record with its framing, of a list file of format version.
    // Loading replaces the entry and gives the state of its address what the
    // record holds, unless that state knows something newer (while a list
    // file is read, a state of the read's own: see CServerStateRegistry::
    // BeginRead). Stored
    // passwords are sealed with the user's secret box. ArchiveError when the
    // record is damaged, or when even without the server's rules, players
    // and add-ons it would not fit into a blob.
    // recordName, when given, receives the server name the record held (a
    // record without a valid address gives its state nothing).
    void SerializeWrapped(Archive& ar, int version, std::string* recordName = nullptr);

private:
    // The bare record; s is the state snapshot it carries. reduced leaves
    // the rules, players and add-ons out.
    void Serialize(Archive& ar, int version, CServerState& s, CHostAddress& address, uint16_t& queryPort,
                   bool reduced);
    // Shared takes the blocks of saved (a loaded record, consumed) that are
    // not older than its own.
    static void RestoreSnapshot(CServerState& shared, CServerState& saved);
    // Shared takes the blocks of a holding state that are newer than its
    // own; on equal times (imports carry none) only a block holding something.
    static void TakeHeld(CServerState& shared, const CServerState& held);
    void ShareAddressOf(const CServerEntry& other);
    // Points the entry at state, keeping the states' entry counts.
    void PointAt(CServerState* state);

    friend class CServerList;

    CServerStateRegistry* registry_;
    CHostAddress address_;
    uint16_t queryPort_ = 0;
    // The entry's position in the list that owns it (kept by the list; a
    // copy starts outside every list).
    int32_t row_ = -1;
    CServerState* state_ = nullptr;
    std::shared_ptr<CServerState> held_;  // the state while awaiting a lookup
};

// A parsed server link: "qvox://[password@]host[:port[:queryport]][/...][?name[=value]&...][ ...]".
struct CServerURL {
    // The port of a typed address that names none.
    static constexpr uint16_t kTypedDefaultPort = 27015;

    CHostAddress address;
    std::string password;
    bool connect = false;
    bool dontAdd = false;
    bool publicPassword = true;
    uint16_t queryPort = 0;
    std::string rconPassword;
    bool rconSave = false;
    bool rconHide = false;
    int32_t game = 0;

    // deferLookup: a host name is not resolved here (ip stays unset); links
    // come from outside, so the loop thread always defers. False,
    // with every field reset, when the address is not understood.
    bool Parse(std::string_view text, uint16_t defaultPort, bool deferLookup);
    void ApplyTo(CServerEntry& entry) const;
    void Reset() { *this = CServerURL(); }
    // The link as far as Parse reads it, without the password before "@"
    // and without "rcon" parameters: the form a log or console may show.
    static std::string WithoutSecrets(std::string_view text);
};
