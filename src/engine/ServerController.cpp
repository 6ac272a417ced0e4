/*
 * Keeps the current server, the current list and the selection in step, and turns every change
 * into events for listeners. The current server is a copy of a list entry: SetCurrentServer and
 * CommitCurrentServer write it back to the current list, and RefreshCurrentServer fetches it from
 * there. Changes to a list go through an index, where -1 means the current list, and events about
 * a list's servers are fired only when that list is the current one. The 10 ms timer paces the
 * refresh pass and the LAN and web list upkeep; the 100 ms timer runs RCON queues, age notices,
 * delayed saving and the merge of a finished master search.
 */
#include "engine/ServerController.h"

#include <malloc.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <unordered_map>

#include "config/games/GameDef.h"
#include "model/AllServerLists.h"
#include "model/ModelServices.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "foundation/events/DebugLog.h"
#include "foundation/events/TimerService.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/Translator.h"
#include "query/QueryPackets.h"
#include "engine/ServerListQuery.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"

namespace {

std::string Word(unsigned id) { return CTranslator::Global().GetString(id); }

// "The master server sent %d servers; only the first %d are listed."
constexpr unsigned kMasterSearchCutText = 64050;

// A translated text with its %s and %d conversions replaced by the arguments
// in order; the text is never handed to printf.
std::string FillIn(unsigned id, std::initializer_list<std::string_view> args) {
    const std::string format = Word(id);
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == '%') { out += '%'; ++i; continue; }
            if (c == 's' || c == 'd') {
                // A conversion with no argument left is dropped, and arguments left over are
                // ignored, so a translation with too few or too many conversions does no harm.
                if (next != args.end()) out += *next++;
                ++i;
                continue;
            }
        }
        // Other conversions, such as "%5d" or "%u", and a lone % at the end stay in the text as
        // they are.
        out += format[i];
    }
    return out;
}

// Compares ip and port of the endpoint only; host name and query port play no part.
bool SameServer(const CServerEntry& a, const CEndpoint& b) {
    return a.Address().endpoint.ip == b.ip && a.Address().endpoint.port == b.port;
}

// Questions list at most this many servers by name.
constexpr size_t kListedDeletions = 10;

}  // namespace

size_t CAllServerListsCollection::GetCount() const { return size_t(lists_.GetSize()); }
CServerList& CAllServerListsCollection::GetAt(size_t index) { return *lists_.GetAt(int(index)); }
void CAllServerListsCollection::LoadAll() { lists_.Init(timer1000_); }
std::vector<std::string> CAllServerListsCollection::SaveAll() { return lists_.SaveAll(); }
void CAllServerListsCollection::RemoveAt(size_t index, bool deleteFiles) { lists_.RemoveAt(int(index), deleteFiles); }

CServerController::CServerController(const ServerControllerServices& services)
    : services_(services), current_(services.registry) {
    services_.sender.SetHost(this);
}

CServerController::~CServerController() {
    // The sender holds a plain pointer to this object, so it is taken back before anything else
    // goes.
    services_.sender.SetHost(nullptr);
    DisconnectAll();
}

void CServerController::Init(CTimerService* timers) {
    currentSince_ = services_.model.Now();
    currentList_ = 0;
    services_.lists.LoadAll();
    timers_ = timers;
    if (timers) {
        // Fast ticks are asked for apart (SetFastTicks); the 10 ms step at
        // rest only looks whether a pass should begin.
        timers->timer10.Connect(this, "CServerController::Init");
        timers->timer10.SetAsking(this, false);
        timers->timer100.Connect(this, "CServerController::Init");
        UpdateTickDemand();
    }
}

// Asks for the 100 ms ticks only while RCON commands are pending or a master search is busy. Both
// timer handlers end with this call, so the demand follows the work.
void CServerController::UpdateTickDemand() {
    if (!timers_) return;
    const IMasterSearchResult* search = services_.masterSearch;
    askingTicks_ = services_.app.HasRconPending() || (search && search->IsBusy());
    timers_->timer100.SetAsking(this, askingTicks_);
}

// A request in progress is withdrawn; with no pass running (position -1) one is requested. While
// an automatic pass runs without a request, neither branch applies and the pass goes on.
void CServerController::ToggleRefresh() {
    CServerList& list = GetCurrentServerList();
    if (list.refreshRequested)
        list.refreshRequested = false;
    else if (list.refreshPosition == -1)
        list.refreshRequested = true;
    // The next 10 ms step starts or ends the pass, not the next rest tick.
    if (timers_) timers_->SetFastTicks(true);
}

std::vector<std::string> CServerController::SaveServerLists() { return services_.lists.SaveAll(); }

// --- lists ---

int CServerController::Resolve(int list) const {
    const int index = list == -1 ? currentList_ : list;
    // Also catches a current index that no longer names a list. Callers resolve before they change
    // anything, so a bad index throws with the state untouched.
    if (index < 0 || size_t(index) >= services_.lists.GetCount())
        throw std::invalid_argument(StrFormat("no server list %d", list));
    return index;
}

