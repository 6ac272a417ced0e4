/*
 * Keeps the servers of one list in row order, finds them by address, and refreshes the list from
 * the LAN, a master search or a web download. entries_ owns the entries and fixes their order,
 * each entry carries its row number, and index_ leads from address and port to the entry. Code
 * that changes an address takes the entry out of the index first and puts it back afterwards.
 * Changed rows are collected and told to the observer in batches, which are flushed before a row
 * is erased or moved because the numbers shift. The LAN and web updates advance by one step per
 * call.
 */
#include "model/ServerList.h"

#include <algorithm>
#include <array>

#include "config/games/GameDef.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "foundation/events/DebugLog.h"
#include "foundation/http/DownloadThread.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/Translator.h"

namespace {

constexpr unsigned kStrSslfError = 64567;  // why an SSLF list did not read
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

// The order of the fields is the stored layout, for reading and writing alike, and no version
// number guards it. lastTime is not stored.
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

CServerList::CServerList(const ServerListServices& services) : services_(&services) { Reset(); }

CServerList::~CServerList() {
    if (observer_ != nullptr) observer_->ListGone();
}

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
    keepFile = false;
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

CTimeMs CServerList::Now() const { return services_->registry.Dummy().Context().Now(); }

// --- entries ---

void CServerList::Index(CServerEntry* e) {
    if (IsPendingLookup(*e)) return;
    const CEndpoint& a = e->Address().endpoint;
    index_.FindOrInsert(a) = e;
    if (e->QueryPort() != 0 && e->QueryPort() != a.port) index_.FindOrInsert(Key(a.ip, e->QueryPort())) = e;
}

void CServerList::Unindex(const CServerEntry* e) {
    if (IsPendingLookup(*e)) return;
    const CEndpoint& a = e->Address().endpoint;
    index_.Remove(a);
    if (e->QueryPort() != 0 && e->QueryPort() != a.port) index_.Remove(Key(a.ip, e->QueryPort()));
}

// Uses the row number kept in the entry instead of a search. The pointer comparison rejects an
// entry of another list or a copy, whose number means nothing here; the result is then -1.
int CServerList::RowOf(const CServerEntry& e) const {
    const int row = e.row_;
    return row >= 0 && size_t(row) < entries_.size() && entries_[size_t(row)].get() == &e ? row : -1;
}

void CServerList::Renumber(size_t first) {
    for (size_t i = first; i < entries_.size(); ++i) entries_[i]->row_ = int32_t(i);
}

void CServerList::Append(std::unique_ptr<CServerEntry> entry) {
    entry->row_ = int32_t(entries_.size());
    entries_.push_back(std::move(entry));
    if (observer_) observer_->RowsInserted(int(entries_.size()) - 1, int(entries_.size()) - 1);
}

void CServerList::EraseRow(int row) {
    FlushChanges();  // the marked rows are numbered as before
    entries_.erase(entries_.begin() + row);
    Renumber(size_t(row));
    if (observer_) observer_->RowsRemoved(row, row);
}

// Moves one row to stand before the row numbered before, counted while the moved row is still in
// place. From 1 to before 4 it ends at row 3, since its own removal shifts the rest up. Only the
// rows between the two places are renumbered.
void CServerList::MoveRow(int from, int before) {
    const int to = before > from ? before - 1 : before;
    if (to == from) return;
    FlushChanges();
    const auto at = entries_.begin();
    if (from < to)
        std::rotate(at + from, at + from + 1, at + to + 1);
    else
        std::rotate(at + to, at + from, at + from + 1);
    for (int i = std::min(from, to); i <= std::max(from, to); ++i) entries_[size_t(i)]->row_ = i;
    if (observer_) observer_->RowsMoved(from, from, before);
}

void CServerList::SetObserver(IServerListObserver* observer) {
    // Marks collected for the previous observer are dropped, not passed on to the new one.
    changedRows_.clear();
    observer_ = observer;
}

void CServerList::MarkChanged(const CServerEntry& entry) {
    if (observer_ == nullptr) return;
    const int row = RowOf(entry);
    if (row >= 0) changedRows_.push_back(row);
}

void CServerList::FlushChanges() {
    if (changedRows_.empty()) return;
    // Taken out first: an observer may change the list while it is told.
    std::vector<int> rows = std::move(changedRows_);
    changedRows_.clear();
    if (observer_ != nullptr) {
        // Sorted and freed of duplicates, the rows are told as runs: 5, 3, 4, 4, 9 becomes 3 to 5
        // and 9 to 9.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (size_t i = 0; i < rows.size();) {
            size_t end = i + 1;
            while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
            observer_->RowsChanged(rows[i], rows[end - 1]);
            i = end;
        }
    }
    // When the observer marked new rows during the calls, those are kept for the next flush
    // instead of being replaced by the emptied vector.
    if (changedRows_.empty()) {
        rows.clear();
        changedRows_ = std::move(rows);  // keeps its room for the next batch
    }
}

