#pragma once
// What a connection knows of its session, kept from the messages the server
// sends: registration, our nick, the channels we are in (in join order) and
// the away state; and the lines that must answer a message at once.
#include <string>
#include <string_view>
#include <vector>

#include "launch/irc/IrcLine.h"

class CIrcSession {
public:
    static constexpr int kNickRetries = 3;
    enum class Outcome { Continue, Registered, End };

    // Registration starts with this nick; replies gets NICK and USER.
    void Begin(std::string nick, std::vector<std::string>& replies, std::string_view user,
               std::string_view realName);
    // Takes a received message; the lines to send at once go to replies. End
    // (why says what happened) when the attempt must stop.
    Outcome Take(const IrcMessage& message, std::vector<std::string>& replies, std::string& why);
    void Reset();

    bool IsRegistered() const { return registered_; }
    const std::string& Nick() const { return nick_; }
    const std::vector<std::string>& Channels() const { return channels_; }
    bool IsAway() const { return away_; }
    bool IsOwn(std::string_view nick) const;

private:
    void AddChannel(std::string_view channel);
    void RemoveChannel(std::string_view channel);

    bool registered_ = false;
    std::string nick_;
    int nickTries_ = 0;
    std::vector<std::string> channels_;
    bool away_ = false;
};

// ASCII letters compared without case, as nicks and channels are.
bool IrcSameName(std::string_view a, std::string_view b);
