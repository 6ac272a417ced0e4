/*
 * Turns the current server's player list into rows of a colour list and carries the user's
 * selection back into the player records. A change of the players, a change of the columns or a
 * forced call leads to FillList, which sorts record indexes, writes each row's texts and colours,
 * and hands the selected rows to the host. OnSelectionChanged goes the other way: it finds each
 * row's record through rowRecords_ and the id in the row data, edits the selected flags and
 * announces the change. The flag filling_ keeps the first path from setting off the second.
 * Columns and host belong in place before Start, since events can cause a refill from then on.
 */
#include "views/PlayerRows.h"

#include <algorithm>
#include <numeric>

#include "engine/ServerController.h"
#include "foundation/net/Endpoint.h"
#include "foundation/text/Country.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace {

constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
constexpr ColorRef kBlue = MakeColorRef(0, 0, 255);
// A change of frags fades from its colour to the text colour over this many milliseconds.
constexpr uint32_t kFragsFadeMs = 10000;
// Connection times below this are plain red; from here to kFadedPlayerSeconds the red fades into
// the text colour.
constexpr uint32_t kNewPlayerSeconds = 60;
constexpr uint32_t kFadedPlayerSeconds = 120;
constexpr unsigned kStrRelay = 61271;  // " (%d/%d, %ds delay)"
constexpr int kRowHeight = 15;

// One built-in column. Its id ties it to the switches below: an id without a case in CellText
// shows empty cells, one without a case in ComparePlayers sorts all players as equal, and one
// without a case in ColumnFieldBit is filled for every player, whether the record carries the
// value or not.
struct ColumnDef {
    unsigned title;
    unsigned menu;  // 0: the title
    int id;
    int format;
    bool shown;
    bool chain;
    int width;
    const char* form = "";  // the widest fixed content the column is kept wide enough for
};
// Definition order: the order of the header and of the header menu.
constexpr ColumnDef kColumns[] = {
    {61270, 0, kPlayerColNo, kFormatLeft, true, false, 20, "00"},
    {61237, 0, kPlayerColName, kFormatLeft, true, false, 126},
    {61238, 0, kPlayerColScore, kFormatRight, true, true, 40, "-0000"},
    {61239, 0, kPlayerColFrags, kFormatRight, true, true, 40, "-000"},
    {61240, 0, kPlayerColKills, kFormatRight, true, true, 40, "0000"},
    {61241, 0, kPlayerColDeaths, kFormatRight, true, true, 40, "0000"},
    {61242, 0, kPlayerColTime, kFormatCenter, true, false, 60, "00:00:00"},
    {61243, 0, kPlayerColId, kFormatRight, false, false, 30, "000"},
    {61244, 0, kPlayerColGlobalId, kFormatRight, true, false, 50},
    {61245, 61246, kPlayerColGidNames, kFormatLeft, true, false, 100},
    {61247, 61248, kPlayerColGidComment, kFormatLeft, false, true, 100},
    {61249, 0, kPlayerColPing, kFormatRight, true, false, 40, "000"},
    {61250, 0, kPlayerColLoss, kFormatRight, false, true, 40, "00"},
    {62840, 61418, kPlayerColHonor, kFormatRight, true, true, 40, "000"},
    {61251, 0, kPlayerColRate, kFormatRight, true, true, 40, "00000"},
    {61252, 0, kPlayerColQPort, kFormatRight, true, true, 40, "00000"},
    {61253, 0, kPlayerColSlot, kFormatRight, false, false, 40, "00"},
    {61254, 0, kPlayerColAddress, kFormatLeft, false, false, 140, "000.000.000.000:00000"},
    {61255, 0, kPlayerColCountry, kFormatLeft, false, true, 40, "WW"},
    {61256, 0, kPlayerColCountryName, kFormatLeft, false, true, 100},
    {61257, 0, kPlayerColProvider, kFormatLeft, false, true, 100},
    {61258, 0, kPlayerColTeam, kFormatLeft, true, true, 50},
    {61443, 0, kPlayerColBot, kFormatLeft, true, true, 30, "Bot"},
    {61259, 0, kPlayerColModel, kFormatLeft, true, true, 50},
    {61260, 61261, kPlayerColStats, kFormatLeft, true, true, 60, "00:00 (00%)"},
    {61262, 61263, kPlayerColTeamKills, kFormatRight, false, true, 30, "00"},
    {61264, 61265, kPlayerColSuicides, kFormatRight, false, true, 30, "00"},
    {61266, 61267, kPlayerColDamage, kFormatLeft, false, false, 50, "000 000"},
    {61268, 61269, kPlayerColHealth, kFormatLeft, false, false, 50, "000 000"},
};

