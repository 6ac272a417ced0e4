#pragma once
// The texts of the Connecting and mIRC options a join reads, with their
// defaults from the string tables.
#include <cstdint>
#include <string>

namespace core::JoinSettings {

std::string GetICQMessage2();
std::string GetCheatingDeathDir();
std::string GetMIRCAwayMsg();
std::string GetMIRCConnectMsg();
std::string GetMIRCReturnMsg();
std::string GetMIRCNick();
std::string GetMIRCChannelList();
std::string GetMIRCExtraConnect();
std::string GetMIRCExtraReturn();
// A number (a check box or a choice) of the same options; def when unset.
uint32_t Setting(const char* name, uint32_t def = 0);

}  // namespace core::JoinSettings
