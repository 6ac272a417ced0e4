#pragma once
// The rows of the player list view without widgets: one row per player of
// the current server (placeholder rows for players the server counted but did
// not list), the built-in columns and those plug-ins asked for, their texts,
// colours and sort keys, and the selection mirrored into the players' records.
// The refill writes every shown cell into the stored rows, so nothing points
// into the player list between refills. The widget (PlayerListView.h) shows
// the rows and implements IPlayerListHost; tests use fakes of it.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/events/Events.h"
#include "foundation/settings/RegistrySettings.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ColumnManager.h"

class CServerController;
class CServerState;
class CWONIDDatabase;
struct CPlayerInfo;

// What the rows need of the widget that shows them.
class IPlayerListHost {
public:
    virtual ~IPlayerListHost() = default;
    virtual bool IsShown() const = 0;
    // The selection after a refill: exactly these rows (ascending).
    virtual void ApplySelection(const std::vector<int>& selectedRows) = 0;
};

// Column ids of the player list (the sort keys and the settings use them).
enum PlayerColumn : int {
    kPlayerColNo = 1,
    kPlayerColName = 2,
    kPlayerColScore = 3,
    kPlayerColFrags = 4,
    kPlayerColKills = 5,
    kPlayerColDeaths = 6,
    kPlayerColTime = 7,
    kPlayerColId = 8,
    kPlayerColGlobalId = 9,
    kPlayerColGidNames = 10,
    kPlayerColGidComment = 11,
    kPlayerColPing = 12,
    kPlayerColLoss = 13,
    kPlayerColHonor = 14,
    kPlayerColRate = 15,
    kPlayerColQPort = 16,
    kPlayerColSlot = 17,
    kPlayerColAddress = 18,
    kPlayerColCountry = 19,
    kPlayerColCountryName = 20,
    kPlayerColProvider = 21,
    kPlayerColTeam = 22,
    kPlayerColBot = 23,
    kPlayerColModel = 24,
    kPlayerColHealth = 25,
    kPlayerColDamage = 26,
    kPlayerColStats = 27,
    kPlayerColTeamKills = 28,
    kPlayerColSuicides = 29,
    kPlayerColPluginFirst = 30,
};

// A column a plug-in asked the host for before the view was made.
struct PluginPlayerColumn {
    std::string key;
    std::string title;
    int width = 100;
    int alignment = 0;  // 1 centre, 2 right, else left
};

class PlayerRows final : public CColorListDataMembers, public CEventListener {
public:
    // The row data of a placeholder row.
    static constexpr int kPlaceholder = -1;
    // Player data older than this draws the list at kOldIntensity percent.
    static constexpr int64_t kFreshMs = 10000;
    static constexpr uint8_t kOldIntensity = 50;

    PlayerRows(CServerController& controller, CWONIDDatabase& database);
    ~PlayerRows() override;

    // Must be set before Start; the host outlives the rows or is reset.
    void SetHost(IPlayerListHost* host) { host_ = host; }
    // The list's default text colour, which fading colours end in.
    void SetTextColor(ColorRef color) { textColor_ = color; }
    ColorRef TextColor() const { return textColor_; }
    CColumnManager& Columns() { return columns_; }
    // Adds the built-in columns, then the plug-in columns with ids 30 + i.
    void AddColumns(const std::vector<PluginPlayerColumn>& pluginColumns);
    // Listens to "Server".
    void Start();

    // The refill: unless forced, only while shown.
    void FillList(bool force);
    bool IsFilling() const { return filling_; }

    // The widget's selection (ascending rows): the players' records follow,
    // and the other views hear of it.
    void OnSelectionChanged(const std::vector<int>& selectedRows);
    // The row's in-game id, kPlaceholder for a placeholder; -2 outside.
    int RowPlayerId(int row) const;

    // Header line and rows, cells padded to their column's widest text and
    // joined by " | ", each line ended by "\r\n".
    std::string WholeTableText() const;

    // Three-way comparison of two players by a column id.
    int ComparePlayers(const CPlayerInfo& a, const CPlayerInfo& b, int columnId) const;
    // 0 when some player carries the column's field, else 1.
    int GetColumnState(int id) const;
    // Frags x 100 / (frags + team kills + deaths + suicides); -1 when that is 0.
    static int Efficiency(const CPlayerInfo& player);
    // The field bit a column needs; 0 for a column every row fills.
    static uint32_t ColumnFieldBit(int columnId);

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    class Manager final : public CColumnManager {
    public:
        explicit Manager(PlayerRows& rows) : rows_(rows) {}
        int GetColumnState(int id) override { return rows_.GetColumnState(id); }
        void OnColumnsChanged(int) override { rows_.FillList(false); }

    private:
        PlayerRows& rows_;
    };

    CServerState& State() const;
    void FillRecord(ColorListItem& item, const CServerState& state, const CPlayerInfo& player, int& bots);
    void FillPlaceholder(ColorListItem& item, int row, bool bot);
    std::string CellText(const CServerState& state, const CPlayerInfo& player, int columnId) const;
    ColorRef CellColor(const CServerState& state, const CPlayerInfo& player, int columnId) const;

    CServerController& controller_;
    CWONIDDatabase& database_;
    IPlayerListHost* host_ = nullptr;
    Manager columns_{*this};
    ColorRef textColor_ = 0;
    // The record index each row showed at the refill, kPlaceholder for none.
    std::vector<int> rowRecords_;
    bool filling_ = false;
    CCachedDwordSetting coloredNames_{"Settings", "ViewColoredNames", 1};
};
