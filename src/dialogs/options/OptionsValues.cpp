/*
 * Moves settings between plain structs and the "Settings" section, and turns typed text into
 * numbers. Read fills a struct, using a default where one is given; its owner then edits the
 * members, and Write stores them. A Write may skip a number outside its limits, so the value
 * stored before stays. The parsers answer bad text with an empty optional and never throw, which
 * leaves the refusal to the caller.
 */
#include "dialogs/options/OptionsValues.h"

#include <charconv>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"

namespace options {

namespace {

constexpr const char* kSettings = "Settings";

// The result is a view into the caller's buffer, not a copy, so that buffer must outlive it. Text
// of blanks alone becomes empty. A line break isn't trimmed and makes the number parsers refuse
// the text.
std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// def becomes 0 or 1 as a DWORD. WriteFlag stores only 0 or 1, so a stored 5 reads as true and is
// 1 after the next write.
bool ReadFlag(std::string_view name, bool def) { return CRegistrySettings::ReadDword(kSettings, name, def) != 0; }
void WriteFlag(std::string_view name, bool value) { CRegistrySettings::WriteDword(kSettings, name, value ? 1 : 0); }

std::optional<uint32_t> ParseWholeNumber(std::string_view text) {
    text = Trimmed(text);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The empty test must come before front(), which is undefined on an empty view. from_chars
    // stops at the first character it can't use, so end has to be the text's end: "12a" yields 12
    // but stops at the "a" and is refused. "+5" fails as well, since from_chars takes no plus
    // sign, and 4294967296 sets error.
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<uint16_t> ParseUdpPort(std::string_view text) {
    const std::optional<uint32_t> port = ParseWholeNumber(text);
    // The range is tested on the 32-bit value, before the cast: 65536 would wrap to 0 as a
    // uint16_t.
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    return uint16_t(*port);
}

void StartupValues::Read() {
    selLastServer = CRegistrySettings::ReadDword(kSettings, "SelLastServer", kSelectNone);
    selServer = CRegistrySettings::ReadString(kSettings, "SelServer");
    selServerList = CRegistrySettings::ReadString(kSettings, "SelServerList");
    autoUpdateCheck = ReadFlag("AutoUpdateCheck", true);
    autoUpdateType = CRegistrySettings::ReadDword(kSettings, "AutoUpdateType", 0);
}

void StartupValues::Write() const {
    CRegistrySettings::WriteDword(kSettings, "SelLastServer", selLastServer);
    CRegistrySettings::WriteString(kSettings, "SelServerList", selServerList);
    CRegistrySettings::WriteString(kSettings, "SelServer", selServer);
    WriteFlag("AutoUpdateCheck", autoUpdateCheck);
    CRegistrySettings::WriteDword(kSettings, "AutoUpdateType", autoUpdateType);
}

// A type's position is its autoUpdateType (0, 1, 2), so the order is fixed. "Alpha" comes last so
// that leaving it out doesn't shift the others.
std::vector<std::string> StartupValues::VersionTypes(bool alpha) {
    std::vector<std::string> types{"Release", "Beta"};
    if (alpha) types.emplace_back("Alpha");
    return types;
}

void RconValues::Read() {
    cache = CRegistrySettings::ReadDword(kSettings, "RconCache", 100);
    autoAdminCommand = ReadFlag("RconAutoAdminCommand", false);
    saveLog = ReadFlag("RconSaveLog", false);
    saveLogChat = ReadFlag("RconSaveLogChat", false);
    saveLogBotFail = ReadFlag("RconSaveLogBotFail", false);
    saveLogBot = ReadFlag("RconSaveLogBot", false);
}

void RconValues::Write() const {
    // With 100 stored and a cache of 5, the 100 stays while the flags below are still written. The
    // struct keeps its 5 until the next Read.
    if (cache >= kMinCache) CRegistrySettings::WriteDword(kSettings, "RconCache", cache);
    WriteFlag("RconAutoAdminCommand", autoAdminCommand);
    WriteFlag("RconSaveLog", saveLog);
    WriteFlag("RconSaveLogChat", saveLogChat);
    WriteFlag("RconSaveLogBotFail", saveLogBotFail);
    WriteFlag("RconSaveLogBot", saveLogBot);
}

void ConnectionsValues::Read() {
    socks5Enable = ReadFlag("Socks5Enable", false);
    socks5Addr = CRegistrySettings::ReadString(kSettings, "Socks5Addr");
    socks5EnableAuth = ReadFlag("Socks5EnableAuth", false);
    socks5Username = CRegistrySettings::ReadString(kSettings, "Socks5Username");
    socks5Password = CRegistrySettings::ReadProtectedString(kSettings, "Socks5Password");
    udpPort = CRegistrySettings::ReadDword(kSettings, "UDPPort", kDefaultUdpPort);
}

bool ConnectionsValues::Write() const {
    WriteFlag("Socks5Enable", socks5Enable);
    CRegistrySettings::WriteString(kSettings, "Socks5Addr", socks5Addr);
    WriteFlag("Socks5EnableAuth", socks5EnableAuth);
    CRegistrySettings::WriteString(kSettings, "Socks5Username", socks5Username);
    // The result is held back rather than returned at once, so the UDP port is written even when
    // the password can't be.
    const bool stored = CRegistrySettings::WriteProtectedString(kSettings, "Socks5Password", socks5Password);
    CRegistrySettings::WriteDword(kSettings, "UDPPort", udpPort);
    return stored;
}

void MiscValues::Read() {
    serverAutoUpdate = ReadFlag("ServerAutoUpdate", false);
    serverAutoUpdateRate = CRegistrySettings::ReadDword(kSettings, "ServerAutoUpdateRate", 200);
    wonIdAutoAppend = ReadFlag("WONIDDBAutoAppend", false);
    beepEnterServer = ReadFlag("BeepEnterServer", false);
    manualAddMode = ReadFlag("ManualAddMode", false);
    minimizeTray = ReadFlag("MinimizeTray", false);
    noListOrderOnCapture = ReadFlag("NoListOrderOnCapture", false);
    secureMode = ReadFlag("SecureMode", false);
    language = CRegistrySettings::ReadDword(kSettings, "Language", 0);
    // Forgets an earlier choice, so a Read followed by a Write leaves "Language" untouched.
    chosenLanguage.reset();
}

void MiscValues::Write() const {
    WriteFlag("BeepEnterServer", beepEnterServer);
    WriteFlag("WONIDDBAutoAppend", wonIdAutoAppend);
    WriteFlag("ServerAutoUpdate", serverAutoUpdate);
    // Both limits are allowed: 10 and 60000 are written, 9 and 60001 leave the stored rate.
    if (serverAutoUpdateRate >= kMinRate && serverAutoUpdateRate <= kMaxRate)
        CRegistrySettings::WriteDword(kSettings, "ServerAutoUpdateRate", serverAutoUpdateRate);
    WriteFlag("ManualAddMode", manualAddMode);
    WriteFlag("MinimizeTray", minimizeTray);
    WriteFlag("NoListOrderOnCapture", noListOrderOnCapture);
    WriteFlag("SecureMode", secureMode);
    if (chosenLanguage) CRegistrySettings::WriteDword(kSettings, "Language", *chosenLanguage);
}

int MiscValues::LanguageIndex(const std::vector<IdNamePair>& languages, uint16_t inUse) const {
    // With language 0 and inUse 1031 the search is for 1031; with language 1033 inUse is ignored.
    // If both are 0 the result is -1, even when an entry has the id 0. The first of several equal
    // ids wins.
    const uint32_t shown = language == 0 ? inUse : language;
    for (size_t i = 0; i < languages.size(); ++i)
        if (shown != 0 && languages[i].id == shown) return int(i);
    return -1;
}

}  // namespace options
