/*
 * Reads the join options afresh on each call and caches nothing here, so a changed setting counts
 * at the next read. The text getters share Read, while Setting fetches numbers directly.
 */
#include "program/JoinSettings.h"

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"

namespace core::JoinSettings {

namespace {
constexpr const char* kSettings = "Settings";

// A defaultText of 0 means no default: GetMIRCNick falls back to string 61210, GetCheatingDeathDir
// to an empty string. The default is loaded even when a value is stored.
std::string Read(const char* name, unsigned defaultText) {
    return CRegistrySettings::ReadString(kSettings, name,
                                         defaultText ? CStringEx::LoadTranslated(defaultText) : std::string());
}
}  // namespace

std::string GetICQMessage2() { return Read("ICQMessage2", 61204); }
std::string GetCheatingDeathDir() { return Read("CheatingDeathDir", 0); }
std::string GetMIRCAwayMsg() { return Read("MIRCAwayMsg", 61207); }
std::string GetMIRCConnectMsg() { return Read("MIRCConnectMsg", 61209); }
std::string GetMIRCReturnMsg() { return Read("MIRCReturnMsg", 61208); }
std::string GetMIRCNick() { return Read("MIRCNick", 61210); }
std::string GetMIRCChannelList() { return Read("MIRCChannelList", 61211); }
std::string GetMIRCExtraConnect() { return Read("MIRCExtraConnect", 0); }
std::string GetMIRCExtraReturn() { return Read("MIRCExtraReturn", 0); }
uint32_t Setting(const char* name, uint32_t def) { return CRegistrySettings::ReadDword(kSettings, name, def); }

}  // namespace core::JoinSettings
