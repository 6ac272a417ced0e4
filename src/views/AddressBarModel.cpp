/*
 * Turns the text typed into the address bar into a current server or a "/find" search, and builds
 * the rows of the drop-down list. EditChanged parses the text and makes a complete address current
 * through Apply; a bare host name waits for Commit, whose answer comes back to LookupAnswered and
 * through Apply again. Rows are built by Rebuild, at once while the list is open or on the next
 * call of Rows after a list change marked them stale. Rows and their cached records share one
 * index, so both are replaced together. A ticket counter keeps late look-up answers away from
 * newer text.
 */
#include "views/AddressBarModel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

#include "engine/ServerController.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/ModelServices.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"

namespace {

constexpr std::string_view kFindWord = "/find";
// "Cannot find the address of %s: %s"
constexpr unsigned kHostNotFoundText = 64066;
constexpr std::string_view kRulePrefix = "rule:";
constexpr std::string_view kPlayerPrefix = "player:";

// Whether text holds part, ignoring the case of ASCII letters; the search
// runs over every player and rule of a list, so it looks for the first
// byte before comparing the rest.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    // The empty part matches any text, which lets callers pass an unset search target without a
    // test of their own.
    if (part.empty()) return true;
    // Also keeps the unsigned subtraction below from wrapping round when the part is longer than
    // the text.
    if (part.size() > text.size()) return false;
    const char low = AsciiToLower(part[0]), high = AsciiToUpper(part[0]);
    const auto rest = [&](size_t at) {
        for (size_t k = 1; k < part.size(); ++k)
            if (AsciiToLower(text[at + k]) != AsciiToLower(part[k])) return false;
        return true;
    };
    // The last start that still leaves room for the part is included: "Dust2" with "st" gives last
    // = 3, and the match is found at 2.
    for (size_t i = 0, last = text.size() - part.size(); i <= last; ++i)
        if ((text[i] == low || text[i] == high) && rest(i)) return true;
    return false;
}

// A server name holds every word (no words: any name).
bool NamedBy(std::string_view name, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return ContainsNoCase(name, w); });
}

// A text shorter than the prefix is no error: substr stops at the end of the text and the
// comparison fails.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Sort keys of one row; only those the sort type reads are filled.
struct SortKey {
    std::string name;  // ASCII capitals made small
    std::string game;
    uint32_t ip = 0;   // host order
};

// Folding once per key lets the sort compare plain strings instead of folding again in each
// comparison.
std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiToLower(c);
    return out;
}

// Descending on every key; equal keys keep their order (stable sort).
bool Before(uint32_t sortType, const SortKey& a, const SortKey& b) {
    // The comparisons are strict, as std::stable_sort requires: two equal keys give false both
    // ways round. The game keys fall back on the name or the address inside one game.
    switch (sortType) {
        case AddressBarModel::kByName: return a.name > b.name;
        case AddressBarModel::kByAddress: return a.ip > b.ip;
        case AddressBarModel::kByGameName: return a.game != b.game ? a.game > b.game : a.name > b.name;
        case AddressBarModel::kByGameAddress: return a.game != b.game ? a.game > b.game : a.ip > b.ip;
        default: return false;
    }
}

SortKey KeyOf(uint32_t sortType, const CServerEntry& entry) {
    SortKey key;
    if (sortType == AddressBarModel::kByName || sortType == AddressBarModel::kByGameName)
        key.name = Folded(entry.State().info.name);
    if (sortType == AddressBarModel::kByGameName || sortType == AddressBarModel::kByGameAddress)
        key.game = Folded(entry.GetGameText(false));
    key.ip = ntohl(entry.Address().endpoint.ip);
    return key;
}

