// The host's services to plug-ins: player-list columns, descriptions of
// servers and lists, and adding and deleting servers. List indices and
// positions come from plug-ins: outside the lists they give null or 0, or do
// nothing.
#include <unordered_set>

#include "engine/ServerController.h"
#include "foundation/events/DebugLog.h"
#include "launch/PluginHost.h"
#include "model/ServerEntry.h"
#include "model/ServerList.h"
#include "model/ServerState.h"

namespace {

// Our server type (1 listen, 2 dedicated, 3 relay proxy) as plug-ins count it.
int32_t PluginServerType(int32_t type) {
    // The first two values swap places: a dedicated server, 2 here, is reported as 1, and a listen
    // server as 2. A type outside 1 to 3 becomes 0.
    switch (type) {
        case 1: return 2;
        case 2: return 1;
        case 3: return 3;
        default: return 0;
    }
}

int32_t ReportedOr0(int32_t value) { return value == CPlayerInfo::kNoValue ? 0 : value; }

}  // namespace

// ------------------------------------------------- CPluginServerInfoBuffer

const char* CPluginServerInfoBuffer::Keep(std::string_view text) {
    // An empty text costs no storage, as the literal lives for the whole run. Other texts are
    // copied into texts_, and the pointer goes into the records while more texts are added, so
    // texts_ must be a container that leaves its elements in place when it grows.
    if (text.empty()) return "";
    return texts_.emplace_back(text).c_str();
}

// Drops the storage behind every pointer that an earlier Fill gave out, so a result of Fill must
// not be read after this call. The address returned is the same each time.
const PluginServerInfo* CPluginServerInfoBuffer::Clear() {
    texts_.clear();
    rules_.clear();
    attributes_.clear();
    players_.clear();
    info_ = PluginServerInfo{};
    // A fresh record would hold null texts. Pointing them at "" lets a reader use them unchecked,
    // and the reserved ones keep this value, since Fill sets only name, map, description and
    // gameDir.
    for (const char** text : {&info_.name, &info_.reserved4, &info_.map, &info_.reserved10, &info_.reserved11, &info_.reserved12,
                              &info_.reserved13, &info_.reserved14, &info_.description, &info_.reserved17, &info_.gameDir,
                              &info_.reserved19, &info_.reserved21})
        *text = "";
    info_.rules = rules_.data();
    info_.players = players_.data();
    return &info_;
}

// Builds the record out of the buffer's own vectors, so the result lasts until the next Fill or
// Clear. The vectors are filled first and the pointers into them taken afterwards, because growth
// moves their elements.
const PluginServerInfo* CPluginServerInfoBuffer::Fill(const CServerEntry& entry) {
    Clear();
    const CServerState& state = entry.State();

    std::unordered_set<std::string_view> names;
    // Of several rules with the same name only the first is passed on.
    for (const CServerRule rule : state.rules)
        if (names.insert(rule.name).second) rules_.push_back({Keep(rule.name), Keep(rule.value)});

    // Must equal the number of number() and text() calls in the loop below: the attributes of all
    // players lie in one array, and this is the step from one player to the next.
    constexpr size_t kAttributes = 10;
    attributes_.reserve(state.players.size() * kAttributes);
    for (const CPlayerInfo& p : state.players) {
        // The third field tells the kind of value: 0 for a number, with an empty text beside it,
        // and 1 for a text, with the number left at 0.
        auto number = [this](const char* name, int32_t id, int32_t value) {
            attributes_.push_back({name, id, 0, value, ""});
        };
        auto text = [this](const char* name, int32_t id, std::string_view value) {
            attributes_.push_back({name, id, 1, 0, Keep(value)});
        };
        number("ID", QVOX_PLAYER_ID, p.number);
        text("Name", QVOX_PLAYER_NAME, p.name);
        // Most games report frags only; kills where they are told apart.
        number("Kills", QVOX_PLAYER_KILLS, p.kills != CPlayerInfo::kNoValue ? p.kills : ReportedOr0(p.frags));
        number("Deaths", QVOX_PLAYER_DEATHS, ReportedOr0(p.deaths));
        number("Ping", QVOX_PLAYER_PING, p.ping);
        text("Team", QVOX_PLAYER_TEAM, p.team.view());
        text("Model", QVOX_PLAYER_MODEL, p.model.view());
        number("Slot", QVOX_PLAYER_SLOT, p.slot);
        number("Time", QVOX_PLAYER_TIME, int32_t(p.ShownTime()));
        text("GlobalID", QVOX_PLAYER_GLOBAL_ID, p.globalId.ToString());
    }
    // Runs only after the last attribute is stored, when the array no longer moves. The third
    // player (i = 2) gets the ten attributes from index 20 on.
    for (size_t i = 0; i < state.players.size(); ++i)
        players_.push_back({attributes_.data() + i * kAttributes, kAttributes});

    const CServerInfo& info = state.info;
    // Set again although Clear did so: the vectors have been filled since, and their data may lie
    // elsewhere.
    info_.rules = rules_.data();
    info_.ruleCount = rules_.size();
    info_.players = players_.data();
    info_.playerRecordCount = players_.size();
    info_.name = Keep(info.name);
    info_.serverType = PluginServerType(info.serverType);
    info_.os = info.os >= 1 && info.os <= 3 ? info.os : 0;
    info_.playerCount = info.players;
    info_.maxPlayers = info.maxPlayers;
    info_.map = Keep(info.map);
    info_.description = Keep(info.description);
    info_.gameDir = Keep(info.gameDir);
    info_.password = info.password != 0;
    return &info_;
}

