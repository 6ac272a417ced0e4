/*
 * Keeps an ordered list of servers that can be found by address, and refills it from a LAN search,
 * a master search or a web download. entries_ owns the servers and fixes their order, while index_
 * leads from the game port and a differing query port to the same entry. An entry must therefore
 * leave the index before its address changes and return to it afterwards. LAN and web refreshes
 * advance a step with each call of their update methods. Entries still awaiting a lookup are owned
 * but not indexed.
 */
#include "core/model/ServerList.h"

#include <algorithm>
#include <array>

#include "config/games/GameDef.h"
#include "core/model/ServerState.h"
#include "core/model/UserInterface.h"
#include "foundation/events/DebugLog.h"
#include "foundation/http/DownloadThread.h"
#include "foundation/text/Str.h"
#include "foundation/text/Translator.h"

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kLanSilentMs = 120000;
constexpr int64_t kVantorPauseMs = 60000;
constexpr int64_t kWebRetryMs = 300000;
constexpr int64_t kLanPeriodMs = 60000;
constexpr int64_t kLanReplyWaitMs = 500;
constexpr int64_t kLanMaxProbes = 25;

std::string Word(unsigned id) { return CTranslator::Global().GetString(id); }

CEndpoint Key(uint32_t ip, uint16_t port) {
    CEndpoint e;
    e.ip = ip;
    e.port = port;
    return e;
}

}  // namespace

bool IsPendingLookup(const CServerEntry& entry) { return entry.IsAwaitingLookup(); }

// The order of the fields is the stored layout, so moving one would make data written earlier read
// wrongly.
void CMasterSearchParams::Serialize(Archive& ar) {
    ar.Field(game);
    ar.Field(mod);
    ar.Field(map);
    ar.Field(country);
    for (CServerFilterRange* r : {&players, &slots, &freeSlots}) {
        ar.Field(r->min);
        ar.Field(r->max);
    }
    ar.Field(flags);
}

// Only a pointer to the services is kept, so they must outlive the list.
CServerList::CServerList(const ServerListServices& services) : services_(&services) { Reset(); }

CServerList::~CServerList() = default;

// Also run by the constructor, so these values are the defaults of a new list, such as 30 days for
// automatic deletion and 7 days between web updates.
void CServerList::Reset() {
    RemoveAll();
    loadFile.clear();
    loadType = kNoFile;
    saveFile.clear();
    saveType = kNoFile;
    captionFile.clear();
    displayName.clear();
    temporary = false;
    filesExist = false;
    listType = kNormal;
    autoDelete = false;
    autoDeleteDays = 30;
    lanSearch = CLanSearchState();
    lanSearchGames.clear();
    refreshPosition = -1;
    refreshRequested = false;
    filter.Reset();
    searchParams.Reset();
    webLastUpdate = 0;
    webUpdateInterval = 7;
    webUrl.clear();
    webLastAttempt = 0;
}

// The time comes through the registry's dummy state, so it is available for an empty list too.
CTimeMs CServerList::Now() const { return services_->registry.Dummy().Context().Now(); }

// --- entries ---

void CServerList::Index(CServerEntry* e) {
    if (IsPendingLookup(*e)) return;
    const CEndpoint& a = e->Address().endpoint;
    // An address already in the index leads to this entry from now on. With game port 27015 and
    // query port 27016 the entry is found under both.
    index_.FindOrInsert(a) = e;
    if (e->QueryPort() != 0 && e->QueryPort() != a.port) index_.FindOrInsert(Key(a.ip, e->QueryPort())) = e;
}

// Works out the same keys as Index, so it must run while the entry still has the address it was
// indexed under; later, the old keys would keep pointing at it.
void CServerList::Unindex(const CServerEntry* e) {
    if (IsPendingLookup(*e)) return;
    const CEndpoint& a = e->Address().endpoint;
    index_.Remove(a);
    if (e->QueryPort() != 0 && e->QueryPort() != a.port) index_.Remove(Key(a.ip, e->QueryPort()));
}

int CServerList::PositionOf(const CServerEntry* e) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].get() == e) return int(i);
    return -1;
}