// Sorts rows [first, end) by the sort type; the keys are made once per
// entry (a server with many matched players shares one).
void SortRows(std::vector<AddressBarModel::Row>& rows, size_t first, uint32_t sortType,
              const std::vector<const CServerEntry*>& entries) {
    // A sort type read from the settings may hold any number; one beyond the known range leaves
    // the rows in list order.
    if (sortType == AddressBarModel::kUnsorted || sortType > AddressBarModel::kByGameAddress) return;
    const size_t count = rows.size() - first;
    std::vector<SortKey> keys;
    // Maps each row to its key. Entries A, A, B make two keys and the map 0, 0, 1.
    std::vector<uint32_t> keyOf(count);
    keys.reserve(count);
    const CServerEntry* last = nullptr;
    for (size_t i = 0; i < count; ++i) {
        // Comparing with the previous entry is enough, because the rows of one server are added
        // one after the other.
        if (entries[first + i] != last || keys.empty()) {
            last = entries[first + i];
            keys.push_back(KeyOf(sortType, *last));
        }
        keyOf[i] = uint32_t(keys.size() - 1);
    }
    // Indexes are sorted instead of rows, so that the rows with their strings are moved only after
    // the order is settled.
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return Before(sortType, keys[keyOf[a]], keys[keyOf[b]]); });
    std::vector<AddressBarModel::Row> sorted;
    sorted.reserve(count);
    for (const uint32_t i : order) sorted.push_back(std::move(rows[first + i]));
    // Rows before first are left where they are; the recent servers at the top of the normal list
    // rely on this.
    std::move(sorted.begin(), sorted.end(), rows.begin() + ptrdiff_t(first));
}

AddressBarModel::Row RowOf(const CServerEntry& entry, int32_t listRow) {
    AddressBarModel::Row row;
    row.address = entry.Address();
    row.queryPort = entry.QueryPort();
    row.listRow = listRow;
    return row;
}

}  // namespace

AddressBarModel::AddressBarModel(CServerController& controller, IAddressLookup& lookup, IAddressBarView& view)
    : controller_(controller), lookup_(lookup), view_(view) {}

// The events are disconnected before the look-up is dropped. An answer that still arrives finds
// self_ expired and does nothing.
AddressBarModel::~AddressBarModel() {
    DisconnectAll();
    if (lookupPending_) lookup_.Cancel();
}

void AddressBarModel::Init() {
    Parse("");
    // Built when first used: a list of 100,000 servers would cost start-up
    // a row each for a drop-down list that may never open.
    stale_ = true;
    controller_.serverListSource.Connect(this, "CIPPortDlgBar::OnInitDialogBar");
    controller_.serverSource.Connect(this, "CIPPortDlgBar::OnInitDialogBar");
    // The first display takes the same path as a later change of the current server, so the label,
    // button and text are set in one place.
    OnEvent(kEventServer, kServerChangeAll, 0);
}

// ---- typed text -------------------------------------------------------------

AddressBarModel::Search AddressBarModel::ParseSearch(std::string_view text) {
    // "/find" must be the first word and in small letters. For example, "/find dust player: bob"
    // gives the name word "dust" and the player "bob". A later "rule:" or "player:" replaces an
    // earlier one, and a prefix with nothing after it leaves its target empty, which then does not
    // restrict the search.
    Search search;
    StringList words;
    CStringArrayEx::ParseCommandLine(words, text, true);
    if (words.empty() || words[0] != kFindWord) return search;
    search.find = true;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string* target = StartsWith(word, kRulePrefix)     ? &search.rule
                              : StartsWith(word, kPlayerPrefix) ? &search.player
                                                                : nullptr;
        if (!target) {
            search.nameWords.push_back(word);
            continue;
        }
        *target = word.substr(target == &search.rule ? kRulePrefix.size() : kPlayerPrefix.size());
        // "rule: name": the target is the next word.
        if (target->empty() && i + 1 < words.size()) *target = words[++i];
    }
    return search;
}

