/*
 * Turns the bot list into rows of text for the status window and carries the user's choices back
 * to the bots and the server controller. Rows are matched to bots by index alone, so Refresh has
 * to follow each change of the list, and the two action methods check their row numbers against
 * the list's present size.
 */
#include "launch/bot/BotStatusRows.h"

#include "engine/ServerController.h"
#include "launch/bot/MIRCBotList.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

void CMIRCBotStatusRows::Refresh() {
    const size_t count = list_.GetCount();
    rows_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const CMIRCBot& bot = *list_.GetAt(i);
        const CServerEntry* entry = bot.FindServer();
        if (!entry) continue;
        const CServerState& state = entry->State();
        const CServerRconData* rcon = state.RconIfAny();
        // A time of 0 means no log line has come yet; the cell then shows "-" instead of a span
        // counted from 1601.
        const bool logged = rcon && rcon->lastLogTime != 0;
        rows_[i] = {state.info.name,
                    entry->GetPlayersText(),
                    entry->GetPingText(),
                    bot.GetOptions().channel,
                    bot.GetOptions().skin,
                    logged ? CTimeMs(clock_.NowMs1601() - rcon->lastLogTime).FormatSpan(2, 0) : "-",
                    bot.GetStateText(BOTSTATE_CURRENT, true)};
    }
}

// The low byte 1 marks these commands and the rest carries the state: state 2 gives 513, which
// ApplyMenuChoice turns back with 513 / 256 = 2.
std::vector<std::pair<int, std::string>> CMIRCBotStatusRows::StateMenu() {
    std::vector<std::pair<int, std::string>> items;
    for (int state = 0; state < BOTSTATE_COUNT; ++state) items.emplace_back(state * 256 + 1, CMIRCBot::StateName(state));
    return items;
}

void CMIRCBotStatusRows::ApplyMenuChoice(int id, const std::vector<int>& selectedRows) const {
    if ((id & 0xFF) != 1) return;
    for (const int row : selectedRows)
        if (row >= 0 && size_t(row) < list_.GetCount()) list_.GetAt(size_t(row))->SetState(id / 256);
}

bool CMIRCBotStatusRows::MakeCurrent(int row, CEventListener* sender) const {
    if (row < 0 || size_t(row) >= list_.GetCount()) return false;
    const CMIRCBot& bot = *list_.GetAt(size_t(row));
    const CServerEntry* entry = bot.FindServer();
    if (!entry) return false;
    controller_.SetCurrentServer(CServerEntry(*entry), kServerReplaced, sender);
    return true;
}
