#pragma once
// The hub between the server lists and everything that shows or acts on a
// server: it knows the current list and holds the current server as a
// private copy of its entry (every change is written back into the list), it
// announces changes through "Server", "ServerList" and "RcvRconData", paces
// the refresh of the current list on "Timer10" and runs the periodic duties
// on "Timer100". Loop thread only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DatagramBatch.h"
#include "model/MasterSearch.h"
#include "model/ServerEntry.h"
#include "foundation/events/Events.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"
#include "foundation/settings/RegistrySettings.h"
#include "query/QueryScheduling.h"
#include "rcon/RconTypes.h"

class CAllServerLists;
class CQuerySender;
class CServerList;
struct ServerListQueryServices;
struct ServerListServices;
class CServerLogLine;
class CServerState;
class CServerStateRegistry;
class CTimerService;

namespace core {
class IUserInterface;
struct ServerModelContext;
}  // namespace core

// Codes of the "ServerList" event.
enum ServerListEvent : int {
    kListSwitched = 0,
    kSelectionChanged = 1,
    kServersChanged = 2,
    kServersMoved = 3,
    kFilterChanged = 4,
};

// Mask of the "Server" event when the current server was replaced.
inline constexpr uint32_t kServerReplaced = 0xFFFF;

// One "Timer10" step of a list's refresh pass: sub-steps from..to-1 are due
// (sub-step i is sub-step i % 10 of the entry at i / 10). Positions are
// milliseconds into the pass; 64 bits, so that no list length or rate wraps.
// A step sends at least 50 ms of the pass: a wake-up costs more than the few
// requests a shorter step carries (10 ms steps cost half again as much CPU a
// server at 60,000 a minute).
constexpr uint32_t kMinRefreshStepMs = 50;
struct RefreshPace {
    uint64_t msPerServer = 0;
    uint64_t from = 0;
    uint64_t to = 0;
    int64_t position = -1;  // the list's position afterwards; 0 when the pass ended
    bool passDone = false;
    int progress = -1;      // percent of the pass
    // One sub-step's time held to 50..100 ms: how often a step is worth taking.
    uint32_t stepMs = kMinRefreshStepMs;
};
// position < 0 starts a pass; elapsed of three steps or more counts 0; rate
// in servers per minute, held to 10..60000; a pass lasts at least 2 seconds.
// count 0 gives no sub-steps and position -1.
RefreshPace ComputeRefreshPace(int64_t position, uint32_t elapsed, uint32_t rate, uint64_t count);
// Calls due(server, firstSubStep, lastSubStep) for each of the first count
// servers with sub-steps due in pace, in order: a server's sub-steps of one
// step in one call.
template <typename Due>
void ForEachDueServer(const RefreshPace& pace, uint64_t count, Due due) {
    for (uint64_t i = pace.from; i < pace.to && i / 10 < count;) {
        const uint64_t server = i / 10;
        const uint64_t end = std::min<uint64_t>(pace.to, (server + 1) * 10);
        due(size_t(server), int(i % 10), int((end - 1) % 10));
        i = end;
    }
}

// Every server list of the program; list 0 is the custom server list.
class IServerListCollection {
public:
    virtual ~IServerListCollection() = default;
    virtual size_t GetCount() const = 0;
    virtual CServerList& GetAt(size_t index) = 0;
    // Loads every list (start-up).
    virtual void LoadAll() = 0;
    // "<file>: <reason>" of each list that could not be written.
    virtual std::vector<std::string> SaveAll() = 0;
    // Removes and deletes the list; with deleteFiles its own files go too.
    virtual void RemoveAt(size_t index, bool deleteFiles) = 0;
};

// The program's CAllServerLists as the controller's collection.
class CAllServerListsCollection final : public IServerListCollection {
public:
    // timer1000 steps the host-name resolver once the lists are loaded.
    explicit CAllServerListsCollection(CAllServerLists& lists, CEventSource* timer1000 = nullptr)
        : lists_(lists), timer1000_(timer1000) {}
    size_t GetCount() const override;
    CServerList& GetAt(size_t index) override;
    void LoadAll() override;
    std::vector<std::string> SaveAll() override;
    void RemoveAt(size_t index, bool deleteFiles) override;

private:
    CAllServerLists& lists_;
    CEventSource* timer1000_;
};

// What the controller needs of the application object.
class IControllerApp {
public:
    virtual ~IControllerApp() = default;
    // QueryActivity bits; kActivityMainWindow while the main window is shown.
    virtual uint32_t GetActivityMask() const = 0;
    // Restarts the current server's query cycle (a new server is current).
    virtual void ResetQueryTick() = 0;
    // The remote console's pending work ("Timer100").
    virtual void RunRconPending() {}
    // Whether RunRconPending has work now: queued commands, held text, open
    // consoles, answers that wait for their other parts.
    virtual bool HasRconPending() const { return false; }
};

