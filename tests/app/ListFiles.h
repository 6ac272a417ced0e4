#pragma once
// Native list files of a working folder as the tests of the whole program
// write them before a start and read them after its end.
#include <arpa/inet.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

namespace apptest {

// A list of the folder dir with what a list needs around it.
struct FolderList {
    explicit FolderList(const std::filesystem::path& dir) { services.workDir = dir; }
    platform::ManualClock clock;
    core::ServerModelContext model{clock};
    CServerStateRegistry registry{model};
    ServerListServices services{registry};
    CServerList list{services};
};

// Writes the list file name in dir holding 127.0.0.1 at each port.
inline bool WriteListFile(const std::filesystem::path& dir, const std::string& name,
                          const std::vector<uint16_t>& ports) {
    FolderList folder(dir);
    CServerList& list = folder.list;
    list.saveFile = name;
    list.saveType = CServerList::kNative;
    list.displayName = name;
    for (const uint16_t port : ports) {
        CHostAddress address;
        address.SetEndpoint(CEndpoint(inet_addr("127.0.0.1"), port));
        list.AddServer(CServerEntry(folder.registry, address, 0, CServerUserData()));
    }
    return list.Save();
}

// The ports of the servers the list file name in dir holds, in order; none
// when it does not read.
inline std::optional<std::vector<uint16_t>> ListFilePorts(const std::filesystem::path& dir, const std::string& name) {
    FolderList folder(dir);
    CServerList& list = folder.list;
    list.loadFile = name;
    list.loadType = CServerList::kNative;
    if (!list.Load().empty()) return std::nullopt;
    std::vector<uint16_t> ports;
    for (const auto& entry : list) ports.push_back(entry->Address().endpoint.port);
    return ports;
}

}  // namespace apptest
