// The cells of the server list's rows: texts, colours and pictures, all
// computed from the entries when drawn, and the columns that show them.
#include "config/games/GameDef.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "views/ServerListKeys.h"
#include "views/ServerListRows.h"

using serverlist::AddOnKind;

namespace {

// Marks a game whose mod isn't installed and a map with status 0.
constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
constexpr ColorRef kOlive = MakeColorRef(176, 176, 0);

struct ColumnDef {
    unsigned title;
    // The identity the cell methods switch on. A column's position may differ from it, which is
    // why ColumnId translates.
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

}  // namespace

// The arguments are not in ColumnDef's field order: chain is passed before width and id near the
// end. A field added to the struct has to be placed here by hand.
void ServerListRows::AddColumns() {
    for (const ColumnDef& c : kColumns)
        columns_.AddColumnById(c.title, 0, c.format, c.shown, c.chain, c.width, c.id, c.descending);
}

// cell counts hidden columns as well, as it indexes all of columns_. A cell out of range gives 0
// instead of failing.
int ServerListRows::ColumnId(int cell) const {
    const auto& columns = columns_.Columns();
    return cell >= 0 && cell < int(columns.size()) ? columns[size_t(cell)].id : 0;
}

std::string ServerListRows::ColumnTextOf(const Row& row, int columnId) {
    const CServerEntry& e = *row.entry;
    const CServerState& s = e.State();
    switch (columnId) {
        // Positions are stored from 0 and shown from 1, so position 0 reads "1".
        case kColumnNo: return std::to_string(row.position + 1);
        case kColumnAddress: return e.GetAddressText(true, false);
        case kColumnName: return s.info.name;
        case kColumnGame: return e.GetGameText(false);
        case kColumnMap: return s.info.map;
        case kColumnPlayers: return e.GetPlayersText();
        case kColumnPing: return e.GetPingText();
        case kColumnVersion: return e.GetVersionText(false);
        case kColumnLocation: return s.GetLocationText();
        // The column id itself is cast to AddOnKind, so these three ids must keep the same values
        // as the matching kinds.
        case kColumnAddOn:
        case kColumnAntiCheat:
        case kColumnRanking: return s.GetAddOnsText(AddOnKind(columnId), false, false);
        case kColumnLimits: return e.GetLimitsText();
        case kColumnComment: return e.comment;
        default: return {};
    }
}

// An item without a row gives an empty text, so a caller may ask with an index that is out of
// date.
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
            // Status 0 is red and 2 olive; every other status, 1 included, keeps the default
            // colour.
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
    // Cleared before any return, so a vector reused from another cell doesn't bring its colours
    // along.
    runs.clear();
    const Row* row = RowAt(item);
    if (!row || ColumnId(cell) != kColumnName) return;
    // Get isn't callable on a const object, hence the cast. With the setting at 0, names have no
    // colour runs and use the cell's plain colour.
    if (const_cast<CCachedDwordSetting&>(coloredNames_).Get() == 0) return;
    runs = row->entry->State().info.nameColors;
}

// A mod comes first, but only with an icon of its own and a non-empty acronym; otherwise the
// game's id is used. Null means no icon. The returned text isn't a copy but belongs to the
// definition it came from.
const char* GameIconId(const CServerState& s) {
    if (s.GetIcon() == 0) return nullptr;
    const CGameDef* game = s.GetGameDef();
    const ModDef* mod = s.GetMod();
    return mod && mod->Icon != 0 && mod->Acronym && *mod->Acronym ? mod->Acronym
           : game && game->Id                                     ? game->Id
                                                                  : nullptr;
}

// A cell can have several pictures, numbered from 0 to 4. A missing one yields a blank space, so
// those after it stay in their places, while an index past 4 leaves the default image, which marks
// the end.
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
            // The image carries the address of the id text as a number, not the text, so the text
            // must stay alive while the image is in use.
            image = id ? CellImage{kCellImageIcon, reinterpret_cast<uintptr_t>(id), 0, 0, 0} : empty;
            image.overlay = 1;
            break;
        }
        case 2: image = s.info.serverType == 3 ? icon(kIconTv) : empty; break;
        case 3:
            // No key for a server without a password; otherwise the green key shows that the entry
            // has one stored and the plain key that it doesn't.
            image = s.info.password == 0 ? empty : icon(e.password.empty() ? kIconKey : kIconGreenKey);
            break;
        case 4: {
            const std::string& code = s.locationShort;
            // Starts as a blank of the flag's size, so names line up with or without a flag. The
            // flag replaces it only if the country code is known and has a flag file.
            image = CellImage{kCellImageSpace, 0, kFlagWidth, kFlagHeight, 0};
            if (CCountryTable::CodeToIndex(code) >= 0 && !g_CountryTable.GetFlagFile(code).empty())
                image = CellImage{kCellImageBitmapId, uintptr_t(CCountryTable::CodeToIndex(code)), kFlagWidth,
                                  kFlagHeight, 0};
            break;
        }
        default: break;  // the end
    }
}

uint8_t ServerListRows::GetItemIntensity(int item) const {
    const Row* row = RowAt(item);
    if (!row) return kFullIntensity;
    const CServerState& s = row->entry->State();
    const int step = FadeStep(s.Context().Now(), int64_t(s.infoTime));
    // Step 0 gives 100 and step kFadeSteps gives 60, so a row with old information fades but stays
    // readable. The multiplication comes first, as dividing first would drop the fraction.
    return uint8_t(100 - step * 40 / kFadeSteps);
}