// The game port is tried first, then the query port, where 0 means none is given. As the index
// holds both kinds of port, a match may come from either port of the entry.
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

// With owned the list takes over the entry, even when it is refused because the list is full;
// otherwise the list makes its own copy. True means a server was added, an address changed or
// duplicates went; an update of the user data alone gives false.
bool CServerList::Add(CServerEntry* entry, bool owned) {
    std::unique_ptr<CServerEntry> given(owned ? entry : nullptr);
    const CEndpoint& a = entry->Address().endpoint;
    CServerEntry* present = IsPendingLookup(*entry) ? nullptr : FindServer(a.ip, a.port, entry->QueryPort());
    if (present == nullptr) {
        if (IsFull()) return false;
        if (!owned) given = std::make_unique<CServerEntry>(*entry);
        Index(given.get());
        Append(std::move(given));
        return true;
    }
    // Out of the index first, so that RemoveServer finds only other entries at this address and
    // never deletes the one being updated.
    Unindex(present);
    const int removed = RemoveServer(a, entry->QueryPort());
    const CEndpoint before = present->Address().endpoint;
    const uint16_t beforeQuery = present->QueryPort();
    if (present != entry) {
        // Copies only the part the user sets; the present entry keeps its own state.
        static_cast<CServerUserData&>(*present) = *entry;
        present->SetAddress(entry->Address(), entry->QueryPort(), false);
    } else {
        // Without this the unique_ptr would delete an entry that the list still holds.
        given.release();  // it is already ours
    }
    Index(present);
    MarkChanged(*present);
    return removed != 0 || present->Address().endpoint != before || present->QueryPort() != beforeQuery;
}

int CServerList::RemoveServer(const CEndpoint& endpoint, uint16_t queryPort) {
    // A copy: the caller may pass the address of an entry this removes.
    const CEndpoint address = endpoint;
    int removed = 0;
    // The given address and query port can lead to two different entries, so the search repeats
    // until nothing is found. Unindex in each pass takes the found keys away, which lets the loop
    // end.
    for (;;) {
        CServerEntry* e = FindServer(address.ip, address.port, queryPort);
        if (e == nullptr) return removed;
        Unindex(e);
        const int at = PositionOf(e);
        if (at >= 0) EraseRow(at);
        ++removed;
    }
}

void CServerList::RemoveAll() {
    const size_t count = entries_.size();
    // The marked rows no longer exist, so they are dropped rather than flushed.
    changedRows_.clear();
    entries_.clear();
    index_.Clear();
    if (observer_ && count != 0) observer_->RowsRemoved(0, int(count) - 1);
}

bool CServerList::ChangeServerAddr(const CEndpoint& oldAddress, const CHostAddress& address, uint16_t queryPort) {
    CServerEntry* const* found = index_.Find(oldAddress);
    if (found == nullptr) return false;
    ChangeServerAddr(**found, address, queryPort);
    return true;
}

void CServerList::ChangeServerAddr(CServerEntry& e, const CHostAddress& address, uint16_t queryPort) {
    // Taken out first, so that the two removals below hit other entries at the new and the old
    // address, never e itself.
    Unindex(&e);
    if (!address.host.empty() && address.endpoint.ip != kIpNone) RemoveServer(address.endpoint, queryPort);
    if (!IsPendingLookup(e)) RemoveServer(e.Address().endpoint, e.QueryPort());
    e.SetAddress(address, queryPort, true);
    Index(&e);
    // Marked last: the removals above may flush the marks and shift the rows.
    MarkChanged(e);
}

