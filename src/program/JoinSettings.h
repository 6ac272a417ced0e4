#pragma once
// The texts of the Connecting and mIRC options a join reads, with their
// defaults from the string tables.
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

}  // namespace core::JoinSettings