// The index holds both ports of an entry, so either argument may match a game port or a query
// port. The game port argument wins when the two lead to different entries.
CServerEntry* CServerList::FindServer(uint32_t ip, uint16_t port, uint16_t queryPort) const {
    if (CServerEntry* const* e = index_.Find(Key(ip, port))) return *e;
    if (queryPort != 0)
        if (CServerEntry* const* e = index_.Find(Key(ip, queryPort))) return *e;
    return nullptr;
}

int CServerList::FindServerIndex(uint32_t ip, uint16_t port, uint16_t queryPort) const {
    const CServerEntry* e = FindServer(ip, port, queryPort);
    return e != nullptr ? PositionOf(e) : -1;
}

// With owned set the list takes over the entry, and deletes it if its data goes into one already
// present, so the caller must not use it afterwards; otherwise a copy is stored. A server already
// present keeps its object and takes on the new user data and address. True means that the list's
// entries or addresses changed.
bool CServerList::Add(CServerEntry* entry, bool owned) {
    std::unique_ptr<CServerEntry> given(owned ? entry : nullptr);
    const CEndpoint& a = entry->Address().endpoint;
    CServerEntry* present = IsPendingLookup(*entry) ? nullptr : FindServer(a.ip, a.port, entry->QueryPort());
    if (present == nullptr) {
        if (!owned) given = std::make_unique<CServerEntry>(*entry);
        Index(given.get());
        entries_.push_back(std::move(given));
        return true;
    }
    // Out of the index, the present entry cannot be found by RemoveServer, which then deletes only
    // other entries on these ports.
    Unindex(present);
    const int removed = RemoveServer(a, entry->QueryPort());
    const CEndpoint before = present->Address().endpoint;
    const uint16_t beforeQuery = present->QueryPort();
    if (present != entry) {
        // Copies just the user data part; the address follows separately, and the rest of the
        // present entry stays.
        static_cast<CServerUserData&>(*present) = *entry;
        present->SetAddress(entry->Address(), entry->QueryPort(), false);
    } else {
        // Without this, given would delete on return an entry that the list still holds.
        given.release();  // it is already ours
    }
    Index(present);
    return removed != 0 || present->Address().endpoint != before || present->QueryPort() != beforeQuery;
}

// Loops because the two ports may belong to two different entries. Unindexing each one found lets
// the next search get further. The address is read again after an erase, so it must not refer into
// an entry that is being removed.
int CServerList::RemoveServer(const CEndpoint& address, uint16_t queryPort) {
    int removed = 0;
    for (;;) {
        CServerEntry* e = FindServer(address.ip, address.port, queryPort);
        if (e == nullptr) return removed;
        Unindex(e);
        const int at = PositionOf(e);
        if (at >= 0) entries_.erase(entries_.begin() + at);
        ++removed;
    }
}

void CServerList::RemoveAll() {
    entries_.clear();
    // The index holds plain pointers to the entries just destroyed, so it has to be emptied with
    // them.
    index_.Clear();
}

bool CServerList::ChangeServerAddr(const CEndpoint& oldAddress, const CHostAddress& address, uint16_t queryPort) {
    CServerEntry* const* found = index_.Find(oldAddress);
    if (found == nullptr) return false;
    ChangeServerAddr(**found, address, queryPort);
    return true;
}

void CServerList::ChangeServerAddr(CServerEntry& e, const CHostAddress& address, uint16_t queryPort) {
    // First of all e leaves the index, so that the removals below cannot delete e itself while
    // they clear other entries from the new and the old address.
    Unindex(&e);
    if (!address.host.empty() && address.endpoint.ip != kIpNone) RemoveServer(address.endpoint, queryPort);
    if (!IsPendingLookup(e)) RemoveServer(e.Address().endpoint, e.QueryPort());
    e.SetAddress(address, queryPort, true);
    Index(&e);
}

