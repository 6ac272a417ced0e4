// The entry record of the server list file and its framing.
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/events/DebugLog.h"
#include "platform/Secret.h"

namespace {

constexpr uint32_t kEndMarker = 0xCCCCCCCC;

// A record is stored with each byte after the first XORed with the byte
// before it. Eight bytes a step: a file of 100,000 refreshed servers holds
// some 70 MB of records.
void Scramble(char* bytes, size_t size) {
    size_t i = size;
    while (i >= 9) {
        i -= 8;
        uint64_t word, before;
        std::memcpy(&word, bytes + i, 8);
        std::memcpy(&before, bytes + i - 1, 8);
        word ^= before;
        std::memcpy(bytes + i, &word, 8);
    }
    while (i-- > 1) bytes[i] = char(bytes[i] ^ bytes[i - 1]);
}

// The record's bytes from what is stored: a running XOR.
void Unscramble(const char* in, char* out, size_t size) {
    uint8_t last = 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            word ^= word << 8;
            word ^= word << 16;
            word ^= word << 32;
            word ^= 0x0101010101010101ull * last;
            std::memcpy(out + i, &word, 8);
            last = uint8_t(word >> 56);
        }
    }
    for (; i < size; ++i) {
        last = uint8_t(last ^ uint8_t(in[i]));
        out[i] = char(last);
    }
}
constexpr int kKindHlWon = 34;

// The sealed form a secret was read in, given again when it is saved
// unchanged: a fresh seal differs every time (its nonce is random), and a
// list that comes out as it was read is not written.
class SealedForms {
public:
    void Note(const std::string& clear, const std::string& blob) {
        std::lock_guard lock(mutex_);
        if (forms_.size() < kMax) forms_.try_emplace(clear, blob);
    }
    // The form noted for clear, when it still opens to clear with box.
    bool Find(platform::SecretBox& box, const std::string& clear, std::string& blob) {
        {
            std::lock_guard lock(mutex_);
            const auto found = forms_.find(clear);
            if (found == forms_.end()) return false;
            blob = found->second;
        }
        std::string opened;
        return box.Unprotect(blob, opened) == platform::SecretBox::Opened::Protected && opened == clear;
    }

private:
    static constexpr size_t kMax = 4096;
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> forms_;
};

SealedForms& Sealed() {
    static SealedForms forms;
    return forms;
}

// A password field: sealed on the way out, opened (or taken as an old clear
// value) on the way in. A value that cannot be sealed is not written at all.
void SecretField(Archive& ar, std::string& clear, const char* what) {
    platform::SecretBox& box = platform::CurrentSecretBox();
    std::string blob;
    if (ar.IsStoring()) {
        if (!clear.empty() && !Sealed().Find(box, clear, blob)) {
            if (box.Protect(clear, blob)) {
                Sealed().Note(clear, blob);
            } else {
                ConsoleTrace("Server list: the %s could not be protected and is not saved\n", what);
                blob.clear();
            }
        }
        ar.Field(blob);
        return;
    }
    ar.Field(blob);
    if (blob.empty()) {
        clear.clear();
        return;
    }
    switch (box.Unprotect(blob, clear)) {
        case platform::SecretBox::Opened::Protected: Sealed().Note(clear, blob); break;
        case platform::SecretBox::Opened::Legacy: break;
        case platform::SecretBox::Opened::Failed:
            ConsoleTrace("Server list: a stored %s cannot be opened by this user and reads as empty\n", what);
            clear.clear();
            break;
    }
}

void SerializeMultiRcon(Archive& ar, std::vector<MultiRconPassword>& list) {
    // two empty counted strings at least
    const size_t n = ArchiveShortCount(ar, list.size(), 2, "multi-RCON");
    if (ar.IsLoading()) list.assign(n, MultiRconPassword{});
    for (size_t i = 0; i < n; ++i) {
        SecretField(ar, list[i].password, "RCON password");
        ar.Field(list[i].id);
    }
}