bool CServerList::MoveServers(const std::vector<CEndpoint>& addresses, int amount, bool relative) {
    std::vector<int> positions;
    for (const CEndpoint& a : addresses)
        if (CServerEntry* const* e = index_.Find(a)) {
            const int p = PositionOf(*e);
            // The same entry may be named twice, or by both of its ports; it is moved once.
            if (p >= 0 && std::find(positions.begin(), positions.end(), p) == positions.end()) positions.push_back(p);
        }
    if (positions.empty()) return false;
    const int count = int(entries_.size());
    if (relative) {
        std::sort(positions.begin(), positions.end());
        // The positions were taken beforehand, so moving down starts from the bottom. With rows 2
        // and 3 and amount 1, row 3 goes to 4 and then 2 to 3; the other way round the first move
        // would push the second entry out of its noted place.
        if (amount > 0) std::reverse(positions.begin(), positions.end());
        bool moved = false;
        for (int p : positions) {
            const int to = p + amount;
            // A move past either end is skipped for that entry, not cut short.
            if (amount == 0 || to < 0 || to >= count) continue;
            MoveRow(p, to > p ? to + 1 : to);
            moved = true;
        }
        return moved;
    }
    // The entries go, in the order given, to position amount among the others
    // (counted as if they were taken out first): each moves in turn to stand
    // before the first other entry that ends up after them.
    std::vector<CServerEntry*> taken;
    std::vector<bool> isTaken(entries_.size(), false);
    for (int p : positions) {
        taken.push_back(entries_[size_t(p)].get());
        isTaken[size_t(p)] = true;
    }
    const int before = int(std::count_if(positions.begin(), positions.end(), [&](int p) { return p < amount; }));
    // Example: of A B C D E, the entries B and D go to amount 4. Two taken entries lie before 4,
    // so the target is 2 among A, C, E. The anchor is E, and the result is A C B D E.
    const int target = std::clamp(amount - before, 0, count - int(taken.size()));
    const CServerEntry* anchor = nullptr;
    for (int i = 0, others = 0; i < count && anchor == nullptr; ++i)
        if (!isTaken[size_t(i)] && others++ == target) anchor = entries_[size_t(i)].get();
    // Row numbers are read afresh at each step because each move renumbers. Without an anchor the
    // entries go to the end.
    for (const CServerEntry* e : taken) MoveRow(e->row_, anchor != nullptr ? anchor->row_ : int(entries_.size()));
    return true;
}

void CServerList::CopyServersTo(const std::vector<CEndpoint>& addresses, bool move, CServerList& target) {
    for (const CEndpoint& a : addresses) {
        CServerEntry* const* e = index_.Find(a);
        if (e == nullptr) continue;
        // The target makes its own copy, so removing the entry here afterwards does not affect it.
        target.Add(*e, false);
        if (move && &target != this) RemoveServer(a, 0);
    }
}

bool CServerList::SetSelected(uint32_t ip, uint16_t port, uint16_t queryPort, bool selected) {
    CServerEntry* e = FindServer(ip, port, queryPort);
    if (e == nullptr) return false;
    // Selection also protects a server from AutoDeleteServers.
    e->selected = selected ? 1 : 0;
    return true;
}

void CServerList::SetAllSelected(bool selected) {
    for (auto& e : entries_) e->selected = selected ? 1 : 0;
}

void CServerList::GetAddressList(std::vector<CEndpoint>& out) const {
    out.clear();
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e->Address().endpoint);
}

// --- texts ---

std::string CServerList::GetCountText() const {
    // "1 server", not "1 servers".
    const int count = int(entries_.size());
    return StrFormat("%d %s", count, Word(count == 1 ? 64400 : 61372).c_str());
}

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

// Puts together name, file, type and count, as in "Home (file) (type) (5 servers)"; the type part
// is left out for a normal list that is not temporary.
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

void CServerList::StartRefresh() {
    switch (listType) {
        case kLanSearch:
            if (lanSearch.Start(Now()) && services_->lanBroadcast) services_->lanBroadcast(*this);
            break;
        case kVantor:
            if (services_->masterSearch != nullptr) services_->masterSearch->StartDownload(searchParams);
            break;
        case kWebList:
            if (services_->webDownload != nullptr && services_->webDownload->StartDownload(webUrl))
                webLastAttempt = Now();
            break;
        default: break;
    }
}