// A relative move shifts each server by amount; an absolute one gathers them, in the order of
// addresses, in front of position amount. Unknown and repeated addresses are ignored, and false
// means that nothing was moved.
bool CServerList::MoveServers(const std::vector<CEndpoint>& addresses, int amount, bool relative) {
    std::vector<int> positions;
    for (const CEndpoint& a : addresses)
        if (CServerEntry* const* e = index_.Find(a)) {
            const int p = PositionOf(*e);
            if (p >= 0 && std::find(positions.begin(), positions.end(), p) == positions.end()) positions.push_back(p);
        }
    if (positions.empty()) return false;
    const int count = int(entries_.size());
    if (relative) {
        std::sort(positions.begin(), positions.end());
        // Moving towards the end starts with the last one, so servers still to be moved keep their
        // positions. With B and C of A B C D and amount 1, C goes to 3, then B to 2, giving A D B
        // C; the other order would move B twice.
        if (amount > 0) std::reverse(positions.begin(), positions.end());
        bool moved = false;
        for (int p : positions) {
            const int to = p + amount;
            if (amount == 0 || to < 0 || to >= count) continue;
            auto e = std::move(entries_[size_t(p)]);
            entries_.erase(entries_.begin() + p);
            entries_.insert(entries_.begin() + to, std::move(e));
            moved = true;
        }
        return moved;
    }
    std::vector<std::unique_ptr<CServerEntry>> taken;
    for (int p : positions) taken.push_back(std::move(entries_[size_t(p)]));
    std::vector<int> ascending = positions;
    std::sort(ascending.begin(), ascending.end());
    int target = amount;
    // Erasing from the back keeps the smaller positions valid, and each server taken from before
    // amount pulls the target back by one. Moving A and C of A B C D E to 3 gives target 1 and the
    // order B A C D E, still in front of D.
    for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) {
        entries_.erase(entries_.begin() + *it);
        if (*it < amount) --target;
    }
    target = std::clamp(target, 0, int(entries_.size()));
    entries_.insert(entries_.begin() + target, std::make_move_iterator(taken.begin()),
                    std::make_move_iterator(taken.end()));
    return true;
}

void CServerList::CopyServersTo(const std::vector<CEndpoint>& addresses, bool move, CServerList& target) {
    for (const CEndpoint& a : addresses) {
        CServerEntry* const* e = index_.Find(a);
        if (e == nullptr) continue;
        target.Add(*e, false);
        // When the target is this same list, removing would delete the server that Add has just
        // kept.
        if (move && &target != this) RemoveServer(a, 0);
    }
}

bool CServerList::SetSelected(uint32_t ip, uint16_t port, uint16_t queryPort, bool selected) {
    CServerEntry* e = FindServer(ip, port, queryPort);
    if (e == nullptr) return false;
    e->selected = selected ? 1 : 0;
    return true;
}

void CServerList::SetAllSelected(bool selected) {
    for (auto& e : entries_) e->selected = selected ? 1 : 0;
}

// The result holds copies of the addresses, so the list may be changed while going through it.
void CServerList::GetAddressList(std::vector<CEndpoint>& out) const {
    out.clear();
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e->Address().endpoint);
}

// --- texts ---

std::string CServerList::GetCountText() const { return StrFormat("%d %s", int(entries_.size()), Word(61372).c_str()); }

std::string CServerList::GetTypeText() const {
    std::string text;
    switch (listType) {
        case kLanSearch: text = Word(61393); break;
        case kVantor: text = Word(61394); break;
        case kWebList: text = Word(11659); break;
        default: break;
    }
    if (temporary) {
        if (!text.empty()) text += ", ";
        text += Word(61392);
    }
    return text;
}

// Gives name (file) (type) (count), without the type part when the list has none to show.
std::string CServerList::GetCaption() const {
    std::string caption = StrFormat("%s (%s)", displayName.c_str(), captionFile.c_str());
    const std::string type = GetTypeText();
    if (!type.empty()) caption += " (" + type + ")";
    return caption + " (" + GetCountText() + ")";
}

int32_t CServerList::GetTypeColor() const {
    switch (listType) {
        case kLanSearch: return 0x0000FF;
        case kVantor: return 0x00FF00;
        case kWebList: return 0x00FFFF;
        default: return -1;
    }
}

// --- refresh ---

bool CServerList::CanRefresh() const {
    switch (listType) {
        case kLanSearch: return true;
        case kVantor:
            return services_->masterSearch != nullptr && Now() - searchParams.lastTime > kVantorPauseMs &&
                   services_->masterSearch->IsIdle();
        case kWebList:
            return !webUrl.empty() && services_->webDownload != nullptr && !services_->webDownload->IsRunning();
        default: return false;
    }
}

