#include "views/ServerListRows.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "engine/ServerListQuery.h"
#include "foundation/events/DebugLog.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/Str.h"
#include "model/ForeignLists.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"

namespace {

constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
constexpr ColorRef kOlive = MakeColorRef(176, 176, 0);
// A ping sample older than this, with no newer answer, sorts last.
constexpr int64_t kStalePingMs = 10000;
constexpr int64_t kStalePingKey = 1000000;
// The re-sort runs at most this often.
constexpr uint32_t kResortMs = 1000;
// Server changes that show in a column.
constexpr uint32_t kShownChanges = kServerChangeRules | kServerChangeInfo | kServerChangeGameKind | kServerChangeLimits;
constexpr int kRowHeight = 15;

struct ColumnDef {
    unsigned title;
    int id;
    bool shown;
    int width;
    int format;
    bool chain;
    bool descending;  // the direction of the first click
};
// Definition order: the order of the header and of the header menu.
constexpr ColumnDef kColumns[] = {
    {61270, kColumnNo, true, 20, kFormatRight, false, false},
    {61254, kColumnAddress, false, 100, kFormatLeft, false, false},
    {61237, kColumnName, true, 250, kFormatLeft, false, false},
    {61213, kColumnGame, true, 40, kFormatLeft, true, false},
    {61334, kColumnMap, true, 70, kFormatLeft, true, false},
    {61335, kColumnPlayers, true, 70, kFormatLeft, true, true},
    {61249, kColumnPing, true, 100, kFormatLeft, false, false},
    {61404, kColumnVersion, false, 100, kFormatLeft, true, false},
    {61336, kColumnLocation, false, 100, kFormatLeft, false, false},
    {61337, kColumnAddOn, false, 200, kFormatLeft, true, false},
    {61338, kColumnAntiCheat, false, 200, kFormatLeft, true, false},
    {3, kColumnRanking, false, 200, kFormatLeft, true, false},
    {61339, kColumnLimits, false, 200, kFormatLeft, true, true},
    {61340, kColumnComment, false, 200, kFormatLeft, true, false},
};

template <typename T>
int Three(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}
int Bytes(std::string_view a, std::string_view b) {
    const int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int AddOnKind(int columnId) {
    return columnId == kColumnAddOn ? 0 : columnId == kColumnAntiCheat ? 1 : 2;
}

int64_t PingKey(const CServerState& s, int64_t now) {
    if (s.lastPingTime != 0 && now - s.lastPingTime > kStalePingMs && now - s.infoTime > kStalePingMs)
        return kStalePingKey;
    return int64_t(s.averagePing * 10.0f);
}

// The letter a name is found by: leading brackets, carets, underscores and
// grave accents are skipped; anything but an upper-case letter counts as its
// code minus 32, so lower-case letters match their key.
int FirstSignificant(std::string_view name) {
    size_t i = 0;
    while (i < name.size() && std::string_view("[\\]^_`").find(name[i]) != std::string_view::npos) ++i;
    if (i == name.size()) return -1;
    const int c = static_cast<unsigned char>(name[i]);
    return c >= 'A' && c <= 'Z' ? c : c - 32;
}

bool HasResolvedAddress(const CServerEntry& e) {
    const CHostAddress& a = e.Address();
    return a.endpoint.port != 0 && !a.host.empty() && a.endpoint.ip != 0 && a.endpoint.ip != kIpNone;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

}  // namespace

ServerListRows::ServerListRows(CServerController& controller, core::IUserInterface& ui, IClipboard& clipboard)
    : controller_(controller), ui_(ui), clipboard_(clipboard) {
    SetOwnerDataCount(0);
}

ServerListRows::~ServerListRows() {
    DisconnectAll();
    Unwatch();
}

void ServerListRows::WatchCurrentList() {
    CServerList* current = &List();
    if (watched_ == current) return;
    Unwatch();
    if (current->Observer()) return;  // another view has it
    current->SetObserver(&watch_);
    watched_ = current;
}

void ServerListRows::Unwatch() {
    if (!watched_) return;
    // A deleted list is gone from the collection: only a list still held is told.
    IServerListCollection& lists = controller_.GetServices().lists;
    for (size_t i = 0; i < lists.GetCount(); ++i)
        if (&lists.GetAt(i) == watched_ && watched_->Observer() == &watch_) watched_->SetObserver(nullptr);
    watched_ = nullptr;
}

void ServerListRows::ListRowsMoved() {
    stale_ = true;
    Repaint();
}

void ServerListRows::Repaint() {
    if (host_ && host_->IsShown()) host_->Repaint();
}

template <typename Shows>
static void RepaintRowsInSight(IServerListHost& host, const std::vector<ServerListRows::Row*>& order, Shows shows) {
    int first = 0;
    int last = -1;
    if (!host.RowsInSight(first, last)) {
        host.Repaint();
        return;
    }
    last = std::min(last, int(order.size()) - 1);
    for (int row = std::max(first, 0); row <= last; ++row)
        if (shows(*order[size_t(row)])) host.RepaintRow(row);
}

void ServerListRows::ListRowsChanged(int first, int last) {
    if (!host_ || !host_->IsShown()) return;
    // Stale records are rebuilt before the next paint, which draws them all.
    if (stale_) return host_->Repaint();
    RepaintRowsInSight(*host_, order_, [&](const Row& r) { return r.position >= first && r.position <= last; });
}

void ServerListRows::RepaintCurrentServer() {
    if (!host_ || !host_->IsShown()) return;
    if (stale_) return host_->Repaint();
    // Entries of one address share their state with the current server.
    const CServerState* current = &controller_.GetCurrentServer().State();
    RepaintRowsInSight(*host_, order_, [&](const Row& r) { return &r.entry->State() == current; });
}

void ServerListRows::AddColumns() {
    for (const ColumnDef& c : kColumns)
        columns_.AddColumnById(c.title, 0, c.format, c.shown, c.chain, c.width, c.id, c.descending);
}

void ServerListRows::Start(CEventSource* timer100) {
    if (timer100) timer100->Connect(this, "CServerListView::OnInitialUpdate");
    controller_.serverListSource.Connect(this, "CServerListView::OnInitialUpdate");
    controller_.serverSource.Connect(this, "CServerListView::OnInitialUpdate");
    SetItemLines(1, kRowHeight);
    WatchCurrentList();
    FillList(true, false);
}

CServerList& ServerListRows::List() const { return controller_.GetCurrentServerList(); }

// ------------------------------------------------------------------ refill

void ServerListRows::Rebuild() {
    const CServerList& list = List();
    records_.clear();
    records_.reserve(list.Size());
    for (size_t i = 0; i < list.Size(); ++i) records_.push_back(Row{int(i), 1, &list.At(i)});
    order_.resize(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) order_[i] = &records_[i];
    stale_ = false;
}

namespace {

// One sort key's values of every record, read once before a sort so that
// the comparisons read two small arrays instead of the entries. Texts with
// many ties are read as ranks; other texts keep their first eight bytes as
// a number, and only equal prefixes read the texts.
class KeyValues {
public:
    KeyValues(const std::vector<ServerListRows::Row>& records, const SortKey& key)
        : id_(key.id), descending_(key.descending) {
        const size_t n = records.size();
        const int64_t now = n ? int64_t(records[0].entry->State().Context().Now()) : 0;
        switch (id_) {
            case kColumnNo:
            case kColumnAddress:
            case kColumnPlayers:
            case kColumnPing: kind_ = kNumber; break;
            case kColumnName:
            case kColumnVersion:
            case kColumnLocation:
            case kColumnComment: kind_ = kText; break;
            case kColumnMap: kind_ = kNoCaseText; break;
            default: kind_ = kEntries; break;
        }
        if (kind_ == kEntries) return;
        numbers_.resize(n);
        if (kind_ != kNumber) {
            ends_.resize(n);
            size_t total = 0;
            for (const ServerListRows::Row& row : records) total += Text(row).size();
            arena_.reserve(total);
        }
        for (size_t i = 0; i < n; ++i) {
            const ServerListRows::Row& row = records[i];
            const CServerState& s = row.entry->State();
            switch (id_) {
                case kColumnNo: numbers_[i] = row.position; break;
                case kColumnAddress: {
                    const CEndpoint& at = row.entry->Address().endpoint;
                    numbers_[i] = int64_t(at.GetIpHostOrder()) << 16 | at.port;
                    break;
                }
                case kColumnPlayers:
                    numbers_[i] = int64_t(uint16_t(s.info.players - s.info.bots)) << 16 | s.info.players;
                    break;
                case kColumnPing: numbers_[i] = PingKey(s, now); break;
                default:
                    arena_ += Text(row);
                    ends_[i] = arena_.size();
                    break;
            }
        }
        if (kind_ == kNumber) return;
        // The texts lie side by side in one block, so a sort's random pairs
        // read nearby memory instead of every server's state; texts compared
        // without case are kept folded and compare byte-wise too.
        if (kind_ == kNoCaseText)
            for (char& c : arena_) c = AsciiToLower(c);
        if (RankTies()) return;
        for (size_t i = 0; i < n; ++i) numbers_[i] = Prefix(TextAt(i));
    }

    // Three-way, in the key's direction.
    int Compare(const ServerListRows::Row& a, size_t ia, const ServerListRows::Row& b, size_t ib) const {
        int r;
        if (kind_ == kEntries) {
            r = ServerListRows::CompareEntries(a, b, id_);
        } else if (numbers_[ia] != numbers_[ib]) {
            r = numbers_[ia] < numbers_[ib] ? -1 : 1;
        } else if (kind_ == kNumber) {
            r = 0;
        } else {
            r = Bytes(TextAt(ia), TextAt(ib));
        }
        return descending_ ? -r : r;
    }

private:
    enum Kind { kNumber, kText, kNoCaseText, kEntries };

    // Where many records share a text (many servers on one map, one
    // version), each text becomes its rank among the distinct texts, so
    // ties are numbers and never read a text. Names are nearly all
    // distinct: the first records show that, and the texts stay.
    bool RankTies() {
        constexpr size_t kSample = 4096;
        const size_t n = ends_.size();
        std::unordered_map<std::string_view, uint32_t> ids;
        std::vector<std::string_view> distinct;
        for (size_t i = 0; i < n; ++i) {
            if (i == kSample && distinct.size() > kSample / 2) return false;
            const auto [at, added] = ids.try_emplace(TextAt(i), uint32_t(distinct.size()));
            if (added) distinct.push_back(at->first);
            numbers_[i] = at->second;
        }
        std::vector<std::pair<int64_t, uint32_t>> sorted(distinct.size());
        for (size_t k = 0; k < distinct.size(); ++k) sorted[k] = {Prefix(distinct[k]), uint32_t(k)};
        std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return Bytes(distinct[a.second], distinct[b.second]) < 0;
        });
        std::vector<int64_t> rank(distinct.size());
        for (size_t k = 0; k < sorted.size(); ++k) rank[sorted[k].second] = int64_t(k);
        for (int64_t& number : numbers_) number = rank[size_t(number)];
        kind_ = kNumber;
        return true;
    }
    // Text i of the arena (found by offsets: the object may move).
    std::string_view TextAt(size_t i) const {
        const size_t start = i ? ends_[i - 1] : 0;
        return std::string_view(arena_).substr(start, ends_[i] - start);
    }
    // The text a text key sorts by.
    std::string_view Text(const ServerListRows::Row& row) const {
        const CServerState& s = row.entry->State();
        switch (id_) {
            case kColumnName: return s.info.name;
            case kColumnVersion: return s.info.version;
            case kColumnLocation: return s.locationLong;
            case kColumnComment: return row.entry->comment;
            case kColumnMap: return s.info.map;
            default: return {};
        }
    }
    // The first eight bytes big-endian (zeros after a short text): ordered
    // as the texts are wherever two prefixes differ. Non-negative.
    static int64_t Prefix(std::string_view text) {
        uint64_t value = 0;
        for (size_t i = 0; i < 8; ++i) value = value << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
        return int64_t(value >> 1);  // the lowest bit goes: equal prefixes then compare the texts
    }

    int id_;
    bool descending_;
    Kind kind_ = kEntries;
    std::vector<int64_t> numbers_;
    std::string arena_;
    std::vector<size_t> ends_;  // of each text in the arena
};

}  // namespace