// Finds the list by identity, not by name or content; -1 when it is not in the collection.
int CServerController::IndexOf(const CServerList& list) const {
    for (size_t i = 0; i < services_.lists.GetCount(); ++i)
        if (&services_.lists.GetAt(i) == &list) return int(i);
    return -1;
}

// Gives the lists their way back to the controller. The callbacks hold a plain this, so none may
// run after the controller is gone.
void CServerController::ConnectListServices(ServerListServices& listServices) {
    listServices.deleteServer = [this](CServerList& list, const CEndpoint& address) {
        const int index = IndexOf(list);
        // A list in the collection takes the full path, which also clears the current server and
        // fires events; one outside it just loses the entry.
        if (index >= 0) DeleteServer(address, false, index);
        else list.RemoveServer(address, 0);
    };
    listServices.serversChanged = [this](CServerList& list) {
        if (IndexOf(list) == currentList_) FireServerList(kServersChanged);
    };
    listServices.bringForward = [this](CServerList& list) {
        if (const int index = IndexOf(list); index >= 0) SelectServerList(index);
    };
}

void CServerController::ConnectResolver(CAllServerLists& lists) {
    lists.changeServerAddr = [this](CServerList& list, CServerEntry& entry, const CHostAddress& address,
                                    uint16_t queryPort) { ResolvedServerAddr(list, entry, address, queryPort); };
}

// Takes the result of a name lookup. The way depends on the entry: outside the collection it is
// changed silently, with a former valid address it goes through ChangeServerAddr, and without one
// it is changed through its reference.
void CServerController::ResolvedServerAddr(CServerList& list, CServerEntry& entry, const CHostAddress& address,
                                           uint16_t queryPort) {
    const int index = IndexOf(list);
    if (index < 0) {
        list.ChangeServerAddr(entry, address, queryPort);
        return;
    }
    // A copy, because the entry's own address is rewritten while the old one is still needed to
    // find it.
    const CEndpoint old = entry.Address().endpoint;
    if (old.IsValid()) {
        // An entry that had an address goes the usual way, current server included.
        ChangeServerAddr(old, address, queryPort, index);
        return;
    }
    // Without a valid old address the entry cannot be looked up by address, nor can it match a
    // valid current server, so only the list is changed and its event fired.
    g_DebugLog.Write("CServerController::ChangeServerAddr(%s,%s,%d,%d)\n", entry.Address().Format().c_str(),
                     address.Format().c_str(), int(queryPort), index);
    list.ChangeServerAddr(entry, address, queryPort);
    if (index == currentList_) FireServerList(kServersChanged);
}

CServerList& CServerController::GetServerList(int index) { return services_.lists.GetAt(size_t(Resolve(index))); }

CServerList& CServerController::GetCurrentServerList() { return GetServerList(-1); }

void CServerController::FireServerList(int code, CEventListener* sender, intptr_t b) {
    serverListSource.Fire(sender, code, b);
}

// An exception from a listener ends here in the debug log, so the caller finishes its work.
// FireServerList has no such guard: there it reaches the caller.
void CServerController::FireServer(uint32_t mask, CEventListener* sender) {
    try {
        serverSource.Fire(sender, intptr_t(mask), 0);
    } catch (const std::exception& e) {
        g_DebugLog.Write("A \"Server\" listener failed: %.200s\n", e.what());
    } catch (...) {
        g_DebugLog.Write("A \"Server\" listener failed\n");
    }
}

// The order matters: the current server is cleared while the old list is still current, so the
// deselection and its events concern that list. Only then does the index move, and kListSwitched
// comes last, when everything already describes the new list.
void CServerController::SelectServerList(int index) {
    const int resolved = Resolve(index);
    ClearCurrentServer(nullptr);
    FlushRowChanges();  // the rows marked so far are the old list's
    currentList_ = resolved;
    SaveLastServer();
    // A finished search is merged into whichever list is current, so one begun for the old list
    // would replace the servers of the new one.
    if (services_.masterSearch) services_.masterSearch->Cancel();
    // The new list may want its pass or its upkeep at once.
    if (timers_) timers_->SetFastTicks(true);
    FireServerList(kListSwitched);
}

// Returns at once; fn runs when the box is answered, with the list's index at that time. It gets
// -1 when the answer was not the wanted one, the list is no longer in the collection or the
// controller is gone. With -1, fn must therefore not touch the controller.
void CServerController::AskLater(std::string text, std::string caption, bool yesNo, CServerList& list,
                                 std::function<void(int index)> fn) {
    const core::MessageAnswer wanted = yesNo ? core::MessageAnswer::Yes : core::MessageAnswer::Ok;
    services_.ui.AskLater(std::move(text), std::move(caption),
                          yesNo ? core::MessageButtons::YesNo : core::MessageButtons::OkCancel,
                          core::MessageIcon::Question,
                          [self = std::weak_ptr<CServerController*>(self_), list = &list, wanted,
                           fn = std::move(fn)](core::MessageAnswer answer) {
                              const auto alive = self.lock();
                              // Indexes move while the box is open: the list is found again.
                              const int index = alive ? (*alive)->IndexOf(*list) : -1;
                              fn(answer == wanted ? index : -1);
                          });
}

