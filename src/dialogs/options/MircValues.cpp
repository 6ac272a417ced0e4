/*
 * Moves the page's values between the program's settings and a plain struct. Read and Write name
 * the same keys under one section, so a key renamed in one must be renamed in the other or the
 * value is lost between runs. The channel list stays in its stored form inside the struct; two
 * static functions convert it for display and back.
 */
#include "dialogs/options/MircValues.h"

#include "dialogs/options/OptionsValues.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"

namespace options {

namespace {

constexpr const char* kSettings = "Settings";

// An id of 0 means the value has no default text, so an empty one is passed. With an id, the
// translated default is loaded on each call, before the settings are asked.
std::string ReadText(std::string_view name, unsigned defaultId = 0) {
    return CRegistrySettings::ReadString(kSettings, name, defaultId ? CStringEx::LoadTranslated(defaultId) : "");
}
void WriteText(std::string_view name, const std::string& text) { CRegistrySettings::WriteString(kSettings, name, text); }

}  // namespace

void MircValues::Read() {
    awayMsgEnable = ReadFlag("MIRCAwayMsgEnable");
    awayMsg = ReadText("MIRCAwayMsg", kStrAwayMsg);
    connectMsgEnable = ReadFlag("MIRCConnectMsgEnable");
    connectMsg = ReadText("MIRCConnectMsg", kStrConnectMsg);
    returnMsgEnable = ReadFlag("MIRCReturnMsgEnable");
    returnMsg = ReadText("MIRCReturnMsg", kStrReturnMsg);
    nickEnable = ReadFlag("MIRCNickEnable");
    nick = ReadText("MIRCNick", kStrNick);
    // The number is not checked for range: a stored 7 stays 7, and ChannelListEnabled then answers
    // false, as it does for kAllChannels.
    channelType = CRegistrySettings::ReadDword(kSettings, "MIRCChannelType", kAllChannels);
    channelList = ReadText("MIRCChannelList", kStrChannels);
    extraConnectEnable = ReadFlag("MIRCExtraConnectEnable");
    extraConnect = ReadText("MIRCExtraConnect");
    extraReturnEnable = ReadFlag("MIRCExtraReturnEnable");
    extraReturn = ReadText("MIRCExtraReturn");
}

// Writes the texts even where Read only filled in a default, so after the first write they are
// stored values and no longer follow the language.
void MircValues::Write() const {
    WriteFlag("MIRCAwayMsgEnable", awayMsgEnable);
    WriteText("MIRCAwayMsg", awayMsg);
    WriteFlag("MIRCConnectMsgEnable", connectMsgEnable);
    WriteText("MIRCConnectMsg", connectMsg);
    WriteFlag("MIRCReturnMsgEnable", returnMsgEnable);
    WriteText("MIRCReturnMsg", returnMsg);
    WriteFlag("MIRCNickEnable", nickEnable);
    WriteText("MIRCNick", nick);
    CRegistrySettings::WriteDword(kSettings, "MIRCChannelType", channelType);
    WriteText("MIRCChannelList", channelList);
    WriteFlag("MIRCExtraConnectEnable", extraConnectEnable);
    WriteText("MIRCExtraConnect", extraConnect);
    WriteFlag("MIRCExtraReturnEnable", extraReturnEnable);
    WriteText("MIRCExtraReturn", extraReturn);
}

std::string MircValues::ShownChannels(std::string_view commandLine) {
    StringList channels;
    CStringArrayEx::ParseCommandLine(channels, commandLine, true);
    return CStringArrayEx::JoinCommaList(channels);
}

// The text is rebuilt from the parsed names, so the user's own separators are not kept. The flag
// given to JoinCommandLine matches the one ShownChannels gives to ParseCommandLine; change both
// together.
std::string MircValues::StoredChannels(std::string_view shown) {
    StringList channels;
    CStringArrayEx::ParseCommaList(channels, shown);
    return CStringArrayEx::JoinCommandLine(channels, true);
}

}  // namespace options