void SerializeMapsOf(Archive& ar, CServerState& s) {
    if (ar.IsStoring() && s.RconIfAny() == nullptr) {
        ar.Writer().WriteI64(0);
        ar.Writer().WriteI32(0);
        return;
    }
    s.Rcon().SerializeMaps(ar);
}

// Moves out of a consumed snapshot, copies out of a state that stays.
template <class Saved, class T>
decltype(auto) Pass(T& member) {
    if constexpr (std::is_const_v<Saved>)
        return std::as_const(member);
    else
        return std::move(member);
}

// A block of saved is taken when it is newer than the shared one, or as old
// and tieTakes allows it.
template <class Saved>
void RestoreBlocks(CServerState& shared, Saved& saved, bool infoTie, bool rulesTie, bool playersTie) {
    const auto takes = [](CTimeMs savedTime, CTimeMs sharedTime, bool tie) {
        return savedTime.Value() > sharedTime.Value() || (tie && savedTime.Value() == sharedTime.Value());
    };
    if (takes(saved.infoTime, shared.infoTime, infoTie)) {
        shared.info = Pass<Saved>(saved.info);
        shared.infoTime = saved.infoTime;
        const CTimeMs reported = shared.masterReportTime;
        if (saved.GetGameKind() != 0) shared.SetGameKind(saved.GetGameKind());
        shared.masterReportTime = reported;
        shared.ping = saved.ping;
        shared.averagePing = saved.averagePing;
        shared.failingSince = saved.failingSince;
        shared.limits = saved.limits;
    }
    if (takes(saved.rulesTime, shared.rulesTime, rulesTie)) {
        shared.rulesTime = saved.rulesTime;
        shared.rules = Pass<Saved>(saved.rules);
        shared.infoRules = Pass<Saved>(saved.infoRules);
    }
    if (takes(saved.playersTime, shared.playersTime, playersTie)) {
        shared.playersTime = saved.playersTime;
        shared.players = Pass<Saved>(saved.players);
    }
    shared.masterReportTime = std::max(shared.masterReportTime.Value(), saved.masterReportTime.Value());
    const CServerRconData* rcon = saved.RconIfAny();
    if (rcon != nullptr && !rcon->maps.empty() &&
        rcon->mapsTime.Value() >= (shared.RconIfAny() ? shared.RconIfAny()->mapsTime.Value() : 0)) {
        shared.Rcon().maps = Pass<Saved>(saved.RconIfAny()->maps);
        shared.Rcon().mapsTime = rcon->mapsTime;
    }
}

}  // namespace

// Whatever the file holds comes back unless the shared state knows something
// newer: a block is taken when its time is not older than the shared one's,
// so a server that never answered keeps its name, kind, map and ping.
void CServerEntry::RestoreSnapshot(CServerState& shared, CServerState& saved) {
    RestoreBlocks(shared, saved, true, true, true);
}

// What an import or an old list gave a host name before it resolved: the
// times are those of the file (often none), so an empty block never wipes
// what another list already gave the address.
void CServerEntry::TakeHeld(CServerState& shared, const CServerState& held) {
    RestoreBlocks(shared, held, held.GetGameKind() != 0 || !held.info.name.empty(),
                  !held.rules.empty() || !held.infoRules.empty(), !held.players.empty());
}