void ServerListRows::SortRows() {
    const auto passed = std::stable_partition(order_.begin(), order_.end(), [](const Row* r) { return r->passes; });
    std::vector<KeyValues> keys;
    keys.reserve(2);
    for (int k = 0; k < 2 && columns_.GetSortKey(k).id != 0; ++k) keys.emplace_back(records_, columns_.GetSortKey(k));
    const Row* base = records_.data();
    // Equal rows fall back to the list order (without keys, that is all).
    auto less = [&](const Row* a, const Row* b) {
        for (const KeyValues& key : keys)
            if (const int r = key.Compare(*a, size_t(a - base), *b, size_t(b - base))) return r < 0;
        return a->position < b->position;
    };
    std::sort(order_.begin(), passed, less);
    std::sort(passed, order_.end(), less);
}

void ServerListRows::FillList(bool rebuild, bool force) {
    if (!force && !(host_ && host_->IsShown())) return;
    refilling_ = true;
    columns_.UpdateColumns();
    // Whether the selection mark stood on a row the list showed selected.
    const bool markSelected = host_ && mark_ >= 0 && mark_ < GetItemCount() && host_->IsRowSelected(mark_);

    CServerList& list = List();
    if (rebuild || stale_) Rebuild();
    lastRefill_ = controller_.GetServices().model.Tick();
    for (Row& row : records_) row.passes = list.filter.Matches(*row.entry);
    SortRows();
    SetListIntensity(kFullIntensity);
    SetOwnerDataCount(int(order_.size()));
    if (mark_ >= RowCount()) mark_ = RowCount() - 1;

    std::vector<int> selected = SelectedRows();
    int newMark = -1;
    const CServerEntry& current = controller_.GetCurrentServer();
    if (markSelected && HasResolvedAddress(current) && !selected.empty()) {
        newMark = selected.front();
        const CEndpoint& at = current.Address().endpoint;
        for (int row : selected)
            if (order_[size_t(row)]->entry->MatchesAddress(at.ip, at.port)) {
                newMark = row;
                break;
            }
        mark_ = newMark;
    }
    if (host_) host_->ApplySelection(selected, newMark);
    refilling_ = false;
    repaintPending_ = false;
}

