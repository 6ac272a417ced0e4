/*
 * Ties an address and the user's own data for a server to a shared server state, and turns both
 * into texts, colours and variables. An entry with a resolved address points at the registry's
 * state for that endpoint, so entries for the same endpoint see the same data; one still awaiting
 * its lookup holds a private state. PointAt is the one place that changes the pointer and keeps
 * the state's count of entries right. SetAddress chooses the state and can carry data over from
 * the old one. The remaining methods read the state afresh on each call and cache nothing.
 */
#include "model/ServerEntry.h"

#include <algorithm>
#include <cstdlib>

#include "config/games/GameDef.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "foundation/text/LanguageFormat.h"
#include "foundation/text/TextConvert.h"
#include "foundation/text/Translator.h"
#include "foundation/text/VariableList.h"

namespace {

// The same numbers as kGameHL, kGameHLWON and kGameHL2 in ServerBehaviour.cpp; the two lists must
// agree.
constexpr int kKindHl = 1;
constexpr int kKindHlWon = 34;
constexpr int kKindHl2 = 40;

std::string Word(unsigned id) { return CTranslator::Global().GetString(id); }


void Join(std::string& out, std::string_view part) {
    // An empty part adds no separator either, so callers can pass parts without testing them.
    if (part.empty()) return;
    if (!out.empty()) out += ", ";
    out += part;
}

}  // namespace

CServerEntry::CServerEntry(CServerStateRegistry& registry) : registry_(&registry) {
    // The methods below use state_ without a null check, so each constructor first points it at
    // the registry's dummy state.
    PointAt(&registry.Dummy());
    Clear();
}

CServerEntry::CServerEntry(const CServerEntry& other) : CServerUserData(other), registry_(other.registry_) {
    PointAt(&other.registry_->Dummy());
    // The copy counts as an entry of its own on the shared state, through PointAt.
    ShareAddressOf(other);
}

CServerEntry::CServerEntry(CServerStateRegistry& registry, const CHostAddress& address, uint16_t queryPort,
                           const CServerUserData& data)
    : CServerUserData(data), registry_(&registry) {
    PointAt(&registry.Dummy());
    // Nothing is merged, because the state left here is only the dummy.
    SetAddress(address, queryPort, false);
}

// Runs before the members are destroyed, so a held state is still alive when its count goes down.
CServerEntry::~CServerEntry() { PointAt(nullptr); }

// Both the state left and the new one must be alive during the call, as both counts are written.
// Pointing at the same state again changes nothing, and null is for the destructor.
void CServerEntry::PointAt(CServerState* state) {
    if (state == state_) return;
    if (state_) --state_->entryRefs_;
    state_ = state;
    if (state_) ++state_->entryRefs_;
}

CServerEntry& CServerEntry::operator=(const CServerEntry& other) {
    if (this != &other) {
        // The registry goes along with the address, since later address changes look up states in
        // it.
        registry_ = other.registry_;
        CServerUserData::operator=(other);
        ShareAddressOf(other);
    }
    return *this;
}

// A copy points at the same state, a holding one included.
void CServerEntry::ShareAddressOf(const CServerEntry& other) {
    address_ = other.address_;
    queryPort_ = other.queryPort_;
    // Before held_ changes: the state left may be the held one.
    PointAt(other.state_);
    held_ = other.held_;
}

void CServerEntry::Set(const CHostAddress& address, uint16_t queryPort, const CServerUserData& other) {
    // The data passed in may be this entry's own, as when only the address changes; it is then not
    // assigned to itself.
    if (static_cast<const CServerUserData*>(this) != &other) CServerUserData::operator=(other);
    SetAddress(address, queryPort, false);
}

void CServerEntry::Clear() {
    SetAddress(CHostAddress(), 0, false);
    Reset();
}

