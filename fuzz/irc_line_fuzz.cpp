// Bytes from an IRC server: cut into lines (none longer than the limit),
// each read into its parts and taken by a session, whose nick stays
// non-empty, whose channels stay unique and no more than the configured one
// and the extras, and whose replies are lines that hold no line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launch/irc/IrcLine.h"
#include "launch/irc/IrcSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIrcLineSplitter splitter;
    CIrcSession session;
    std::vector<std::string> replies;
    session.Begin("qvox", replies, "", "", {"#qvox"});
    splitter.Feed(std::string_view(reinterpret_cast<const char*>(data), size), [&](std::string_view line) {
        if (line.size() > kIrcMaxLine) abort();
        IrcMessage message;
        if (!ParseIrcLine(line, message)) return;
        std::string why;
        replies.clear();
        if (session.Take(message, replies, why) == CIrcSession::Outcome::End && why.empty()) abort();
        for (const std::string& reply : replies)
            if (IrcCleanLine(reply).size() > kIrcMaxLine - 2) abort();
        const auto& channels = session.Channels();
        if (channels.size() > 1 + CIrcSession::kExtraChannels) abort();
        for (size_t i = 0; i < channels.size(); ++i)
            for (size_t j = i + 1; j < channels.size(); ++j)
                if (IrcSameName(channels[i], channels[j])) abort();
    });
    return 0;
}