// Needs nothing but operator<, and unlike a subtraction it can't overflow or wrap for unsigned
// fields.
template <typename T>
int Three(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}
// String comparisons promise a sign but no particular size, so their results are brought to -1, 0
// or 1 like those of Three.
int Sign(int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; }

const CPlayerStats& StatsOf(const CPlayerInfo& p) { return p.counters.Get().stats; }

// The address range of a player's "ip:port" text; false when the text is
// not an address with a port or the range is unknown.
bool PlayerRange(const CServerState& state, const CPlayerInfo& p, core::IPSpaceRange& range) {
    core::ILocationLookup* lookup = state.Context().locations;
    CEndpoint at;
    // The lookup may be null, and then the country and provider cells stay empty. A port of 0
    // counts as no port.
    if (!lookup || !at.ParseNumeric(p.address.view(), 0) || at.port == 0) return false;
    return lookup->LookupIPSpace(at.GetIpHostOrder(), range, false);
}

// The team text with the round state of a Counter-Strike player.
std::string TeamText(const CServerState& state, const CPlayerInfo& p) {
    std::string text(p.team.view());
    if (!state.IsModCS()) return text;
    // The role is looked at for living players alone: team "CT" with aliveState 1 and role 2 gives
    // "CT, Alive, VIP". With an aliveState other than 1 or 2 the team text stays as it is.
    if (p.aliveState == 1) {
        text += ", Alive";
        if (p.role == 1) text += ", Bomb";
        else if (p.role == 2) text += ", VIP";
    } else if (p.aliveState == 2) {
        text += ", Dead";
    }
    return text;
}

}  // namespace

// Both are kept as references, so the controller and the database must outlive the rows.
PlayerRows::PlayerRows(CServerController& controller, CWONIDDatabase& database)
    : controller_(controller), database_(database) {}

// Ends the connection made in Start, so that no event is delivered to a destroyed listener.
PlayerRows::~PlayerRows() { DisconnectAll(); }

void PlayerRows::AddColumns(const std::vector<PluginPlayerColumn>& pluginColumns) {
    for (const ColumnDef& c : kColumns) {
        columns_.AddColumnById(c.title, c.menu, c.format, c.shown, c.chain, c.width, c.id);
        // The index -1 means the column just added, so this call has to follow its AddColumnById
        // directly.
        columns_.SetColumnForm(-1, c.form);
    }
    for (size_t i = 0; i < pluginColumns.size(); ++i) {
        const PluginPlayerColumn& c = pluginColumns[i];
        const int format = c.alignment == 1 ? kFormatCenter : c.alignment == 2 ? kFormatRight : kFormatLeft;
        // The id comes from the position in the vector, so the order must stay the one in which
        // the ids were given out: the third plug-in column gets 32.
        columns_.AddColumn(c.key, c.title, nullptr, format, true, false, c.width, kPlayerColPluginFirst + int(i));
    }
}

void PlayerRows::Start() {
    controller_.serverSource.Connect(this, "CPlayerListView::CPlayerListView");
    SetItemLines(1, kRowHeight);
}

// Looked up anew at each call, because the current server can change between events; don't keep
// the reference beyond the work at hand.
CServerState& PlayerRows::State() const { return controller_.GetCurrentServer().State(); }