// Does not repeat the checks of CanRefresh, such as the pause between master searches; it only
// guards against absent services.
void CServerList::StartRefresh() {
    switch (listType) {
        case kLanSearch:
            if (lanSearch.Start(Now()) && services_->lanBroadcast) services_->lanBroadcast(*this);
            break;
        case kVantor:
            if (services_->masterSearch != nullptr) services_->masterSearch->StartDownload(searchParams);
            break;
        case kWebList:
            // Only a start the downloader accepts counts as an attempt, from which UpdateWebList
            // measures its retry pause.
            if (services_->webDownload != nullptr && services_->webDownload->StartDownload(webUrl))
                webLastAttempt = Now();
            break;
        default: break;
    }
}

// Does one small step of a pass per call and relies on being called again. A negative
// probePosition means no pass, a broadcastTime other than 0 means waiting for replies to the
// broadcast, and otherwise a few ports are probed. progress is left alone when no pass runs.
void CServerList::UpdateLanSearch(int& progress) {
    CLanSearchState& lan = lanSearch;
    if (lan.probePosition < 0) {
        if (lan.periodicSearch != 0 && Now() - lan.lastPassEnd > kLanPeriodMs && lan.Start(Now()) &&
            services_->lanBroadcast)
            services_->lanBroadcast(*this);
        // Tested again because Start may just have begun a pass.
        if (lan.probePosition < 0) return;
    }
    if (lan.broadcastTime != 0) {
        // Give LAN servers time to answer: a reply ends the pass unprobed.
        if (Now() - lan.broadcastTime > kLanReplyWaitMs) lan.broadcastTime = 0;
        progress = 0;
        return;
    }

    // The port ranges by LAN probe family; sizes are 16-bit as stored.
    struct Range {
        uint16_t first;
        uint32_t size;
    };
    constexpr size_t kFamilies = size_t(LanQueryFamily::None);
    std::array<std::vector<Range>, kFamilies> buckets;
    std::array<uint32_t, kFamilies> sizes{};
    const core::ServerModelContext& context = services_->registry.Dummy().Context();
    for (const CLanSearchGame& g : lanSearchGames) {
        // Larger numbers are skipped before the cast to int could turn them negative.
        const CGameDef* def = g.game <= uint32_t(INT32_MAX) ? context.GameDef(int(g.game)) : nullptr;
        if (def == nullptr) continue;
        const auto family = size_t(def->LanProtocol);
        // LanQueryFamily::None equals kFamilies, so games without a LAN probe drop out here
        // instead of indexing past the arrays.
        if (family >= kFamilies) continue;
        for (uint32_t r : g.portRanges) {
            // The low half of r is the first port and the high half the last: 0x69916987 means
            // 27015 to 27025, a size of 11.
            const uint16_t first = uint16_t(r & 0xFFFF);
            const uint32_t size = (((r >> 16) & 0xFFFF) - first + 1) & 0xFFFF;
            buckets[family].push_back({first, size});
            sizes[family] = (sizes[family] + size) & 0xFFFF;
        }
    }
    int64_t total = 0;
    for (uint32_t size : sizes) total += size;
    if (total != 0) progress = int(int64_t(lan.probePosition) * 100 / total);
    // Larger searches send more probes per call: 11 ports give 1, 1000 give 6, and from 4800 on
    // the limit of 25 holds. With no ports at all, the first round below finds the end at once.
    const int64_t probes = total == 0 ? kLanMaxProbes : std::min<int64_t>(total / 200 + 1, kLanMaxProbes);

    for (int64_t n = 0; n < probes; ++n) {
        // The position runs through the ports of all families as one row, and taking off whole
        // families leaves the offset within one. With sizes 11 and 5, position 12 becomes offset 1
        // in the second family.
        int64_t e = lan.probePosition++;
        size_t family = 0;
        while (family < kFamilies && e >= int64_t(sizes[family])) e -= sizes[family++];
        if (family == kFamilies) {
            // Past the last port nothing is left to probe, so the search state is told as it is
            // for a reply, and this call stops.
            lan.OnReply(Now());
            return;
        }
        const std::string_view packet = GetLanQueryPacket(LanQueryFamily(family));
        if (packet.empty()) continue;
        // Within the family, the offset is reduced range by range in the same way until it falls
        // into one, and its port is probed.
        for (const Range& range : buckets[family]) {
            if (e < int64_t(range.size)) {
                if (services_->lanProbe) services_->lanProbe(packet, uint16_t(range.first + e));
                break;
            }
            e -= range.size;
        }
    }
}

