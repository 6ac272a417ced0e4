/*
 * Turns the current server's state into the window title, and a server address into its log folder
 * or daily file. Once FollowServerEvents has connected the object, OnEvent filters the
 * controller's events and rebuilds the title. LogMod commands bypass the events and leave as a
 * single datagram through the context's socket.
 */
#include "program/AppServices.h"

#include "engine/QVOXSocket.h"
#include "engine/ServerController.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/events/DebugLog.h"
#include "foundation/text/Str.h"
#include "platform/Paths.h"
#include "rcon/log/LogStream.h"
#include "rcon/log/ServerLogFiles.h"

namespace core {

std::string MakeWindowTitle(std::string_view version, const CServerState& state, WindowState window) {
    const char* product = CQVOXApp::GetProductName();
    const bool minimised = window == WindowState::Minimized || window == WindowState::InTray ||
                           window == WindowState::InTrayWithTraffic;
    // The precision argument passes the length because a string_view need not end in a null.
    if (!minimised)
        return StrFormat("%s %.*s   %s", product, int(version.size()), version.data(), TitleText(state.info.name).c_str());
    if (state.infoTime != 0)
        return StrFormat("%s   %d/%d %s", product, int(state.info.players), int(state.info.maxPlayers),
                         TitleText(state.info.name).c_str());
    return product;
}

std::filesystem::path CAppServices::GetServerLogDir(const CHostAddress& address) const {
    const std::filesystem::path dir = CServerLogFiles(app_.GetProgramDir(), context_.clock).GetServerLogDir(address);
    // The empty check comes first, so MakeDirs is not called without a path; callers see both
    // failures as an empty path.
    if (dir.empty() || !platform::MakeDirs(dir, nullptr)) return {};
    return dir;
}

bool CAppServices::WriteServerLog(const CHostAddress& address, std::string_view text, std::string_view suffix) const {
    return CServerLogFiles(app_.GetProgramDir(), context_.clock).WriteServerLog(text, address, suffix);
}

void CAppServices::UpdateWindowTitle() {
    window_.SetTitle(MakeWindowTitle(app_.GetVersionText(), controller_.GetCurrentServer().State(),
                                     context_.ui.GetWindowState()));
}

void CAppServices::FollowServerEvents() { controller_.serverSource.Connect(this, "window title", true); }

void CAppServices::OnEvent(int sourceId, intptr_t a, intptr_t) {
    // The first event argument carries change bits, and one bit of the mask is enough.
    if (sourceId == controller_.serverSource.GetId() && (uint32_t(a) & kTitleChangeMask) != 0) UpdateWindowTitle();
}

bool CAppServices::SendLogModCommand(std::string_view command, const CServerState* state) {
    if (!state) state = &controller_.GetCurrentServer().State();
    // A command the user gives may follow the plug-in's numeric address rule.
    const std::optional<CEndpoint> target = LogModTarget(*state, true);
    if (!target) return false;
    const std::string datagram = LogModDatagram(command);
    // UDP confirms no delivery, so true means only that a target was found and the datagram handed
    // over.
    context_.socket.SendTo(datagram.data(), datagram.size(), *target);
    return true;
}

}  // namespace core