// Columns derived from the same field share its bit: the country and provider columns need the
// address, and the names and comment columns need the global id. FillRecord tests the bit per
// player, GetColumnState over all players.
uint32_t PlayerRows::ColumnFieldBit(int columnId) {
    switch (columnId) {
        case kPlayerColTime: return kPlayerTime;
        case kPlayerColFrags: return kPlayerFrags;
        case kPlayerColPing: return kPlayerPing;
        case kPlayerColLoss: return kPlayerLoss;
        case kPlayerColTeam: return kPlayerTeam;
        case kPlayerColStats:
        case kPlayerColTeamKills:
        case kPlayerColSuicides: return kPlayerStatsField;
        case kPlayerColHealth: return kPlayerHealth;
        case kPlayerColDamage: return kPlayerDamage;
        case kPlayerColRate: return kPlayerRate;
        case kPlayerColQPort: return kPlayerQport;
        case kPlayerColSlot: return kPlayerSlot;
        case kPlayerColDeaths: return kPlayerDeaths;
        case kPlayerColModel: return kPlayerModel;
        case kPlayerColScore: return kPlayerScore;
        case kPlayerColKills: return kPlayerKills;
        case kPlayerColHonor: return kPlayerHonor;
        case kPlayerColId: return kPlayerUserId;
        case kPlayerColGlobalId:
        case kPlayerColGidNames:
        case kPlayerColGidComment: return kPlayerGlobalId;
        case kPlayerColAddress:
        case kPlayerColCountry:
        case kPlayerColCountryName:
        case kPlayerColProvider: return kPlayerAddress;
        case kPlayerColBot: return kPlayerBot;
        default: return 0;  // "#", the name and plug-in columns
    }
}

int PlayerRows::GetColumnState(int id) const {
    const uint32_t bit = ColumnFieldBit(id);
    if (bit == 0) return 0;
    // The union holds the bits of all players, so one player with the field is enough for state 0.
    return (State().players.GetFieldMaskUnion() & bit) ? 0 : 1;
}

int PlayerRows::Efficiency(const CPlayerInfo& p) { return StatsOf(p).GetEfficiency(); }

// ------------------------------------------------------------------ cells

std::string PlayerRows::CellText(const CServerState& state, const CPlayerInfo& p, int columnId) const {
    switch (columnId) {
        case kPlayerColNo: return StrFormat("%02d", p.number);
        case kPlayerColName: {
            std::string name = p.name;
            // The relay's three numbers are appended to the shown name alone. Sorting uses p.name,
            // so they don't influence the order.
            if (p.relay)
                name += CStringEx::FormatTranslated(kStrRelay, p.relayNumbers[0], p.relayNumbers[1],
                                                    p.relayNumbers[2]);
            return name;
        }
        case kPlayerColScore: return std::to_string(p.score);
        case kPlayerColFrags: return std::to_string(p.frags);
        case kPlayerColKills: return std::to_string(p.kills);
        case kPlayerColDeaths: return std::to_string(p.deaths);
        case kPlayerColTime: {
            const uint32_t t = p.ShownTime();
            // 3725 seconds give 01:02:05. The hours are not reduced to days, so 360000 seconds
            // give 100:00:00.
            return StrFormat("%02u:%02u:%02u", t / 3600, t / 60 % 60, t % 60);
        }
        case kPlayerColId: return std::to_string(p.userId);
        case kPlayerColGlobalId: return p.globalId.ToString();
        case kPlayerColGidNames:
        case kPlayerColGidComment: {
            // A player without a database entry gets an empty cell, not an error text.
            const CWONIDEntry* entry = database_.Find(p.globalId);
            if (!entry) return {};
            return columnId == kPlayerColGidNames ? entry->GetNamesText() : entry->comment;
        }
        case kPlayerColPing: return std::to_string(p.ping);
        case kPlayerColLoss: return std::to_string(p.loss);
        case kPlayerColHonor: return std::to_string(p.honor);
        case kPlayerColRate: return std::to_string(p.rate);
        case kPlayerColQPort: return std::to_string(p.qport);
        case kPlayerColSlot: return std::to_string(p.slot);
        case kPlayerColAddress: return std::string(p.address.view());
        case kPlayerColCountry:
        case kPlayerColCountryName:
        case kPlayerColProvider: {
            core::IPSpaceRange range;
            // A failed lookup leaves all three columns empty. The country name is found through
            // the range's short name.
            if (!PlayerRange(state, p, range)) return {};
            if (columnId == kPlayerColCountry) return range.shortName;
            if (columnId == kPlayerColCountryName) return g_CountryTable.GetName(range.shortName);
            return range.longName;
        }
        case kPlayerColTeam: return TeamText(state, p);
        case kPlayerColBot: return p.bot ? "Bot" : "";
        case kPlayerColModel: return std::string(p.model.view());
        case kPlayerColStats: {
            const CPlayerStats& s = StatsOf(p);
            // The first number is kills less suicides and team kills: 10 kills, 1 suicide, 2 team
            // kills and 5 deaths start with "7:5". A player with no counts at all shows "0:0
            // (-1%)", as Efficiency has nothing to divide by.
            return StrFormat("%d:%d (%d%%)", s.kills - s.suicides - s.teamKills, s.deaths, Efficiency(p));
        }
        case kPlayerColTeamKills: return std::to_string(StatsOf(p).teamKills);
        case kPlayerColSuicides: return std::to_string(StatsOf(p).suicides);
        case kPlayerColDamage:
            return StrFormat("%d %d", p.counters.Get().damageHealth, p.counters.Get().damageArmor);
        case kPlayerColHealth: return StrFormat("%d %d", p.health, p.armor);
        default: return {};  // plug-in columns stay empty
    }
}

