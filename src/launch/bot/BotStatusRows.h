#pragma once
// What the bot status window shows and does, without widgets: one row of
// seven cells per bot of the list, the "Mode/Status" menu and the double
// click that makes a bot's server current.
#include <array>
#include <string>
#include <utility>
#include <vector>

class CEventListener;
class CMIRCBotList;
class CServerController;

namespace platform {
class Clock;
}

class CMIRCBotStatusRows {
public:
    static constexpr size_t kColumns = 7;
    using Row = std::array<std::string, kColumns>;
    // Name, Players, Ping, Channel, Skin, Last Log, Mode/Status.
    static constexpr std::array<unsigned, kColumns> kTitleIds = {61237, 61335, 61249, 61401, 61402, 61403, 61419};
    static constexpr std::array<int, kColumns> kWidths = {200, 50, 65, 75, 75, 60, 250};
    static constexpr unsigned kMenuTitleId = 61419;

    CMIRCBotStatusRows(CMIRCBotList& list, CServerController& controller, const platform::Clock& clock)
        : list_(list), controller_(controller), clock_(clock) {}

    // One row per bot in list order. A bot whose server is not found keeps
    // the cells it had; rows behind the last bot go.
    void Refresh();
    const std::vector<Row>& Rows() const { return rows_; }

    // The menu's items: (command id, text) of the five states, id = state * 256 + 1.
    static std::vector<std::pair<int, std::string>> StateMenu();
    // A chosen command applied to the bots of the selected rows.
    void ApplyMenuChoice(int id, const std::vector<int>& selectedRows) const;
    // Makes the row's server current (sender is not told); false when the
    // row has no bot or its server is not found.
    bool MakeCurrent(int row, CEventListener* sender) const;

private:
    CMIRCBotList& list_;
    CServerController& controller_;
    const platform::Clock& clock_;
    std::vector<Row> rows_;
};
