/*
 * Turns the current server's map list into rows sorted by their text, decides which controls the
 * game allows, and sends the list, change and vote commands through one timed sequence. Refill is
 * where rows and form are rebuilt together; construction, a short-names click, Update and server
 * events lead to it, and it ends by running the form's callback. A row keeps a position in the
 * server's map list instead of a name, so a command looks the name up again through MapOf when the
 * user acts.
 */
#include "views/RconMapListPresenter.h"

#include <algorithm>

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "rcon/RconPseudo.h"
#include "views/RconArgumentGuard.h"

// sequence_ is built from services_, not from the parameter that was just moved from, so services_
// must stay declared before sequence_ in the header.
MapListPresenter::MapListPresenter(RconPageServices services)
    : services_(std::move(services)), sequence_(services_.loop, services_.clock, rconpage::Sender(services_),
                CurrentServerTarget(services_.controller)) {
    // Read before Refill, which picks each row's text by it.
    form_.shortNames = CRegistrySettings::ReadDword(kSettings, kShortNamesValue, 0) != 0;
    services_.controller.serverSource.Connect(this, "CRconMapListView::CRconMapListView");
    Refill();
}

MapListPresenter::~MapListPresenter() { DisconnectAll(); }

void MapListPresenter::Changed() {
    if (formChanged_) formChanged_();
}

void MapListPresenter::Refill() {
    const CServerState& state = services_.controller.GetCurrentServer().State();
    const CGameDef* game = state.GetGameDef();
    // Without a game definition each lookup answers no, which leaves all four enabled flags false.
    auto has = [game](RconCommandId id) { return game && game->FindRconCommand(id) >= 0; };
    const bool listMaps = has(RconCommandId::ListMaps);
    form_.updateEnabled = listMaps;
    form_.changeEnabled = listMaps && has(RconCommandId::ChangeMap);
    form_.kickAllEnabled = listMaps && has(RconCommandId::ChangeMapKick);
    // A tick left over from another game must not survive here, because ChangeLevel looks only at
    // kickAll when it picks the command.
    if (!form_.kickAllEnabled) form_.kickAll = false;
    form_.voteEnabled = listMaps && state.info.addOns.FindByName("AM") >= 0;

    items_.clear();
    const CServerRconData* rcon = state.RconIfAny();
    // OnEvent compares against this time to tell whether the rows are out of date.
    shownMaps_ = rcon ? rcon->mapsTime : CTimeMs();
    if (rcon) {
        items_.reserve(rcon->maps.size());
        // The position is taken before sorting: maps "dm2", "DM1" become the rows "DM1" with index
        // 1 and "dm2" with index 0.
        for (size_t i = 0; i < rcon->maps.size(); ++i)
            items_.push_back({form_.shortNames ? rcon->maps[i].map : rcon->maps[i].listed, i});
    }
    // Case does not order, so "DM1" stands beside "dm2".
    std::stable_sort(items_.begin(), items_.end(), [](const MapListItem& a, const MapListItem& b) {
        const int order = CompareNoCase(a.text, b.text);
        // Texts that differ only in case fall back to an exact comparison, so "DM1" comes before
        // "dm1" whatever order the server listed them in.
        return order != 0 ? order < 0 : a.text < b.text;
    });
    // Raised before the callback runs, so the form already sees the new number there.
    ++itemsVersion_;
    Changed();
}

void MapListPresenter::OnActivateView(bool active) {
    if (active) OnEvent(kEventServer, kServerChangeAll, 0);
}

void MapListPresenter::KickAllClicked(bool on) {
    form_.kickAll = on && form_.kickAllEnabled;
    Changed();
}

void MapListPresenter::ShortNamesClicked(bool on) {
    form_.shortNames = on;
    CRegistrySettings::WriteDword(kSettings, kShortNamesValue, on ? 1 : 0);
    Refill();
}

