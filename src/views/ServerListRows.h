#pragma once
// The rows of the server list view without widgets: one record per entry of
// the controller's current list, the fourteen columns with their texts,
// colours, pictures and sort keys (ServerListCells.cpp), the refill (filter
// partition, sort, selection from the entries' flags), the re-sort at most
// once a second of the rows whose keys changed (ServerListOrder.cpp) and the
// commands of the keys and the context menu (ServerListCommands.cpp). The
// widget (ServerListView.h) draws the rows and implements IServerListHost;
// tests use fakes of it.
//
// Row records point at entries of the current list. Every "ServerList" event
// marks them stale, whether or not the view is shown, and stale records are
// rebuilt before anything reads them (a hidden view is not refilled, and its
// list may lose entries meanwhile). Between refills the list's row notices
// name the rows whose keys may have changed; only those are filtered and
// placed again, so a list at rest costs nothing a tick.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "foundation/net/Endpoint.h"
#include "foundation/settings/RegistrySettings.h"
#include "model/ServerListObserver.h"
#include "ui/list/ColorListData.h"
#include "ui/IconIds.h"
#include "ui/list/ColumnManager.h"
#include "views/ViewDialogs.h"
#include "foundation/text/Country.h"

class CServerController;
class CServerEntry;
class CServerList;
class CServerState;
class IClipboard;

namespace core {
class IUserInterface;
}

// What the rows need of the widget that shows them.
// The id whose game picture a server shows (its mod's acronym when the mod
// has a picture, else the game's id); null when it shows none.
const char* GameIconId(const CServerState& state);

class IServerListHost {
public:
    virtual ~IServerListHost() = default;
    virtual bool IsShown() const = 0;
    // The mouse pointer is inside the list's window.
    virtual bool IsPointerOver() const = 0;
    // Redraws every row without refilling.
    virtual void Repaint() = 0;
    // The rows in sight, first..last (last may pass the row count); false
    // when that is not known, and a row's change redraws every row.
    virtual bool RowsInSight(int& first, int& last) const {
        (void)first;
        (void)last;
        return false;
    }
    // Redraws one row without refilling.
    virtual void RepaintRow(int row) {
        (void)row;
        Repaint();
    }
    virtual void ScrollToRow(int row) = 0;
    // Whether the list shows the row selected (its own state, which never
    // names an entry).
    virtual bool IsRowSelected(int row) const = 0;
    // The selection after a refill: exactly selectedRows (ascending); mark
    // -1 keeps the selection mark, else it moves there with the focus.
    virtual void ApplySelection(const std::vector<int>& selectedRows, int mark) = 0;
};

// Column ids of the server list (the sort keys and the settings use them).
enum ServerListColumn : int {
    kColumnNo = 1,
    kColumnAddress = 2,
    kColumnLocation = 3,
    kColumnName = 4,
    kColumnGame = 5,
    kColumnMap = 6,
    kColumnPlayers = 7,
    kColumnPing = 8,
    kColumnVersion = 9,
    kColumnAddOn = 10,
    kColumnComment = 11,
    kColumnAntiCheat = 12,
    kColumnRanking = 13,
    kColumnLimits = 14,
};

// Commands of the context menu: action in the high byte, parameter low.
enum ServerListAction : int {
    kActionConnect = 1,
    kActionCopy = 2,
    kActionDelete = 3,
    kActionMoveTo = 4,
    kActionCopyTo = 5,
    kActionChangeId = 6,
    kActionResetPing = 7,
    kActionProperties = 8,
    kActionRconStatus = 9,
    kActionTraceRoute = 10,
};
enum CopyKind : int { kCopyAddress = 0x80, kCopyIpPort = 0x81, kCopySslf = 0x82 };
enum ChangeIdKind : int { kIdIncrease = 0, kIdDecrease = 1, kIdSet = 2, kIdResequence = 3 };
constexpr int MenuCommand(int action, int parameter) { return action << 8 | (parameter & 0xFF); }

// One item of the context menu, for the widget to build.
struct ServerListMenuItem {
    enum Kind { kCommand, kSeparator, kPopupBegin, kPopupEnd } kind = kCommand;
    std::string text;
    int command = 0;
    bool enabled = true;
};

// Settings the rows read.
struct ServerListSettings {
    static constexpr const char* kSection = "Settings";
    static constexpr const char* kColoredNames = "ViewColoredNames";
    static constexpr const char* kNoOrderOnCapture = "NoListOrderOnCapture";
};

