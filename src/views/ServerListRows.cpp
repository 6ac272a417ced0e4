// The rows' records, their refill and the events that keep them current.
#include "views/ServerListRows.h"

#include <algorithm>
#include <utility>

#include "engine/ServerController.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerList.h"
#include "model/ServerState.h"

namespace {

// The re-sort runs at most this often.
constexpr uint32_t kResortMs = 1000;
// Rows in sight whose tint may step are looked at no more often than this,
// so that the steps of rows answered a few seconds apart redraw together.
constexpr uint32_t kFadeCheckMs = 5000;
static_assert(ServerListRows::kFadeStepMs * ServerListRows::kFadeSteps == CServerEntry::kFreshnessMs);
// Changed rows in sight redraw at most this often.
constexpr uint32_t kPaintMs = 250;
// Server changes that show in a column.
constexpr uint32_t kShownChanges = kServerChangeRules | kServerChangeInfo | kServerChangeGameKind | kServerChangeLimits;
constexpr int kRowHeight = 15;

bool HasResolvedAddress(const CServerEntry& e) {
    const CHostAddress& a = e.Address();
    return a.endpoint.port != 0 && !a.host.empty() && a.endpoint.ip != 0 && a.endpoint.ip != kIpNone;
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
static void RepaintRowsInSight(IServerListHost& host, const std::vector<ServerListRows::Row*>& order, Shows&& shows) {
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
    // A hidden list is refilled when shown; stale records are rebuilt before
    // the next paint, which draws them all.
    if (!host_ || !host_->IsShown()) return;
    if (stale_) return host_->Repaint();
    MarkRowsChanged(first, last);
    NoteFading(first, last);
    last = std::min(last, int(records_.size()) - 1);
    for (int i = std::max(first, 0); i <= last; ++i) records_[size_t(i)].paint = 1;
    paintDue_ = true;
    PaintChangedRows();
}

void ServerListRows::PaintChangedRows() {
    if (!paintDue_) return;
    const uint32_t now = controller_.GetServices().model.Tick();
    // While a pass runs, its steps bring notices and ticks often enough.
    const CServerList& list = List();
    const bool passing = list.refreshRequested || list.refreshPosition != -1;
    if (passing && now - lastPaint_ < kPaintMs) return;
    lastPaint_ = now;
    paintDue_ = false;
    // A hidden list or stale rows: the next paint draws every row. Rows out
    // of sight keep their mark; they are drawn whole when they come into sight.
    if (host_ && host_->IsShown() && !stale_)
        RepaintRowsInSight(*host_, order_, [](Row& r) { return std::exchange(r.paint, uint8_t(0)) != 0; });
}

int ServerListRows::FadeStep(int64_t now, int64_t answered) {
    return int(std::clamp<int64_t>(now - answered, 0, CServerEntry::kFreshnessMs) / kFadeStepMs);
}

void ServerListRows::RepaintFading(uint32_t tick) {
    if (tick - lastFadeTick_ < fadeDelay_ || !host_ || !host_->IsShown() || stale_) return;
    lastFadeTick_ = tick;
    // Nothing has stepped since the last look when that saw every answer at its last step.
    const int64_t now = controller_.GetServices().model.Now();
    const int64_t then = std::exchange(lastFadeNow_, now);
    if (then >= fadeUntil_) return;
    // The next look: when the first row in sight steps again, but not
    // sooner than kFadeCheckMs, nor later than a step (rows scrolled into sight).
    int64_t next = now + kFadeStepMs;
    RepaintRowsInSight(*host_, order_, [&](const Row& r) {
        const int64_t answered = int64_t(r.entry->State().infoTime);
        const int step = FadeStep(now, answered);
        if (step < kFadeSteps) next = std::min(next, answered + (step + 1) * kFadeStepMs);
        return step != FadeStep(then, answered);
    });
    fadeDelay_ = uint32_t(std::clamp<int64_t>(next - now, kFadeCheckMs, kFadeStepMs));
}

void ServerListRows::NoteFading(int first, int last) {
    last = std::min(last, int(records_.size()) - 1);
    for (int i = std::max(first, 0); i <= last; ++i)
        fadeUntil_ = std::max(fadeUntil_, int64_t(records_[size_t(i)].entry->State().infoTime) + CServerEntry::kFreshnessMs);
}

void ServerListRows::RepaintCurrentServer() {
    if (!host_ || !host_->IsShown()) return;
    if (stale_) return host_->Repaint();
    // Entries of one address share their state with the current server.
    const CServerState* current = &controller_.GetCurrentServer().State();
    RepaintRowsInSight(*host_, order_, [&](const Row& r) { return &r.entry->State() == current; });
}

void ServerListRows::Start(CEventSource* timer100) {
    if (timer100) {
        timer100->Connect(this, "CServerListView::OnInitialUpdate");
        timer100->SetAsking(this, false);
    }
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
    for (size_t i = 0; i < list.Size(); ++i) records_.push_back(Row{.position = int(i), .row = int(i), .entry = &list.At(i)});
    order_.resize(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) order_[i] = &records_[i];
    stale_ = false;
}

void ServerListRows::FillList(bool rebuild, bool force) {
    if (!force && !(host_ && host_->IsShown())) return;
    refilling_ = true;
    columns_.UpdateColumns();
    // Whether the selection mark stood on a row the list showed selected.
    const bool markSelected = host_ && mark_ >= 0 && mark_ < GetItemCount() && host_->IsRowSelected(mark_);

    CServerList& list = List();
    if (rebuild || stale_) {
        Rebuild();
    } else {
        for (const int i : changed_) records_[size_t(i)].changed = 0;
    }
    changed_.clear();
    changedAll_ = false;
    lastRefill_ = controller_.GetServices().model.Tick();
    int64_t newest = INT64_MIN / 2;
    for (Row& row : records_) {
        row.passes = list.filter.Matches(*row.entry);
        newest = std::max(newest, int64_t(row.entry->State().infoTime));
    }
    fadeUntil_ = newest + CServerEntry::kFreshnessMs;
    lastFadeNow_ = controller_.GetServices().model.Now();  // every row is drawn anew
    SortRows();
    SetListIntensity(kFullIntensity);
    SetOwnerDataCount(int(order_.size()));
    ApplyRowSelection(markSelected, SelectedRows());
    refilling_ = false;
    repaintPending_ = false;
}

void ServerListRows::ApplyRowSelection(bool markSelected, std::vector<int> selected) {
    if (mark_ >= RowCount()) mark_ = RowCount() - 1;
    selectedRecords_.clear();
    for (const int row : selected) selectedRecords_.push_back(int(order_[size_t(row)] - records_.data()));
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
}

void ServerListRows::ShowCurrentRow() {
    const CServerEntry& current = controller_.GetCurrentServer();
    if (!host_ || !host_->IsShown() || !HasResolvedAddress(current) || stale_) return;
    const CEndpoint& at = current.Address().endpoint;
    for (int row = 0; row < RowCount(); ++row)
        if (order_[size_t(row)]->entry->MatchesAddress(at.ip, at.port)) {
            mark_ = row;
            refilling_ = true;
            host_->ApplySelection(SelectedRows(), row);
            refilling_ = false;
            host_->ScrollToRow(row);
            return;
        }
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
        // Another window chose the current server (the address bar, a search):
        // its row gets the mark and comes into sight.
        if (a == kSelectionChanged && batching_ == 0) ShowCurrentRow();
    } else if (sourceId == kEventTimer100) {
        const uint32_t now = controller_.GetServices().model.Tick();
        if (now - lastRefill_ > kResortMs && OrderDue()) {
            if (Hold()) {
                repaintPending_ = true;
                if (host_) host_->Repaint();
            } else {
                Reorder();
            }
        }
        PaintChangedRows();
        RepaintFading(now);
    } else if (sourceId == kEventServer) {
        if (uint32_t(a) & kShownChanges) {
            if (Hold()) repaintPending_ = true;
            // Another server became current: every row may show it.
            if (uint32_t(a) == kServerReplaced) {
                Repaint();
            } else {
                if (host_ && host_->IsShown() && !stale_) {
                    const CEndpoint& at = controller_.GetCurrentServer().Address().endpoint;
                    const int position = List().FindServerIndex(at.ip, at.port);
                    if (position >= 0) {
                        MarkRowsChanged(position, position);
                        NoteFading(position, position);
                    }
                }
                RepaintCurrentServer();
            }
        }
    }
    if (repaintPending_ && !Hold()) {
        repaintPending_ = false;
        FillList(true, false);
    }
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