void MapListPresenter::Update() {
    CServerController& controller = services_.controller;
    if (!controller.GetCurrentServer().IsValid()) return;
    CServerEntry copy = controller.GetCurrentServer();
    sequence_.Run({{0, "/listmaps"}});
    CServerRconData& rcon = copy.State().Rcon();
    rcon.maps.clear();
    // The emptied list gets a time of its own, which Refill records; a list stored later with
    // another time then makes OnEvent refill.
    rcon.mapsTime = rconpage::Now(services_);
    controller.SetCurrentServer(copy, kServerChangeRconText, this);
    // The page does not hear its own change: it shows the empty list now.
    Refill();
}

// Null for row -1, a row past the end, a server without RCON data or a position the list no longer
// has. The pointer leads into the server's own list, so use it before that list can change.
const std::string* MapListPresenter::MapOf(int item) const {
    if (item < 0 || size_t(item) >= items_.size()) return nullptr;
    const CServerRconData* rcon = services_.controller.GetCurrentServer().State().RconIfAny();
    const size_t index = items_[size_t(item)].index;
    return rcon && index < rcon->maps.size() ? &rcon->maps[index].map : nullptr;
}

void MapListPresenter::ChangeLevel(int item) {
    const std::string* map = MapOf(item);
    if (!map) return;
    // The engine puts the name into the game's command and checks it there.
    const std::string command = (form_.kickAll ? "/changemapkick " : "/changemap ") + *map;
    // The box names what the server gets: the game's own command.
    std::string sent = RconPseudoCommandText(services_.controller.GetCurrentServer().State(), command);
    if (sent.empty()) sent = command;
    const std::string question = CStringEx::FormatTranslated(kStrChangeLevel, map->c_str(), sent.c_str());
    // One box at a time: a click or key that reaches the page while it is
    // open asks nothing more and sends nothing more.
    if (asking_) return;
    asking_ = true;
    const CEndpoint asked = services_.controller.GetCurrentServer().Address().endpoint;
    services_.ui.AskLater(question, "QVOX", core::MessageButtons::YesNo, core::MessageIcon::Question,
                          [this, alive = std::weak_ptr<bool>(alive_), asked, command](core::MessageAnswer answer) {
                              // Must come before any member is touched, since this may be gone by
                              // now. The command was captured as a copy because the map pointer
                              // may not outlast the wait.
                              if (alive.expired()) return;
                              // Cleared for No as well as Yes; otherwise one refusal would block
                              // all later questions.
                              asking_ = false;
                              // Only to the server the user was asked about.
                              if (answer == core::MessageAnswer::Yes &&
                                  services_.controller.GetCurrentServer().Address().endpoint == asked)
                                  sequence_.Run({{0, command}});
                          });
}

void MapListPresenter::VoteMap(int item) {
    const std::string* map = MapOf(item);
    if (!map || !rconpage::IsHalfLife(services_.controller.GetCurrentServer().State().GetGameKind())) return;
    const std::string command = "admin_command admin_vote_map " + *map;
    // Here the map name goes straight into the command text, so it has to pass the argument check
    // first. A refused name leaves a note and sends nothing.
    if (!rconguard::IsSafeArgument(*map)) {
        rconguard::AddNote(services_.controller, rconguard::RefusalNote(command));
        return;
    }
    sequence_.Run({{0, command}});
}

void MapListPresenter::OnEvent(int sourceId, intptr_t a, intptr_t) {
    // Events are ignored while the page is hidden; a missing shown function counts as visible.
    // OnActivateView catches up by calling in here itself.
    if (sourceId != kEventServer || (services_.shown && !services_.shown())) return;
    const auto mask = uint32_t(a);
    if ((mask & kServerChangeReplaced) != 0) {
        Refill();
    } else if ((mask & kServerChangeRconText) != 0) {
        const CServerRconData* rcon = services_.controller.GetCurrentServer().State().RconIfAny();
        if (rcon && rcon->mapsTime != shownMaps_) Refill();
    }
}