// Moves a LAN search on by one step. A pass has three stages: the broadcast, a short wait for
// answers, then probing single ports. probePosition below 0 means no pass is running, and a
// periodic search starts the next one a minute after the last ended.
void CServerList::UpdateLanSearch(int& progress) {
    CLanSearchState& lan = lanSearch;
    if (lan.probePosition < 0) {
        if (lan.periodicSearch != 0 && Now() - lan.lastPassEnd > kLanPeriodMs && lan.Start(Now()) &&
            services_->lanBroadcast)
            services_->lanBroadcast(*this);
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
        const CGameDef* def = g.game <= uint32_t(INT32_MAX) ? context.GameDef(int(g.game)) : nullptr;
        if (def == nullptr) continue;
        const auto family = size_t(def->LanProtocol);
        if (family >= kFamilies) continue;
        for (uint32_t r : g.portRanges) {
            // The low 16 bits hold the first port, the high 16 bits the last. 0x69876978 runs from
            // 27000 to 27015, so its size is 16.
            const uint16_t first = uint16_t(r & 0xFFFF);
            const uint32_t size = (((r >> 16) & 0xFFFF) - first + 1) & 0xFFFF;
            buckets[family].push_back({first, size});
            sizes[family] = (sizes[family] + size) & 0xFFFF;
        }
    }
    int64_t total = 0;
    for (uint32_t size : sizes) total += size;
    if (total != 0) progress = int(int64_t(lan.probePosition) * 100 / total);
    // The number of probes per call grows with the ports to cover: 1000 ports give 6, and from
    // 4800 on it stays at 25. With no ports at all, the first turn of the loop ends the pass.
    const int64_t probes = total == 0 ? kLanMaxProbes : std::min<int64_t>(total / 200 + 1, kLanMaxProbes);

    for (int64_t n = 0; n < probes; ++n) {
        // probePosition counts through the ports of all families in a row. With family sizes 16
        // and 10, position 20 leaves 4 after the first family, and the loop below then finds the
        // range that holds the fifth port of the second.
        int64_t e = lan.probePosition++;
        size_t family = 0;
        while (family < kFamilies && e >= int64_t(sizes[family])) e -= sizes[family++];
        if (family == kFamilies) {
            // The last port has been passed, so the pass ends the same way as after a reply.
            lan.OnReply(Now());
            return;
        }
        const std::string_view packet = GetLanQueryPacket(LanQueryFamily(family));
        if (packet.empty()) continue;
        for (const Range& range : buckets[family]) {
            if (e < int64_t(range.size)) {
                if (services_->lanProbe) services_->lanProbe(packet, uint16_t(range.first + e));
                break;
            }
            e -= range.size;
        }
    }
}

// Each call does one of three things: reports the progress of a running download, takes in a
// finished one, or starts a new one when it is due.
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
            const std::string data = download->GetData();
            // Read into a separate list first, so that a failed read leaves the present servers
            // untouched.
            CServerList fresh(*services_);
            const std::string readError =
                services_->foreign != nullptr ? services_->foreign->Read(fresh, kSSLF, data) : "no SSLF reader";
            if (!readError.empty()) {
                if (services_->ui != nullptr)
                    services_->ui->SetStatusText(CStringEx::FormatTranslated(kStrSslfError, readError.c_str()));
            } else {
                // Servers still listed keep what the user set for them.
                for (const auto& e : fresh.entries_) {
                    // Has to happen before RemoveAll, which deletes the old entries together with
                    // the user's settings.
                    const CEndpoint& a = e->Address().endpoint;
                    if (const CServerEntry* old = FindServer(a.ip, a.port))
                        static_cast<CServerUserData&>(*e) = *old;
                }
                RemoveAll();
                std::vector<CEndpoint> addresses;
                fresh.GetAddressList(addresses);
                fresh.CopyServersTo(addresses, false, *this);
                // CopyServersTo finds entries through the index, where those awaiting a lookup are
                // missing, so they are added one by one.
                for (const auto& e : fresh.entries_)
                    if (IsPendingLookup(*e)) Add(e.get(), false);
                webLastUpdate = Now();
                if (services_->serversChanged) services_->serversChanged(*this);
            }
        }
        // Reached after a failed or foreign download too, not only after a good one.
        download->CancelDownload();
        return;
    }
    const CTimeMs now = Now();
    // Two waits must both be over: 5 minutes since the last attempt, which spaces out retries
    // after failures, and the interval in days since the last good update.
    if (now - webLastAttempt < kWebRetryMs || now - webLastUpdate < int64_t(webUpdateInterval) * kDayMs) return;
    StartRefresh();
}

void CServerList::AutoDeleteServers() {
    // Computed in 64 bits: 30 days are 2,592,000,000 ms, more than an int32 holds. For a LAN list
    // with autoDeleteSilent set, two minutes replace this period even when autoDelete is off.
    int64_t period = autoDelete ? int64_t(autoDeleteDays) * kDayMs : 0;
    if (listType == kLanSearch && lanSearch.autoDeleteSilent != 0) period = kLanSilentMs;
    if (period == 0) return;
    const int64_t now = Now();
    std::vector<CEndpoint> silent;
    for (const auto& e : entries_) {
        const CServerState& s = e->State();
        // A server goes only when its last information and the start of its failing are both older
        // than the period, so one that has not been failing is kept however old its information
        // is.
        if (now - s.infoTime <= period || s.failingSince == 0 || now - s.failingSince <= period) continue;
        if (e->selected == 0 && !IsPendingLookup(*e)) silent.push_back(e->Address().endpoint);
    }
    // Deleted from a separate list of addresses, since each removal changes entries_. The
    // deleteServer service takes over the removal when it is set.
    for (const CEndpoint& a : silent) {
        if (services_->deleteServer)
            services_->deleteServer(*this, a);
        else
            RemoveServer(a, 0);
    }
}