class ServerListRows final : public CColorListDataMembers, public CEventListener {
public:
    struct Row {
        int position = 0;     // of the entry in the list
        uint8_t passes = 1;   // the list's filter lets it through
        uint8_t changed = 0;  // its keys may have changed since it was placed
        uint8_t paint = 0;    // it changed since the rows in sight were last redrawn
        int row = 0;          // in view order, as last sorted
        CServerEntry* entry = nullptr;
    };

    // The rows start empty; Start fills them and listens.
    ServerListRows(CServerController& controller, core::IUserInterface& ui, IClipboard& clipboard);
    ~ServerListRows() override;

    // Must be set before Start; the host outlives the rows or is reset.
    void SetHost(IServerListHost* host) { host_ = host; }
    // The frame's dialogs; null: none open.
    void SetDialogs(IViewDialogs* dialogs) { dialogs_ = dialogs; }
    // The application's connect command for the current server.
    void SetConnect(std::function<void()> connect) { connect_ = std::move(connect); }
    // The columns; the widget attaches them to its header (tests to a fake).
    CColumnManager& Columns() { return columns_; }
    // Adds the fourteen columns (after the manager is attached).
    void AddColumns();
    // Listens to "Timer100" (when given), "ServerList" and "Server", sets the
    // row height and fills. The rows never ask for ticks: the re-sort waits
    // a second anyway, and changed rows wait for their redraw only while a
    // refresh pass steps, so whatever tick comes serves.
    void Start(CEventSource* timer100);

    // The refill: unless forced, only while shown.
    void FillList(bool rebuild, bool force);
    // Rebuilds stale records; every reader outside the getters calls it.
    void EnsureFresh();
    bool IsStale() const { return stale_; }
    // How often the rows were sorted (a full sort or a placement of changed
    // rows), for tests and benchmarks.
    uint64_t SortCount() const { return sorts_; }

    // The rows in view order.
    int RowCount() const { return int(order_.size()); }
    const Row* RowAt(int row) const;
    CServerEntry* EntryAt(int row) const;
    // The view row of an entry; -1 when none.
    int RowOf(const CServerEntry* entry) const;

    // The widget's selection (ascending view rows) and selection mark.
    void OnSelectionChanged(const std::vector<int>& selectedRows);
    void SetSelectionMark(int row) { mark_ = row; }
    int SelectionMark() const { return mark_; }
    // The selected rows by the entries' flags, ascending.
    std::vector<int> SelectedRows() const;

    // --- keys ---
    void CopySelection();  // Ctrl+C
    void SelectAll();      // Ctrl+A
    void DeleteSelected(); // Delete
    // A letter A-Z: the next server whose name starts with it becomes current.
    void TypeAhead(char letter);
    // Keypad + and -.
    void MoveSelection(int by);

    // --- context menu ---
    std::vector<ServerListMenuItem> BuildMenu();
    void RunCommand(int command);
    // The clipboard texts.
    std::string AddressesText(bool numeric);
    std::string SslfText();
    std::string ColumnText(int column);

    // --- colour list getters ---
    std::string GetItemText(int item, int cell) const override;
    ColorRef GetCellTextColor(int item, int cell) const override;
    void GetCellColorRuns(int item, int cell, ColorRuns& runs) const override;
    void GetCellImage(int item, int cell, int index, CellImage& image) const override;
    ColorRef GetItemBkColor(int item, ColorRef defaultColor) const override;
    uint8_t GetItemIntensity(int item) const override;

    // A row's tint fades with the age of its answer in steps the eye sees:
    // from 100 % to 60 % (CServerEntry::GetFreshness) in 5 % steps, one
    // every 15 s, and only a step redraws the row.
    static constexpr int kFadeSteps = 8;
    static constexpr int64_t kFadeStepMs = 15000;
    // The step of an answer's fade at the model time now, 0..kFadeSteps.
    static int FadeStep(int64_t now, int64_t answered);

