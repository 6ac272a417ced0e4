#pragma once
// The master-server search of Vantor lists: the download that runs a list's
// search and the records it brings back. The model owns these interfaces so
// that the lists, the controller and the master client meet here without
// knowing each other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CMasterSearchParams;  // model/ServerList.h

// One server of a master-server search result.
struct MasterServerListEntry {
    uint32_t ip = 0;  // network order
    uint16_t port = 0;
    uint16_t queryPort = 0;
    int16_t age = 0;  // seconds since the master heard of it; negative unknown
    std::string game;
    std::string name;
    std::string map;
    uint16_t players = 0;
    uint16_t maxPlayers = 0;
    bool password = false;
    std::string extra1;
    std::string extra2;
};

// The download's side the lists use: whether a new one may start, and its start.
class IMasterSearchDownload {
public:
    virtual ~IMasterSearchDownload() = default;
    virtual bool IsIdle() const = 0;
    virtual bool StartDownload(const CMasterSearchParams& params) = 0;
};

// The download's side the controller uses: its progress and, once done, its
// outcome.
class IMasterSearchResult {
public:
    virtual ~IMasterSearchResult() = default;
    virtual bool IsBusy() const = 0;
    virtual bool IsDone() const = 0;
    virtual int GetProgress() const = 0;
    virtual void ClearBusy() = 0;
    // Empty when the search succeeded.
    virtual std::string GetError() const = 0;
    virtual const std::vector<MasterServerListEntry>& GetResult() const = 0;
    // Records of the reply past what a search keeps: the result was cut.
    virtual size_t GetLeftOut() const { return 0; }
    virtual void Cancel() = 0;
};
