#pragma once
// Every server list of the program: list 0 is the custom server list. Start-up
// loads each list from the newest readable version of its file, exit saves
// them all; meanwhile a background pass looks up the host names the entries
// were given, one name at a time, and moves each entry to its address.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/ServerList.h"
#include "foundation/events/Events.h"
#include "platform/Clock.h"

class HostNameLookup;

// The lookup the resolver uses: one name at a time.
class IListHostLookup {
public:
    virtual ~IListHostLookup() = default;
    // done later gets the first IPv4 address of name (network order), or
    // kIpNone when there is none. Never called before Start returns.
    virtual void Start(const std::string& name, std::function<void(uint32_t ip)> done) = 0;
    // Drops the outstanding lookup; its done is never called.
    virtual void Cancel() = 0;
};

// The resolver's lookups on the program's worker-thread lookup.
class CListHostLookup final : public IListHostLookup {
public:
    explicit CListHostLookup(HostNameLookup& lookup) : lookup_(lookup) {}
    void Start(const std::string& name, std::function<void(uint32_t ip)> done) override;
    void Cancel() override;

private:
    HostNameLookup& lookup_;
};

class CAllServerLists final : public CEventListener {
public:
    static constexpr uint32_t kLookupLimitMs = 30000;
    static constexpr const char* kCustomBase = "serverlist";

    // services, clock and lookup outlive the collection; without a lookup no
    // name is resolved.
    CAllServerLists(const ServerListServices& services, const platform::Clock& clock, IListHostLookup* lookup);
    ~CAllServerLists() override;
    CAllServerLists(const CAllServerLists&) = delete;
    CAllServerLists& operator=(const CAllServerLists&) = delete;

    int GetSize() const { return int(lists_.size()); }
    CServerList* GetAt(int index) const { return lists_[size_t(index)].get(); }
    // Saves every list but those saved onto a refused file; "<file>:
    // <reason>" of each write that failed.
    std::vector<std::string> SaveAll();
    // What the saves found changed by another program and kept beside it
    // (CServerList::Save), as sentences for the user; cleared.
    std::vector<std::string> TakeKeptBeside() { return std::exchange(kept_, {}); }
    void RemoveAt(int index, bool deleteFiles);
    // The first list whose load or save file is the file text names
    // (relative to the working folder or absolute; links and ".." resolved,
    // the file name compared ignoring case); -1 when none.
    int Find(std::string_view text) const;
    // The first list a list read from file (as for Find) would share a file
    // with: one that reads or saves file, or saves where a list read from
    // file saves (a native file's current version), or keeps its backup
    // there; -1 when none. Two lists of a run never save to one file.
    int FindInUse(std::string_view file, uint32_t loadType) const;
    // When FindInUse finds a list, it comes forward with "Server list is
    // already in use!" and the result is true.
    bool BringForwardIfInUse(std::string_view file, uint32_t loadType);
    // The list at index takes the servers of the list at from, which goes:
    // a list converted onto a loaded list's file replaces that list in
    // place. The list keeps its names and files, and the user agreed to
    // write its file even when it could not be read.
    void ReplaceServers(int index, int from);
    // A new list loaded from the first candidate that reads without an error
    // (names relative to the working folder, found without regard to case).
    // A native list is saved under the first candidate at the current
    // version. When none reads: with keepEmpty the list stays, else the first
    // refused file's error (or the first error) is shown and the result is
    // -1. The new list's index otherwise. A candidate that is there but
    // cannot be read is refused for the run (IsRefused); the new list keeps
    // its file (keepFile), and says so, when its own file was refused, when
    // it stays empty beside a refused file, or when it would be saved onto a
    // file refused earlier.
    int LoadList(const std::vector<std::string>& candidates, const std::string* captionFile,
                 const std::string* displayName, bool keepEmpty, bool temporary, uint32_t loadType);
    // The message of a list file that did not open, in the chosen language.
    static std::string CannotOpenMessage(const std::string& file, const std::string& error);
    // Whether a load of this run refused the file name names (as for Find):
    // no list is saved onto it. Release lets a list the user pointed there,
    // after asking, write it.
    bool IsRefused(std::string_view name) const;
    void Release(std::string_view name);
    int AddTempList();

    // Start-up: the custom list (kept even when empty) and every "*.sl??"
    // base of the working folder; then resolving starts, stepped by timer1000
    // when given.
    void Init(CEventSource* timer1000 = nullptr);
    // Starts a pass over every list unless one runs.
    void StartResolving();
    bool IsResolving() const { return listPos_ >= 0 || lookupPending_; }
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    // Moves a resolved entry of a list to its address (the controller's
    // ChangeServerAddr, which also tells the views). Unset: the list moves it.
    std::function<void(CServerList&, CServerEntry&, const CHostAddress&, uint16_t queryPort)> changeServerAddr;
    uint32_t lookupLimitMs = kLookupLimitMs;

private:
    void ResolverStep();
    bool Wants(const CServerEntry& e) const;
    void OnLookupDone(uint64_t ticket, uint32_t ip);
    int IndexOf(const CServerList* list) const;
    std::filesystem::path Resolved(std::string_view name) const;

    const ServerListServices& services_;
    const platform::Clock& clock_;
    IListHostLookup* lookup_;
    std::vector<std::unique_ptr<CServerList>> lists_;
    std::vector<std::filesystem::path> refused_;  // resolved
    std::vector<std::string> kept_;

    // The outstanding lookup and what it was for.
    bool lookupPending_ = false;
    uint64_t ticket_ = 0;
    uint32_t started_ = 0;
    const CServerList* resolvingList_ = nullptr;
    size_t resolvingPos_ = 0;
    CHostAddress resolving_;
    uint16_t resolvingQueryPort_ = 0;
    // The pass: names still waiting for an address first, then every other
    // host name again.
    int phase_ = 0;
    std::unordered_set<std::string> looked_;  // names asked for in this pass
    int listPos_ = -1;
    size_t entryPos_ = 0;
};