// -------------------------------------------------------------- services

void CPluginHost::Log(int, const std::string& text) {
    // A plug-in's text reaches both logs on one line: control bytes are shown
    // as "\xNN".
    const std::string line = LogText(text);
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // is.
    g_DebugLog.Write("%s\n", line.c_str());
    ConsoleTrace("%s\n", line.c_str());
}

// The strings are copied, with a null key or title taken as empty. The column id stays 0 until
// SetUpPlayerColumns hands out the real ones.
void CPluginHost::AddPlayerColumn(int, const PluginColumn& column) {
    columns_.push_back({column.key ? column.key : "", column.title ? column.title : "", column.width,
                        column.alignment, 0});
}

const std::vector<PluginColumnRequest>& CPluginHost::SetUpPlayerColumns() {
    // Numbering restarts at the first id on each call and follows the order of adding, so a column
    // added later at the end leaves the ids before it unchanged.
    int id = QVOX_PLUGIN_FIRST_COLUMN_ID;
    for (PluginColumnRequest& column : columns_) column.columnId = id++;
    return columns_;
}

bool CPluginHost::HasList(int listIndex) const {
    return listIndex >= 0 && size_t(listIndex) < services_.controller.GetServices().lists.GetCount();
}

// Shares serverInfo_ with GetServerInfo: a call of either one overwrites what the other returned.
const PluginServerInfo* CPluginHost::GetCurrentServerInfo(int) {
    return serverInfo_.Fill(services_.controller.GetCurrentServer());
}

const PluginServerInfo* CPluginHost::GetServerInfo(int, int listIndex, int position) {
    if (!HasList(listIndex)) return nullptr;
    CServerList& list = services_.controller.GetServerList(listIndex);
    if (position < 0 || size_t(position) >= list.Size()) return nullptr;
    return serverInfo_.Fill(list.At(size_t(position)));
}

// The name is left empty for the current list. An index that names no list is still reported, with
// a size of 0.
const PluginServerListInfo* CPluginHost::GetCurrentServerListInfo(int) {
    CServerController& controller = services_.controller;
    const int index = controller.GetCurrentListIndex();
    listName_.clear();
    listInfo_ = {listName_.c_str(), HasList(index) ? int32_t(controller.GetServerList(index).Size()) : 0, index};
    return &listInfo_;
}

int CPluginHost::GetServerListCount(int) { return int(services_.controller.GetServices().lists.GetCount()); }

const PluginServerListInfo* CPluginHost::GetServerListInfo(int, int listIndex) {
    if (!HasList(listIndex)) return nullptr;
    CServerList& list = services_.controller.GetServerList(listIndex);
    // The name is assigned before c_str() is taken, since an assignment may move the text.
    // listName_ and listInfo_ also serve GetCurrentServerListInfo, so the next call of either
    // replaces this result.
    listName_ = list.displayName;
    listInfo_ = {listName_.c_str(), int32_t(list.Size()), listIndex};
    return &listInfo_;
}

void CPluginHost::AddServer(int, int listIndex, const char* address) {
    if (!HasList(listIndex)) return;
    // A host name is not looked up here, on the loop: the entry waits for
    // the lists' resolver, as an imported one does.
    CHostAddress parsed;
    if (!parsed.Parse(address, 0, true) || parsed.endpoint.port == 0 || parsed.host.empty()) return;
    CServerController& controller = services_.controller;
    const CServerEntry entry(controller.GetRegistry(), parsed, 0, CServerUserData{});
    // An entry that is neither valid nor waiting for its lookup could never become usable and is
    // dropped.
    if (!entry.IsValid() && !entry.IsAwaitingLookup()) return;
    controller.AddServer(entry, listIndex);
}

void CPluginHost::DeleteServer(int, int listIndex, int position) {
    if (!HasList(listIndex)) return;
    CServerList& list = services_.controller.GetServerList(listIndex);
    if (position < 0 || size_t(position) >= list.Size()) return;
    // The position is turned into an address, copied out of the list before the deletion changes
    // it.
    const CEndpoint address = list.At(size_t(position)).Address().endpoint;
    services_.controller.DeleteServer(address, false, listIndex);
}

void CPluginHost::ClearServerList(int, int listIndex) {
    if (!HasList(listIndex)) return;
    CServerList& list = services_.controller.GetServerList(listIndex);
    // All addresses are gathered before anything is deleted: deleting inside the loop would shift
    // the positions and skip entries. One DeleteServers call then takes the whole batch.
    std::vector<CEndpoint> addresses;
    addresses.reserve(list.Size());
    for (size_t i = 0; i < list.Size(); ++i) addresses.push_back(list.At(i).Address().endpoint);
    services_.controller.DeleteServers(addresses, false, listIndex);
}
