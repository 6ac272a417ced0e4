#pragma once
// The folders a test gives the program it starts: the settings folder, the
// working folder's server list, and the environment that keeps the program
// to them.
#include <arpa/inet.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings/RegistrySettings.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "platform/Registry.h"

namespace apptest {

// Settings, data and the socket folder (0700) of the programs in tmp.
inline std::vector<std::string> PrivateEnvironment(const std::filesystem::path& tmp) {
    std::filesystem::create_directories(tmp / "run");
    std::filesystem::permissions(tmp / "run", std::filesystem::perms::owner_all);
    return {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "XDG_DATA_HOME=" + (tmp / "data").string(),
            "XDG_RUNTIME_DIR=" + (tmp / "run").string()};
}

// While it lives, CRegistrySettings reads and writes the settings the
// program finds in config (its XDG_CONFIG_HOME).
class ProgramSettings {
public:
    explicit ProgramSettings(const std::filesystem::path& config)
        : registry_({(std::filesystem::create_directories(config / "qvox"), config / "qvox" / "settings.reg"), {}}),
          scoped_(registry_) {
        if (root_.Create(RegRoot::CurrentUser, "Software\\QVOX")) scopedRoot_.emplace(root_);
    }
    bool Ok() const { return scopedRoot_.has_value(); }

private:
    platform::Registry registry_;
    platform::ScopedRegistry scoped_;
    CRegistryKey root_;
    std::optional<CRegistrySettings::ScopedRoot> scopedRoot_;
};

// Settings in config whose program logs in at start, as me@example.org, to
// the fake master of tests/peers on 127.0.0.1 at these ports. False when
// they could not be written.
inline bool WriteAutoLogin(const std::filesystem::path& config, int tcpPort, int udpPort) {
    ProgramSettings settings(config);
    if (!settings.Ok()) return false;
    CRegistrySettings::WriteString("Master Server", "MasterHost", "127.0.0.1");
    CRegistrySettings::WriteDword("Master Server", "TcpPort", uint32_t(tcpPort));
    CRegistrySettings::WriteDword("Master Server", "UdpPort", uint32_t(udpPort));
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    CRegistrySettings::WriteString("Managment", "UserEMail", "me@example.org");
    return true;
}

// What a list of the program's own format in home needs outside the program.
struct ListFileModel {
    explicit ListFileModel(const std::filesystem::path& home) { services.workDir = home; }
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry states{context};
    ServerListServices services{states};
};

// Writes home/file, its servers at the given addresses (host order); fill
// sets what each one said. False when it could not be written.
inline bool WriteServerList(const std::filesystem::path& home, const std::string& file,
                            const std::vector<uint32_t>& addresses, uint16_t port,
                            const std::function<void(size_t index, CServerEntry&)>& fill = {}) {
    std::filesystem::create_directories(home);
    ListFileModel model(home);
    CServerList list(model.services);
    list.saveFile = file;
    list.saveType = CServerList::kNative;
    for (size_t i = 0; i < addresses.size(); ++i) {
        CEndpoint at;
        at.SetIpHostOrder(addresses[i]);
        at.port = port;
        CHostAddress address;
        address.SetEndpoint(at);
        CServerEntry entry(model.states, address, 0, CServerUserData());
        if (fill) fill(i, entry);
        list.AddServer(entry);
    }
    return list.Save();
}

// Whether home/file holds the server ip:port.
inline bool ListHolds(const std::filesystem::path& home, const std::string& file, const char* ip, uint16_t port) {
    ListFileModel model(home);
    CServerList list(model.services);
    list.loadFile = file;
    list.loadType = CServerList::kNative;
    return list.Load().empty() && list.FindServer(inet_addr(ip), port) != nullptr;
}

// The servers home/file holds, as "ip:port" in their order; none when it
// does not read.
inline std::optional<std::vector<std::string>> ListServers(const std::filesystem::path& home,
                                                           const std::string& file) {
    ListFileModel model(home);
    CServerList list(model.services);
    list.loadFile = file;
    list.loadType = CServerList::kNative;
    if (!list.Load().empty()) return std::nullopt;
    std::vector<std::string> servers;
    for (const auto& entry : list) servers.push_back(entry->Address().endpoint.Format());
    return servers;
}

}  // namespace apptest