void AddressBarModel::Parse(std::string_view text) {
    search_ = ParseSearch(text);
    if (search_.find) {
        // With the list closed, DropDown leads back into OnDropDown, which reads kFindRequested
        // and builds the rows. The mode must therefore be set before the call, and the return
        // avoids building them twice.
        if (!view_.IsDroppedDown()) {
            // The drop-down turns the request into an active search and builds the rows.
            mode_ = kFindRequested;
            view_.DropDown();
            if (view_.IsDroppedDown()) return;
        }
        Rebuild();
    } else if (mode_ != kNormal) {
        // Leaving a search closes the list, since its rows belong to the search; the next opening
        // builds the normal rows.
        mode_ = kNormal;
        view_.CloseUp();
    }
}

void AddressBarModel::EditChanged(std::string_view text) {
    Parse(text);
    // Raising the ticket makes an answer to the older text stale even if it is already on its way
    // when Cancel is called.
    ++lookupTicket_;
    if (lookupPending_) lookup_.Cancel();
    lookupPending_ = false;
    // An Add that waited for the previous name must not add the server of the new one.
    addWhenFound_ = false;
    if (lookupErrorShown_) {
        lookupErrorShown_ = false;
        controller_.GetServices().ui.SetStatusText("");
    }
    if (text == "CONSOLE") {
        if (!IsConsoleOpen()) OpenConsole();
        ConsoleTrace("Console ... \n");
    }
    typed_.Parse(text, kDefaultPort, true);
    // Runs for incomplete text too: the current server then becomes an empty entry, so that label
    // and add button do not go on describing the address typed before.
    Apply();
}

void AddressBarModel::Commit() {
    const uint32_t ip = typed_.address.endpoint.ip;
    // Only a host name without an address goes on. A numeric address already has its ip, a search
    // has no host to find, and a running look-up is not started again.
    if (search_.find || lookupPending_ || typed_.address.host.empty() || (ip != kIpNone && ip != 0)) return;
    // Set before the request, so that an answer given during the call itself can clear it again.
    lookupPending_ = true;
    // The callback may outlive the model, so it holds a weak pointer instead of this; self_ goes
    // with the model and lock then gives null.
    std::weak_ptr<AddressBarModel*> alive = self_;
    const uint64_t ticket = lookupTicket_;
    lookup_.Lookup(typed_.address.host, [alive, ticket](const HostNameLookup::Result& result) {
        const auto model = alive.lock();
        // An edit since asked again (or for nothing): this answer is stale.
        if (!model || (*model)->lookupTicket_ != ticket) return;
        (*model)->LookupAnswered(result);
    });
}

void AddressBarModel::LookupAnswered(const HostNameLookup::Result& result) {
    // Cleared first, because Add below calls Commit and then reads this flag to decide whether it
    // still has to wait.
    lookupPending_ = false;
    ConsoleTrace("CIPPortDlgBar::OnAsyncGetHostByName\n");
    if (result.Ok()) {
        typed_.address.endpoint.ip = result.ip;
        ConsoleTrace("%s\n", typed_.address.Format().c_str());
    } else {
        controller_.GetServices().ui.SetStatusText(
            CStringEx::FormatTranslated(kHostNotFoundText, typed_.address.host.c_str(), result.error.c_str()));
        lookupErrorShown_ = true;
        // With the host cleared, Apply makes an empty server current, and an Add that was waiting
        // neither asks for the name again nor adds anything.
        typed_.address.host.clear();
        typed_.address.endpoint.ip = kIpNone;
        typed_.address.endpoint.port = 0;
    }
    Apply();
    // Must follow Apply, since Add takes the current server and not the typed address. The
    // exchange uses up the request, so one click adds at most once.
    if (std::exchange(addWhenFound_, false)) Add();
}