// The first list can't be deleted. Otherwise the user is asked, and done, if given, is called
// exactly once per answer, or at once with false for the first list.
void CServerController::DeleteServerList(int index, std::function<void(bool deleted)> done) {
    const int resolved = Resolve(index);
    if (resolved == 0) {
        services_.ui.ShowErrorBox(Word(151), false);
        if (done) done(false);
        return;
    }
    CServerList& list = services_.lists.GetAt(size_t(resolved));
    const std::string file = !list.saveFile.empty() ? list.saveFile : list.loadFile;
    AskLater(FillIn(148, {list.displayName, file}), "", true, list, [this, done = std::move(done)](int at) {
        // Besides a refusal (-1) this stops the deletion when the list has become the first one
        // while the box was open.
        if (at <= 0) {
            if (done) done(false);
            return;
        }
        CServerList& going = services_.lists.GetAt(size_t(at));
        // One last native save, kept beside the list's own files; a file another
        // program wrote (an imported list) is never overwritten with it.
        const bool ownFile = going.saveType == CServerList::kNative && !going.saveFile.empty() &&
                             (going.loadType == CServerList::kNative || going.saveFile != going.loadFile);
        if (ownFile) going.Save();
        services_.lists.RemoveAt(size_t(at), true);
        // Frees the states that only the removed list's entries used, without waiting for the
        // periodic sweep.
        ReleaseStates();
        // With four lists and index 3 current, deleting 1 gives 2, which is the same list as
        // before. With three lists, deleting the current last one (2) leaves two, so the index
        // becomes 1. When the current list goes from the middle, the index stays and names the
        // list that followed.
        if (currentList_ > at || size_t(currentList_) >= services_.lists.GetCount()) {
            // Keep the index pointing at a list; the caller selects one anyway.
            currentList_ = std::max(0, currentList_ - 1);
        }
        if (done) done(true);
    });
}

// --- current server ---

void CServerController::SetCurrentServer(const CServerEntry& entry, uint32_t mask, CEventListener* sender) {
    // Must be decided before current_ is overwritten below. A caller that passes current_ itself,
    // changed in place, counts as keeping the same server: it gets the write-back and the event,
    // but no new selection or query.
    const bool newServer = !SameServer(entry, current_.Address().endpoint);
    if (&entry != &current_) current_ = entry;  // a name awaiting its lookup shows what its list holds
    CServerList& list = GetCurrentServerList();
    if (current_.IsValid()) {
        current_.selected = 1;
        const CEndpoint& at = current_.Address().endpoint;
        // AddServer would also add an unknown server, so the copy is written back only when the
        // list already has it.
        if (list.FindServer(at.ip, at.port)) AddServer(current_, -1);
    }
    // A real change of server: the choice is marked for saving, the selection shrinks to this one
    // server, and a first query goes out now with the query tick restarted.
    if (newServer) {
        SaveLastServer();
        list.SetAllSelected(false);
        const CEndpoint& at = current_.Address().endpoint;
        if (current_.IsValid()) list.SetSelected(at.ip, at.port, 0, true);
        FireServerList(kSelectionChanged, sender);
        currentSince_ = services_.model.Now();
        services_.app.ResetQueryTick();
        services_.sender.QueryServer(current_, 0, services_.app.GetActivityMask());
        // Replaces the caller's mask, since after a change of server every part of what listeners
        // show is out of date.
        mask = kServerReplaced;
    }
    // With mask 0 and the same server, the copy and the list are updated without an event.
    if (mask != 0) FireServer(mask, sender);
}

// Goes through SetCurrentServer with an empty entry, so selection and listeners are updated as for
// any other change. With no current server it does nothing and fires nothing.
void CServerController::ClearCurrentServer(CEventListener* sender) {
    if (!current_.IsValid()) return;
    const CServerEntry empty(services_.registry);
    SetCurrentServer(empty, kServerReplaced, sender);
}

// For callers that edited current_ directly: puts the edits into the current list if the server is
// there, then tells listeners that everything may have changed. The event fires even with no
// current server.
void CServerController::CommitCurrentServer() {
    if (current_.IsValid()) {
        const CEndpoint& at = current_.Address().endpoint;
        if (GetCurrentServerList().FindServer(at.ip, at.port)) AddServer(current_, -1);
    }
    FireServer(kServerReplaced, nullptr);
}

// The opposite direction of CommitCurrentServer: the list's entry replaces the current copy, but
// only while that entry is still selected.
void CServerController::RefreshCurrentServer(uint32_t mask) {
    const CEndpoint& at = current_.Address().endpoint;
    CServerEntry* entry = GetCurrentServerList().FindServer(at.ip, at.port);
    if (entry && entry->selected) SetCurrentServer(*entry, mask, nullptr);
}