struct ServerControllerServices {
    ServerControllerServices(const core::ServerModelContext& m, CServerStateRegistry& r, IServerListCollection& l,
                             CQuerySender& s, core::IUserInterface& u, IControllerApp& a)
        : model(m), registry(r), lists(l), sender(s), ui(u), app(a) {}

    const core::ServerModelContext& model;
    CServerStateRegistry& registry;
    IServerListCollection& lists;
    CQuerySender& sender;
    core::IUserInterface& ui;
    IControllerApp& app;
    IMasterSearchResult* masterSearch = nullptr;
    // Lets the requests of a tick leave together; unset: one by one.
    IDatagramBatching* sendBatching = nullptr;
    // LAN-search upkeep of a list while current: its percentage. Unset:
    // the list's own UpdateLanSearch.
    std::function<int(CServerList&)> lanSearchUpkeep;
    // The remote console's send for the current server, until the answer
    // handling exists.
    std::function<void(CServerEntry&, std::string_view text, uint32_t flags, int option)> sendRcon;
};

class CServerController final : public CEventListener, public IQueryScheduleHost {
public:
    explicit CServerController(const ServerControllerServices& services);
    ~CServerController() override;
    CServerController(const CServerController&) = delete;
    CServerController& operator=(const CServerController&) = delete;

    // Loads the lists and listens to the timers (start-up).
    void Init(CTimerService* timers);
    std::vector<std::string> SaveServerLists();

    // --- current server ---
    void SetCurrentServer(const CServerEntry& entry, uint32_t mask, CEventListener* sender);
    void ClearCurrentServer(CEventListener* sender);
    // Writes the copy back into the current list and announces a replacement.
    void CommitCurrentServer();
    void RefreshCurrentServer(uint32_t mask);
    void UpdateServer(const CServerEntry& entry, uint32_t mask, CEventListener* sender);
    CServerEntry* FindServer(uint32_t ip, uint16_t port, uint16_t altPort = 0);
    bool IsCurrentServerInList() const;
    // Marks the last server and list for saving: they are written once
    // selections rest for kStateSaveQuietMs, or by FlushState.
    void SaveLastServer();
    // Writes what waits to be saved now (program exit).
    void FlushState();
    static constexpr uint32_t kStateSaveQuietMs = 3000;
    CServerEntry& GetCurrentServer() { return current_; }
    const CServerEntry& GetCurrentServer() const { return current_; }
    CTimeMs GetCurrentSince() const { return currentSince_; }
    CQuerySender& GetSender() { return services_.sender; }
    const ServerControllerServices& GetServices() const { return services_; }

    // --- lists (index -1: the current list; another index out of range
    // throws std::invalid_argument and changes nothing) ---
    int GetCurrentListIndex() const { return currentList_; }
    CServerList& GetCurrentServerList();
    CServerList& GetServerList(int index);
    void SelectServerList(int index);
    // Asks whether the list may go (later, without waiting) and deletes it on
    // Yes; done hears whether it went, at once when the custom list is
    // refused. The caller selects another list then.
    void DeleteServerList(int index, std::function<void(bool deleted)> done = {});

    void AddServers(const CServerEntry* const* entries, size_t count, int list = -1);
    void AddServer(const CServerEntry& entry, int list = -1);
    // With confirm the servers go only once the user said OK, which comes
    // later, from the loop: the caller has returned by then.
    void DeleteServers(const std::vector<CEndpoint>& addresses, bool confirm, int list = -1);
    void DeleteServer(const CEndpoint& address, bool confirm, int list = -1);
    void DeleteSelectedServers(bool confirm, int list = -1);
    void MoveServers(const std::vector<CEndpoint>& addresses, int offset, bool relative, int list = -1);
    void MoveSelectedServers(int offset, bool relative, int list = -1);
    void CopyServers(const std::vector<CEndpoint>& addresses, bool move, int targetList);
    void CopySelectedServers(bool move, int targetList);
    void ChangeServerAddr(const CEndpoint& oldAddress, const CHostAddress& newAddress, uint16_t newQueryPort,
                          int list = -1);
    size_t GetSelectedCount(int list = -1);
    void GetSelectedAddresses(std::vector<CEndpoint>& out, int list = -1);
    void SelectAllServers();

    // The remote console's send for the current server.
    void SendRconToCurrentServer(std::string_view text, uint32_t flags, int option);
    // A command to the entry's server, current or not, with its password and
    // transport; RCON_FAILED without the answer engine.
    RconSendResult SendRconTo(CServerEntry& entry, std::string_view text, int origin, bool force);
    // Fires "RcvRconData" when the line came for the current server (the
    // model context's rcvRconData hook).
    void OnRconData(CServerState& state, CServerLogLine& line);

