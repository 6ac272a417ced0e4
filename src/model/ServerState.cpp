/*
 * Keeps what is known of each game server in one state per address and hands those states out
 * through a registry. A state takes in ping samples, request marks and merges from another state,
 * and passes game-specific questions to a behaviour object picked by its game kind. The registry
 * makes states on demand. Between BeginRead and EndRead it gives a separate state for an address
 * it already knew, so that what is read reaches the shared one only through the callback of
 * EndRead.
 */
#include "model/ServerState.h"

#include "config/games/GameDef.h"
#include "model/ServerBehaviour.h"
#include "model/ServerChange.h"
#include "foundation/settings/RegistrySettings.h"

#include <utility>

CServerState::CServerState(const core::ServerModelContext& context, const CEndpoint& address)
    : context_(&context), behaviour_(&CServerBehaviour::ForKind(0)), address_(address) {
    Reset();
}

CServerState::~CServerState() = default;

// The address and the context stay. The rcon data is reset in place, not destroyed, so a reference
// given by Rcon() remains valid.
void CServerState::Reset() {
    info.Clear();
    infoTime = rulesTime = playersTime = 0;
    masterReportTime = probeSince = lastQueryTime = infoResentFor = 0;
    rules.clear();
    infoRules.clear();
    players.clear();
    // The behaviour follows the kind, or a reset state would keep answering
    // for its old game until its kind changes again.
    kind_ = 0;
    UpdateClass();
    modId_ = 0;
    mod_ = nullptr;
    banned = 0;
    challenge = -1;
    ping = -1;
    averagePing = 0.0f;
    pingSentTick = 0;
    failingSince = lastPingTime = 0;
    locationShort.clear();
    locationLong.clear();
    locationLink.clear();
    timers_ = {};
    limits.Reset();
    if (rcon_) rcon_->Reset();
}

void CServerState::UpdateClass() { behaviour_ = &CServerBehaviour::ForKind(kind_); }

// Expects kind_ to be set already, as UpdateClass reads it. Info, rules and players stay:
// MergeFrom copies the new info before it changes the kind.
void CServerState::ClearForKindChange() {
    UpdateClass();
    modId_ = 0;
    mod_ = nullptr;
    masterReportTime = 0;
    if (rcon_) rcon_->challenge = 0;
}

// True only when the kind differs. Reporting the change is left to the caller, as MergeFrom does
// through its mask.
bool CServerState::SetGameKind(int kind) {
    if (kind == kind_) return false;
    kind_ = kind;
    ClearForKindChange();
    return true;
}

// Info, rules and players are each judged by their own time, and only a strictly newer group is
// taken. With info times 400 here and 500 there, and rules times 300 in both, the info is replaced
// and the rules stay. Ping and limits travel with the info.
void CServerState::MergeFrom(const CServerState& other) {
    uint32_t mask = 0;
    if (other.infoTime.Value() > infoTime.Value()) {
        info = other.info;
        infoTime = other.infoTime;
        if (SetGameKind(other.kind_)) mask |= kServerChangeGameKind;
        ping = other.ping;
        averagePing = other.averagePing;
        failingSince = other.failingSince;
        pingSentTick = other.pingSentTick;
        lastPingTime = other.lastPingTime;
        limits = other.limits;
        mask |= kServerChangeInfo | kServerChangePing | kServerChangeLimits;
    }
    if (other.rulesTime.Value() > rulesTime.Value()) {
        rulesTime = other.rulesTime;
        rules = other.rules;
        infoRules = other.infoRules;
        mask |= kServerChangeRules;
    }
    if (other.playersTime.Value() > playersTime.Value()) {
        playersTime = other.playersTime;
        players = other.players;
        mask |= kServerChangePlayers;
    }
    // Called once after every group is copied, with mask 0 when nothing was newer.
    NoteChange(mask);
}

// A negative ms is a failed ping: it becomes the current ping but leaves the average alone.
void CServerState::AddPingSample(int32_t ms, CTimeMs now) {
    lastPingTime = now;
    ping = ms;
    pingSentTick = 0;
    if (ms >= 0) {
        // 0 means no average yet, so the first sample seeds it instead of being averaged with
        // zero. A first 50 gives 50; a following 150 gives (50 * 9 + 150) * 0.1, about 60.
        if (averagePing == 0.0f) averagePing = float(ms);
        // Each sample weighs one tenth; the factor is the float nearest 0.1.
        averagePing = float((static_cast<long double>(averagePing) * 9 + ms) * static_cast<long double>(0.1f));
        failingSince = 0;
    } else if (failingSince == 0) {
        // Only the first failure of a run sets the time; moving it with each one would keep
        // restarting the wait in StoppedAnswering.
        failingSince = now;
    }
}