void ServerListRows::EnsureFresh() {
    if (stale_) FillList(true, true);
}

std::vector<int> ServerListRows::SelectedRows() const {
    std::vector<int> rows;
    if (stale_) return rows;
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i]->entry->selected) rows.push_back(int(i));
    return rows;
}

const ServerListRows::Row* ServerListRows::RowAt(int row) const {
    return !stale_ && row >= 0 && row < RowCount() ? order_[size_t(row)] : nullptr;
}

CServerEntry* ServerListRows::EntryAt(int row) const {
    const Row* r = RowAt(row);
    return r ? r->entry : nullptr;
}

int ServerListRows::RowOf(const CServerEntry* entry) const {
    if (stale_) return -1;
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i]->entry == entry) return int(i);
    return -1;
}

// ------------------------------------------------------------------ events

bool ServerListRows::Hold() {
    return host_ && host_->IsShown() && noOrderOnCapture_.Get() != 0 && host_->IsPointerOver();
}

void ServerListRows::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId == kEventServerList) {
        // The records may point at entries that are gone, shown or not.
        stale_ = true;
        WatchCurrentList();
        if (batching_ == 0) FillList(true, false);
    } else if (sourceId == kEventTimer100) {
        const uint32_t now = controller_.GetServices().model.Tick();
        if (now - lastRefill_ > kResortMs) {
            if (Hold()) {
                repaintPending_ = true;
                if (host_) host_->Repaint();
            } else {
                FillList(false, false);
            }
        }
    } else if (sourceId == kEventServer) {
        if (uint32_t(a) & kShownChanges) {
            if (Hold()) repaintPending_ = true;
            // Another server became current: every row may show it.
            if (uint32_t(a) == kServerReplaced)
                Repaint();
            else
                RepaintCurrentServer();
        }
    }
    if (repaintPending_ && !Hold()) {
        repaintPending_ = false;
        FillList(true, false);
    }
}

