/*
 * Tracks registration, nick, channels and away state from the server's messages. Begin resets
 * everything and emits the opening lines; Take then updates the state for each message, adds
 * immediate answers to replies and reports whether the attempt goes on. Channel names are folded
 * for lookup, while channels_ keeps the server's spelling.
 */
#include "launch/irc/IrcSession.h"

#include <algorithm>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool IrcSameName(std::string_view a, std::string_view b) {
    // The size check must come first, because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string IrcFolded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = Lower(c);
    return folded;
}

void CIrcSession::Reset() { *this = CIrcSession(); }

void CIrcSession::Begin(std::string nick, std::vector<std::string>& replies, std::string_view user,
                        std::string_view realName, const std::vector<std::string>& configured) {
    Reset();
    // Filled after Reset, which would empty it.
    for (const std::string& channel : configured) configured_.insert(IrcFolded(channel));
    nick_ = std::move(nick);
    replies.push_back("NICK " + nick_);
    replies.push_back("USER " + std::string(user.empty() ? std::string_view(nick_) : user) + " 0 * :" +
                      std::string(realName.empty() ? std::string_view(nick_) : realName));
}

bool CIrcSession::IsOwn(std::string_view nick) const { return IrcSameName(nick, nick_); }

void CIrcSession::AddChannel(std::string_view channel) {
    if (channel.empty()) return;
    std::string folded = IrcFolded(channel);
    if (joined_.contains(folded)) return;
    const bool configured = configured_.contains(folded);
    // With 16 unconfigured channels kept, a further one only raises unkept_; a configured channel
    // still gets in.
    if (!configured && extras_ >= kExtraChannels) {
        ++unkept_;
        return;
    }
    if (!configured) ++extras_;
    joined_.insert(std::move(folded));
    channels_.emplace_back(channel);
}

void CIrcSession::RemoveChannel(std::string_view channel) {
    const std::string folded = IrcFolded(channel);
    if (joined_.erase(folded) == 0) {
        // Perhaps one of those only counted.
        if (unkept_ > 0) --unkept_;
        return;
    }
    // Mirrors AddChannel: extras_ counts unconfigured channels alone, and joined_ and channels_
    // must lose the same entry.
    if (!configured_.contains(folded)) --extras_;
    std::erase_if(channels_, [channel](const std::string& c) { return IrcSameName(c, channel); });
}

CIrcSession::Outcome CIrcSession::Take(const IrcMessage& m, std::vector<std::string>& replies, std::string& why) {
    const std::string& c = m.command;
    if (c == "PING") {
        replies.push_back("PONG :" + std::string(m.Param(0)));
    } else if (c == "001" && !registered_) {
        // The server's welcome names the nick it actually gave us, which may differ from the one
        // requested.
        if (!m.Param(0).empty()) nick_ = m.Param(0);
        registered_ = true;
        return Outcome::Registered;
    } else if (c == "433" && !registered_) {
        // From "bob" this tries "bob_", "bob__" and "bob___"; the fourth refusal ends the attempt.
        // Once registered, a 433 leaves the nick alone.
        if (++nickTries_ > kNickRetries) {
            why = "the nick " + nick_ + " is in use";
            return Outcome::End;
        }
        nick_ += '_';
        replies.push_back("NICK " + nick_);
    } else if (c == "NICK") {
        if (IsOwn(m.Nick()) && !m.Param(0).empty()) nick_ = m.Param(0);
    } else if (c == "JOIN") {
        if (IsOwn(m.Nick())) AddChannel(m.Param(0));
    } else if (c == "PART") {
        if (IsOwn(m.Nick())) RemoveChannel(m.Param(0));
    } else if (c == "KICK") {
        // The prefix of a KICK is whoever kicked; the nick removed is the second parameter.
        if (IsOwn(m.Param(1))) RemoveChannel(m.Param(0));
    } else if (c == "QUIT") {
        if (IsOwn(m.Nick())) {
            channels_.clear();
            joined_.clear();
            extras_ = unkept_ = 0;
        }
    } else if (c == "305") {
        away_ = false;
    } else if (c == "306") {
        away_ = true;
    } else if (c == "ERROR") {
        why = "the server ended the connection: " + std::string(m.Param(0));
        return Outcome::End;
    }
    return Outcome::Continue;
}