// Picks the state for the new address, optionally carries the old data over, then switches to it.
// The order matters: the old address is compared before it is overwritten, and the old state is
// read before PointAt leaves it.
void CServerEntry::SetAddress(const CHostAddress& address, uint16_t queryPort, bool merge) {
    // Keeps the previous holding state alive until the new state took from it.
    std::shared_ptr<CServerState> previousHeld = held_;
    CServerState* next = nullptr;
    if (!IsAwaitingLookup(address)) {
        // A resolved address uses the registry's state for its endpoint and gives up the private
        // one, which previousHeld keeps alive until the end of the call.
        next = registry_->FindOrCreate(address.endpoint);
        held_.reset();
    } else if (held_ != nullptr && address.host == address_.host && address.endpoint.port == address_.endpoint.port) {
        // Host and port are the same and the lookup is still pending, so the private state and
        // what it has gathered stay.
        next = held_.get();
    } else {
        // A new unresolved address gets an empty private state, since without an IP there is no
        // endpoint to file it under. The dummy serves only to reach the context.
        held_ = std::make_shared<CServerState>(registry_->Dummy().Context());
        next = held_.get();
    }
    // The caller may pass this entry's own address_, for which the assignment is left out.
    if (&address_ != &address) address_ = address;
    // With the same state before and after there is nothing to carry over.
    if (merge && next != state_) {
        if (previousHeld != nullptr)
            TakeHeld(*next, *previousHeld);
        else
            next->MergeFrom(*state_);
    }
    // Until this line state_ still points at the old state, whose count is lowered here; for a
    // private one that is why previousHeld must still exist.
    PointAt(next);
    // A query port equal to the game port is stored as 0, so 0 means that both are the same.
    if (queryPort != kKeepQueryPort) queryPort_ = queryPort == address_.endpoint.port ? 0 : queryPort;
    // Needed for a kept query port: if 27016 was kept and the new game port is 27016, it has to
    // become 0 as well.
    if (queryPort_ == address_.endpoint.port) queryPort_ = 0;
}

// A match needs the same IP and either port equal to the game port or the query port. An altPort
// of 0 means none was given. An entry with ports 27015 and 27016 matches port 27016, and also port
// 5 with altPort 27016.
bool CServerEntry::MatchesAddress(uint32_t ip, uint16_t port, uint16_t altPort) const {
    if (ip != address_.endpoint.ip) return false;
    const uint16_t own = address_.endpoint.port;
    if (port == own) return true;
    if (queryPort_ != 0 && port == queryPort_) return true;
    return altPort != 0 && (altPort == own || (queryPort_ != 0 && altPort == queryPort_));
}

// Gives host:port, or host:port:queryport when the query port is wanted and differs, as in
// "host:27015:27016". An invalid address gives an empty text, which GetAddressBarText relies on.
std::string CServerEntry::GetAddressText(bool withQueryPort, bool numericIp) const {
    if (!address_.IsValid()) return {};
    std::string text = numericIp ? address_.endpoint.GetIpText() : address_.host;
    text += ':';
    text += std::to_string(address_.endpoint.port);
    if (withQueryPort && queryPort_ != 0 && queryPort_ != address_.endpoint.port) {
        text += ':';
        text += std::to_string(queryPort_);
    }
    return text;
}

std::string CServerEntry::GetAddressBarText() const {
    std::string text = GetAddressText(true, false);
    if (text.empty()) return text;
    if (dontAdd) text += "?DontAdd=1";
    // The name is added only after server information has arrived; an infoTime of 0 means none
    // has.
    if (state_->infoTime != 0) {
        text += ' ';
        text += state_->info.name;
    }
    return text;
}

bool CServerEntry::HasRconAccess() const {
    if (rconPassword.empty()) return false;
    const CGameDef* def = state_->GetGameDef();
    if (def == nullptr || def->RconData == nullptr) return false;
    // The game's options say which further logins are needed: a port of its own, a user name, or
    // both.
    const uint32_t options = def->RconData->Options;
    if ((options & kRconExtraPort) != 0 && rconPort == 0) return false;
    if ((options & kRconUsername) != 0 && rconUser.empty()) return false;
    const int kind = state_->GetGameKind();
    // Other kinds are ready at this point, Half-Life 2 included. The two older Half-Life kinds
    // also need a challenge from the server unless the old protocol is set.
    if (kind != kKindHl && kind != kKindHlWon) return true;
    const CServerRconData* rcon = state_->RconIfAny();
    return rconOldProtocol != 0 || (rcon != nullptr && rcon->challenge != 0);
}

bool CServerEntry::IsRconReady() const {
    const CServerRconData* rcon = state_->RconIfAny();
    // A state without RCON data counts as status unknown, which still allows a first attempt.
    const int32_t status = rcon != nullptr ? rcon->rconStatus : kRconStatusUnknown;
    const int32_t count = rcon != nullptr ? rcon->rconStatusCount : 0;
    // A bad challenge is tolerated once: with a count of 1 the entry still counts as ready, with 2
    // it no longer does.
    const bool statusOk = status == kRconStatusUnknown || status == kRconStatusOk ||
                          (status == kRconStatusBadChallenge && count == 1);
    return statusOk && HasRconAccess();
}

