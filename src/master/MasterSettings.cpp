/*
 * Fetches host names, ports and web addresses from the stored settings on each call and keeps no
 * copy. Port getters share ReadPort, which puts the default in place of an unusable number.
 */
#include "master/MasterSettings.h"

#include "foundation/settings/RegistrySettings.h"

namespace master {

namespace {

uint16_t ReadPort(const char* name, uint16_t def) {
    const uint32_t port = CRegistrySettings::ReadDword(kMasterSection, name, def);
    // The range is tested on the 32-bit value, before narrowing: 65537 cast first would pass as
    // port 1.
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : def;
}

}  // namespace

std::string MasterHost() { return CRegistrySettings::ReadString(kMasterSection, "MasterHost"); }

std::string AddressServerHost(int index) {
    // Checked before the name is built, so no setting outside the known servers is read.
    if (index < 0 || index >= kAddressServers) return {};
    return CRegistrySettings::ReadString(kMasterSection, "GetIPServer" + std::to_string(index) + "Host");
}

uint16_t MasterTcpPort() { return ReadPort("TcpPort", kDefaultTcpPort); }
uint16_t MasterUdpPort() { return ReadPort("UdpPort", kDefaultUdpPort); }
uint16_t AddressEchoPort() { return ReadPort("GetIPPort", kDefaultAddressEchoPort); }

std::string UpdateListUrl() { return CRegistrySettings::ReadString(kMasterSection, "UpdateListUrl"); }
std::string RegisterUrl() { return CRegistrySettings::ReadString("Settings", "UrlRegister"); }
std::string ForgotPasswordUrl() { return CRegistrySettings::ReadString("Settings", "UrlForgotPassword"); }
std::string HomePageUrl() { return CRegistrySettings::ReadString("Settings", "UrlHomePage"); }

}  // namespace master