// Updates a server that is already known and never adds one: the current server goes through
// SetCurrentServer, another must be found in the current list. Invalid entries are ignored.
void CServerController::UpdateServer(const CServerEntry& entry, uint32_t mask, CEventListener* sender) {
    if (!entry.IsValid()) return;
    if (IsCurrentServer(entry)) {
        SetCurrentServer(entry, mask, sender);
        return;
    }
    const CEndpoint& at = entry.Address().endpoint;
    if (GetCurrentServerList().FindServer(at.ip, at.port, entry.QueryPort())) AddServer(entry, -1);
}

// The current copy comes before the list's entry of the same address, so a caller that writes
// through the pointer changes the copy that is shown and later written back.
CServerEntry* CServerController::FindServer(uint32_t ip, uint16_t port, uint16_t altPort) {
    if (current_.MatchesAddress(ip, port, altPort)) return &current_;
    return GetCurrentServerList().FindServer(ip, port, altPort);
}

bool CServerController::IsCurrentServerInList() const {
    const CEndpoint& at = current_.Address().endpoint;
    return services_.lists.GetAt(size_t(Resolve(-1))).FindServer(at.ip, at.port) != nullptr;
}

// Only marks the choice as changed and restarts the quiet time; OnTimer100 writes it once
// kStateSaveQuietMs have passed without another change. Clicking through ten servers quickly thus
// costs one write.
void CServerController::SaveLastServer() {
    lastServerDirty_ = true;
    lastServerChange_ = services_.model.Tick();
}

// Writes at once when a change is pending, else does nothing. The destructor does not call it, so
// a change that must not be lost needs this call before.
void CServerController::FlushState() {
    if (!lastServerDirty_) return;
    lastServerDirty_ = false;
    CRegistrySettings::WriteString("Settings", "LastServer", current_.GetAddressText(true, false));
    CRegistrySettings::WriteString("Settings", "LastServerList", GetCurrentServerList().saveFile);
}

bool CServerController::IsCurrentServer(const CServerEntry& entry) const {
    return current_.IsValid() && SameServer(entry, current_.Address().endpoint);
}

void CServerController::CurrentServerPingLost(CServerEntry& entry) { SetCurrentServer(entry, 0x40, nullptr); }

int64_t CServerController::CurrentServerAgeMs() const { return services_.model.Now() - currentSince_; }

// --- servers of a list ---

void CServerController::AddServers(const CServerEntry* const* entries, size_t count, int list) {
    const int index = Resolve(list);
    CServerList& target = services_.lists.GetAt(size_t(index));
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        // Null entries and those marked dontAdd are skipped. The |= calls AddServer for every
        // other entry even after one has changed the list, and the listeners get one event for the
        // whole batch.
        if (entries[i] && !entries[i]->dontAdd) changed |= target.AddServer(*entries[i]);
    }
    if (changed && index == currentList_) FireServerList(kServersChanged);
}

void CServerController::AddServer(const CServerEntry& entry, int list) {
    const CServerEntry* one = &entry;
    AddServers(&one, 1, list);
}

// Names at most kListedDeletions servers. With 12 addresses the heading says 12, ten numbered
// lines follow and the last text counts the other 2.
std::string CServerController::DeleteQuestion(const CServerList& list, const std::vector<CEndpoint>& addresses) const {
    std::string text;
    const size_t listed = std::min(addresses.size(), kListedDeletions);
    std::vector<const CServerEntry*> entries;
    for (size_t i = 0; i < listed; ++i) {
        const CServerEntry* entry = list.FindServer(addresses[i].ip, addresses[i].port);
        // The empty text tells DeleteServers to ask and delete nothing. Only the addresses to be
        // listed are checked this way.
        if (!entry) return {};
        entries.push_back(entry);
    }
    auto line = [](const CServerEntry& e) {
        return std::make_pair(e.GetAddressText(true, false), e.State().info.name);
    };
    if (addresses.size() == 1) {
        const auto [address, name] = line(*entries[0]);
        return FillIn(61223, {address, name});
    }
    text = FillIn(61224, {std::to_string(addresses.size())});
    text += "\r\n\r\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto [address, name] = line(*entries[i]);
        text += StrFormat("%d: %s %s?\r\n", int(i + 1), address.c_str(), name.c_str());
    }
    if (addresses.size() > kListedDeletions)
        text += FillIn(61225, {std::to_string(addresses.size() - kListedDeletions)});
    return text;
}

void CServerController::DeleteServers(const std::vector<CEndpoint>& addresses, bool confirm, int list) {
    const int index = Resolve(list);
    if (addresses.empty()) return;
    if (!confirm) {
        RemoveServers(index, addresses);
        return;
    }
    CServerList& target = services_.lists.GetAt(size_t(index));
    std::string question = DeleteQuestion(target, addresses);
    if (question.empty()) return;
    // The addresses are copied into the callback because the answer comes after this call has
    // returned. Here index 0 is a valid answer, unlike in DeleteServerList.
    AskLater(std::move(question), Word(61226), false, target, [this, addresses](int at) {
        if (at >= 0) RemoveServers(at, addresses);
    });
}