void CServerEntry::Serialize(Archive& ar, int v, CServerState& s, CHostAddress& address, uint16_t& queryPort,
                             bool reduced) {
    const bool loading = ar.IsLoading();
    CServerInfo& info = s.info;
    if (loading && v <= 9) s.SetGameKind(kKindHlWon);
    SerializeHostAddress(ar, address, v >= 12);
    if (v <= 1) return;
    ar.Field(info.name);
    ar.Field(passwordSave);
    ar.Field(passwordHide);
    if (passwordSave != 0) SecretField(ar, password, "server password");
    if (v <= 2) return;
    ar.Field(comment);
    ar.Field(s.ping);
    ar.Field(s.averagePing);
    ar.Field(info.map);
    ar.Field(info.gameDir);
    ar.Field(info.description);
    if (v <= 7) {
        int32_t answered = s.infoTime != 0 ? 1 : 0;
        ar.Field(answered);
        if (loading) s.infoTime = 1;
    }
    if (v <= 13) {
        uint8_t players = uint8_t(std::min<int>(info.players, 255));
        uint8_t maxPlayers = uint8_t(std::min<int>(info.maxPlayers, 255));
        ar.Field(players);
        ar.Field(maxPlayers);
        info.players = players;
        info.maxPlayers = maxPlayers;
    } else {
        ar.Field(info.players);
        ar.Field(info.maxPlayers);
    }
    if (v <= 17) {
        if (loading)
            ar.Reader().Skip(3);
        else
            ar.Writer().WriteBytes("\0\0\0", 3);
    } else {
        ar.Field(info.serverType);
        ar.Field(info.os);
    }
    ar.Field(info.password);
    if (v <= 18) {
        uint8_t hasGameDir = 1;
        ar.Field(hasGameDir);
        if (loading && hasGameDir == 0) info.gameDir.clear();
    }
    if (v <= 3) return;
    ar.Field(reservedSlots);
    int64_t rulesTime = s.rulesTime;
    ar.Field(rulesTime);
    s.rulesTime = rulesTime;
    if (v <= 7) {
        int32_t ignored = 1;
        ar.Field(ignored);
    }
    CRuleList none;
    SerializeRuleList(ar, reduced ? none : s.rules);
    for (int i = 0; i < 4; ++i) {
        int32_t reserved = 0;
        ar.Field(reserved);
    }
    std::string reservedText;
    ar.Field(reservedText);
    if (v <= 4) return;
    int64_t t = lastConnected;
    ar.Field(t);
    lastConnected = t;
    t = s.infoTime;
    ar.Field(t);
    s.infoTime = t;
    t = s.playersTime;
    ar.Field(t);
    s.playersTime = t;
    CPlayerStore noPlayers;
    SerializePlayerStore(ar, reduced ? noPlayers : s.players, v);
    if (v <= 6) return;
    ar.Field(rconHide);
    ar.Field(rconSave);
    ar.Field(rconOldProtocol);
    if (rconSave != 0) {
        SecretField(ar, rconPassword, "RCON password");
    } else if (v <= 7 && loading) {
        std::string ignored;
        ar.Field(ignored);
    }
    if (v <= 7) return;
    ar.Field(passwordPublic);
    ar.Field(rconAutoUpdateStatus);
    if (v <= 8) return;
    ar.Field(adminModSave);
    if (adminModSave != 0) {
        ar.Field(adminModHide);
        ar.Field(adminModKey);
        SecretField(ar, adminModPassword, "admin-mod password");
    }
    if (v <= 9) return;
    int32_t kind = s.GetGameKind();
    ar.Field(kind);
    if (loading) s.SetGameKind(kind >= 0 && kind < int32_t(g_nGameDefs) ? kind : 0);
    if (loading && v <= 12) queryPort = uint16_t(s.rules.GetIntOr("hostport", 0));
    if (v <= 10) return;
    SerializeMapsOf(ar, s);
    if (v <= 12) return;
    ar.Field(queryPort);
    if (v <= 13) return;
    ar.Field(info.version);
    if (v <= 14) return;
    ar.Field(info.gameType);
    if (v <= 16) return;
    t = s.masterReportTime;
    ar.Field(t);
    s.masterReportTime = t;
    if (v <= 17) return;
    ar.Field(multiRconEnabled);
    if (multiRconEnabled != 0) SerializeMultiRcon(ar, multiRcon);
    t = s.failingSince;
    ar.Field(t);
    s.failingSince = t;
    ar.Field(extraParameters);
    if (v <= 19) return;
    CRuleList noRules;
    SerializeRuleList(ar, reduced ? noRules : s.infoRules);
    if (v <= 21) return;
    ar.Field(rconUser);
    ar.Field(rconPort);
    if (v <= 22) return;
    t = s.limits.time;
    ar.Field(t);
    s.limits.time = t;
    CServerLimits& l = s.limits;
    for (int32_t* f : {&l.timeLimit, &l.timeLeft, &l.fragLimit, &l.fragsLeft, &l.roundLimit, &l.roundsLeft,
                       &l.scoreLimit, &l.scoreLeft})
        ar.Field(*f);
    ar.Field(info.bots);
    ar.Field(info.reservedSlots);
    ar.Field(info.friendlyFire);
    CAddOnList noAddOns;
    SerializeAddOnList(ar, reduced ? noAddOns : info.addOns, v);
    if (v <= 24) return;
    SerializeColorRuns(ar, info.nameColors);
    if (v >= 28) ar.Field(info.nextMap);
    if (v >= 26) {
        uint32_t marker = kEndMarker;
        ar.Field(marker);
        if (loading && marker != kEndMarker) ar.Reader().Fail("entry record without its end marker");
    }
}