void AddressBarModel::Apply() {
    CServerEntry entry(controller_.GetCurrentServer().Registry());
    const CEndpoint& at = typed_.address.endpoint;
    // Zero means that no query port was typed and is accepted; 80 is refused, and the entry then
    // stays empty as if no address had been given.
    const bool refused = typed_.queryPort != 0 && typed_.queryPort < kLowestQueryPort;
    if (at.port != 0 && !typed_.address.host.empty() && at.ip != kIpNone && at.ip != 0 && !refused) {
        const uint16_t keyPort = typed_.queryPort != 0 ? typed_.queryPort : at.port;
        CServerURL link = typed_;
        // A server the list already knows is copied with its state, so typing its address keeps
        // the name, map and players. The search uses the typed query port if there is one,
        // otherwise the game port.
        if (const CServerEntry* found = controller_.GetCurrentServerList().FindServer(at.ip, keyPort)) {
            entry = *found;
            // The query port the list knows stays unless one was typed.
            if (link.queryPort == 0) link.queryPort = found->QueryPort();
        }
        link.ApplyTo(entry);
    }
    controller_.SetCurrentServer(entry, kServerChangeAll, this);
    view_.ShowAddressState();
}

void AddressBarModel::OnDropDown() {
    // Only a requested search becomes active. Opening the list again while an earlier search is
    // active gives the normal rows.
    mode_ = mode_ == kFindRequested ? kFindActive : kNormal;
    Rebuild();
}

// ---- rows -------------------------------------------------------------------

void AddressBarModel::Rebuild() {
    stale_ = false;
    const CServerList& list = controller_.GetCurrentServerList();
    const uint32_t sortType = CRegistrySettings::ReadDword("Settings", "ServerListSortType", kUnsorted);
    const int64_t now = controller_.GetServices().model.Now();
    const bool find = mode_ == kFindActive;
    // A keystroke that only adds to the search filters the rows of the
    // last second instead of reading every player or rule again.
    if (find && narrowable_ && builtFor_.list == &list && builtFor_.sortType == sortType &&
        now - builtFor_.at < kNarrowMs && Narrows(builtFor_.search, search_)) {
        // Reached only when the old rows hold each match of the wider search, so dropping rows is
        // enough and their order stays sorted.
        NarrowFind(list);
    } else {
        rows_.clear();
        if (find)
            RebuildFind(list, sortType);
        else
            RebuildNormal(list, sortType);
        // Set by a full build only, so narrowing does not extend the time: rows read at 5000 and
        // narrowed at 5600 are read anew from 6000 on.
        builtFor_.at = now;
    }
    builtFor_.search = search_;
    builtFor_.sortType = sortType;
    builtFor_.list = &list;
    // A search that filled its capacity may have left matches out, and narrowing its rows would
    // never find them.
    narrowable_ = find && rows_.size() < std::max(kMinFindRows, list.Size());
    // The cache is indexed by row number, so it is emptied and resized with each rebuild; the
    // texts are made again when a row is drawn.
    records_.assign(rows_.size(), std::nullopt);
    if (selected_ >= int(rows_.size())) selected_ = -1;
    view_.RowsChanged();
}

void AddressBarModel::RebuildNormal(const CServerList& list, uint32_t sortType) {
    const size_t count = list.Size();
    // The latest joined first; on equal times the earlier in the list.
    std::vector<size_t> recent;
    const auto later = [&](size_t a, size_t b) {
        const int64_t ta = list.At(a).lastConnected, tb = list.At(b).lastConnected;
        return ta != tb ? ta > tb : a < b;
    };
    for (size_t i = 0; i < count; ++i) {
        if (list.At(i).lastConnected == 0) continue;
        // Keeps the work small for long lists: once five are held, a server not later than the
        // last of them is passed over. With times 10, 20, 30, 40, 50 held, a 60 pushes out the 10.
        if (recent.size() == kRecentRows && !later(i, recent.back())) continue;
        if (recent.size() == kRecentRows) recent.pop_back();
        recent.insert(std::upper_bound(recent.begin(), recent.end(), i, later), i);
    }
    rows_.reserve(recent.size() + count);
    for (const size_t i : recent) rows_.push_back(RowOf(list.At(i), int32_t(i)));
    // The last of the recent rows, or -1 when no server was ever joined.
    separatorRow_ = int(recent.size()) - 1;
    // The null entries stand for the recent rows, so that rows and entries share their indexes;
    // SortRows starts after them and never reads them.
    std::vector<const CServerEntry*> entries(recent.size(), nullptr);
    entries.reserve(recent.size() + count);
    for (size_t i = 0; i < count; ++i) {
        rows_.push_back(RowOf(list.At(i), int32_t(i)));
        entries.push_back(&list.At(i));
    }
    SortRows(rows_, recent.size(), sortType, entries);
}