void CServerController::RemoveServers(int index, const std::vector<CEndpoint>& addresses) {
    CServerList& target = services_.lists.GetAt(size_t(index));
    const bool current = index == currentList_;
    // The current server is cleared before its entry goes, so it never names a server just removed
    // from its list.
    if (current && std::any_of(addresses.begin(), addresses.end(),
                               [&](const CEndpoint& a) { return current_.IsValid() && SameServer(current_, a); }))
        ClearCurrentServer(nullptr);
    for (const CEndpoint& a : addresses) target.RemoveServer(a, 0);
    if (current) FireServerList(kServersChanged);
}

// Drops addresses that cannot name a server, so no question is asked for them.
void CServerController::DeleteServer(const CEndpoint& address, bool confirm, int list) {
    if (address.ip == 0 || address.ip == kIpNone || address.port == 0) return;
    DeleteServers({address}, confirm, list);
}

// The selection is collected first, because removing entries while walking the list would disturb
// the walk.
void CServerController::DeleteSelectedServers(bool confirm, int list) {
    std::vector<CEndpoint> addresses;
    GetSelectedAddresses(addresses, list);
    DeleteServers(addresses, confirm, list);
}

void CServerController::MoveServers(const std::vector<CEndpoint>& addresses, int offset, bool relative, int list) {
    const int index = Resolve(list);
    services_.lists.GetAt(size_t(index)).MoveServers(addresses, offset, relative);
    if (index == currentList_) FireServerList(kServersMoved);
}

void CServerController::MoveSelectedServers(int offset, bool relative, int list) {
    std::vector<CEndpoint> addresses;
    GetSelectedAddresses(addresses, list);
    MoveServers(addresses, offset, relative, list);
}

// The source is always the current list, and copying a list onto itself does nothing. A move
// clears the current server first when it is among those moved.
void CServerController::CopyServers(const std::vector<CEndpoint>& addresses, bool move, int targetList) {
    const int target = Resolve(targetList);
    if (target == currentList_) return;
    if (move && std::any_of(addresses.begin(), addresses.end(),
                            [&](const CEndpoint& a) { return current_.IsValid() && SameServer(current_, a); }))
        ClearCurrentServer(nullptr);
    GetCurrentServerList().CopyServersTo(addresses, move, services_.lists.GetAt(size_t(target)));
    // A plain copy leaves the shown list as it was; only a move changes it.
    if (move) FireServerList(kServersChanged);
}

void CServerController::CopySelectedServers(bool move, int targetList) {
    std::vector<CEndpoint> addresses;
    GetSelectedAddresses(addresses, -1);
    CopyServers(addresses, move, targetList);
}

void CServerController::ChangeServerAddr(const CEndpoint& oldAddress, const CHostAddress& newAddress,
                                         uint16_t newQueryPort, int list) {
    g_DebugLog.Write("CServerController::ChangeServerAddr(%s,%s,%d,%d)\n", oldAddress.Format().c_str(),
                     newAddress.Format().c_str(), int(newQueryPort), list);
    const int index = Resolve(list);
    const bool current = index == currentList_;
    // The current copy is separate from the list's entry, so it gets the new address on its own.
    // It comes first, while both still agree on the old address.
    if (current && current_.IsValid() && SameServer(current_, oldAddress)) {
        current_.SetAddress(newAddress, newQueryPort, true);
        SetCurrentServer(current_, kServerReplaced, nullptr);
    }
    // The change must stay the left operand: the other way round, && would skip it for every list
    // but the current one.
    if (services_.lists.GetAt(size_t(index)).ChangeServerAddr(oldAddress, newAddress, newQueryPort) && current)
        FireServerList(kServersChanged);
}

size_t CServerController::GetSelectedCount(int list) {
    const CServerList& l = GetServerList(list);
    return size_t(std::count_if(l.begin(), l.end(), [](const auto& e) { return e->selected != 0; }));
}

void CServerController::GetSelectedAddresses(std::vector<CEndpoint>& out, int list) {
    const CServerList& l = GetServerList(list);
    out.clear();
    for (const auto& e : l)
        if (e->selected) out.push_back(e->Address().endpoint);
}

// Clearing comes first because it deselects every server of the list; done afterwards it would
// undo the selection.
void CServerController::SelectAllServers() {
    ClearCurrentServer(nullptr);
    GetCurrentServerList().SetAllSelected(true);
    FireServerList(kSelectionChanged);
}

