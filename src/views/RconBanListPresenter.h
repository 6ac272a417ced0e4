#pragma once
// The rules of the RCON section's "Ban List" page without widgets: the
// current server's IP and ID bans as the engine parsed them, one row each
// (IP bans first), with what the player ID database keeps for each ID; which
// controls the game's RCON dialect allows; and the commands the buttons and
// the context menu send. Commands with pauses between them go through a
// timed sequence, so the window never waits.
//
// The rows are copies: a server's lists change under the page whenever an
// answer arrives, and the page must never point into them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "model/GlobalPlayerID.h"
#include "ui/list/ColorListData.h"
#include "views/RconPageServices.h"

// What the page shows besides the list; the widget writes it into its
// controls. UNBAN is always enabled.
struct BanListForm {
    std::string id;         // the ID or address to ban
    std::string time = "0"; // the ban time
    bool listEnabled = false;    // also the ID field, Remove and Update
    bool banEnabled = false;
    bool timeEnabled = false;    // also Write
    bool reloadEnabled = false;
};

class BanListPresenter final : public CColorListDataMembers, public CEventListener {
public:
    enum Column : int { kColumnNo, kColumnBan, kColumnTime, kColumnNames, kColumnComment, kColumnCount };
    // Context menu commands besides the copies.
    enum : int { kCommandToDatabase = 2, kCommandFromDatabase = 3 };
    static constexpr uint32_t kShortPauseMs = 250;
    static constexpr uint32_t kLongPauseMs = 500;
    static constexpr ColorRef kBannedColor = 0x0000FF;  // red

    struct Row {
        CGlobalPlayerID id;     // none when the server's text read as no ID
        std::string text;       // the ID's text form, else the server's own
        std::string duration;
        bool ip = false;
    };
    struct ColumnSpec {
        unsigned titleId;
        int format;
        int width;
    };
    static const ColumnSpec kColumns[kColumnCount];

    explicit BanListPresenter(RconPageServices services);
    ~BanListPresenter() override;

    // Makes the columns, listens to the controller and fills the rows.
    void Start();
    const BanListForm& Form() const { return form_; }
    // Runs after every change of the form or the rows.
    void SetFormChanged(std::function<void()> changed) { formChanged_ = std::move(changed); }
    const std::vector<Row>& Rows() const { return rows_; }
    size_t WaitingCommands() const { return sequence_.Waiting(); }

    // --- what the user does ---
    void OnActivateView(bool active);
    void IdEdited(std::string_view text);
    void TimeEdited(std::string_view text);
    void Update();
    void Write();
    void Ban();
    void Unban();
    // selectedRows ascending.
    void Remove(const std::vector<int>& selectedRows);
    void Reload();
    // The context menu of a click on row (-1: none) and its commands.
    std::vector<ServerListMenuItem> BuildMenu(int row) const;
    void RunMenu(int command, int row);

    // CColorListDataMembers
    std::string GetItemText(int item, int cell) const override;
    ColorRef GetCellTextColor(int item, int cell) const override;

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    void Refill();
    void Changed();
    const Row* RowAt(int item) const;
    void AddAllToDatabase();
    void BanAllFromDatabase();

    RconPageServices services_;
    CTimedCommandSequence sequence_;
    BanListForm form_;
    std::vector<Row> rows_;
    // When the lists the rows show were received: a line refills the rows
    // once either list is newer. Stamps, not the refill's time, since an
    // answer and its refill often fall into one millisecond.
    CTimeMs shownIpBans_;
    CTimeMs shownIdBans_;
    std::function<void()> formChanged_;
};