bool CServerState::StoppedAnswering() const {
    // Subtracted as signed numbers, so a failingSince later than now counts as recent, not as a
    // huge age.
    if (failingSince == 0 || int64_t(context_->Now()) - int64_t(failingSince) < kGoneAfterMs) return false;
    // An rcon answer at or after the first failed ping shows that the server still runs; without
    // rcon data the pings alone decide.
    return !rcon_ || rcon_->lastAnswerTime < failingSince;
}

void CServerState::StartRequest(int slot) {
    timers_[size_t(slot)] = {context_->Tick(), 0};
}

// tick must not be 0, which IsRequestPending reads as no answer yet.
void CServerState::MarkAnswered(int slot, uint32_t tick) { timers_[size_t(slot)].answered = tick; }

// True only for the first call since the flag was last clear, so a caller can limit itself to one
// resend.
bool CServerState::MarkResent(int slot) { return !std::exchange(timers_[size_t(slot)].resent, true); }

bool CServerState::IsRequestPending(int slot, uint32_t limitMs) const {
    const CRequestTimer& t = timers_[size_t(slot)];
    if (t.answered != 0) return false;
    // The unsigned difference survives a wrap of the tick count: sent at 0xFFFFFFF0 and asked at
    // 0x10 gives 32.
    return uint32_t(context_->Tick() - t.sent) < limitMs;
}

// A location once found is kept until Reset; a failed lookup leaves the texts empty, so the next
// call tries again.
void CServerState::LookupLocation(bool cacheOnly) {
    if (!locationShort.empty() || !address_.IsValid() || !context_->locations) return;
    core::IPSpaceRange range;
    if (!context_->locations->LookupIPSpace(address_.GetIpHostOrder(), range, cacheOnly)) return;
    locationShort = range.shortName;
    locationLong = range.shortName;
    if (!range.longName.empty()) locationLong += " - " + range.longName;
    locationLink = range.link;
}

const std::string& CServerState::GetLocationText() const {
    bool hide = false;
    // GetBool leaves hide false when the rule is absent or unreadable, so the long text is the
    // default.
    rules.GetBool("qvox_hidelocation", hide);
    return hide ? locationShort : locationLong;
}

// Gives the size of the whole player list, players without a valid id included.
int CServerState::AutoAppendPlayers(uint32_t changeMask) {
    // No players, nothing to add: list loading passes here once per entry and
    // need not read the setting each time.
    if (!(changeMask & kServerChangePlayers) || !context_->playerIds || players.empty()) return 0;
    static thread_local CCachedDwordSetting autoAppend{"Settings", "WONIDDBAutoAppend", 0};
    if (autoAppend.Get() == 0) return 0;
    for (const CPlayerInfo& p : players)
        if (p.globalId.IsValid()) context_->playerIds->AddName(p.globalId, p.name, false, true);
    return int(players.size());
}

// Made on first use; elsewhere a null rcon_ means that rcon was never used for this server.
CServerRconData& CServerState::Rcon() {
    if (!rcon_) rcon_ = std::make_unique<CServerRconData>(*this);
    return *rcon_;
}

int CServerState::DetectMod() const { return behaviour_->DetectMod(*this); }
int CServerState::GetMapStatus() const { return behaviour_->GetMapStatus(*this); }
std::string CServerState::GetGameDir() const { return behaviour_->GetGameDir(*this); }
int CServerState::GetIcon() const { return behaviour_->GetIcon(*this); }
bool CServerState::IsModInstalled() const { return behaviour_->IsModInstalled(*this); }
std::string CServerState::GetPlayerName() const { return behaviour_->GetPlayerName(*this); }
int CServerState::GetTeamColor(std::string_view team, int format, const CPlayerInfo* player) const {
    return behaviour_->GetTeamColor(*this, team, format, player);
}
const CGameDef* CServerState::GetGameDef() const { return behaviour_->GetGameDef(*this); }
int CServerState::GetSteamAppID() const { return behaviour_->GetSteamAppID(*this); }