// Marks the row of a server for the next FlushRowChanges; without an observer there is nobody to
// tell.
void CServerController::MarkServerChanged(const CServerEntry& entry) {
    CServerList& list = GetCurrentServerList();
    if (list.Observer() == nullptr) return;
    if (list.RowOf(entry) >= 0) {
        list.MarkChanged(entry);
        return;
    }
    // The entry may be a copy, such as current_, that is no row itself; the row with the same
    // address is marked instead.
    const CEndpoint& at = entry.Address().endpoint;
    if (const CServerEntry* listed = list.FindServer(at.ip, at.port)) list.MarkChanged(*listed);
}

void CServerController::FlushRowChanges() { GetCurrentServerList().FlushChanges(); }

void CServerController::SendRconToCurrentServer(std::string_view text, uint32_t flags, int option) {
    if (services_.sendRcon) services_.sendRcon(current_, text, flags, option);
}

RconSendResult CServerController::SendRconTo(CServerEntry& entry, std::string_view text, int origin, bool force) {
    if (!queryServices_) return RCON_FAILED;
    CServerListQuery query(*queryServices_, entry);
    return query.SendRconText(text, origin, force);
}

// True while commands are queued for the server's address and the queue does not hold its state.
// The ordinary queries of QueryCurrentServer and the refresh pass then skip the server. True also
// means that queryServices_ and its rcon are set, which WatchDrainingServer relies on.
bool CServerController::RconDraining(const CServerEntry& entry) const {
    return queryServices_ && queryServices_->rcon && entry.IsValid() &&
           queryServices_->rcon->HasQueue(entry.State().Address()) && !queryServices_->rcon->Holds(entry.State());
}

void CServerController::WatchDrainingServer() {
    if (!RconDraining(current_)) return;
    CServerState& s = current_.State();
    // A server that answers its commands is there: a ping goes only after
    // kDrainWatchMs without an answer to a command and without a ping.
    const CServerRconData* rcon = s.RconIfAny();
    // The later of the last query and the last command answer; a server without RCON data counts
    // only the query.
    const CTimeMs heard = std::max<CTimeMs>(s.lastQueryTime, rcon ? rcon->lastAnswerTime : CTimeMs());
    if (services_.model.Now() - heard < kDrainWatchMs || !queryServices_->rcon->Spaced(s)) return;
    // Sub-step 0 carries the ping; the other requests wait for the queue.
    services_.sender.QueryServer(current_, 0, services_.app.GetActivityMask() & (kActivityInfo | kActivityPing));
}

void CServerController::QueryCurrentServer(uint32_t queryTick, uint32_t activityMask) {
    if (RconDraining(current_)) return;  // watched from "Timer100" instead
    // Every period divides 300: the count may restart at a multiple of it.
    services_.sender.QueryServer(current_, int(queryTick % 3000000), activityMask);
}

// States are compared by identity, so lines for other servers raise no event. The event carries
// the addresses of line and state as integers: listeners cast them back and should use them only
// during the call.
void CServerController::OnRconData(CServerState& state, CServerLogLine& line) {
    if (current_.IsValid() && &current_.State() == &state)
        rconDataSource.Fire(nullptr, reinterpret_cast<intptr_t>(&line), reinterpret_cast<intptr_t>(&state));
}

// --- timers ---

RefreshPace ComputeRefreshPace(int64_t position, uint32_t elapsed, uint32_t rate, uint64_t count) {
    // Each server gets a slot of msPerServer, cut into tenths, and from and to count those tenths
    // over the whole list. At rate 600 with 50 servers a slot is 100 ms; going from position 950
    // by 20 ms gives from 95, to 97 and progress 97 * 10 / 50 = 19 percent.
    RefreshPace pace;
    if (count == 0) return pace;
    // The clamp keeps the slot between 1 ms (rate 60000) and 6000 ms (rate 10 or less, also 0), so
    // the divisions below never meet a zero.
    pace.msPerServer = 60000 / std::clamp<uint32_t>(rate, 10, 60000);
    // Stretches the pass of a short list to about 2 seconds: 10 servers at 100 ms would take 1
    // second, so each gets 200 ms. Count is below 2000 here, so the result is at least 1.
    if (count * pace.msPerServer < 2000) pace.msPerServer = 2000 / count;
    pace.stepMs = uint32_t(std::clamp<uint64_t>(pace.msPerServer / 10, kMinRefreshStepMs, 100));
    // A pause (window hidden, busy loop) never turns into a burst of queries.
    if (elapsed >= 3 * pace.stepMs) elapsed = 0;
    // Position -1 means that no pass is running; the new one begins at the first server.
    const uint64_t pos = position < 0 ? 0 : uint64_t(position);
    const uint64_t newPos = pos + elapsed;
    // Both ends come from the absolute position, so the next call's from equals this call's to
    // and, at an unchanged pace, no tenth is lost or sent twice by rounding.
    pace.from = pos * 10 / pace.msPerServer;
    pace.to = newPos * 10 / pace.msPerServer;
    pace.position = int64_t(newPos);
    // The end is cut to the last server and the position returns to 0; time beyond the end is not
    // carried into the next pass.
    if (pace.to >= count * 10) {
        pace.to = count * 10;
        pace.position = 0;
        pace.passDone = true;
    }
    pace.progress = int(pace.to * 10 / count);
    return pace;
}