void CServerEntry::SerializeWrapped(Archive& ar, int v, std::string* recordName) {
    if (ar.IsStoring()) {
        CHostAddress address = address_;
        uint16_t queryPort = queryPort_;
        if (v <= 17 && queryPort != 0 && queryPort != address.endpoint.port)
            std::swap(address.endpoint.port, queryPort);
        if (v <= 8) {
            Serialize(ar, v, *state_, address, queryPort, false);
            return;
        }
        // The record is written in place behind its length, then scrambled.
        ArchiveWriter& out = ar.Writer();
        const size_t lengthAt = out.Size();
        size_t length = 0;
        for (bool reduced : {false, true}) {
            out.Truncate(lengthAt);
            out.WriteU32(0);
            CHostAddress a = address;
            uint16_t q = queryPort;
            Serialize(ar, v, *state_, a, q, reduced);
            length = out.Size() - lengthAt - 4;
            if (length <= kMaxBlobBytes) break;
        }
        if (length > kMaxBlobBytes) {
            out.Truncate(lengthAt);
            throw ArchiveError("the entry of " + address_.Format() + " is too large to be saved");
        }
        char* bytes = out.Data() + lengthAt;
        Scramble(bytes + 4, length);
        for (int i = 0; i < 4; ++i) bytes[i] = char(length >> (8 * i));
        return;
    }

    Clear();
    CServerState snapshot(state_->Context());
    CHostAddress address;
    uint16_t queryPort = 0;
    if (v <= 8) {
        Serialize(ar, v, snapshot, address, queryPort, false);
    } else {
        ArchiveReader& in = ar.Reader();
        const uint32_t length = in.ReadU32();
        if (length == 0 || length > kMaxBlobBytes || length > in.Remaining()) in.Fail("damaged entry blob");
        // One buffer serves every record a thread reads.
        static thread_local std::string bytes;
        bytes.resize(length);
        Unscramble(in.Rest().data(), bytes.data(), length);
        in.Skip(length);
        ArchiveReader blob(bytes);
        Archive inner(blob);
        Serialize(inner, v, snapshot, address, queryPort, false);
    }
    if (v <= 17 && queryPort != 0 && queryPort != address.endpoint.port) std::swap(address.endpoint.port, queryPort);
    SetAddress(address, queryPort, false);
    if (recordName != nullptr) *recordName = snapshot.info.name;
    CServerState& shared = *state_;
    if (&shared == &registry_->Dummy()) return;  // nothing of it belongs to an address
    RestoreSnapshot(shared, snapshot);
    if (held_ == nullptr) shared.LookupLocation(true);
}