bool CServerEntry::HasUserData() const {
    // For reservedSlots -1 means not set, so a 0 entered by the user counts as data.
    return !adminModPassword.empty() || !comment.empty() || !rconPassword.empty() || reservedSlots != -1 ||
           !multiRcon.empty();
}

bool CServerEntry::IsWithinRoundTime() const {
    const CServerRconData* rcon = state_->RconIfAny();
    if (rcon == nullptr || rcon->lastLogTime == 0) return false;
    int32_t minutes = state_->rules.GetIntOr("mp_roundtime", 0);
    // A rule that is missing or 0 is taken as five minutes. With the half minute added below, the
    // round then counts as running up to 330000 ms after the last log line.
    if (minutes == 0) minutes = 5;
    const int64_t since = int64_t(state_->Context().Now()) - int64_t(rcon->lastLogTime);
    return since <= int64_t(minutes) * 60000 + 30000;
}

int CServerEntry::GetFreeSlots() const {
    const CServerInfo& info = state_->info;
    // The user's own number wins over the server's, even when it is 0. With 32 slots, 20 players
    // and 2 reserved, 10 are free; the result can be negative when reserved slots are in use.
    const int64_t reserved = reservedSlots != -1 ? reservedSlots : int64_t(info.reservedSlots);
    const int64_t free = int64_t(info.maxPlayers) - int64_t(info.players) - reserved;
    return int(std::clamp<int64_t>(free, INT32_MIN, INT32_MAX));
}

int32_t CServerEntry::GetSlotColor() const {
    // The full test comes first, so a server filled by bots alone is red too. Colours are
    // 0x00BBGGRR.
    if (GetFreeSlots() <= 0) return 0x0000FF;
    // Nobody but bots, or nobody at all, gives -1 in place of a colour.
    if (state_->info.players == state_->info.bots) return -1;
    return 0x008000;
}

int CServerEntry::GetFreshness() const {
    const int64_t since = int64_t(state_->Context().Now()) - int64_t(state_->infoTime);
    // The age is limited to 0 up to kFreshnessMs, so the result runs from 100 for new information
    // down to 60. Half the time gives 80, and a time ahead of the clock gives 100.
    const int64_t d = std::clamp<int64_t>(since, 0, kFreshnessMs);
    return int(100 - d * 40 / kFreshnessMs);
}

std::string CServerEntry::GetFriendlyFireText() const {
    // 0, 100 and 255 have words of their own; another value is shown as a percentage, so 50
    // becomes "50%".
    switch (state_->info.friendlyFire) {
    case 0: return Word(61370);
    case 100: return Word(61369);
    case 255: return Word(61371);
    default: return StrFormat("%d%%", int(state_->info.friendlyFire));
    }
}

std::string CServerEntry::GetPlayersText() const {
    const CServerInfo& info = state_->info;
    // Humans and open slots come first, with the totals in brackets only where they differ. 12
    // players of which 4 are bots, on 20 slots with 2 reserved, give "8(12) / 18(20)". The
    // reserved slots are the server's own, not the user's setting that GetFreeSlots prefers.
    std::string text = StrFormat("%d", int(info.players) - int(info.bots));
    if (info.bots != 0) text += StrFormat("(%d)", int(info.players));
    text += StrFormat(" / %d", int(info.maxPlayers) - int(info.reservedSlots));
    if (info.reservedSlots != 0) text += StrFormat("(%d)", int(info.maxPlayers));
    return text;
}

std::string CServerEntry::GetLimitsText() const {
    const CServerLimits& l = state_->limits;
    const std::string left = Word(61367);
    std::string text;
    // A limit of 0 means no limit and a remaining value of -1 means unknown. Time left is in
    // seconds: 754 shows as 12:34. It is shown even without a time limit.
    if (l.timeLimit != 0) {
        std::string part = StrFormat("%d ", l.timeLimit) + Word(61363);
        if (l.timeLeft != -1)
            part += StrFormat(" (%d:%02d ", l.timeLeft / 60, std::abs(l.timeLeft % 60)) + left + ")";
        Join(text, part);
    } else if (l.timeLeft != -1) {
        Join(text, StrFormat("%d:%02d ", l.timeLeft / 60, std::abs(l.timeLeft % 60)) + Word(61363) + " " + left);
    }
    // Unlike for the time, a remaining count without its limit is not shown.
    const auto limit = [&](int32_t value, int32_t remaining, unsigned word) {
        if (value == 0) return;
        std::string part = StrFormat("%d ", value) + Word(word);
        if (remaining != -1) part += StrFormat(" (%d ", remaining) + left + ")";
        Join(text, part);
    };
    limit(l.fragLimit, l.fragsLeft, 61364);
    limit(l.roundLimit, l.roundsLeft, 61365);
    limit(l.scoreLimit, l.scoreLeft, 61366);
    if (text.empty()) text = Word(61368);
    return text;
}