template <typename Action>
void ServerListRows::Batch(Action action) {
    ++batching_;
    try {
        action();
    } catch (...) {
        --batching_;
        throw;
    }
    --batching_;
    if (batching_ == 0 && stale_) FillList(true, false);
}

void ServerListRows::OnSelectionChanged(const std::vector<int>& selectedRows) {
    if (refilling_) return;
    if (stale_) {
        // Rows of a stale order name nothing: show the entries' flags.
        EnsureFresh();
        return;
    }
    if (selectedRows.size() == 1) {
        CServerEntry* entry = EntryAt(selectedRows.front());
        if (!entry) return;
        Batch([&] { controller_.SetCurrentServer(*entry, kServerChangeAll, this); });
        return;
    }
    std::vector<CEndpoint> addresses;
    for (int row : selectedRows)
        if (const CServerEntry* e = EntryAt(row)) addresses.push_back(e->Address().endpoint);
    Batch([&] {
        controller_.CommitCurrentServer();
        CServerList& list = List();
        list.SetAllSelected(false);
        for (const CEndpoint& at : addresses) list.SetSelected(at.ip, at.port, 0, true);
        controller_.serverListSource.Fire(this, kSelectionChanged, 0);
    });
}

// ------------------------------------------------------------------ getters

int ServerListRows::ColumnId(int cell) const {
    const auto& columns = columns_.Columns();
    return cell >= 0 && cell < int(columns.size()) ? columns[size_t(cell)].id : 0;
}

