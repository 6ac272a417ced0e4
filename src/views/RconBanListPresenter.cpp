/*
 * Turns the current server's parsed IP and ID bans into list rows and sends the commands behind
 * the page's buttons and context menu. Refill copies the bans into rows_ and derives the form from
 * the server's RCON options; it runs at start, on activation, after an ID edit and when OnEvent
 * sees a newer list. Sending a command leaves rows_ alone: most command sequences end in a delayed
 * /listbans, and its parsed answer is what brings the new rows. Names, comments and colours are
 * looked up in the player ID database when a cell is asked for.
 */
#include "views/RconBanListPresenter.h"

#include <algorithm>

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/StringEx.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "views/RconArgumentGuard.h"

const BanListPresenter::ColumnSpec BanListPresenter::kColumns[kColumnCount] = {
    {61270, kFormatRight, 40},  // "#"
    {61301, kFormatLeft, 110},  // "Ban"
    {61242, kFormatLeft, 75},   // "Time"
    {61245, kFormatLeft, 150},  // "GID Names"
    {61247, kFormatLeft, 150},  // "GID Comment"
};

namespace {

std::vector<BanListPresenter::Row> RowsOf(const CServerRconData& rcon) {
    std::vector<BanListPresenter::Row> rows;
    rows.reserve(rcon.ipBans.size() + rcon.idBans.size());
    auto add = [&rows](const RconBanRecord& ban, bool ipList) {
        BanListPresenter::Row row;
        row.id = ban.id;
        row.text = ban.id.IsValid() ? ban.id.ToString() : ban.written;
        row.duration = ban.duration;
        // A valid ID goes by its own kind, so an address found in the ID list is still removed
        // with an IP command. Only text that read as no ID falls back on the list it came from.
        row.ip = ban.id.IsValid() ? ban.id.GetKind() == CGlobalPlayerID::kIP : ipList;
        rows.push_back(std::move(row));
    };
    for (const RconBanRecord& ban : rcon.ipBans) add(ban, true);
    for (const RconBanRecord& ban : rcon.idBans) add(ban, false);
    return rows;
}

}  // namespace

// sequence_ is built from members of services_, which must therefore be declared, and so
// constructed, before it.
BanListPresenter::BanListPresenter(RconPageServices services)
    : services_(std::move(services)), sequence_(services_.loop, services_.clock, rconpage::Sender(services_),
                CurrentServerTarget(services_.controller)) {}

BanListPresenter::~BanListPresenter() { DisconnectAll(); }

void BanListPresenter::Start() {
    for (int column = 0; column < kColumnCount; ++column)
        InsertColumn(column, CStringEx::LoadTranslated(kColumns[column].titleId), kColumns[column].format);
    SetOwnerDataCount(0);
    services_.controller.rconDataSource.Connect(this, "CRconBanListView::OnInitialUpdate");
    services_.controller.serverSource.Connect(this, "CRconBanListView::OnInitialUpdate");
    Refill();
}

void BanListPresenter::Changed() {
    if (formChanged_) formChanged_();
}

void BanListPresenter::Refill() {
    const CServerEntry& entry = services_.controller.GetCurrentServer();
    const CServerState& state = entry.State();
    const uint32_t options = rconpage::RconOptions(state);
    const bool banIp = (options & kRconBanIP) != 0;
    // The time bit counts only together with the IP bit: with kRconBanTime alone both the list and
    // the time field stay disabled.
    const bool banTime = banIp && (options & kRconBanTime) != 0;
    const CServerRconData* rcon = state.RconIfAny();
    form_.listEnabled = banIp;
    form_.banEnabled = banIp && !form_.id.empty();
    form_.timeEnabled = banTime;
    // Reload sends removals for the rows shown, so it waits until both lists have a receive stamp;
    // zero counts as not received.
    form_.reloadEnabled = banTime && rcon && rcon->ipBansTime != 0 && rcon->idBansTime != 0;
    rows_ = rcon ? RowsOf(*rcon) : std::vector<Row>();
    // Taken from the same data as rows_, since OnEvent compares these stamps to tell whether the
    // rows are out of date.
    shownIpBans_ = rcon ? rcon->ipBansTime : CTimeMs();
    shownIdBans_ = rcon ? rcon->idBansTime : CTimeMs();
    SetOwnerDataCount(int(rows_.size()));
    RowsChanged(0, -1);
    Changed();
}

void BanListPresenter::OnActivateView(bool active) {
    if (active) Refill();
}

void BanListPresenter::IdEdited(std::string_view text) {
    form_.id = text;
    // banEnabled depends on whether the ID is empty. TimeEdited needs no refill, because no flag
    // depends on the time.
    Refill();
}

void BanListPresenter::TimeEdited(std::string_view text) { form_.time = text; }

void BanListPresenter::Update() { sequence_.Run({{0, "/listbans"}}); }

void BanListPresenter::Write() { sequence_.Run({{0, "/banidwrite"}, {0, "/banipwrite"}}); }

void BanListPresenter::Ban() {
    sequence_.Run({{0, "/ban \"" + form_.id + "\" \"" + form_.time + "\""}, {kShortPauseMs, "/listbans"}});
}

void BanListPresenter::Unban() {
    sequence_.Run({{0, "/removeban \"" + form_.id + "\""}, {kShortPauseMs, "/listbans"}});
}

// The pointer leads into rows_, which Refill replaces, so it must not be kept past one. An index
// of -1 or beyond the end gives null.
const BanListPresenter::Row* BanListPresenter::RowAt(int item) const {
    return item >= 0 && size_t(item) < rows_.size() ? &rows_[size_t(item)] : nullptr;
}