void AddressBarModel::RebuildFind(const CServerList& list, uint32_t sortType) {
    // One server can give many rows, one for each matching player or rule, so the total is capped:
    // 1000 rows for a list of 200 servers, 5000 for a list of 5000.
    const size_t capacity = std::max(kMinFindRows, list.Size());
    separatorRow_ = -1;
    rows_.reserve(capacity);
    std::vector<const CServerEntry*> entries;
    entries.reserve(capacity);
    const auto add = [&](const CServerEntry& entry, int32_t at, std::string_view find1, std::string_view find2) {
        rows_.push_back(RowOf(entry, at));
        // The views point into the server's state; assigning them copies the text, so the row does
        // not depend on that state afterwards.
        rows_.back().find1 = find1;
        rows_.back().find2 = find2;
        entries.push_back(&entry);
        return rows_.size() < capacity;
    };
    for (size_t i = 0; i < list.Size() && rows_.size() < capacity; ++i) {
        const CServerEntry& entry = list.At(i);
        const CServerState& state = entry.State();
        if (!NamedBy(state.info.name, search_.nameWords)) continue;
        bool more = true;
        // A rule target takes precedence when a player is given as well. The rules come from two
        // lists, and a name held by both gives two rows.
        if (!search_.rule.empty()) {
            for (const CRuleList* rules : {&state.rules, &state.infoRules})
                for (size_t r = 0; r < rules->size() && more; ++r) {
                    const CServerRule rule = (*rules)[r];
                    if (ContainsNoCase(rule.name, search_.rule)) more = add(entry, int32_t(i), rule.name, rule.value);
                }
        } else if (!search_.player.empty()) {
            for (size_t p = 0; p < state.players.size() && more; ++p) {
                const std::string_view name = state.players.Name(p);
                if (ContainsNoCase(name, search_.player)) more = add(entry, int32_t(i), name, {});
            }
        } else {
            // Without a rule or player target a server gives one row; the outer loop checks the
            // capacity, so the result is not needed here.
            add(entry, int32_t(i), {}, {});
        }
    }
    SortRows(rows_, 0, sortType, entries);
}

bool AddressBarModel::Narrows(const Search& before, const Search& after) {
    // Rule, player and name searches build different kinds of rows, so the kind must stay the
    // same. Each old text must lie within its new one: "dust" to "dust2" narrows, "dust" to "dusk"
    // does not. Further name words can only remove rows.
    if (before.rule.empty() != after.rule.empty() || before.player.empty() != after.player.empty() ||
        !ContainsNoCase(after.rule, before.rule) || !ContainsNoCase(after.player, before.player) ||
        after.nameWords.size() < before.nameWords.size())
        return false;
    for (size_t i = 0; i < before.nameWords.size(); ++i)
        if (!ContainsNoCase(after.nameWords[i], before.nameWords[i])) return false;
    return true;
}

void AddressBarModel::NarrowFind(const CServerList& list) {
    // For a search by name words alone the target is empty and matches each row, which leaves the
    // decision to the name test.
    const std::string& target = !search_.rule.empty() ? search_.rule : search_.player;
    std::erase_if(rows_, [&](const Row& row) {
        const CServerEntry* entry = Resolve(list, row);
        if (!entry || !ContainsNoCase(row.find1, target)) return true;
        return !NamedBy(entry->State().info.name, search_.nameWords);
    });
}

