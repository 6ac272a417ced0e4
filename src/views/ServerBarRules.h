#pragma once
// The rules of the server list bar and of the server dialog bars, without
// Qt: the list selector's rows and how a row is laid out, and how the bars
// read the current server's fields and write an edit back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"

class CServerController;
class CServerEntry;
class CServerFilterList;
namespace core {
class CPlayerNameList;
}

// One row of the list selector, drawn from one server list.
struct ServerListBarRow {
    int list = 0;         // index among the controller's lists
    int32_t color = -1;   // the kind's colour (0x00BBGGRR), -1 the text colour
    int intensity = 100;  // percent of that colour against the background
    std::string name;
    std::string fileName;
    std::string countText;
    std::string kindText;
    // The games with a picture, most servers first; drawn from the right.
    std::vector<std::string> gameIds;
};

class ServerListBarRows {
public:
    explicit ServerListBarRows(CServerController& controller) : controller_(controller) {}

    // One row per list, sorted by name ignoring case; the selected list's
    // row stays selected.
    void Rebuild();
    // The list whose row shows as selected.
    void SelectList(int list) { selectedList_ = list; }
    int SelectedList() const { return selectedList_; }
    // The row of the selected list; -1 when no row has it.
    int SelectedRow() const { return RowOf(selectedList_); }
    int RowOf(int list) const;
    // The list of a row; the selected list for a row out of range.
    int ListAt(int row) const;
    const std::vector<ServerListBarRow>& Rows() const { return rows_; }

    // Delete and the exports are refused while "Settings\SecureMode" is
    // not 0 (read at every update).
    static bool CommandsEnabled();

private:
    CServerController& controller_;
    std::vector<ServerListBarRow> rows_;
    int selectedList_ = 0;
};

// Where the parts of a row go in an item rectangle.
struct BarRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const BarRect&) const = default;
};
struct ServerListRowLayout {
    BarRect name;   // from the left
    BarRect count;  // right-aligned
    BarRect file;   // from the left
    BarRect kind;   // right-aligned
    // h x h each, the first ending at the right; none when they do not all fit.
    std::vector<BarRect> pictures;
};
// The column widths are the widest texts of all rows (name, count, kind);
// fileTextWidth the row's own file name's.
ServerListRowLayout LayOutServerListRow(const BarRect& item, int nameWidth, int countWidth, int kindWidth,
                                        int fileTextWidth, int pictureCount);
// The least width of an item of height that LayOutServerListRow lays out
// with every text whole and every picture shown.
int ServerListRowWidth(int nameWidth, int countWidth, int kindWidth, int fileTextWidth, int pictureCount, int height);

namespace ServerBarFields {

struct Password {
    std::string password;
    bool hide = false;
    bool save = false;
    bool isPublic = false;
};
struct AdminMod {
    std::string key;
    std::string password;
    bool hide = false;
    bool save = false;
};

// A "Server" event the bars show: a new current entry (bit 1).
bool ShowsCurrentServer(int sourceId, intptr_t mask);

Password ReadPassword(const CServerEntry& entry);
AdminMod ReadAdminMod(const CServerEntry& entry);
// The reserved-slots item: 0 "Auto" for -1, else override + 1.
int ReservedSlotsIndex(const CServerEntry& entry);

// Each writes a copy of the current server with the bar's fields back as
// the current server (mask 1), sender not told.
// Hide clears public first (fields shows it afterwards).
void WritePassword(CServerController& controller, Password& fields, CEventListener* sender);
// Without sender: the bar hears its own change.
void WriteAdminMod(CServerController& controller, const AdminMod& fields);
void WriteReservedSlots(CServerController& controller, int index, CEventListener* sender);
void WriteComment(CServerController& controller, std::string_view comment, CEventListener* sender);
// Unticking hide empties the password(s) first, so a hidden password is
// never shown; then written back.
void PasswordHideClicked(CServerController& controller, Password& fields, CEventListener* sender);
void AdminModHideClicked(CServerController& controller, AdminMod& fields);

// The player names bar on a "Server" event with bit 0x8000 while it is
// shown: the current server's configured name joins the names (saved);
// the bar's text becomes it when the text is empty or the game differs
// from the one seen last (lastGame, updated). Null: keep the text.
std::optional<std::string> PlayerNameForServer(core::CPlayerNameList& names, std::string_view configured, int game,
                                               std::string_view text, int& lastGame);

// The filter bar: the saved filters' names in their order, and the index of
// the last one equal to the current list's filter (-1 none).
struct FilterChoice {
    std::vector<std::string> names;
    int selected = -1;
};
FilterChoice FilterChoices(const CServerFilterList& saved, CServerController& controller);
// Copies the saved filter of that exact name into the current list and
// fires "ServerList" FilterChanged with sender; false (nothing done) when
// no saved filter has the name.
bool ApplySavedFilter(const CServerFilterList& saved, std::string_view name, CServerController& controller,
                      CEventListener* sender);

}  // namespace ServerBarFields