std::string ServerListRows::ColumnTextOf(const Row& row, int columnId) {
    const CServerEntry& e = *row.entry;
    const CServerState& s = e.State();
    switch (columnId) {
        case kColumnNo: return std::to_string(row.position + 1);
        case kColumnAddress: return e.GetAddressText(true, false);
        case kColumnName: return s.info.name;
        case kColumnGame: return e.GetGameText(false);
        case kColumnMap: return s.info.map;
        case kColumnPlayers: return e.GetPlayersText();
        case kColumnPing: return e.GetPingText();
        case kColumnVersion: return e.GetVersionText(false);
        case kColumnLocation: return s.GetLocationText();
        case kColumnAddOn:
        case kColumnAntiCheat:
        case kColumnRanking: return s.GetAddOnsText(AddOnKind(columnId), false, false);
        case kColumnLimits: return e.GetLimitsText();
        case kColumnComment: return e.comment;
        default: return {};
    }
}

int ServerListRows::CompareEntries(const Row& ra, const Row& rb, int columnId) {
    const CServerEntry& a = *ra.entry;
    const CServerEntry& b = *rb.entry;
    const CServerState& sa = a.State();
    const CServerState& sb = b.State();
    switch (columnId) {
        case kColumnNo: return Three(ra.position, rb.position);
        case kColumnAddress: return a.Address().Compare(b.Address());
        case kColumnName: return Bytes(sa.info.name, sb.info.name);
        case kColumnGame:
            if (int r = Three(sa.GetGameKind(), sb.GetGameKind())) return r;
            if (int r = Bytes(sa.info.description, sb.info.description)) return r;
            return Bytes(sa.info.gameType, sb.info.gameType);
        case kColumnMap: {
            const int r = CompareNoCase(sa.info.map, sb.info.map);
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
        case kColumnPlayers:
            if (int r = Three(uint16_t(sa.info.players - sa.info.bots), uint16_t(sb.info.players - sb.info.bots)))
                return r;
            return Three(sa.info.players, sb.info.players);
        case kColumnPing: {
            const int64_t now = sa.Context().Now();
            return Three(PingKey(sa, now), PingKey(sb, now));
        }
        case kColumnVersion: return Bytes(sa.info.version, sb.info.version);
        case kColumnLocation: return Bytes(sa.locationLong, sb.locationLong);
        case kColumnAddOn:
        case kColumnAntiCheat:
        case kColumnRanking: {
            const int r = sa.info.addOns.Compare(sb.info.addOns, AddOnKind(columnId));
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
        case kColumnLimits: {
            const CServerLimits& la = sa.limits;
            const CServerLimits& lb = sb.limits;
            if (int r = Three(la.timeLimit, lb.timeLimit)) return r;
            if (int r = Three(la.fragLimit, lb.fragLimit)) return r;
            if (int r = Three(la.roundLimit, lb.roundLimit)) return r;
            return Three(la.scoreLimit, lb.scoreLimit);
        }
        case kColumnComment: return Bytes(a.comment, b.comment);
        default: return 0;
    }
}

std::string ServerListRows::GetItemText(int item, int cell) const {
    const Row* row = RowAt(item);
    return row ? ColumnTextOf(*row, ColumnId(cell)) : std::string();
}

ColorRef ServerListRows::GetCellTextColor(int item, int cell) const {
    const Row* row = RowAt(item);
    if (!row) return kDefaultColor;
    const CServerState& s = row->entry->State();
    switch (ColumnId(cell)) {
        case kColumnGame: return s.IsModInstalled() ? kDefaultColor : kRed;
        case kColumnMap:
            switch (s.GetMapStatus()) {
                case 0: return kRed;
                case 2: return kOlive;
                default: return kDefaultColor;
            }
        case kColumnPlayers: return ColorRef(row->entry->GetSlotColor());
        default: return kDefaultColor;
    }
}

void ServerListRows::GetCellColorRuns(int item, int cell, ColorRuns& runs) const {
    runs.clear();
    const Row* row = RowAt(item);
    if (!row || ColumnId(cell) != kColumnName) return;
    if (const_cast<CCachedDwordSetting&>(coloredNames_).Get() == 0) return;
    runs = row->entry->State().info.nameColors;
}

const char* GameIconId(const CServerState& s) {
    if (s.GetIcon() == 0) return nullptr;
    const CGameDef* game = s.GetGameDef();
    const ModDef* mod = s.GetMod();
    return mod && mod->Icon != 0 && mod->Acronym && *mod->Acronym ? mod->Acronym
           : game && game->Id                                     ? game->Id
                                                                  : nullptr;
}

void ServerListRows::GetCellImage(int item, int cell, int index, CellImage& image) const {
    image = CellImage{};
    const Row* row = RowAt(item);
    if (!row || ColumnId(cell) != kColumnName) return;
    const CServerEntry& e = *row->entry;
    const CServerState& s = e.State();
    const CellImage empty{kCellImageSpace, 0, 0, 0, 0};
    auto icon = [](uintptr_t id) { return CellImage{kCellImageIconId, id, 0, 0, 0}; };
    switch (index) {
        case 0: image = e.HasUserData() ? icon(kIconUserData) : empty; break;
        case 1: {
            const char* id = GameIconId(s);
            image = id ? CellImage{kCellImageIcon, reinterpret_cast<uintptr_t>(id), 0, 0, 0} : empty;
            image.overlay = 1;
            break;
        }
        case 2: image = s.info.serverType == 3 ? icon(kIconTv) : empty; break;
        case 3:
            image = s.info.password == 0 ? empty : icon(e.password.empty() ? kIconKey : kIconGreenKey);
            break;
        case 4: {
            const std::string& code = s.locationShort;
            image = CellImage{kCellImageSpace, 0, kFlagWidth, kFlagHeight, 0};
            if (CCountryTable::CodeToIndex(code) >= 0 && !g_CountryTable.GetFlagFile(code).empty())
                image = CellImage{kCellImageBitmapId, uintptr_t(CCountryTable::CodeToIndex(code)), kFlagWidth,
                                  kFlagHeight, 0};
            break;
        }
        default: break;  // the end
    }
}

ColorRef ServerListRows::GetItemBkColor(int item, ColorRef defaultColor) const {
    const Row* row = RowAt(item);
    if (!row) return defaultColor;
    // The filter result is kept for the next sort, as the refill keeps it.
    const_cast<Row*>(row)->passes = List().filter.Matches(*row->entry);
    return row->passes ? defaultColor : BlendColor(defaultColor, kRed, 90, 10);
}

uint8_t ServerListRows::GetItemIntensity(int item) const {
    const Row* row = RowAt(item);
    return row ? uint8_t(row->entry->GetFreshness()) : kFullIntensity;
}

// ------------------------------------------------------------------ keys

std::vector<CServerEntry*> ServerListRows::SelectedEntries() const {
    std::vector<CServerEntry*> out;
    for (const auto& e : List())
        if (e->selected) out.push_back(e.get());
    return out;
}

std::string ServerListRows::AddressesText(bool numeric) {
    std::vector<std::string> lines;
    for (const CServerEntry* e : SelectedEntries()) lines.push_back(e->GetAddressText(true, numeric));
    return Join(lines);
}

std::string ServerListRows::SslfText() {
    std::vector<std::string> lines;
    for (const CServerEntry* e : SelectedEntries()) lines.push_back(SslfServerLine(*e));
    return Join(lines);
}

std::string ServerListRows::ColumnText(int column) {
    EnsureFresh();
    const Row* row = RowAt(mark_);
    return row ? ColumnTextOf(*row, ColumnId(column)) : std::string();
}

void ServerListRows::CopySelection() {
    EnsureFresh();
    clipboard_.SetText(AddressesText(false));
}

void ServerListRows::SelectAll() {
    Batch([&] { controller_.SelectAllServers(); });
}

void ServerListRows::DeleteSelected() {
    Batch([&] { controller_.DeleteSelectedServers(true, -1); });
}

void ServerListRows::TypeAhead(char letter) {
    EnsureFresh();
    const int count = RowCount();
    if (mark_ < 0 || count == 0) return;
    const int key = static_cast<unsigned char>(letter);
    for (int step = 1; step <= count; ++step) {
        const int row = (mark_ + step) % count;
        CServerEntry* entry = order_[size_t(row)]->entry;
        if (FirstSignificant(entry->State().info.name) != key) continue;
        // The refill moves the mark to the new current server's row.
        Batch([&] { controller_.SetCurrentServer(*entry, kServerChangeAll, nullptr); });
        if (host_) host_->ScrollToRow(mark_);
        return;
    }
}

void ServerListRows::MoveSelection(int by) {
    EnsureFresh();
    Batch([&] { controller_.MoveSelectedServers(by, true, -1); });
    ScrollToBlock(by < 0);
}

void ServerListRows::ScrollToBlock(bool up) {
    if (!host_) return;
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    if (rows.size() == 1) {
        host_->ScrollToRow(rows.front());
        return;
    }
    // The row scrolled to last ends in view: the top of a block moving up.
    if (up) {
        host_->ScrollToRow(rows.back());
        host_->ScrollToRow(rows.front());
    } else {
        host_->ScrollToRow(rows.front());
        host_->ScrollToRow(rows.back());
    }
}

void ServerListRows::ScrollToSelection() {
    const std::vector<int> rows = SelectedRows();
    if (host_ && !rows.empty()) host_->ScrollToRow(rows.front());
}

// ------------------------------------------------------------------ menu

std::vector<ServerListMenuItem> ServerListRows::BuildMenu() {
    EnsureFresh();
    using Item = ServerListMenuItem;
    const size_t selected = SelectedEntries().size();
    const bool one = selected == 1;
    auto text = [](unsigned id) { return CStringEx::LoadTranslated(id); };
    auto command = [](std::string t, int action, int parameter, bool enabled) {
        return Item{Item::kCommand, std::move(t), MenuCommand(action, parameter), enabled};
    };
    auto separator = [] { return Item{Item::kSeparator, {}, 0, true}; };
    auto popup = [](std::string t) { return Item{Item::kPopupBegin, std::move(t), 0, true}; };
    auto popupEnd = [] { return Item{Item::kPopupEnd, {}, 0, true}; };

    std::vector<Item> menu;
    menu.push_back(command(text(61341), kActionConnect, 0, one));
    menu.push_back(popup(text(61273)));
    menu.push_back(command(text(61423), kActionCopy, kCopyAddress, true));
    menu.push_back(command("IP:Port", kActionCopy, kCopyIpPort, true));
    menu.push_back(command("SSLF", kActionCopy, kCopySslf, true));
    menu.push_back(separator());
    const auto& columns = columns_.Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].shown) menu.push_back(command(columns[i].title, kActionCopy, int(i), one));
    menu.push_back(popupEnd());
    menu.push_back(separator());
    menu.push_back(command(text(61342) + "\tDel", kActionDelete, 0, true));
    const int current = controller_.GetCurrentListIndex();
    const int lists = int(controller_.GetServices().lists.GetCount());
    for (int action : {kActionMoveTo, kActionCopyTo}) {
        menu.push_back(popup(text(action == kActionMoveTo ? 61343 : 61344)));
        for (int i = 0; i < lists && i < 256; ++i)
            menu.push_back(command(controller_.GetServerList(i).GetCaption(), action, i, i != current));
        menu.push_back(popupEnd());
    }
    menu.push_back(separator());
    menu.push_back(popup(text(61347)));
    menu.push_back(command(text(61345) + "\t+", kActionChangeId, kIdIncrease, true));
    menu.push_back(command(text(61346) + "\t-", kActionChangeId, kIdDecrease, true));
    menu.push_back(command(text(61293), kActionChangeId, kIdSet, true));
    menu.push_back(separator());
    menu.push_back(command(text(61391), kActionChangeId, kIdResequence, true));
    menu.push_back(popupEnd());
    menu.push_back(command(text(61390), kActionResetPing, 0, true));
    menu.push_back(separator());
    menu.push_back(command(text(61348) + "...", kActionProperties, 0, one));
    std::string trace = text(32900);
    // The menu text ends at the second tab (the rest is the status tip).
    if (const size_t tab = trace.find('\t'); tab != std::string::npos)
        if (const size_t second = trace.find('\t', tab + 1); second != std::string::npos) trace.resize(second);
    menu.push_back(command(trace, kActionTraceRoute, 0, one));
    menu.push_back(separator());
    const auto entries = SelectedEntries();
    const bool rcon = !entries.empty() &&
                      std::all_of(entries.begin(), entries.end(), [](const CServerEntry* e) { return e->HasRconAccess(); });
    menu.push_back(command(text(61282), kActionRconStatus, 0, rcon));
    return menu;
}