// The result is stored in the cell, so a fading colour moves on with each refill and stands still
// between them.
ColorRef PlayerRows::CellColor(const CServerState& state, const CPlayerInfo& p, int columnId) const {
    switch (columnId) {
        case kPlayerColName: {
            if (p.team.empty()) return kDefaultColor;
            // A negative result means the team has no colour of its own, so it must be tested
            // before the conversion to ColorRef.
            const int color = state.GetTeamColor(p.team.view(), 0, &p);
            return color < 0 ? kDefaultColor : ColorRef(color);
        }
        case kPlayerColFrags: {
            // The unsigned difference stays right when the tick counter wraps: a change at
            // 0xFFFFFFFB seen at tick 5 is 10 ms old.
            const uint32_t t = state.Context().Tick() - p.fragsChangeTick;
            if (p.fragsChange == 0 || t >= kFragsFadeMs) return kDefaultColor;
            // The two weights add up to kFragsFadeMs. After 2500 ms the change colour has 7500
            // parts and the text colour 2500; gains are blue, losses red.
            return BlendColor(p.fragsChange > 0 ? kBlue : kRed, textColor_, int(kFragsFadeMs - t), int(t));
        }
        case kPlayerColTime: {
            const uint32_t s = p.ShownTime();
            if (s < kNewPlayerSeconds) return kRed;
            // At 60 seconds the weights are 60 and 0, which joins the plain red without a jump; at
            // 75 seconds they are 45 and 15.
            if (s < kFadedPlayerSeconds)
                return BlendColor(kRed, textColor_, int(kFadedPlayerSeconds - s), int(s - kNewPlayerSeconds));
            return kDefaultColor;
        }
        case kPlayerColGlobalId: {
            const CWONIDEntry* entry = database_.Find(p.globalId);
            return entry && entry->banned ? kRed : kDefaultColor;
        }
        case kPlayerColGidNames: {
            const CWONIDEntry* entry = database_.Find(p.globalId);
            return entry ? ColorRef(entry->GetColor()) : kDefaultColor;
        }
        default: return kDefaultColor;
    }
}

