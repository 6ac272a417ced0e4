/*
 * Small helpers shared by several pages, with no state of their own. AppendCopyMenu packs a column
 * into a command id and RunCopy unpacks the same id, so the two must change together.
 */
#include "views/RconPageServices.h"

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/StringEx.h"
#include "model/ServerState.h"
#include "ui/list/ColorListData.h"

namespace {
constexpr unsigned kStrCopy = 61273;
}  // namespace

namespace rconpage {

CTimedCommandSequence::Send Sender(const RconPageServices& services) {
    // A sender supplied by the caller wins. Otherwise the lambda keeps only the controller's
    // address, so the controller must outlive the returned function.
    if (services.send) return services.send;
    CServerController* controller = &services.controller;
    return [controller](std::string_view command) { controller->SendRconToCurrentServer(command, 1, 0); };
}

CTimeMs Now(const RconPageServices& services) { return services.controller.GetServices().model.Now(); }

uint32_t RconOptions(const CServerState& state) {
    const CGameDef* game = state.GetGameDef();
    return game && game->RconData ? game->RconData->Options : 0;
}

bool IsHalfLife(int gameKind) { return gameKind == GameKind::HL || gameKind == GameKind::HLWON; }

void AppendCopyMenu(std::vector<ServerListMenuItem>& menu, const CColorListDataMembers& list, bool hasRow) {
    using Item = ServerListMenuItem;
    menu.push_back({Item::kPopupBegin, CStringEx::LoadTranslated(kStrCopy), 0, hasRow});
    for (int column = 0; column < list.GetColumnCount(); ++column)
        menu.push_back({Item::kCommand, list.GetColumnTitle(column), CopyCommand(column), hasRow});
    menu.push_back({Item::kPopupEnd, {}, 0, true});
}

bool RunCopy(int command, int row, const CColorListDataMembers& list, IClipboard& clipboard) {
    // Column 2 travels as 2 * 256 + 1 = 513: the low byte 1 passes this test, and 513 >> 8 gives
    // column 2 again. A row of -1 fails the range check below.
    if ((command & 0xFF) != kCommandCopy) return false;
    const int column = command >> 8;
    if (row < 0 || row >= list.GetItemCount() || column >= list.GetColumnCount()) return false;
    clipboard.SetText(list.GetItemText(row, column));
    return true;
}

}  // namespace rconpage