// Polls the downloader: a running download only reports progress, a finished one is evaluated, and
// otherwise a new one is started when due.
void CServerList::UpdateWebList(int& progress) {
    CDownloadThread* download = services_->webDownload;
    if (download == nullptr) return;
    if (download->IsRunning()) {
        progress = download->GetProgress();
        return;
    }
    if (download->IsFinished()) {
        const std::string error = download->GetError();
        if (!error.empty()) {
            if (services_->ui != nullptr) services_->ui->SetStatusText(error);
        } else if (download->GetUrl() == webUrl) {
            // Reached only if the data was fetched from the present webUrl; a result for another
            // address is discarded by CancelDownload below.
            const std::string data = download->GetData();
            // Reading into a separate list leaves the current servers untouched when the data
            // cannot be read.
            CServerList fresh(*services_);
            const std::string readError =
                services_->foreign != nullptr ? services_->foreign->Read(fresh, kSSLF, data) : "no SSLF reader";
            if (!readError.empty()) {
                if (services_->ui != nullptr) services_->ui->SetStatusText("SSLF Error: " + readError);
            } else {
                // Servers still listed keep what the user set for them.
                for (const auto& e : fresh.entries_) {
                    const CEndpoint& a = e->Address().endpoint;
                    if (const CServerEntry* old = FindServer(a.ip, a.port))
                        static_cast<CServerUserData&>(*e) = *old;
                }
                RemoveAll();
                std::vector<CEndpoint> addresses;
                fresh.GetAddressList(addresses);
                fresh.CopyServersTo(addresses, false, *this);
                // CopyServersTo finds servers through the index, which leaves out those awaiting a
                // lookup, so they are added separately.
                for (const auto& e : fresh.entries_)
                    if (IsPendingLookup(*e)) Add(e.get(), false);
                webLastUpdate = Now();
                if (services_->serversChanged) services_->serversChanged(*this);
            }
        }
        // Done after errors as well, so that the same result is not handled again on the next
        // call.
        download->CancelDownload();
        return;
    }
    const CTimeMs now = Now();
    // Both times must have passed. A failed download leaves webLastUpdate as it was, so the next
    // try comes after the five-minute retry pause and not after webUpdateInterval days.
    if (now - webLastAttempt < kWebRetryMs || now - webLastUpdate < int64_t(webUpdateInterval) * kDayMs) return;
    StartRefresh();
}

void CServerList::AutoDeleteServers() {
    int64_t period = autoDelete ? int64_t(autoDeleteDays) * kDayMs : 0;
    // A LAN list with this option uses two minutes in place of the period in days, even when
    // autoDelete is off.
    if (listType == kLanSearch && lanSearch.autoDeleteSilent != 0) period = kLanSilentMs;
    if (period == 0) return;
    const int64_t now = Now();
    // Collected first, because deleting while walking entries_ would invalidate the loop.
    std::vector<CEndpoint> silent;
    for (const auto& e : entries_) {
        const CServerState& s = e->State();
        // A server goes only if its last info and the start of its failing both lie further back
        // than the period; failingSince 0 means it is not failing. One that went silent a minute
        // ago stays, however old its info is.
        if (now - s.infoTime <= period || s.failingSince == 0 || now - s.failingSince <= period) continue;
        // Selected servers and those awaiting a lookup are kept.
        if (e->selected == 0 && !IsPendingLookup(*e)) silent.push_back(e->Address().endpoint);
    }
    for (const CEndpoint& a : silent) {
        if (services_->deleteServer)
            services_->deleteServer(*this, a);
        else
            RemoveServer(a, 0);
    }
}
