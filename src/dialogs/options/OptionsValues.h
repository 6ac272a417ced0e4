#pragma once
// The values of the options sheet's pages without Qt: each page's settings as
// a struct read from and written to the "Settings" section with their
// defaults, and the rules that enable the pages' dependent controls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct IdNamePair;

namespace options {

// An unsigned whole number as typed (spaces around it allowed); none for
// anything else, also for a number above 4294967295.
std::optional<uint32_t> ParseWholeNumber(std::string_view text);
// A UDP port 1..65535 as typed; none otherwise.
std::optional<uint16_t> ParseUdpPort(std::string_view text);
// A DWORD of "Settings" as a flag: not 0 is set.
bool ReadFlag(std::string_view name, bool def = false);
void WriteFlag(std::string_view name, bool value);

// Startup page: which list and server start-up selects, and the update check.
struct StartupValues {
    enum : uint32_t { kSelectNone = 0, kSelectLast = 1, kSelectThis = 2 };
    uint32_t selLastServer = kSelectNone;
    std::string selServerList;  // as typed; need not name a list
    std::string selServer;
    bool autoUpdateCheck = true;
    uint32_t autoUpdateType = 0;  // 0 release, 1 beta, 2 alpha

    void Read();
    void Write() const;
    // The version types offered: "Release", "Beta", and "Alpha" with alpha.
    static std::vector<std::string> VersionTypes(bool alpha);
    // A stored alpha shows "Alpha" from the start.
    bool OffersAlpha() const { return autoUpdateType > 1; }
    bool TypeListEnabled() const { return autoUpdateCheck; }
};

// Rcon page: the console cache and the log files.
struct RconValues {
    static constexpr uint32_t kMinCache = 10;
    uint32_t cache = 100;
    bool autoAdminCommand = false;
    bool saveLog = false;
    bool saveLogChat = false;
    bool saveLogBotFail = false;
    bool saveLogBot = false;

    void Read();
    // The cache only when at least kMinCache; a smaller one leaves the
    // stored value.
    void Write() const;
};

// Connections page: the SOCKS5 relay and the program's UDP port.
struct ConnectionsValues {
    static constexpr uint32_t kDefaultUdpPort = 7130;
    bool socks5Enable = false;
    std::string socks5Addr;
    bool socks5EnableAuth = false;
    std::string socks5Username;
    std::string socks5Password;  // stored protected, never in the clear
    uint32_t udpPort = kDefaultUdpPort;

    void Read();
    // False when the password could not be stored protected (nothing of it
    // is stored then).
    bool Write() const;

    // What is enabled: the host and the authentication check box while
    // SOCKS5 is on, the user name and password while authentication is too.
    struct Enabled {
        bool host;
        bool auth;
        bool credentials;
    };
    static Enabled EnableRule(bool socks5, bool auth) { return {socks5, socks5, socks5 && auth}; }
};

// Misc page: automatic refresh, the other switches and the language.
struct MiscValues {
    static constexpr uint32_t kMinRate = 10;
    static constexpr uint32_t kMaxRate = 60000;
    bool serverAutoUpdate = false;
    uint32_t serverAutoUpdateRate = 200;
    bool beepEnterServer = false;
    bool wonIdAutoAppend = false;
    bool manualAddMode = false;
    bool minimizeTray = false;
    bool noListOrderOnCapture = false;
    bool secureMode = false;
    uint32_t language = 0;  // as stored
    // The language chosen on the page; none leaves "Language" as it is.
    std::optional<uint16_t> chosenLanguage;

    void Read();
    // The rate only within kMinRate..kMaxRate.
    void Write() const;
    // The index of the stored language among languages; -1 when none has its
    // id. Before any choice was stored (0), the language inUse.
    int LanguageIndex(const std::vector<IdNamePair>& languages, uint16_t inUse = 0) const;
};

}  // namespace options
