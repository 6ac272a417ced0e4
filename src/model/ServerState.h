#pragma once
// Everything the program learns about one game-server address lives in one
// CServerState: game kind, information, rules and players with the time each
// was last updated, ping statistics, request timers, location, the limits of
// the running game and the RCON data. Every entry of every list that names
// the address points at the same state; the registry owns them all and keeps
// each one at the same place for the whole run.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/EndpointHashMap.h"
#include "model/ModelServices.h"
#include "model/ServerRconData.h"
#include "model/PlayerStore.h"
#include "model/ServerRecords.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"

struct CGameDef;
struct ModDef;
class CServerBehaviour;

// The limits of the running game; a limit of 0 means none, -1 left unknown.
struct CServerLimits {
    int32_t timeLimit = 0;   // minutes
    int32_t timeLeft = -1;   // seconds
    int32_t fragLimit = 0;
    int32_t fragsLeft = -1;
    int32_t roundLimit = 0;
    int32_t roundsLeft = -1;
    int32_t scoreLimit = 0;  // team score
    int32_t scoreLeft = -1;
    CTimeMs time;            // when they were last set

    void Reset() { *this = CServerLimits(); }
    bool operator==(const CServerLimits&) const = default;
};

// One request of the query engine in flight: tick counts of sending and of
// the answer (0 none).
struct CRequestTimer {
    uint32_t sent = 0;
    uint32_t answered = 0;
    bool resent = false;  // sent again with the server's challenge
};

enum RequestSlot : int { kRequestInfo = 0, kRequestPing = 1, kRequestRules = 2, kRequestPlayers = 3, kRequestSlots = 4 };

// Mod numbers that DetectMod gives.
enum ModId : int {
    kModNotDetected = 0,
    kModOther = 1,
    kModNoGameDir = 2,
    kModCStrike = 3,
    kModCsv15 = 4,
    kModTfc = 5,
    kModDod = 6,
    kModAction = 7,
    kModFirearms = 8,
    kModFrontline = 9,
    kModGearbox = 10,
    kModDmc = 11,
    kModAghl = 12,
    kModNs = 13,
    kModIos = 14,
    kModCzero = 15,
    kModRicochet = 16,
    kModTs = 17,
    kModSourceCStrike = 18,
    kModSourceDod = 19,
    kModHl2mp = 20,
};

class CServerState {
public:
    // A state for the address; without one, for the invalid endpoint (the
    // registry's dummy and temporary states).
    explicit CServerState(const core::ServerModelContext& context, const CEndpoint& address = CEndpoint(kIpNone, 0));
    ~CServerState();
    CServerState(const CServerState&) = delete;
    CServerState& operator=(const CServerState&) = delete;

    const core::ServerModelContext& Context() const { return *context_; }
    const CEndpoint& Address() const { return address_; }

    // Every field back to its initial value (kind 0 with its behaviour); the
    // address and the fields of the RCON data that outlive a reset stay.
    void Reset();
    int GetGameKind() const { return kind_; }
    // False when kind is the current one. Otherwise the behaviour follows the
    // kind, the mod is detected anew, the master report time and the RCON
    // challenge are cleared.
    bool SetGameKind(int kind);
    // Takes each block (info with ping and limits, rules, players) of other
    // whose time is later than this state's, and notes the change.
    void MergeFrom(const CServerState& other);
    // A round-trip time in ms, or -1 for a ping that stayed unanswered; now
    // is the model's Now() (given by a caller that has it already).
    void AddPingSample(int32_t ms) { AddPingSample(ms, context_->Now()); }
    void AddPingSample(int32_t ms, CTimeMs now);

    // Counts every change of what the state shows, so that a view compares a
    // number instead of the data; the mask (ServerChange bits) says what the
    // last change touched. Whoever changes the state notes it; a mask of 0 is
    // no change.
    void NoteChange(uint32_t mask) {
        if (mask == 0) return;
        ++changeCount_;
        changeMask_ = mask;
    }
    uint32_t ChangeCount() const { return changeCount_; }
    uint32_t ChangeMask() const { return changeMask_; }