void CServerController::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId == kEventTimer10) OnTimer10();
    else if (sourceId == kEventTimer100) OnTimer100();
}

// Calls the user interface only when the value differs from the one last shown for this kind of
// progress; -1 stands for nothing to show.
void CServerController::ShowProgress(int& shown, int progress, unsigned textId) {
    if (progress == shown) return;
    shown = progress;
    services_.ui.SetProgress(progress, Word(textId));
}

void CServerController::OnTimer10() {
    CServerList& list = GetCurrentServerList();
    const uint32_t mask = services_.app.GetActivityMask();
    int progress = -1;
    refreshStepMs_ = CTimerService::kFastTickMs;
    // The main window must be there in any case. Automatic passes also need the list view to be
    // visible, while a requested pass runs without it.
    const bool allowed =
        (mask & kActivityMainWindow) != 0 && services_.ui.GetWindowState() != core::WindowState::NoWindow &&
        ((services_.ui.IsServerListViewShown() && autoUpdate_.Get() != 0) ||
         list.refreshRequested);
    if (!allowed) {
        // Forgets how far the pass had come: the next one starts at the first server, and
        // ToggleRefresh sees that none is running.
        list.refreshPosition = -1;
    } else {
        const uint32_t tick = services_.model.Tick();
        // Unsigned subtraction gives the right distance even when the tick counter has wrapped
        // round.
        uint32_t elapsed = tick - previousPaceTick_;
        previousPaceTick_ = tick;
        const uint32_t rate = autoUpdateRate_.Get();
        const RefreshPace pace = ComputeRefreshPace(list.refreshPosition, elapsed, rate, list.Size());
        list.refreshPosition = pace.position;
        refreshStepMs_ = int(pace.stepMs);
        // A requested pass ends after one round, while an automatic one goes on from position 0.
        // An empty list never reports passDone, so its request is ended by the size test.
        if (pace.passDone || list.Size() == 0) list.refreshRequested = false;
        progress = pace.progress;
        // Lives to the end of this block, so the queries of all servers due in this step fall into
        // one batch.
        CDatagramBatch batch(services_.sendBatching);
        ForEachDueServer(pace, list.Size(), [&](size_t server, int first, int last) {
            CServerEntry& entry = list.At(server);
            // The application queries the current server itself.
            if (IsCurrentServer(entry) || RconDraining(entry)) return;
            const uint32_t seen = entry.State().ChangeCount();
            services_.sender.QueryServerSteps(entry, first, last, 15);
            if (entry.State().ChangeCount() != seen) list.MarkChanged(entry);  // a lost ping
        });
    }
    FlushRowChanges();
    // An automatic pass runs without showing progress.
    if (!list.refreshRequested) progress = -1;
    ShowProgress(shownRefresh_, progress, 61219);

    if ((mask & kActivityMainWindow) != 0 && list.listType == CServerList::kLanSearch) {
        int lan = -1;
        if (services_.lanSearchUpkeep) lan = services_.lanSearchUpkeep(list);
        else list.UpdateLanSearch(lan);
        ShowProgress(shownLan_, lan, 61220);
    }
    if (list.listType == CServerList::kWebList) {
        int web = -1;
        list.UpdateWebList(web);
        ShowProgress(shownWeb_, web, 61424);
    }
    // Only a pass or a list's upkeep needs fast steps: a pass's as often as
    // its servers' sub-steps fall due, the upkeep's every 10 ms. Row changes
    // of answers at rest are shown within a slow tick.
    const bool upkeep = list.listType == CServerList::kWebList ||
                        ((mask & kActivityMainWindow) != 0 && list.listType == CServerList::kLanSearch);
    if (timers_)
        timers_->SetFastTicks(allowed || upkeep, upkeep ? int(CTimerService::kFastTickMs) : refreshStepMs_);
    UpdateTickDemand();
}

namespace {

// Unreferenced states are looked for this often.
constexpr uint32_t kStateSweepMs = 60000;
// Freeing at least so many states gives the heap back to the system.
constexpr size_t kTrimAfterStates = 1000;

}  // namespace

// Also restarts the sweep period, so a call from DeleteServerList puts off the next periodic
// sweep.
void CServerController::ReleaseStates() {
    previousStateSweep_ = services_.model.Tick();
    if (services_.registry.ReleaseUnreferenced() >= kTrimAfterStates) malloc_trim(0);
}

