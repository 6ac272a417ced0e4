#pragma once
// Where the master server and the address servers are, read from the
// settings at each use so a change applies to the next connection. The
// host names and web addresses have no built-in value: empty means not set.
// The ports are settings so that tests can use ephemeral ones; a stored
// port outside 1 to 65535 gives the default.
#include <cstdint>
#include <string>

namespace master {

inline constexpr const char* kMasterSection = "Master Server";
inline constexpr uint16_t kDefaultTcpPort = 12450;
inline constexpr uint16_t kDefaultUdpPort = 12400;
inline constexpr uint16_t kDefaultAddressEchoPort = 63719;
inline constexpr int kAddressServers = 3;

// "MasterHost".
std::string MasterHost();
// "GetIPServer0Host" to "GetIPServer2Host"; empty for an index out of range.
std::string AddressServerHost(int index);
// "TcpPort", the account connection and the list download.
uint16_t MasterTcpPort();
// "UdpPort", the master's datagrams.
uint16_t MasterUdpPort();
// "GetIPPort", the address echo.
uint16_t AddressEchoPort();
// "UpdateListUrl".
std::string UpdateListUrl();
// "UrlRegister" and "UrlForgotPassword" of section "Settings".
std::string RegisterUrl();
std::string ForgotPasswordUrl();
// "UrlHomePage" of section "Settings", the product's web site.
std::string HomePageUrl();

}  // namespace master