const std::vector<AddressBarModel::Row>& AddressBarModel::Rows() {
    // Callers that index records_ go through here first, since a pending rebuild changes the size
    // of both vectors.
    if (stale_) Rebuild();
    return rows_;
}

const CServerEntry* AddressBarModel::Resolve(const CServerList& list, const Row& row) const {
    // Host text and query port count as well as the endpoint, so a different entry that took over
    // the address is not mistaken for the row's server.
    const auto same = [&](const CServerEntry& e) {
        return e.Address().endpoint == row.address.endpoint && e.QueryPort() == row.queryPort &&
               e.Address().host == row.address.host;
    };
    // The remembered position is tried first and costs no search; it is only a hint, because
    // entries may have moved since the rebuild.
    if (row.listRow >= 0 && size_t(row.listRow) < list.Size() && same(list.At(size_t(row.listRow))))
        return &list.At(size_t(row.listRow));
    if (row.address.endpoint.ip == kIpNone) return nullptr;
    const CServerEntry* found = list.FindServer(row.address.endpoint.ip, row.address.endpoint.port);
    return found && same(*found) ? found : nullptr;
}

const CServerEntry* AddressBarModel::EntryAt(int row) {
    const std::vector<Row>& rows = Rows();
    if (row < 0 || size_t(row) >= rows.size()) return nullptr;
    return Resolve(controller_.GetCurrentServerList(), rows[size_t(row)]);
}

AddressBarModel::Record AddressBarModel::MakeRecord(const CServerEntry& entry) {
    Record record;
    record.players = entry.GetPlayersText();
    record.playersColor = entry.GetSlotColor();
    record.map = entry.State().info.map;
    record.name = entry.State().info.name;
    record.game = entry.GetGameText(false);
    return record;
}

const AddressBarModel::Record& AddressBarModel::RecordAt(int row) {
    static const Record kNone;
    const CServerEntry* entry = EntryAt(row);
    if (!entry) return kNone;
    // EntryAt has already checked the row number and done any pending rebuild, so the index is
    // valid here.
    std::optional<Record>& record = records_[size_t(row)];
    if (!record) record = MakeRecord(*entry);
    return *record;
}

bool AddressBarModel::RefreshRows(int first, int count) {
    bool changed = false;
    const int end = std::min(first + count, int(Rows().size()));
    for (int row = std::max(first, 0); row < end; ++row) {
        const CServerEntry* entry = EntryAt(row);
        std::optional<Record>& record = records_[size_t(row)];
        if (!entry || !record) continue;  // built fresh when drawn
        Record fresh = MakeRecord(*entry);
        if (fresh.SameShown(*record)) continue;
        // Only a change of players, map or name gets this far; a new game text or slot colour
        // alone keeps the old record.
        record = std::move(fresh);
        changed = true;
    }
    return changed;
}

void AddressBarModel::SetSelectedRow(int row) {
    selected_ = row >= 0 && size_t(row) < Rows().size() ? row : -1;
}

// ---- the current server -----------------------------------------------------

bool AddressBarModel::IsUsable(const CServerEntry& entry) {
    const CHostAddress& a = entry.Address();
    return !a.host.empty() && a.endpoint.ip != kIpNone && a.endpoint.ip != 0;
}

bool AddressBarModel::CurrentUsable() const { return IsUsable(controller_.GetCurrentServer()); }

bool AddressBarModel::AddButtonShown() const { return CurrentUsable() && !controller_.IsCurrentServerInList(); }

void AddressBarModel::Add() {
    // Does nothing when the address is known or a look-up already runs; the flag read next covers
    // both a new request and an earlier one.
    Commit();
    if (lookupPending_)
        addWhenFound_ = true;
    else if (CurrentUsable())
        controller_.AddServer(controller_.GetCurrentServer(), -1);
}