    // Queries the current server with the application's "Timer100" count.
    void QueryCurrentServer(uint32_t queryTick, uint32_t activityMask);
    // Whether the server has remote-console commands queued and still
    // answers: its query cycle and the refresh then leave it alone, since
    // they would spend the budget of answers the server grants our address
    // and the commands would go unanswered. The current server is watched
    // meanwhile: after kDrainWatchMs without an answer to a command and
    // without a ping, a ping takes a slot of the commands' spacing; once
    // the server stopped answering its queue waits (CRconFlow::Holds) and it
    // is queried as any other until it answers again.
    bool RconDraining(const CServerEntry& entry) const;
    // As long as a ping takes to count as lost.
    static constexpr int64_t kDrainWatchMs = 3000;

    // --- answers ---
    // Every datagram the application does not take itself: a LAN search
    // reply, or an answer parsed and applied to the server it belongs to.
    // Dropped while no query services are set.
    void ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender);
    // What answers and the remote console's engine use; null detaches. The
    // services must outlive the controller or be detached first.
    void SetQueryServices(const ServerListQueryServices* services) { queryServices_ = services; }
    const ServerListQueryServices* GetQueryServices() const { return queryServices_; }
    CServerStateRegistry& GetRegistry() { return services_.registry; }

    // --- wiring ---
    // The lists' removals of silent servers, their web-list changes and a
    // list brought forward go through the controller, so the current server
    // and the views follow.
    void ConnectListServices(ServerListServices& listServices);
    // Entries whose host name the resolver found move through the controller.
    void ConnectResolver(CAllServerLists& lists);
    // A resolved entry of a list moves to its address.
    void ResolvedServerAddr(CServerList& list, CServerEntry& entry, const CHostAddress& address, uint16_t queryPort);

    // --- rows of the current list ---
    // Marks the row of the entry's server in the current list as changed
    // (the current server's copy marks its list entry).
    void MarkServerChanged(const CServerEntry& entry);
    // Tells the current list's observer the rows marked since the last time;
    // every refresh step ("Timer10") does, so the answers of 10 ms come as
    // one batch.
    void FlushRowChanges();

    // --- timers ---
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;
    void OnTimer10();
    void OnTimer100();
    // How often the running pass wants its steps (10 ms without one).
    int RefreshStepMs() const { return refreshStepMs_; }
    // Asks for "Timer100" every 100 ms only while the remote console or a
    // master search has work; otherwise the controller's 100 ms duties (the
    // state sweep and save, the current server's notices, silent servers'
    // removal) run on the timers' rest ticks. Each tick, datagram and console
    // send looks again.
    void UpdateTickDemand();
    // Starts or stops the current list's refresh pass (the "Refresh" command).
    void ToggleRefresh();

    // --- IQueryScheduleHost ---
    bool IsCurrentServer(const CServerEntry& entry) const override;
    void CurrentServerPingLost(CServerEntry& entry) override;
    int64_t CurrentServerAgeMs() const override;

    CEventSource rconDataSource{kEventRcvRconData};
    CEventSource serverSource{kEventServer};
    CEventSource serverListSource{kEventServerList};

private:
    int Resolve(int list) const;
    int IndexOf(const CServerList& list) const;
    bool IsCurrentList(int list) const { return Resolve(list) == currentList_; }
    void FireServerList(int code, CEventListener* sender = nullptr, intptr_t b = 0);
    void FireServer(uint32_t mask, CEventListener* sender);
    // The question of DeleteServers; empty when one of the first servers
    // asked about is not in the list.
    std::string DeleteQuestion(const CServerList& list, const std::vector<CEndpoint>& addresses) const;
    void RemoveServers(int index, const std::vector<CEndpoint>& addresses);
    // Runs fn with the list's index once the user answered ok, unless the
    // controller or the list is gone by then.
    void AskLater(std::string text, std::string caption, bool yesNo, CServerList& list,
                  std::function<void(int index)> fn);
    void ShowProgress(int& shown, int progress, unsigned textId);
    void MergeMasterSearch();
    // The ping that watches the current server while its queue drains.
    void WatchDrainingServer();
    // Frees the states no entry points at any more; after many, gives the
    // freed heap back to the system.
    void ReleaseStates();

    ServerControllerServices services_;
    const ServerListQueryServices* queryServices_ = nullptr;
    CServerEntry current_;
    CTimeMs currentSince_;
    int currentList_ = 0;
    CTimerService* timers_ = nullptr;
    bool askingTicks_ = false;
    int refreshStepMs_ = 10;
    // Values of the previous "Timer10" and "Timer100" handling.
    uint32_t previousPaceTick_ = 0;
    // Read every "Timer10" tick.
    CCachedDwordSetting autoUpdate_{"Settings", "ServerAutoUpdate", 0};
    CCachedDwordSetting autoUpdateRate_{"Settings", "ServerAutoUpdateRate", 200};
    int shownRefresh_ = -1;
    int shownLan_ = -1;
    int shownWeb_ = -1;
    CTimeMs previousAgeCheck_;
    uint32_t previousStateSweep_ = 0;  // tick
    bool lastServerDirty_ = false;
    uint32_t lastServerChange_ = 0;  // tick
    // Answers that come after the controller went find it expired.
    std::shared_ptr<CServerController*> self_ = std::make_shared<CServerController*>(this);
};