void CServerController::OnTimer100() {
    // Before the queues' step: a watch ping due takes the slot of the
    // command that would go now.
    WatchDrainingServer();
    services_.app.RunRconPending();
    if (services_.model.Tick() - previousStateSweep_ >= kStateSweepMs) ReleaseStates();
    if (lastServerDirty_ && services_.model.Tick() - lastServerChange_ >= kStateSaveQuietMs) FlushState();

    if (current_.IsValid()) {
        const CTimeMs now = services_.model.Now();
        const CServerState& s = current_.State();
        // Each notice fires once, when its age threshold passes.
        const struct {
            CTimeMs time;
            int64_t age;
            uint32_t mask;
        } notices[] = {{s.infoTime, 10000, 8}, {s.rulesTime, 30000, 2}, {s.playersTime, 10000, 4}};
        for (const auto& n : notices) {
            // With infoTime 5000 the threshold is 15000. Steps at 14950 and 15050 enclose it, so
            // the second one fires; at the next step previousAgeCheck_ is 15050 and the test
            // fails. A new answer moves the threshold on.
            const int64_t threshold = n.time + n.age;
            if (previousAgeCheck_ <= threshold && threshold < now) SetCurrentServer(current_, n.mask, nullptr);
        }
        previousAgeCheck_ = now;
    }

    GetCurrentServerList().AutoDeleteServers();
    MergeMasterSearch();
    UpdateTickDemand();
}

// Polled every 100 ms step: shows the progress while the search is busy, then replaces the servers
// of the current list with the result.
void CServerController::MergeMasterSearch() {
    IMasterSearchResult* search = services_.masterSearch;
    if (!search || !search->IsBusy()) return;
    ShowProgress(shownRefresh_, search->GetProgress(), 61221);
    if (!search->IsDone()) return;
    ShowProgress(shownRefresh_, -1, 61221);
    // Cleared before any event, so neither a later step nor a listener finds the search busy and
    // merges it again.
    search->ClearBusy();
    ClearCurrentServer(nullptr);
    const std::string error = search->GetError();
    if (!error.empty()) {
        // After a failed search the list keeps the servers it had.
        services_.ui.SetStatusText(error);
        FireServerList(kListSwitched);
        return;
    }
    CServerList& list = GetCurrentServerList();
    const CTimeMs now = services_.model.Now();
    // The user's data of servers still in the result stays with them.
    std::unordered_map<uint64_t, CServerUserData> kept;
    // The port fills the low 16 bits and the ip the bits above, so different pairs give different
    // keys: ip 1 with port 2 gives 65538.
    auto key = [](uint32_t ip, uint16_t port) { return (uint64_t(ip) << 16) | port; };
    // Must run before RemoveAll, which takes the entries away. Only the user-data part of an entry
    // is copied.
    for (const auto& e : list)
        if (e->HasUserData()) kept.emplace(key(e->Address().endpoint.ip, e->Address().endpoint.port), *e);
    list.RemoveAll();
    list.searchParams.lastTime = now;
    for (const MasterServerListEntry& r : search->GetResult()) {
        if (r.ip == 0 || r.ip == kIpNone || r.port == 0) {
            g_DebugLog.Write("Warning: Invalid Address in MasterServerConnection::m_Serverlist ('%s')\n", r.name.c_str());
            continue;
        }
        CHostAddress address;
        address.endpoint = CEndpoint(r.ip, r.port);
        address.host = address.endpoint.GetIpText();
        CServerUserData data;
        if (auto it = kept.find(key(r.ip, r.port)); it != kept.end()) data = it->second;
        // Kept user data may still carry the old selection, but the new list starts with nothing
        // selected.
        data.selected = 0;
        CServerEntry entry(services_.registry, address, r.queryPort, data);
        CServerState& s = entry.State();
        // The age is in seconds: at now 1000000, an age of 30 gives 970000. An unknown age
        // (negative) becomes time 1, so such a record fills only a state that has no info of its
        // own yet.
        const CTimeMs recordTime = r.age >= 0 ? CTimeMs(now - int64_t(r.age) * 1000) : CTimeMs(1);
        // A state whose info is newer than the master server's record keeps it; the server is
        // still added to the list below.
        if (recordTime >= s.infoTime) {
            s.SetGameKind(FindGameDef(r.game));
            s.info.name = r.name;
            s.info.players = r.players;
            s.info.maxPlayers = r.maxPlayers;
            s.info.password = r.password ? 1 : 0;
            s.info.map = r.map;
            if (s.GetGameKind() == GameKind::HL || s.GetGameKind() == GameKind::HLWON) {
                s.info.gameDir = r.extra1;
                s.info.description = r.extra2;
                s.info.gameType.clear();
            } else {
                s.info.description = r.extra1;
                s.info.gameDir = r.extra1;
                s.info.gameType = r.extra2;
            }
            s.infoTime = recordTime;
            s.NoteChange(kServerChangeInfo);
        }
        s.masterReportTime = now;
        list.AddServer(entry);
    }
    FireServerList(kListSwitched);
    // After the list's own status: the user must know the list is not all there is.
    if (const size_t leftOut = search->GetLeftOut(); leftOut > 0) {
        // The text takes the total first: with 5000 listed and 200 left out it gets 5200 and 5000.
        const size_t kept = search->GetResult().size();
        services_.ui.SetStatusText(FillIn(kMasterSearchCutText, {std::to_string(kept + leftOut), std::to_string(kept)}));
    }
}
