#pragma once
// A CServerList is one named list of game servers: the entries in display
// order, an index by address, the list's filter, the files it is read from and
// written to, and by its type the state of a LAN search, of a Vantor search on
// the master server or of a web list. The list owns its entries; the states
// they point at belong to the registry.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/EndpointHashMap.h"
#include "model/MasterSearch.h"
#include "model/ServerEntry.h"
#include "model/ServerFilter.h"
#include "model/ServerListObserver.h"
#include "foundation/data/Archive.h"
#include "foundation/events/TimeMs.h"
#include "platform/FileIdentity.h"

class CDownloadThread;
class CServerList;
class CServerStateRegistry;

namespace core {
class IUserInterface;
class CErrorLog;
}  // namespace core

// A server search on the master server (the request of a Vantor list).
struct CMasterSearchParams {
    CTimeMs lastTime;  // when the last result was taken over; not stored
    uint32_t game = 1;
    std::string mod;
    std::string map;
    std::string country;
    CServerFilterRange players;
    CServerFilterRange slots;
    CServerFilterRange freeSlots;
    uint32_t flags = 0;  // password and proxy choices, passed on as they are

    void Reset() { *this = CMasterSearchParams(); }
    // Everything but lastTime.
    void Serialize(Archive& ar);
};

// The list formats of other programs (favourites text, SSLF text, the
// Steam browser file).
class IForeignListFormats {
public:
    virtual ~IForeignListFormats() = default;
    // Reads the bytes of a load type (1, 2 or 3) into the list; an error text,
    // or empty on success.
    virtual std::string Read(CServerList& list, uint32_t loadType, std::string_view bytes) = 0;
    // The content of a save type (1 or 2); empty when there is none.
    virtual std::string Export(const CServerList& list, uint32_t saveType) = 0;
};

// A game a LAN search probes, with its port ranges (low 16 bits the first
// port, high 16 bits the last).
struct CLanSearchGame {
    uint32_t game = 0;
    std::vector<uint32_t> portRanges;
    bool operator==(const CLanSearchGame&) const = default;
};

struct CLanSearchState {
    uint8_t periodicSearch = 0;
    uint8_t autoDeleteSilent = 0;
    uint8_t sendBroadcast = 1;
    uint8_t localOnly = 1;
    CTimeMs lastPassEnd;
    CTimeMs broadcastTime;     // request of the running pass; 0 none pending
    int32_t probePosition = -1;  // -1 while no pass runs

    // Starts a pass; true when its request is to be broadcast.
    bool Start(CTimeMs now) {
        probePosition = 0;
        broadcastTime = sendBroadcast != 0 ? now : CTimeMs(0);
        return sendBroadcast != 0;
    }
    // A LAN server answered, or every port was probed: the pass ends.
    void OnReply(CTimeMs now) {
        probePosition = -1;
        lastPassEnd = now;
    }
};

// What every list uses from outside; one object for all lists, kept alive
// as long as they are.
struct ServerListServices {
    explicit ServerListServices(CServerStateRegistry& r) : registry(r) {}

    CServerStateRegistry& registry;
    // Where list files are read and written.
    std::filesystem::path workDir;
    IMasterSearchDownload* masterSearch = nullptr;
    CDownloadThread* webDownload = nullptr;
    IForeignListFormats* foreign = nullptr;
    core::IUserInterface* ui = nullptr;
    core::CErrorLog* errors = nullptr;
    // Sends the LAN search request of a list.
    std::function<void(CServerList&)> lanBroadcast;
    // Broadcasts a LAN probe datagram to a port.
    std::function<void(std::string_view datagram, uint16_t port)> lanProbe;
    // The controller's removal of a server from the current list; unset, the
    // list removes it itself.
    std::function<void(CServerList&, const CEndpoint&)> deleteServer;
    // The "ServerList" source's ServersChanged of a list.
    std::function<void(CServerList&)> serversChanged;
    // The controller's selection of a list: it becomes the current one.
    std::function<void(CServerList&)> bringForward;
};

class CServerList {
public:
    enum FileType : uint32_t { kNative = 0, kFavsvrs = 1, kSSLF = 2, kServerBrowserVdf = 3, kNoFile = 4 };
    enum ListType : uint32_t { kNormal = 0, kLanSearch = 1, kVantor = 2, kWebList = 3 };
    // Entry counts from here on are written as 0xFFFF and a 32-bit count.
    static constexpr uint32_t kLongCount = 0xFFFF;