void ServerListRows::RunCommand(int command) {
    EnsureFresh();
    const int action = command >> 8;
    const int parameter = command & 0xFF;
    switch (action) {
        case kActionConnect:
            if (connect_) connect_();
            break;
        case kActionCopy: Copy(parameter); break;
        case kActionDelete: DeleteSelected(); break;
        case kActionMoveTo:
        case kActionCopyTo:
            if (parameter < int(controller_.GetServices().lists.GetCount()))
                Batch([&] { controller_.CopySelectedServers(action == kActionMoveTo, parameter); });
            break;
        case kActionChangeId: ChangeId(parameter); break;
        case kActionResetPing: ResetAveragePing(); break;
        case kActionProperties:
            if (dialogs_) dialogs_->ShowServerProperties(controller_.GetCurrentServer(), IViewDialogs::ServerPage::Main);
            break;
        case kActionRconStatus: RconStatus(); break;
        case kActionTraceRoute:
            if (dialogs_) dialogs_->ShowTraceRoute(controller_.GetCurrentServer().Address().host);
            break;
        default: break;
    }
}

void ServerListRows::Copy(int parameter) {
    switch (parameter) {
        case kCopyAddress: clipboard_.SetText(AddressesText(false)); break;
        case kCopyIpPort: clipboard_.SetText(AddressesText(true)); break;
        case kCopySslf: clipboard_.SetText(SslfText()); break;
        default: clipboard_.SetText(ColumnText(parameter)); break;
    }
}

