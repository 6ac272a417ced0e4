// The order of the server list's rows: the sort keys of the columns, the
// filter partition and the full sort of a refill.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "engine/ServerController.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "views/ServerListKeys.h"
#include "views/ServerListRows.h"

using serverlist::AddOnKind;
using serverlist::PingKey;

namespace {

constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
// A ping sample older than this, with no newer answer, sorts after every
// fresh one; stale samples still sort among themselves by their value, so a
// list refreshed a while ago sorts by ping too.
constexpr int64_t kStalePingMs = 10000;
constexpr int64_t kStalePingKey = 1000000;

template <typename T>
int Three(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}
int Bytes(std::string_view a, std::string_view b) {
    const int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

namespace serverlist {

int64_t PingKey(const CServerState& s, int64_t now) {
    if (s.lastPingTime != 0 && now - s.lastPingTime > kStalePingMs && now - s.infoTime > kStalePingMs)
        return kStalePingKey + int64_t(s.averagePing * 10.0f);
    return int64_t(s.averagePing * 10.0f);
}

int64_t PingStaleAt(const CServerState& s) {
    if (s.lastPingTime == 0) return 0;
    return std::max<int64_t>(s.lastPingTime, s.infoTime) + kStalePingMs + 1;
}

int AddOnKind(int columnId) {
    return columnId == kColumnAddOn ? 0 : columnId == kColumnAntiCheat ? 1 : 2;
}

}  // namespace serverlist

namespace {

// One sort key's values of every record, read once before a sort so that
// the comparisons read two small arrays instead of the entries. Texts with
// many ties are read as ranks; other texts keep their first eight bytes
// after the start all of them share as a number, and only equal prefixes
// read the texts.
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
                case kColumnPing: {
                    numbers_[i] = PingKey(s, now);
                    const int64_t staleAt = serverlist::PingStaleAt(s);
                    if (staleAt > now) changes_.emplace_back(staleAt, int(i));
                    break;
                }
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
        // Texts that all begin alike ("Clan server #1", "#2", ...) are
        // told apart by the bytes after what they share.
        size_t shared = n ? TextAt(0).size() : 0;
        for (size_t i = 1; i < n && shared > 0; ++i) {
            const std::string_view a = TextAt(0), b = TextAt(i);
            shared = size_t(std::mismatch(a.begin(), a.begin() + std::min(shared, b.size()), b.begin()).first - a.begin());
        }
        for (size_t i = 0; i < n; ++i) numbers_[i] = Prefix(TextAt(i).substr(shared));
    }

    // When a key read now changes by time alone; 0: never.
    // (time, record) of each key read now that changes by time alone.
    std::vector<std::pair<int64_t, int>>& Changes() { return changes_; }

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
    std::vector<std::pair<int64_t, int>> changes_;
};

}  // namespace

void ServerListRows::SortRows() {
    ++sorts_;
    const auto passed = std::stable_partition(order_.begin(), order_.end(), [](const Row* r) { return r->passes; });
    std::vector<KeyValues> keys;
    keys.reserve(2);
    keyChanges_.clear();
    for (int k = 0; k < 2 && columns_.GetSortKey(k).id != 0; ++k) {
        keys.emplace_back(records_, columns_.GetSortKey(k));
        if (keyChanges_.empty()) keyChanges_ = std::move(keys.back().Changes());
    }
    std::make_heap(keyChanges_.begin(), keyChanges_.end(), std::greater<>());
    const Row* base = records_.data();
    // Equal rows fall back to the list order (without keys, that is all).
    auto less = [&](const Row* a, const Row* b) {
        for (const KeyValues& key : keys)
            if (const int r = key.Compare(*a, size_t(a - base), *b, size_t(b - base))) return r < 0;
        return a->position < b->position;
    };
    std::sort(order_.begin(), passed, less);
    std::sort(passed, order_.end(), less);
    for (size_t i = 0; i < order_.size(); ++i) order_[i]->row = int(i);
}

// ------------------------------------------------------------------ changed rows

void ServerListRows::MarkRowsChanged(int first, int last) {
    if (changedAll_) return;
    last = std::min(last, int(records_.size()) - 1);
    for (int i = std::max(first, 0); i <= last; ++i) {
        Row& row = records_[size_t(i)];
        if (row.changed) continue;
        row.changed = 1;
        changed_.push_back(i);
    }
    // Placing k rows reads about k * log n entries, a full sort every one
    // once: past an eighth of the list the full sort is cheaper.
    if (changed_.size() > 64 && changed_.size() * 8 > records_.size()) changedAll_ = true;
}

bool ServerListRows::OrderDue() const {
    if (stale_) return false;  // the next refill rebuilds and sorts
    if (changedAll_ || !changed_.empty()) return true;
    return !keyChanges_.empty() && int64_t(controller_.GetServices().model.Now()) >= keyChanges_.front().first;
}