// FillList passes this to the column manager as the comparison for one column. It works on the
// records, not on the cell texts, so some columns sort differently from what they show.
int PlayerRows::ComparePlayers(const CPlayerInfo& a, const CPlayerInfo& b, int columnId) const {
    switch (columnId) {
        case kPlayerColNo: return Three(a.number, b.number);
        case kPlayerColName: return Sign(CompareNoCase(a.name, b.name));
        case kPlayerColScore: return Three(a.score, b.score);
        case kPlayerColFrags: return Three(a.frags, b.frags);
        case kPlayerColKills: return Three(a.kills, b.kills);
        case kPlayerColDeaths: return Three(a.deaths, b.deaths);
        case kPlayerColTime: return Three(a.ShownTime(), b.ShownTime());
        case kPlayerColId: return Three(a.userId, b.userId);
        // The names and comment columns sort by global id too, not by the text from the database.
        case kPlayerColGlobalId:
        case kPlayerColGidNames:
        case kPlayerColGidComment: return a.globalId.Compare(b.globalId);
        case kPlayerColPing: return Three(a.ping, b.ping);
        case kPlayerColLoss: return Three(a.loss, b.loss);
        case kPlayerColHonor: return Three(a.honor, b.honor);
        case kPlayerColRate: return Three(a.rate, b.rate);
        case kPlayerColQPort: return Three(a.qport, b.qport);
        case kPlayerColSlot: return Three(a.slot, b.slot);
        case kPlayerColAddress:
        case kPlayerColCountry:
        case kPlayerColCountryName:
        case kPlayerColProvider: return Sign(a.address.view().compare(b.address.view()));
        // Compares the bare team name; the alive state and role that TeamText adds play no part.
        case kPlayerColTeam: return Sign(a.team.view().compare(b.team.view()));
        case kPlayerColBot: return Three(a.bot, b.bot);
        case kPlayerColModel: return Sign(a.model.view().compare(b.model.view()));
        // Players without any counts have efficiency -1 and so rank below those with 0%.
        case kPlayerColStats: return Three(Efficiency(a), Efficiency(b));
        case kPlayerColTeamKills: return Three(StatsOf(a).teamKills, StatsOf(b).teamKills);
        case kPlayerColSuicides: return Three(StatsOf(a).suicides, StatsOf(b).suicides);
        // Damage and health compare by their first number; the armour shown after it is ignored.
        case kPlayerColDamage: return Three(a.counters.Get().damageHealth, b.counters.Get().damageHealth);
        case kPlayerColHealth: return Three(a.health, b.health);
        default: return 0;
    }
}

// ------------------------------------------------------------------ refill

void PlayerRows::FillRecord(ColorListItem& item, const CServerState& state, const CPlayerInfo& p, int& bots) {
    const uint32_t mask = p.GetFieldMask();
    const auto& columns = columns_.Columns();
    // Takes this listed bot off the server's bot count. What is left tells FillList how many
    // placeholder rows to mark as bots.
    if (p.bot) --bots;
    for (size_t cell = 0; cell < columns.size(); ++cell) {
        const ColumnInfo& column = columns[cell];
        // Hidden columns keep empty texts, so showing one needs a refill, which
        // Manager::OnColumnsChanged asks for.
        if (!column.shown) continue;
        const uint32_t bit = ColumnFieldBit(column.id);
        // A value the server didn't send leaves the cell blank instead of showing a misleading 0.
        if (bit != 0 && !(mask & bit)) continue;
        item.texts[cell] = CellText(state, p, column.id);
        const ColorRef color = CellColor(state, p, column.id);
        // Coloured names need both colour runs in the record and the user's setting.
        const bool runs = column.id == kPlayerColName && !p.nameColors.empty() && coloredNames_.Get() != 0;
        // Cells with nothing special keep the default ColorListCell that FillList assigned.
        if (color == kDefaultColor && !runs) continue;
        ColorListCell& c = item.cells[cell];
        c.textColor = color;
        if (runs) c.runs = p.nameColors;
    }
}