    void StartRequest(int slot);
    // tick: the model's Tick(), as for AddPingSample.
    void MarkAnswered(int slot) { MarkAnswered(slot, context_->Tick()); }
    void MarkAnswered(int slot, uint32_t tick);
    // No answer yet, and fewer than limitMs ms since the request was sent.
    bool IsRequestPending(int slot, uint32_t limitMs) const;
    const CRequestTimer& GetRequestTimer(int slot) const { return timers_[size_t(slot)]; }
    // Notes that the request of slot was sent again; false when that already
    // happened since its StartRequest, so a request is repeated only once.
    bool MarkResent(int slot);

    // Fills the location texts once the provider knows the address's range.
    void LookupLocation(bool cacheOnly);
    // The short text when the server's rule "qvox_hidelocation" is true.
    const std::string& GetLocationText() const;
    // With kServerChangePlayers in changeMask and "WONIDDBAutoAppend" set:
    // gives the names of the players with a valid ID to the player database.
    // The number of players, else 0.
    int AutoAppendPlayers(uint32_t changeMask);
    int GetMaxNameLength() const { return players.GetMaxNameLength(); }

    // --- the RCON data, allocated when first asked for ---
    CServerRconData& Rcon();
    CServerRconData* RconIfAny() const { return rcon_.get(); }
    // The state's "PreRcvRconData" source.
    CEventSource& PreRcvRconData() { return Rcon().preRcvRconData; }

    // The server counts as gone once its pings have failed for kGoneAfterMs
    // with no RCON answer since the first failure: a lost ping or two is no
    // outage, and a server whose console still answers is there (some block
    // queries and take commands).
    static constexpr int64_t kGoneAfterMs = 2000;
    bool StoppedAnswering() const;

    // --- per-game behaviour, chosen by the kind ---
    const CServerBehaviour& Behaviour() const { return *behaviour_; }
    int DetectMod() const;
    int GetMapStatus() const;
    std::string GetGameDir() const;
    int GetIcon() const;
    bool IsModInstalled() const;
    std::string GetPlayerName() const;
    // format 0: colour value 0x00BBGGRR, 1: mIRC colour code; -1 unknown.
    int GetTeamColor(std::string_view team, int format, const CPlayerInfo* player = nullptr) const;
    // The game record of the kind; null when the table has none.
    const CGameDef* GetGameDef() const;
    int GetSteamAppID() const;

    // Detected once per kind (see SetGameKind).
    int GetModId() const;
    const ModDef* GetMod() const;
    bool IsModCS() const;
    bool IsModFLF() const { return GetModId() == kModFrontline; }
    bool IsModTFC() const { return GetModId() == kModTfc; }
    bool IsModDoD() const { return GetModId() == kModDod; }
    bool IsModFA() const { return GetModId() == kModFirearms; }

    // --- the game on this machine (native paths, found without case) ---
    std::string GetExeFile() const;
    // GetGameDir and the record's FileNameSubDir.
    std::string GetExeDir() const;
    // For a game with a NoModGameDir: the server's game directory, or that
    // folder when the server names none; else empty. Empty too when the
    // server's game directory is not a plain folder name.
    std::string GetModFolder() const;
    // GetGameDir with GetModFolder inside it; empty without a game folder or
    // when the server's game directory is not a plain folder name.
    std::string GetModDir() const;
    // The RCON protocol of the game's dialect; 0 none, 1 Half-Life UDP.
    int GetRconProtocol() const;
    // The server runs LogMod: "lm_port" set and "lm_status" not 0.
    bool HasLogMod() const;
    // The add-ons of kind joined by ", ", with "[url=...]" markup when links.
    std::string GetAddOnsText(int kind, bool shortNames, bool links) const;
    // The name line ("name" and one word) of the Half-Life config file
    // ("HLNameCfgFile", default config.cfg) in the mod folder: read into
    // name, or with write set it to name, rewriting the file only when it
    // differs. False without a readable file or a name line, or when writing
    // failed; the file is never left half written.
    bool ReadPlayerNameFromCfg(std::string& name, bool write) const;
    // Steam's "AutoLoginUser" from SteamAppData.vdf of the Steam folder; the
    // file is read again only when its path or last-write time changes.
    static std::string GetSteamAccountName(const std::string& steamDir);
    // A file below the game folder: base (GetGameDir or GetModDir) and a
    // relative path; empty when base is empty or the result would leave the
    // game folder.
    std::string GameFile(const std::string& base, std::string_view relative) const;

