/*
 * Supplies the server list selector and the server dialog bars with their data, and writes edits
 * back. Rebuild turns the controller's lists into sorted rows, and LayOutServerListRow divides a
 * row's rectangle among its texts and pictures. The field functions read the current CServerEntry
 * into small structs; each write copies the whole entry, replaces its own fields and hands the
 * copy to SetCurrentServer, so the other fields survive. A sender is passed along with most
 * changes so that the bar that made one can be left out of the notification.
 */
#include "engine/ServerController.h"
#include "model/ServerList.h"
#include "model/ServerFilter.h"
#include "model/ServerState.h"
#include "model/ModelServices.h"
#include "config/games/GameDef.h"
#include "foundation/text/Str.h"
#include "program/AppCommands.h"
#include "program/PlayerNameList.h"
#include "views/ServerBarRules.h"

#include <algorithm>
#include <map>

// ---- the list selector ------------------------------------------------------

namespace {

// Counts servers per game kind and orders the kinds by count, largest first. Counts of 2, 5 and 2
// for kinds 1, 4 and 7 give 4, 1, 7: the map yields kinds in ascending order and the stable sort
// keeps that for ties. Kinds without a definition, an icon or an id are left out.
std::vector<std::string> GamePictures(const CServerList& list, const core::ServerModelContext& model) {
    std::map<int, size_t> counts;  // by kind: table order breaks ties
    for (const auto& entry : list) ++counts[entry->State().GetGameKind()];
    std::vector<std::pair<int, size_t>> games(counts.begin(), counts.end());
    std::stable_sort(games.begin(), games.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> ids;
    for (const auto& [kind, count] : games) {
        const CGameDef* game = model.GameDef(kind);
        if (count > 0 && game && game->Icon != 0 && game->Id) ids.emplace_back(game->Id);
    }
    return ids;
}

}  // namespace

void ServerListBarRows::Rebuild() {
    rows_.clear();
    const core::ServerModelContext& model = controller_.GetServices().model;
    const size_t count = controller_.GetServices().lists.GetCount();
    rows_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const CServerList& list = controller_.GetServerList(int(i));
        ServerListBarRow row;
        // The controller's index is stored before sorting, since afterwards the row position no
        // longer tells which list a row shows. The selection is kept as a list index too, so it
        // follows its row through a rebuild.
        row.list = int(i);
        row.color = list.GetTypeColor();
        row.intensity = list.GetTextIntensity();
        row.name = list.displayName;
        row.fileName = list.captionFile;
        row.countText = list.GetCountText();
        row.kindText = list.GetTypeText();
        row.gameIds = GamePictures(list, model);
        rows_.push_back(std::move(row));
    }
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const ServerListBarRow& a, const ServerListBarRow& b) { return CompareNoCase(a.name, b.name) < 0; });
}

int ServerListBarRows::RowOf(int list) const {
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].list == list) return int(r);
    return -1;
}

int ServerListBarRows::ListAt(int row) const {
    return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)].list : selectedList_;
}

bool ServerListBarRows::CommandsEnabled() { return !core::CAppCommands::SecureMode(); }

// Narrows one rectangle r step by step, so the order of the statements is the layout. Take an item
// 300 wide and 18 high with widths 60, 30, 40 and 50 and two pictures. The name gets 1 to 299,
// count 69 to 295, file 69 to 253 and kind 123 to 253. That leaves 123 to 201 for pictures, placed
// at 183 to 201 and 165 to 183. The text rectangles overlap and rely on their alignment to keep
// apart.
ServerListRowLayout LayOutServerListRow(const BarRect& item, int nameWidth, int countWidth, int kindWidth,
                                        int fileTextWidth, int pictureCount) {
    ServerListRowLayout layout;
    const int h = item.Height();
    BarRect r{item.left + 1, item.top + 1, item.right - 1, item.bottom - 1};
    layout.name = r;
    r.left += nameWidth + 8;
    r.right -= 4;
    layout.count = r;
    r.right -= countWidth + 12;
    layout.file = r;
    r.left += fileTextWidth + 4;
    layout.kind = r;
    r.right -= kindWidth + 12;
    // All pictures or none: the remaining width must hold every square. The squares use the item's
    // full height, not the height inside the border.
    if (pictureCount > 0 && h > 0 && r.right - r.left >= h * pictureCount)
        for (int i = 0; i < pictureCount; ++i)
            layout.pictures.push_back({r.right - (i + 1) * h, item.top, r.right - i * h, item.top + h});
    return layout;
}

// For the widths 60, 30, 40 and 50 with two pictures at height 18 this gives 258, which leaves
// LayOutServerListRow exactly the 36 it needs for them. A gap changed there has to change here as
// well.
int ServerListRowWidth(int nameWidth, int countWidth, int kindWidth, int fileTextWidth, int pictureCount, int height) {
    // The item's borders, the gaps after the name (8) and the file (4), before
    // the kind (12) and the count (12) and after it (4).
    return nameWidth + countWidth + kindWidth + fileTextWidth + pictureCount * height + 2 + 8 + 4 + 12 + 12 + 4;
}