void PlayerRows::FillPlaceholder(ColorListItem& item, int row, bool bot) {
    const auto& columns = columns_.Columns();
    for (size_t cell = 0; cell < columns.size(); ++cell) {
        if (!columns[cell].shown) continue;
        // Placeholders are numbered by their position, starting at 1: row index 5 shows "06".
        if (columns[cell].id == kPlayerColNo) item.texts[cell] = StrFormat("%02d", row + 1);
        if (columns[cell].id == kPlayerColName) item.texts[cell] = bot ? "<BOT>" : "?";
    }
}

void PlayerRows::FillList(bool force) {
    // Without a host, or with a hidden one, the rows keep their old content. A widget being shown
    // therefore has to ask for a refill itself.
    if (!force && !(host_ && host_->IsShown())) return;
    // Stays set until the host has applied the selection. Otherwise the widget's selection signals
    // would come back through OnSelectionChanged and be written into the records as if the user
    // had made them.
    filling_ = true;
    columns_.UpdateColumns();

    const CServerState& state = State();
    const CPlayerList players = state.players.ToList();
    const int n = int(players.size());
    // With 5 players listed and 8 counted, 8 rows are made, 3 of them placeholders. If the server
    // counts fewer than it lists, every listed player still gets a row. Server type 3 gets no
    // placeholders.
    const int rowCount = state.info.serverType == 3 ? n : std::max(n, int(state.info.players));
    int bots = state.info.bots;

    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    const CColumnManager::Compare compare = [this](const void* a, const void* b, int id) {
        return ComparePlayers(*static_cast<const CPlayerInfo*>(a), *static_cast<const CPlayerInfo*>(b), id);
    };
    // Sorts indexes, not records, because rowRecords_ needs each row's place in the store. The
    // stable sort leaves equal players in record order, so they don't jump about between refills.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return columns_.CompareByColumns(&players[size_t(a)], &players[size_t(b)], compare);
    });

    // Signed 64-bit arithmetic: a playersTime later than now gives a negative age, which counts as
    // fresh, instead of a huge unsigned one.
    const int64_t age = int64_t(state.Context().Now()) - int64_t(state.playersTime);
    SetListIntensity(age <= kFreshMs ? kFullIntensity : kOldIntensity);
    while (GetItemCount() < rowCount) InsertItem(GetItemCount(), {});
    while (GetItemCount() > rowCount) DeleteItem(GetItemCount() - 1);

    const size_t cells = columns_.Columns().size();
    rowRecords_.assign(size_t(rowCount), kPlaceholder);
    std::vector<int> selected;
    for (int row = 0; row < rowCount; ++row) {
        ColorListItem& item = *GetItem(row);
        // Written straight into the stored row: the list repaints once below.
        item.cells.assign(cells, ColorListCell{});
        item.texts.assign(cells, std::string());
        item.intensity = kFullIntensity;
        if (row < n) {
            const CPlayerInfo& p = players[size_t(order[size_t(row)])];
            rowRecords_[size_t(row)] = order[size_t(row)];
            // The data pointer carries the player's number itself, not an address; RowPlayerId
            // turns it back into an int.
            item.data = reinterpret_cast<void*>(intptr_t(p.number));
            FillRecord(item, state, p, bots);
            // Rows are visited from the top, which gives the ascending order ApplySelection
            // expects.
            if (p.selected) selected.push_back(row);
        } else {
            item.data = reinterpret_cast<void*>(intptr_t(kPlaceholder));
            // All listed players come first, so bots is final here. With 3 bots counted and 1
            // listed, 2 remain: the first two placeholders show "<BOT>", the others "?".
            FillPlaceholder(item, row, row < n + bots);
        }
    }
    RowsChanged(0, -1);
    // Called with an empty vector too, so that the host can drop a selection no record carries any
    // more.
    if (host_) host_->ApplySelection(selected);
    filling_ = false;
}

int PlayerRows::RowPlayerId(int row) const {
    if (row < 0 || row >= GetItemCount()) return -2;
    return int(reinterpret_cast<intptr_t>(GetItemData(row)));
}

// ------------------------------------------------------------------ selection