// ---- CServerStateRegistry ---------------------------------------------------

CServerStateRegistry::CServerStateRegistry(const core::ServerModelContext& context)
    : context_(context), dummy_(context) {}

CServerStateRegistry::~CServerStateRegistry() = default;

// Never null: all invalid addresses share dummy_, where Find gives null instead.
CServerState* CServerStateRegistry::FindOrCreate(const CEndpoint& address) {
    if (!address.IsValid()) return &dummy_;
    std::unique_ptr<CServerState>& slot = states_.FindOrInsert(address);
    if (!slot) {
        slot = std::make_unique<CServerState>(context_, address);
        if (reading_) slot->madeInRead_ = read_;
    } else if (reading_ && slot->madeInRead_ != read_) {
        // The state is older than this read, so the read gets one of its own, the same for each
        // further call with this address.
        std::unique_ptr<CServerState>& own = readOwn_.FindOrInsert(address);
        if (!own) own = std::make_unique<CServerState>(context_, address);
        return own.get();
    }
    return slot.get();
}

void CServerStateRegistry::BeginRead() {
    reading_ = true;
    // Skips 0 on a wrap, so no read bears that number; states made outside a read are not stamped.
    if (++read_ == 0) read_ = 1;
}

// Compares pointers, as a shared state and the read's own one have the same address. Null for a
// state that is not the read's own.
CServerState* CServerStateRegistry::SharedOf(const CServerState& state) const {
    const std::unique_ptr<CServerState>* own = readOwn_.Find(state.Address());
    return own != nullptr && own->get() == &state ? Find(state.Address()) : nullptr;
}

// With keep, give receives the read's own state and then the shared one. The own states die right
// after, so give must not hold on to them. Shared states must not be removed during a read, as
// each own state's counterpart is looked up here unchecked.
void CServerStateRegistry::EndRead(bool keep, const std::function<void(CServerState&, CServerState&)>& give) {
    reading_ = false;
    if (keep && give)
        for (auto& [address, own] : readOwn_) give(*own, *states_.Find(address)->get());
    readOwn_.Clear();
    if (!keep)
        states_.RemoveIf([read = read_](const CEndpoint&, const std::unique_ptr<CServerState>& state) {
            // A state that this read made stays if entries still refer to it.
            return state->madeInRead_ == read && state->EntryRefs() == 0;
        });
}

CServerState* CServerStateRegistry::Find(const CEndpoint& address) const {
    if (!address.IsValid()) return nullptr;
    const std::unique_ptr<CServerState>* slot = states_.Find(address);
    return slot ? slot->get() : nullptr;
}

// Ignores EntryRefs, so every pointer to a registered state is invalid afterwards.
void CServerStateRegistry::DestroyAll() { states_.Clear(); }

size_t CServerStateRegistry::ReleaseUnreferenced() {
    return states_.RemoveIf(
        [](const CEndpoint&, const std::unique_ptr<CServerState>& state) { return state->EntryRefs() == 0; });
}

// Kind 0 takes servers of every kind. A server with no game directory adds an empty string.
void CServerStateRegistry::CollectGameDirs(std::set<std::string>& out, int kind) const {
    out.clear();
    for (const auto& [address, state] : states_)
        if (kind == 0 || state->GetGameKind() == kind) out.insert(state->info.gameDir);
}

void CServerStateRegistry::CollectMaps(std::set<std::string>& out, int kind, std::string_view gameDir) const {
    out.clear();
    for (const auto& [address, state] : states_)
        if ((kind == 0 || state->GetGameKind() == kind) && (gameDir.empty() || state->info.gameDir == gameDir))
            out.insert(state->info.map);
}

// Here kind 0 is no wildcard but matches only servers of kind 0.
void CServerStateRegistry::CollectAddOnNames(std::set<std::string>& out, int kind) const {
    out.clear();
    for (const auto& [address, state] : states_)
        if (state->GetGameKind() == kind)
            for (const CAddOnInfo& a : state->info.addOns) out.insert(a.name);
    // Adds the game's own table, ended by a null Name, so its add-ons are listed even if no server
    // reports them.
    if (const CGameDef* game = context_.GameDef(kind); game && game->AddOns)
        for (const AddOnDef* a = game->AddOns; a->Name; ++a) out.insert(a->Name);
}