    explicit CServerList(const ServerListServices& services);
    ~CServerList();
    CServerList(const CServerList&) = delete;
    CServerList& operator=(const CServerList&) = delete;

    void Reset();
    const ServerListServices& Services() const { return *services_; }

    // --- entries ---
    // Adds the entry, or merges it into the one already at its address
    // (which takes its user data and address). With owned the list takes the
    // entry (deleting it when merged), else it adds a copy. True when the list
    // changed. An entry whose host name is not resolved yet is appended and
    // left out of the index.
    bool Add(CServerEntry* entry, bool owned);
    bool AddServer(const CServerEntry& entry) { return Add(const_cast<CServerEntry*>(&entry), false); }
    // Deletes every entry at the address (or at queryPort when non-zero); how many.
    int RemoveServer(const CEndpoint& address, uint16_t queryPort);
    void RemoveAll();
    CServerEntry* FindServer(uint32_t ip, uint16_t port, uint16_t queryPort = 0) const;
    int FindServerIndex(uint32_t ip, uint16_t port, uint16_t queryPort = 0) const;
    // Moves the entry at oldAddress to a new address, merging its state;
    // entries already at the new address go.
    bool ChangeServerAddr(const CEndpoint& oldAddress, const CHostAddress& address, uint16_t queryPort);
    // The same for an entry of this list (one whose name was resolved late).
    void ChangeServerAddr(CServerEntry& entry, const CHostAddress& address, uint16_t queryPort);
    // relative: each entry moves by amount; else the entries go, in the order
    // given, to position amount.
    bool MoveServers(const std::vector<CEndpoint>& addresses, int amount, bool relative);
    void CopyServersTo(const std::vector<CEndpoint>& addresses, bool move, CServerList& target);
    bool SetSelected(uint32_t ip, uint16_t port, uint16_t queryPort, bool selected);
    void SetAllSelected(bool selected);
    void GetAddressList(std::vector<CEndpoint>& out) const;