    // The sort key comparison of two entries by a column id (natural direction).
    static int CompareEntries(const Row& a, const Row& b, int columnId);
    // The text of a column of an entry.
    static std::string ColumnTextOf(const Row& row, int columnId);

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    // The current list's news of its rows: inserted, removed or moved rows
    // leave the records stale at once; changed rows in sight are repainted
    // (PaintChangedRows).
    class ListWatch final : public IServerListObserver {
    public:
        explicit ListWatch(ServerListRows& rows) : rows_(rows) {}
        void RowsInserted(int, int) override { rows_.ListRowsMoved(); }
        void RowsRemoved(int, int) override { rows_.ListRowsMoved(); }
        void RowsMoved(int, int, int) override { rows_.ListRowsMoved(); }
        void RowsChanged(int first, int last) override { rows_.ListRowsChanged(first, last); }

    private:
        ServerListRows& rows_;
    };

    class Manager final : public CColumnManager {
    public:
        explicit Manager(ServerListRows& rows) : rows_(rows) {}
        void OnColumnsChanged(int) override { rows_.FillList(true, false); }

    private:
        ServerListRows& rows_;
    };

    bool Hold();
    // Observes the rows of the current list (one at a time).
    void WatchCurrentList();
    void Unwatch();
    void ListRowsMoved();
    // List rows first..last changed: the rows in sight that show them redraw.
    void ListRowsChanged(int first, int last);
    // The rows in sight that show the current server redraw.
    void RepaintCurrentServer();
    void Repaint();
    // Runs a command whose "ServerList" events only mark the rows; one
    // refill follows once the entries' flags are final.
    template <typename Action>
    void Batch(Action action);
    int ColumnId(int cell) const;
    CServerList& List() const;
    std::vector<CServerEntry*> SelectedEntries() const;
    void ScrollToBlock(bool up);
    void ScrollToSelection();
    void ChangeId(int kind);
    void SetId();
    void ResetAveragePing();
    void RconStatus();
    void Copy(int parameter);
    void Rebuild();
    void SortRows();
    // The selection and mark the list shows after the order changed:
    // selected (view rows, ascending) are the rows whose entries are.
    void ApplyRowSelection(bool markSelected, std::vector<int> selected);
    // The rows in sight that changed since their last redraw redraw: at
    // once at rest, at most every 250 ms while a refresh pass runs (a later
    // notice or tick draws the rest).
    void PaintChangedRows();
    void ShowCurrentRow();
    // Rows first..last of the list are to be placed again.
    void MarkRowsChanged(int first, int last);
    // A re-sort is due: changed rows, or a ping key that went stale by time.
    bool OrderDue() const;
    // Re-filters and places the changed rows (all of them when many).
    void Reorder();
    // The rows in sight whose tint stepped since the last look redraw; the
    // next look is due when the first of them steps again.
    void RepaintFading(uint32_t tick);
    // Rows first..last of the list changed: their answers may fade.
    void NoteFading(int first, int last);

    CServerController& controller_;
    core::IUserInterface& ui_;
    IClipboard& clipboard_;
    IServerListHost* host_ = nullptr;
    IViewDialogs* dialogs_ = nullptr;
    std::function<void()> connect_;
    Manager columns_{*this};
    ListWatch watch_{*this};
    CServerList* watched_ = nullptr;
    std::vector<Row> records_;  // list order
    std::vector<Row*> order_;   // view order
    int mark_ = -1;
    bool stale_ = true;
    bool refilling_ = false;
    bool repaintPending_ = false;
    uint32_t lastRefill_ = 0;
    // The last look at the fading rows (tick and model time) and the wait for the next.
    uint32_t lastFadeTick_ = 0;
    uint32_t fadeDelay_ = 0;
    int64_t lastFadeNow_ = 0;
    // Model time of the last step of the newest answer's fade: once a look
    // came after it, the rows in sight are not read for their tint any more.
    int64_t fadeUntil_ = 0;
    uint32_t lastPaint_ = 0;
    bool paintDue_ = false;
    // The records whose entries the list showed selected at the last refill
    // (a placement moves them without reading every entry again).
    std::vector<int> selectedRecords_;
    int batching_ = 0;
    std::vector<int> changed_;  // records to place again
    bool changedAll_ = false;   // too many to track: sort them all
    // (time, record) of ping keys that go stale by time, soonest first (a heap).
    std::vector<std::pair<int64_t, int>> keyChanges_;
    uint64_t sorts_ = 0;
    CCachedDwordSetting coloredNames_{ServerListSettings::kSection, ServerListSettings::kColoredNames, 1};
    CCachedDwordSetting noOrderOnCapture_{ServerListSettings::kSection, ServerListSettings::kNoOrderOnCapture, 0};
};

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