void BanListPresenter::Remove(const std::vector<int>& selectedRows) {
    std::vector<CTimedCommandSequence::Step> steps;
    // Indexes that no longer have a row are skipped. The steps hold copies of the text, so a
    // refill while they wait does not change what is sent.
    for (const int item : selectedRows)
        if (const Row* row = RowAt(item))
            steps.push_back({0, std::string(row->ip ? "/removebanip " : "/removebanid ") + row->text});
    steps.push_back({kLongPauseMs, "/listbans"});
    sequence_.Run(std::move(steps));
}

void BanListPresenter::Reload() {
    std::vector<CTimedCommandSequence::Step> steps;
    for (const Row& row : rows_) {
        const std::string command = std::string(row.ip ? "removeip " : "removeid ") + row.text;
        // These go to the server as they stand; a text the server wrote
        // that is no ID could carry a command of its own.
        if (!rconguard::IsSafeArgument(row.text)) {
            rconguard::AddNote(services_.controller, rconguard::RefusalNote(command));
            // Only this row is left out; the other removals and the load commands still go to the
            // server.
            continue;
        }
        steps.push_back({0, command});
    }
    steps.push_back({kShortPauseMs, "/banidload"});
    steps.push_back({0, "/banipload"});
    steps.push_back({kShortPauseMs, "/listbans"});
    sequence_.Run(std::move(steps));
}

// ------------------------------------------------------------------ menu

std::vector<ServerListMenuItem> BanListPresenter::BuildMenu(int row) const {
    using Item = ServerListMenuItem;
    std::vector<Item> menu;
    rconpage::AppendCopyMenu(menu, *this, RowAt(row) != nullptr);
    menu.push_back({Item::kSeparator, {}, 0, true});
    const CServerEntry& entry = services_.controller.GetCurrentServer();
    // Both entries need the database and a Half-Life game. The first only writes to the database,
    // so it stays enabled without RCON access; the second sends commands.
    if (services_.database && rconpage::IsHalfLife(entry.State().GetGameKind())) {
        menu.push_back({Item::kCommand, CStringEx::LoadTranslated(64550), kCommandToDatabase, true});
        menu.push_back(
            {Item::kCommand, CStringEx::LoadTranslated(64551), kCommandFromDatabase, entry.HasRconAccess()});
    }
    return menu;
}

void BanListPresenter::RunMenu(int command, int row) {
    if (rconpage::RunCopy(command, row, *this, services_.clipboard)) return;
    // AddAllToDatabase and BanAllFromDatabase use the database without a check of their own, so
    // this test has to come first.
    if (!services_.database) return;
    if (command == kCommandToDatabase) AddAllToDatabase();
    if (command == kCommandFromDatabase) BanAllFromDatabase();
}

void BanListPresenter::AddAllToDatabase() {
    // The database is keyed by ID, so rows that hold only the server's text are passed over.
    for (const Row& row : rows_)
        if (row.id.IsValid()) services_.database->MarkBanned(row.id, "");
    // rows_ itself is unchanged, but names and colours come from the database and have to be drawn
    // again.
    RowsChanged(0, -1);
}

void BanListPresenter::BanAllFromDatabase() {
    std::vector<CTimedCommandSequence::Step> steps;
    for (const CWONIDEntry* entry : services_.database->SortedEntries()) {
        if (!entry->banned) continue;
        // IDs that already have a row are not banned again. The check uses the rows shown, so it
        // is as recent as the last refill.
        const bool listed =
            std::any_of(rows_.begin(), rows_.end(), [entry](const Row& row) { return row.id == entry->id; });
        if (!listed) steps.push_back({0, "/banid \"" + entry->id.ToString() + "\" 0"});
    }
    steps.push_back({kLongPauseMs, "/listbans"});
    sequence_.Run(std::move(steps));
}

// ------------------------------------------------------------------ cells

std::string BanListPresenter::GetItemText(int item, int cell) const {
    const Row* row = RowAt(item);
    if (!row) return {};
    const CWONIDEntry* entry =
        services_.database && row->id.IsValid() ? services_.database->Find(row->id) : nullptr;
    switch (cell) {
        // Numbers start at 1: item 0 shows "1".
        case kColumnNo: return std::to_string(item + 1);
        case kColumnBan: return (row->ip ? "IP: " : "ID: ") + row->text;
        case kColumnTime: return row->duration;
        case kColumnNames: return entry ? entry->GetNamesText() : std::string();
        case kColumnComment: return entry ? entry->comment : std::string();
        default: return {};
    }
}

ColorRef BanListPresenter::GetCellTextColor(int item, int cell) const {
    const Row* row = RowAt(item);
    if (!row || !services_.database || !row->id.IsValid()) return kDefaultColor;
    const CWONIDEntry* entry = services_.database->Find(row->id);
    if (!entry) return kDefaultColor;
    if (cell == kColumnBan && entry->banned) return kBannedColor;
    // The plain type's black is the list's own text colour, which stays
    // readable on a dark face.
    if (cell == kColumnNames && entry->GetColor() != 0) return ColorRef(entry->GetColor());
    return kDefaultColor;
}

// ------------------------------------------------------------------ events

void BanListPresenter::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId == kEventRcvRconData) {
        const auto* line = reinterpret_cast<const CServerLogLine*>(a);
        if (!line || line->IsCommand()) return;
        const CServerRconData* rcon = services_.controller.GetCurrentServer().State().RconIfAny();
        // Any difference counts, not just a later time, so a switch to a server with older lists
        // refills too.
        if (rcon && (rcon->ipBansTime != shownIpBans_ || rcon->idBansTime != shownIdBans_)) Refill();
    } else if (sourceId == kEventServer && (uint32_t(a) & kServerChangeRconLists) != 0) {
        Refill();
    }
}