    // --- data, read and written by the query engine and the views ---
    uint8_t banned = 0;      // the server said this client is banned
    int32_t challenge = -1;  // the last query challenge; -1 none
    CTimeMs masterReportTime;
    CTimeMs probeSince;      // probing with every protocol since; 0 not probing
    CTimeMs lastQueryTime;   // last request datagram sent
    CTimeMs infoResentFor;   // lastQueryTime whose challenge the info request went again with
    int32_t ping = -1;       // last round-trip time; -1 no answer
    float averagePing = 0.0f;
    CTimeMs failingSince;    // first unanswered ping of the current run
    uint32_t pingSentTick = 0;
    CTimeMs lastPingTime;
    std::string locationShort;
    std::string locationLong;
    std::string locationLink;
    CTimeMs rulesTime;
    CRuleList rules;
    CRuleList infoRules;     // values from the info and team answers shown as rules
    CServerInfo info;
    CTimeMs infoTime;
    CTimeMs playersTime;
    CPlayerStore players;
    CServerLimits limits;

    // How many entries point at this state; the registry frees a state none
    // does (ReleaseUnreferenced).
    uint32_t EntryRefs() const { return entryRefs_; }

private:
    friend class CServerEntry;
    friend class CServerStateRegistry;
    void UpdateClass();
    void ClearForKindChange();

    const core::ServerModelContext* context_;
    const CServerBehaviour* behaviour_;
    const CEndpoint address_;
    int32_t kind_ = 0;
    uint32_t changeCount_ = 0;
    uint32_t changeMask_ = 0;
    mutable int32_t modId_ = 0;
    uint32_t entryRefs_ = 0;
    uint32_t madeInRead_ = 0;  // the list file read that made it; 0 none
    mutable const ModDef* mod_ = nullptr;
    std::array<CRequestTimer, kRequestSlots> timers_{};
    std::unique_ptr<CServerRconData> rcon_;
};

// All states of the run, keyed by address.
class CServerStateRegistry {
public:
    explicit CServerStateRegistry(const core::ServerModelContext& context);
    ~CServerStateRegistry();
    CServerStateRegistry(const CServerStateRegistry&) = delete;
    CServerStateRegistry& operator=(const CServerStateRegistry&) = delete;

    // The state of a valid address, created when new; the shared dummy for an
    // invalid one. Never null; the same object while an entry points at it.
    CServerState* FindOrCreate(const CEndpoint& address);
    // The state of a valid address when there is one; never creates.
    CServerState* Find(const CEndpoint& address) const;
    CServerState& Dummy() { return dummy_; }
    size_t Size() const { return states_.Size(); }
    // Deletes every state but the dummy (application exit).
    void DestroyAll();
    // Deletes the states no entry points at any more (a list closed, servers
    // removed, strangers that never made it into a list); how many went.
    // Called between datagrams, never while a query is bound to a state.
    size_t ReleaseUnreferenced();

    // The distinct game directories of the states of kind (0: all).
    void CollectGameDirs(std::set<std::string>& out, int kind) const;
    // The maps of the states of kind (0: all) running gameDir (empty: any).
    void CollectMaps(std::set<std::string>& out, int kind, std::string_view gameDir) const;
    // The add-ons the states of kind run (0 is no wildcard here) and those
    // the game record of kind defines.
    void CollectAddOnNames(std::set<std::string>& out, int kind) const;

    // --- a list file being read ---
    // From BeginRead to EndRead, FindOrCreate gives an address whose state
    // was there before the read a state of the read's own, so that nothing
    // a file gives reaches a server the program knows before the whole file
    // has read; the states the read makes are noted. One read at a time.
    void BeginRead();
    bool HasReadOwnStates() const { return readOwn_.Size() != 0; }
    // The state a state of the read's own stands for; null for any other.
    CServerState* SharedOf(const CServerState& state) const;
    // Ends the read; no entry may point at the read's own states any more.
    // keep: give each one to its shared state (give(own, shared)). Else the
    // states the read made go as well, once no entry points at them.
    void EndRead(bool keep, const std::function<void(CServerState& own, CServerState& shared)>& give = {});

private:
    const core::ServerModelContext& context_;
    CServerState dummy_;
    CEndpointHashMap<std::unique_ptr<CServerState>> states_;
    bool reading_ = false;
    uint32_t read_ = 0;  // the number of the latest read
    CEndpointHashMap<std::unique_ptr<CServerState>> readOwn_;
};