std::string CServerEntry::GetGameShortName() const {
    const CGameDef* def = state_->GetGameDef();
    return def != nullptr && def->Id != nullptr ? def->Id : "";
}

std::string CServerEntry::GetGameDir() const { return DisplayTextToUtf8(state_->info.gameDir); }

std::string CServerEntry::GetGameText(bool useId) const {
    const CServerInfo& info = state_->info;
    const CGameDef* def = state_->GetGameDef();
    std::string text;
    // The full game name is used only when the server names no game folder and the caller does not
    // want the id. Otherwise it is the id, followed by the description, or by the folder if there
    // is no description.
    if (info.gameDir.empty() && !useId) {
        text = def != nullptr && def->Name != nullptr ? def->Name : "";
    } else {
        text = GetGameShortName();
        if (!info.gameDir.empty())
            text += " - " + DisplayTextToUtf8(info.description.empty() ? info.gameDir : info.description);
    }
    if (!info.gameType.empty()) text += " (" + DisplayTextToUtf8(info.gameType) + ")";
    return text;
}

std::string CServerEntry::GetVersionText(bool details) const {
    const CServerInfo& info = state_->info;
    const CServerRconData* rcon = state_->RconIfAny();
    std::string text;
    // A version learned over RCON takes precedence over the one in the server information, and is
    // marked as such.
    if (rcon != nullptr && !rcon->rconVersion.empty())
        text = DisplayTextToUtf8(rcon->rconVersion) + " (RCON)";
    else
        text = DisplayTextToUtf8(info.version);
    if (!details) return text;
    std::string d;
    static const char* const kOs[] = {"Windows", "Linux", "Mac"};
    static const char* const kType[] = {"Listen", "Dedicated", "HLTV Proxy"};
    // Both values count from 1 and index the tables above, so 0 and unknown values are left out.
    if (info.os >= 1 && info.os <= 3) Join(d, kOs[info.os - 1]);
    if (info.serverType >= 1 && info.serverType <= 3) Join(d, kType[info.serverType - 1]);
    if (info.protocol != 0) Join(d, StrFormat("Protocol %d", int(info.protocol)));
    // Without a version the details stand alone; otherwise they follow in brackets, as in "1.0
    // (Linux, Dedicated, Protocol 48)".
    if (text.empty()) return d;
    if (!d.empty()) text += " (" + d + ")";
    return text;
}

std::string CServerEntry::GetPingText() const {
    const CServerState& s = *state_;
    if (s.banned) return "IP Banned";
    const int64_t now = int64_t(s.Context().Now());
    // A failingSince of 0 means the server is not failing. A failure of up to ten seconds, or
    // information no older than that, still shows the last ping instead of the long timeout text.
    const bool recentFailure = s.failingSince == 0 || now - int64_t(s.failingSince) <= 10000;
    const bool recentInfo = s.infoTime != 0 && now - int64_t(s.infoTime) <= 10000;
    if (recentFailure || recentInfo) {
        std::string text;
        if (s.ping >= 0)
            text = StrFormat("%d", s.ping);
        else if (s.failingSince != 0)
            text = "Timeout";
        if (s.averagePing != 0.0f) text += ", \xC3\x98" + FormatDecimal(double(s.averagePing), 1);
        return text;
    }
    // Reached only when failingSince is set and more than ten seconds old, so the span is a real
    // one.
    return "Timeout (" + CTimeMs(now - int64_t(s.failingSince)).FormatSpan(2) + ")";
}

std::string CServerEntry::GetGameAcronym() const {
    const int kind = state_->GetGameKind();
    // For the Half-Life kinds server type 3 is an HLTV proxy, which is shown in place of the mod
    // it relays.
    if ((kind == kKindHl || kind == kKindHlWon || kind == kKindHl2) && state_->info.serverType == 3) return "HLTV";
    const ModDef* mod = state_->GetMod();
    if (mod != nullptr && mod->Acronym != nullptr && *mod->Acronym != '\0') return mod->Acronym;
    return GetGameShortName();
}