    size_t Size() const { return entries_.size(); }
    // A LAN search list takes any host that answers: it holds at most so
    // many servers, and refuses new ones once full.
    static constexpr size_t kMaxLanServers = 4096;
    bool IsFull() const { return listType == kLanSearch && entries_.size() >= kMaxLanServers; }
    // The row of an entry of this list; -1 for any other entry (a copy).
    int RowOf(const CServerEntry& entry) const;
    CServerEntry& At(size_t i) const { return *entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // --- row notifications ---
    // One observer at a time; null detaches. Inserted, removed and moved rows
    // are told at once (pending changed rows first); changed rows are
    // collected until FlushChanges. The selected flags are not rows' news:
    // the controller announces the selection.
    void SetObserver(IServerListObserver* observer);
    IServerListObserver* Observer() const { return observer_; }
    // Notes that what the entry's row shows changed; nothing for an entry of
    // another list, or while no observer listens.
    void MarkChanged(const CServerEntry& entry);
    // Tells the observer the rows marked since the last flush, once per run
    // of adjacent rows.
    void FlushChanges();

    // --- texts and colours of the list selector ---
    std::string GetCountText() const;
    std::string GetTypeText() const;
    std::string GetCaption() const;
    // A pure colour (0x00BBGGRR) the view blends with the text colour; -1 the default.
    int32_t GetTypeColor() const;
    int GetTextIntensity() const { return temporary ? 50 : 100; }

    // --- refresh by list type, and upkeep ---
    bool CanRefresh() const;
    void StartRefresh();
    // Web list upkeep (every "Timer10" while current); progress in percent.
    void UpdateWebList(int& progress);
    // One step of a LAN search pass (every "Timer10" while current): the
    // request's wait, then a few probes by game and port range; progress in
    // percent.
    void UpdateLanSearch(int& progress);
    // Deletes the servers silent for the auto-delete period (unless selected).
    void AutoDeleteServers();

    // --- files ---
    // Storing hands the writer to a sink whenever it holds a chunk; the sink
    // takes the bytes and empties it.
    using ChunkSink = std::function<void(ArchiveWriter&)>;
    // The native stream, version 28 when storing. ArchiveError when damaged.
    void Serialize(Archive& ar, const ChunkSink& sink = {});
    // Writes the list to its save file in its save type, unless the list
    // is what this run last read there or wrote (then nothing is written).
    // A file another program changed, made or removed since then is not
    // written over: the list goes to a new file beside it ("serverlist.sl28"
    // -> "serverlist.kept.sl28"), named in kept. False (and the error
    // logged) when it could not be written, or when keepFile holds; the old
    // file then stays. failure: "<file>: <reason>" of a write that failed.
    bool Save(std::string* failure = nullptr, std::filesystem::path* kept = nullptr);
    // Reads the list from its load file in its load type, in place of its
    // entries: empty on success, else kFileNotFound, "Unknown file version
    // N", "Format Error (1)" (also for bytes after the last entry), "Invalid
    // Internal Type" or the foreign reader's text. A file that does not read
    // changes nothing outside the list: what it gives the servers the
    // program knows is taken only once the whole file has read. It leaves
    // the list empty, or with keepPartial the servers read before the fault.
    std::string Load(bool keepPartial = false);
    // Load into an emptied list, but only when the file reads: otherwise the
    // entries stay and the error comes back.
    std::string Reload();
    static constexpr const char* kFileNotFound = "File not found";
    // Moves the list's own native files aside (".deleted") after the user
    // deleted the list, so that it never comes back at the next start.
    void DeleteFiles();

    // --- fields ---
    std::string loadFile;
    uint32_t loadType = kNoFile;
    std::string saveFile;
    uint32_t saveType = kNoFile;
    std::string captionFile;
    std::string displayName;
    bool temporary = false;
    bool filesExist = false;
    // The save file is there but could not be read at start (damaged, or
    // of a version this program does not know), or the list stayed empty
    // beside an older file it could not read: the file is never written
    // over, nor does its backup change, whatever else the list was read
    // from.
    bool keepFile = false;
    uint32_t listType = kNormal;
    bool autoDelete = false;
    uint8_t autoDeleteDays = 30;
    CLanSearchState lanSearch;
    std::vector<CLanSearchGame> lanSearchGames;
    int64_t refreshPosition = -1;  // ms into the running pass; -1 none
    bool refreshRequested = false;
    CServerFilter filter;
    CMasterSearchParams searchParams;
    CTimeMs webLastUpdate;
    uint32_t webUpdateInterval = 7;
    std::string webUrl;
    CTimeMs webLastAttempt;

private:
    CTimeMs Now() const;
    void Index(CServerEntry* entry);
    void Unindex(const CServerEntry* entry);
    int PositionOf(const CServerEntry* entry) const { return RowOf(*entry); }
    // Gives the entries from row first on their rows.
    void Renumber(size_t first);
    void Append(std::unique_ptr<CServerEntry> entry);
    void EraseRow(int row);
    // Moves row from to stand before row before (numbered as before the move).
    void MoveRow(int from, int before);
    void SerializeLanGames(Archive& ar);
    void SerializeEntries(Archive& ar, int version, const ChunkSink& sink);
    std::filesystem::path PathOf(const std::string& name) const;
    // The load file's bytes; empty, or the error of Load. read receives the
    // identity of the file read.
    std::string ReadLoadFile(std::string& bytes, platform::FileIdentity& read) const;
    // Reads bytes of the load type in place of the entries; the error of
    // Load. Nothing outside the list changes unless the whole file reads.
    std::string Parse(std::string_view bytes, bool keepPartial = false);
    std::string ParseFormat(std::string_view bytes);
    // The save file as the file this run read (identity read) or wrote.
    void NoteSaveFile(const platform::FileIdentity& read);
    // Writes what produce hands its writer piece by piece to the save file
    // at path (see Save). 0, the errno of the step that failed, or ECANCELED
    // when produce gave up.
    using Producer = std::function<bool(const std::function<bool(std::string_view)>& write)>;
    int WriteSaveFile(const std::filesystem::path& path, std::filesystem::path* kept, const Producer& produce);

    const ServerListServices* services_;
    // The save file as this run last read or wrote it: its identity then,
    // and that version held open for as long as it is the file's.
    std::filesystem::path savedPath_;
    platform::FileIdentity savedId_;
    platform::HeldFile savedVersion_;
    std::vector<std::unique_ptr<CServerEntry>> entries_;
    CEndpointHashMap<CServerEntry*> index_;
    IServerListObserver* observer_ = nullptr;
    std::vector<int> changedRows_;  // unsorted, may repeat
};

// A host name that is waiting for its lookup: kept, saved by name, never
// indexed or queried.
bool IsPendingLookup(const CServerEntry& entry);