void PlayerRows::OnSelectionChanged(const std::vector<int>& selectedRows) {
    // The selection being applied by a refill came from the records, so there is nothing to write
    // back.
    if (filling_) return;
    CPlayerStore& players = State().players;
    std::vector<bool> wanted(players.size(), false);
    // Marks the records some row stands for. Records that arrived after the last refill have no
    // row, and their selected flag must not be cleared just because no row selects them.
    std::vector<bool> shown(players.size(), false);
    for (int row = 0; row < int(rowRecords_.size()); ++row) {
        // The record a row showed, when the list still holds it; else the
        // player of the row's id.
        int record = rowRecords_[size_t(row)];
        if (record == kPlaceholder) continue;
        const int id = RowPlayerId(row);
        // The store may have changed since the refill, so the index holds only if the record there
        // still has the row's id. Otherwise the player is searched by id, and skipped if gone.
        if (record >= int(players.size()) || players[size_t(record)].number != id) record = players.FindById(uint8_t(id));
        if (record < 0) continue;
        shown[size_t(record)] = true;
        // The binary search relies on selectedRows being ascending.
        if (std::binary_search(selectedRows.begin(), selectedRows.end(), row)) wanted[size_t(record)] = true;
    }
    bool changed = false;
    for (size_t i = 0; i < players.size(); ++i) {
        // Records that already have the wanted flag are not edited, and a selection that changes
        // nothing sends no event.
        if (!shown[i] || bool(players[i].selected) == wanted[i]) continue;
        players.Edit(i, [&](CPlayerInfo& p) { p.selected = wanted[i]; });
        changed = true;
    }
    // One announcement covers all edited records, after the last edit, so listeners see the
    // finished selection.
    if (changed) controller_.SetCurrentServer(controller_.GetCurrentServer(), kServerChangePlayers, this);
}

// ------------------------------------------------------------------ copy

namespace {

// Characters of a text for padding: UTF-8 sequences count once.
size_t TextWidth(std::string_view text) {
    size_t n = 0;
    // UTF-8 continuation bytes have 10 as their top two bits and are not counted: the two bytes C3
    // A9 are one character.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// Works from the stored texts, so it gives what the last refill wrote, placeholder rows included,
// even if the players have changed since.
std::string PlayerRows::WholeTableText() const {
    const auto& columns = const_cast<Manager&>(columns_).Columns();
    std::vector<size_t> shown;
    // Collects the columns by their shown position until ColumnOfShown returns a negative index,
    // so hidden columns are left out.
    for (int n = 0;; ++n) {
        const int column = const_cast<Manager&>(columns_).ColumnOfShown(n);
        if (column < 0) break;
        shown.push_back(size_t(column));
    }
    std::vector<size_t> widths(shown.size());
    for (size_t k = 0; k < shown.size(); ++k) {
        // The title sets the least width, which also covers a list without rows.
        widths[k] = TextWidth(columns[shown[k]].title);
        for (int row = 0; row < GetItemCount(); ++row)
            widths[k] = std::max(widths[k], TextWidth(GetStoredText(row, int(shown[k]))));
    }
    std::string out;
    auto line = [&](auto textOf) {
        for (size_t k = 0; k < shown.size(); ++k) {
            const std::string& text = textOf(shown[k]);
            if (k) out += " | ";
            out += text;
            // Can't go below zero, as widths[k] is the maximum over the title and all rows. In a
            // column 4 wide, "Al" gets two spaces; the last column is padded as well.
            out.append(widths[k] - TextWidth(text), ' ');
        }
        out += "\r\n";
    };
    line([&](size_t column) -> const std::string& { return columns[column].title; });
    for (int row = 0; row < GetItemCount(); ++row)
        line([&](size_t column) -> const std::string& { return GetStoredText(row, int(column)); });
    return out;
}

// ------------------------------------------------------------------ events

void PlayerRows::OnEvent(int sourceId, intptr_t a, intptr_t) {
    // The first argument is a mask of what changed, so other server changes cost no refill. The
    // refill is not forced, so a hidden list ignores the event.
    if (sourceId == kEventServer && (uint32_t(a) & kServerChangePlayers)) FillList(false);
}