namespace {

unsigned RuleCallback(std::string_view, const std::vector<std::string>& args, std::string& value, void* data) {
    // Anything but exactly one argument is reported as not found. A rule the server lacks is found
    // with an empty value, so it expands to nothing.
    if (args.size() != 1) return 0;
    value = static_cast<const CServerState*>(data)->rules.GetStringOr(args[0], "");
    return CVariableList::Found;
}

}  // namespace

bool CServerEntry::IsSecretVariable(std::string_view name) {
    // PPASSWORD is PASSWORD's value when public, else a fixed word.
    return name == "RCONPASSWORD" || name == "PASSWORD" || name == "ACCOUNTPASSWORD";
}

void CServerEntry::FillVariables(CVariableList& vars, std::string_view playerName) const {
    const CServerState& s = *state_;
    const CServerInfo& info = s.info;
    const std::string port = std::to_string(address_.endpoint.port);
    vars.AddText("SERVERADDR", GetAddressText(true, true));
    vars.AddText("SERVERADDRPORT", GetAddressText(true, true));
    vars.AddText("SERVERIP", address_.endpoint.GetIpText());
    vars.AddText("SERVERPORT", port);
    // A stored query port of 0 means it equals the game port, so that port is given.
    vars.AddText("SERVERPORT2", queryPort_ != 0 ? std::to_string(queryPort_) : port);
    vars.AddText("SERVERDOMAIN", address_.host);
    vars.AddText("SERVERDOMAINPORT", GetAddressText(true, false));
    vars.AddText("CONNECTADDRPORT", GetAddressText(false, true));
    vars.AddText("CONNECTIP", address_.endpoint.GetIpText());
    vars.AddText("CONNECTPORT", port);
    vars.AddText("RCONPASSWORD", rconPassword);
    vars.AddText("PASSWORD", password);
    vars.AddText("PASSWORDPUBLIC", std::to_string(passwordPublic));
    // "none" if the server needs no password, a fixed text if the user has not made it public,
    // otherwise the password itself.
    vars.AddText("PPASSWORD", info.password == 0 ? std::string("none")
                              : passwordPublic == 0 ? std::string("***not*public***")
                                                    : password);
    vars.AddText("GAMEDESC", info.description);
    vars.AddText("GAMEDIR", info.gameDir);
    vars.AddText("GAME", GetGameText(false));
    vars.AddText("GAMETYPE", info.gameType);
    vars.AddText("GAMEACRONYM", GetGameAcronym());
    vars.AddText("SERVERNAME", info.name);
    vars.AddText("COMMENT", comment);
    vars.AddText("PING", GetPingText());
    vars.AddText("RESERVEDSLOTS", std::to_string(info.reservedSlots));
    vars.AddText("MAP", info.map);
    vars.AddText("MAXPLAYERS", std::to_string(info.maxPlayers));
    vars.AddText("PLAYERS", std::to_string(info.players));
    vars.AddText("PLAYERNAME", playerName);
    std::string name2(playerName);
    std::replace(name2.begin(), name2.end(), ' ', '_');
    vars.AddText("PLAYERNAME2", name2);
    const std::string antiCheat = s.GetAddOnsText(1, true, false);
    vars.AddText("ANTICHEATTOOLS", antiCheat);
    vars.AddText("ANTICHEATTOOL", antiCheat);
    const std::string addOns = s.GetAddOnsText(0, true, false);
    vars.AddText("ADDONS", addOns);
    vars.AddText("ADDON", addOns);
    vars.AddText("PLAYERSTR", GetPlayersText());
    vars.AddText("LIMITS", GetLimitsText());
    vars.AddText("FRIENDLYFIRE", GetFriendlyFireText());
    vars.AddText("GAMEPATH", s.GetGameDir());
    vars.AddText("MODPATH", s.GetModDir());
    vars.AddText("EXEPATH", s.GetExeDir());
    vars.AddText("EXEFILE", s.GetExeFile());
    // The list keeps a plain pointer to the state, so RULE may be expanded only while that state
    // exists. The cast is there for the void pointer; RuleCallback only reads through it.
    vars.AddCallback("RULE", &RuleCallback, const_cast<CServerState*>(&s));
    std::string accountName, accountPassword, accountPlayer;
    // Without a game definition the three account variables are still added, as empty texts.
    if (const CGameDef* def = s.GetGameDef()) def->GetAccount(accountName, accountPassword, accountPlayer);
    vars.AddText("ACCOUNTNAME", accountName);
    vars.AddText("ACCOUNTPASSWORD", accountPassword);
    vars.AddText("ACCOUNTPLAYER", accountPlayer);
}