std::string AddressBarModel::TakeSelection() {
    const CServerEntry* entry = EntryAt(selected_);
    if (!entry) {
        // Also reached when the selected row's server has gone from the list, not just when no row
        // is selected.
        controller_.CommitCurrentServer();
        ShowCurrentServer();
        return controller_.GetCurrentServer().GetAddressBarText();
    }
    // Copied because the entry belongs to the list, and its text is still needed after the current
    // server has been changed.
    const CServerEntry chosen = *entry;
    controller_.SetCurrentServer(chosen, kServerChangeAll, this);
    view_.ShowAddressState();
    return chosen.GetAddressBarText();
}

std::string AddressBarModel::Step(int delta) {
    const int count = int(Rows().size());
    const int row = selected_ + delta;
    // Steps stop at the ends instead of wrapping, and the row there is taken again. With nothing
    // selected, a step of 1 selects row 0.
    if (row >= 0 && row < count) selected_ = row;
    return TakeSelection();
}

std::optional<std::string> AddressBarModel::FocusLost() const {
    if (!CurrentUsable()) return std::nullopt;
    return controller_.GetCurrentServer().GetAddressBarText();
}

std::string AddressBarModel::FindCommandText(int command) {
    switch (command) {
        case kCmdFindName: return "/find ";
        case kCmdFindPlayer: return "/find player:";
        case kCmdFindRule: return "/find rule:";
        default: return {};
    }
}

int AddressBarModel::TypeAhead(char letter) {
    const int count = int(Rows().size());
    const char wanted = AsciiToLower(letter);
    // Starting after the selected row lets a repeated letter walk through the matches. With 3 rows
    // and row 2 selected, the order is 0, 1, 2, so the selected row is tested last. An empty list
    // skips the loop and with it the division by zero.
    int row = selected_ < 0 ? 1 : selected_ + 1;
    for (int tested = 0; tested < count; ++tested, ++row) {
        row %= count;
        const CServerEntry* entry = EntryAt(row);
        if (!entry) continue;
        const std::string& name = entry->State().info.name;
        // Leading digits and signs are passed over, so a name like "[1] Foo" answers to F.
        const auto first = std::find_if(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        if (first != name.end() && AsciiToLower(*first) == wanted) return row;
    }
    return -1;
}

bool AddressBarModel::DeleteSelected() {
    const CServerEntry* entry = EntryAt(selected_);
    if (!entry) return false;
    controller_.DeleteServer(entry->Address().endpoint, true, -1);
    return true;
}

// ---- events -----------------------------------------------------------------

void AddressBarModel::ShowCurrentServer() {
    view_.ShowAddressState();
    view_.ShowText(controller_.GetCurrentServer().GetAddressBarText());
}

void AddressBarModel::OnEvent(int sourceId, intptr_t a, intptr_t) {
    // While the list is open its rows are on the screen and cannot wait, unlike those of a closed
    // list.
    if (sourceId == kEventServerList) {
        // Rows shown now are rebuilt now; the others before they are used.
        if (view_.IsDroppedDown())
            Rebuild();
        else
            stale_ = true;
        // Comes after Rebuild, which may have set it; the next keystroke of a search then reads
        // the whole list again.
        narrowable_ = false;
        OnEvent(kEventServer, kServerChangeAll, 0);
        view_.ListChanged();
    } else if (sourceId == kEventServer && (uint32_t(a) & kServerChangeReplaced) != 0) {
        // Another server was made current (a row chosen, a link): the typed
        // name's look-up, if one still runs, no longer speaks for the bar.
        if (std::exchange(lookupPending_, false)) {
            ++lookupTicket_;
            lookup_.Cancel();
            addWhenFound_ = false;
        }
        // Other changes of the current server do not get here, so news about the same server does
        // not overwrite what the user is typing.
        ShowCurrentServer();
    }
}
