#pragma once
// The values of the "mIRC" page without Qt: the messages, nick change and
// extra commands sent through the program's IRC connections on joining a
// server and on returning, and which controls are enabled.
#include <cstdint>
#include <string>
#include <string_view>

namespace options {

struct MircValues {
    static constexpr unsigned kStrAwayMsg = 61207;
    static constexpr unsigned kStrReturnMsg = 61208;
    static constexpr unsigned kStrConnectMsg = 61209;
    static constexpr unsigned kStrNick = 61210;
    static constexpr unsigned kStrChannels = 61211;
    enum : uint32_t { kAllChannels = 0, kTheseChannels = 1, kNotTheseChannels = 2 };

    bool awayMsgEnable = false;
    std::string awayMsg;
    bool connectMsgEnable = false;
    std::string connectMsg;
    bool returnMsgEnable = false;
    std::string returnMsg;
    bool nickEnable = false;
    std::string nick;
    uint32_t channelType = kAllChannels;
    std::string channelList;  // as stored: a command line
    bool extraConnectEnable = false;
    std::string extraConnect;
    bool extraReturnEnable = false;
    std::string extraReturn;

    void Read();
    // In the order the launcher expects them written.
    void Write() const;

    // The stored command line shown as a comma list, and back.
    static std::string ShownChannels(std::string_view commandLine);
    static std::string StoredChannels(std::string_view shown);
    bool ChannelListEnabled() const { return channelType == kTheseChannels || channelType == kNotTheseChannels; }
};

}  // namespace options