// ---- the dialog bars' fields -----------------------------------------------

namespace ServerBarFields {

bool ShowsCurrentServer(int sourceId, intptr_t mask) {
    return sourceId == kEventServer && (uint32_t(mask) & kServerChangeEntry) != 0;
}

// The braces fill Password by position, so the order must stay password, hide, save, isPublic.
// Swapped flags would still compile.
Password ReadPassword(const CServerEntry& e) {
    return {e.password, e.passwordHide != 0, e.passwordSave != 0, e.passwordPublic != 0};
}

AdminMod ReadAdminMod(const CServerEntry& e) {
    return {e.adminModKey, e.adminModPassword, e.adminModHide != 0, e.adminModSave != 0};
}

int ReservedSlotsIndex(const CServerEntry& e) { return e.reservedSlots + 1; }

// A hidden password is not stored as public. The flag is cleared in the caller's fields as well,
// so the bar can show the result.
void WritePassword(CServerController& controller, Password& fields, CEventListener* sender) {
    if (fields.hide) fields.isPublic = false;
    CServerEntry copy = controller.GetCurrentServer();
    copy.password = fields.password;
    copy.passwordSave = fields.save ? 1 : 0;
    copy.passwordPublic = fields.isPublic ? 1 : 0;
    copy.passwordHide = fields.hide ? 1 : 0;
    controller.SetCurrentServer(copy, kServerChangeEntry, sender);
}

void WriteAdminMod(CServerController& controller, const AdminMod& fields) {
    CServerEntry copy = controller.GetCurrentServer();
    copy.adminModKey = fields.key;
    copy.adminModPassword = fields.password;
    copy.adminModHide = fields.hide ? 1 : 0;
    copy.adminModSave = fields.save ? 1 : 0;
    controller.SetCurrentServer(copy, kServerChangeEntry, nullptr);
}

// The reverse of ReservedSlotsIndex: item 0 stores -1 and item 3 stores 2.
void WriteReservedSlots(CServerController& controller, int index, CEventListener* sender) {
    CServerEntry copy = controller.GetCurrentServer();
    copy.reservedSlots = index - 1;
    controller.SetCurrentServer(copy, kServerChangeEntry, sender);
}

void WriteComment(CServerController& controller, std::string_view comment, CEventListener* sender) {
    CServerEntry copy = controller.GetCurrentServer();
    copy.comment = comment;
    controller.SetCurrentServer(copy, kServerChangeEntry, sender);
}

// Expects fields.hide to hold the state after the click. The password is emptied in the caller's
// struct before the write, so the bar and the entry end up with the same text.
void PasswordHideClicked(CServerController& controller, Password& fields, CEventListener* sender) {
    if (!fields.hide) fields.password.clear();
    WritePassword(controller, fields, sender);
}

void AdminModHideClicked(CServerController& controller, AdminMod& fields) {
    if (!fields.hide) {
        fields.key.clear();
        fields.password.clear();
    }
    WriteAdminMod(controller, fields);
}

// A configured name is added on each call, but it replaces the bar's text only when that is empty
// or the game has changed. A name typed by the user thus survives further events for the same
// game.
std::optional<std::string> PlayerNameForServer(core::CPlayerNameList& names, std::string_view configured, int game,
                                               std::string_view text, int& lastGame) {
    std::optional<std::string> shown;
    if (!configured.empty()) {
        names.Add(configured, true);
        if (text.empty() || game != lastGame) {
            names.SetCurrentName(configured);
            shown = std::string(configured);
        }
    }
    // Updated after the comparison above, and also when no name is configured. If game 2 first
    // arrives without a name, a later name for game 2 does not replace a text already there.
    lastGame = game;
    return shown;
}

FilterChoice FilterChoices(const CServerFilterList& saved, CServerController& controller) {
    FilterChoice choice;
    const CServerFilter& current = controller.GetCurrentServerList().filter;
    for (const CServerFilter& filter : saved.Filters()) {
        // Taken before the push, so the size is the index this filter's name is about to get. The
        // loop runs on after a match, which lets a later equal filter win.
        if (filter.IsEqual(current)) choice.selected = int(choice.names.size());
        choice.names.push_back(filter.name);
    }
    return choice;
}

bool ApplySavedFilter(const CServerFilterList& saved, std::string_view name, CServerController& controller,
                      CEventListener* sender) {
    const int index = saved.FindByName(name);
    if (index < 0) return false;
    // The filter is in place before the event fires, so listeners that read the current list find
    // the new one.
    controller.GetCurrentServerList().filter = saved.Filters()[size_t(index)];
    controller.serverListSource.Fire(sender, kFilterChanged, 0);
    return true;
}

}  // namespace ServerBarFields