void ServerListRows::ChangeId(int kind) {
    switch (kind) {
        case kIdIncrease:
        case kIdDecrease: MoveSelection(kind == kIdIncrease ? 1 : -1); break;
        case kIdSet: SetId(); break;
        case kIdResequence: {
            std::vector<CEndpoint> addresses;
            addresses.reserve(order_.size());
            for (const Row* row : order_) addresses.push_back(row->entry->Address().endpoint);
            Batch([&] { controller_.MoveServers(addresses, 0, false, -1); });
            break;
        }
        default: break;
    }
}

void ServerListRows::SetId() {
    if (!dialogs_) return;
    IViewDialogs::ValueRequest request;
    request.caption = CStringEx::LoadTranslated(61347);
    request.label = CStringEx::LoadTranslated(61349) + ":";
    const std::optional<std::string> answer = dialogs_->ChangeValue(request);
    // The list may have changed while the dialog was open.
    EnsureFresh();
    if (answer) {
        std::string_view text = *answer;
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        long long n = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (!text.empty() && error == std::errc() && end == text.data() + text.size() && n >= 0 &&
            n <= static_cast<long long>(List().Size())) {
            Batch([&] { controller_.MoveSelectedServers(int(n), false, -1); });
        } else {
            ui_.ShowMessage(CStringEx::LoadTranslated(172), {}, core::MessageIcon::Error);
        }
    }
    ScrollToSelection();
}

void ServerListRows::ResetAveragePing() {
    for (CServerEntry* e : SelectedEntries()) e->State().averagePing = float(e->State().ping);
    Batch([&] { controller_.RefreshCurrentServer(kServerChangePing); });
}

void ServerListRows::RconStatus() {
    const ServerListQueryServices* services = controller_.GetQueryServices();
    if (!services) return;
    for (CServerEntry* e : SelectedEntries()) {
        CServerListQuery query(*services, *e);
        query.SendRconText("/listplayers", 0, false);
    }
}