void ServerListRows::Reorder() {
    if (!host_ || !host_->IsShown()) return;  // showing refills
    const int64_t now = controller_.GetServices().model.Now();
    // Rows whose ping went stale since are changed rows too; one whose
    // server answered meanwhile goes stale later.
    const auto later = std::greater<>();
    while (!keyChanges_.empty() && keyChanges_.front().first <= now) {
        std::pop_heap(keyChanges_.begin(), keyChanges_.end(), later);
        const int record = keyChanges_.back().second;
        keyChanges_.pop_back();
        if (size_t(record) >= records_.size()) continue;
        const int64_t at = serverlist::PingStaleAt(records_[size_t(record)].entry->State());
        if (at > now) {
            keyChanges_.emplace_back(at, record);
            std::push_heap(keyChanges_.begin(), keyChanges_.end(), later);
        } else {
            MarkRowsChanged(record, record);
        }
    }
    if (stale_ || changedAll_) return FillList(false, false);
    lastRefill_ = controller_.GetServices().model.Tick();
    if (changed_.empty()) return;

    // The order without the changed rows is still sorted; each changed row
    // goes where a binary search over it finds its place.
    const SortKey keys[2] = {columns_.GetSortKey(0), columns_.GetSortKey(1)};
    auto less = [&](const Row* a, const Row* b) {
        if (a->passes != b->passes) return a->passes > b->passes;
        for (const SortKey& key : keys) {
            if (key.id == 0) break;
            if (const int r = CompareEntries(*a, *b, key.id)) return key.descending ? r > 0 : r < 0;
        }
        return a->position < b->position;
    };
    CServerList& list = List();
    for (const int i : changed_) {
        Row& row = records_[size_t(i)];
        row.passes = list.filter.Matches(*row.entry);
        if (keys[0].id == kColumnPing || keys[1].id == kColumnPing) {
            const int64_t at = serverlist::PingStaleAt(row.entry->State());
            if (at > now) {
                keyChanges_.emplace_back(at, i);
                std::push_heap(keyChanges_.begin(), keyChanges_.end(), later);
            }
        }
    }
    // Most changes move nothing: a row still ordered against neighbours
    // that did not change stays where it is.
    const int count = int(order_.size());
    auto inPlace = [&](const Row& row) {
        const Row* before = row.row > 0 ? order_[size_t(row.row - 1)] : nullptr;
        const Row* after = row.row + 1 < count ? order_[size_t(row.row + 1)] : nullptr;
        return (!before || (!before->changed && less(before, &row))) && (!after || (!after->changed && less(&row, after)));
    };
    std::vector<Row*> placed;
    for (const int i : changed_) {
        Row& row = records_[size_t(i)];
        if (!inPlace(row)) placed.push_back(&row);
    }
    for (const int i : changed_) records_[size_t(i)].changed = 0;
    for (Row* row : placed) row->changed = 1;
    changed_.clear();
    if (placed.empty()) return;
    ++sorts_;
    refilling_ = true;
    const bool markSelected = mark_ >= 0 && mark_ < GetItemCount() && host_->IsRowSelected(mark_);
    bool moved = false;
    if (placed.size() == 1) {
        // The usual case at rest (the current server's ping): the row moves
        // over the rows between its old and new place, nothing else is touched.
        Row* row = placed.front();
        row->changed = 0;
        const auto old = order_.begin() + row->row;
        auto at = std::upper_bound(order_.begin(), old, row, less);
        if (at == old) at = std::upper_bound(old + 1, order_.end(), row, less) - 1;
        moved = at != old;
        const auto first = std::min(old, at), last = std::max(old, at);
        if (at < old) std::rotate(at, old, old + 1);
        else std::rotate(old, old + 1, at + 1);
        for (auto it = first; it <= last; ++it) (*it)->row = int(it - order_.begin());
    } else {
        std::sort(placed.begin(), placed.end(), less);
        std::vector<Row*> rest;
        rest.reserve(order_.size() - placed.size());
        for (Row* row : order_)
            if (!row->changed) rest.push_back(row);
        std::vector<Row*> merged;
        merged.reserve(order_.size());
        auto from = rest.begin();
        for (Row* row : placed) {
            const auto at = std::upper_bound(from, rest.end(), row, less);
            merged.insert(merged.end(), from, at);
            merged.push_back(row);
            row->changed = 0;
            from = at;
        }
        merged.insert(merged.end(), from, rest.end());
        moved = merged != order_;
        order_ = std::move(merged);
        for (size_t i = 0; i < order_.size(); ++i) order_[i]->row = int(i);
    }
    if (moved) {
        Repaint();
        // The selected records are those of the last refill: their new rows.
        std::vector<int> selected;
        for (const int i : selectedRecords_) selected.push_back(records_[size_t(i)].row);
        std::sort(selected.begin(), selected.end());
        ApplyRowSelection(markSelected, std::move(selected));
    }
    refilling_ = false;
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

ColorRef ServerListRows::GetItemBkColor(int item, ColorRef defaultColor) const {
    const Row* row = RowAt(item);
    if (!row) return defaultColor;
    // The filter result is kept for the next sort, as the refill keeps it.
    const_cast<Row*>(row)->passes = List().filter.Matches(*row->entry);
    return row->passes ? defaultColor : BlendColor(defaultColor, kRed, 90, 10);
}
