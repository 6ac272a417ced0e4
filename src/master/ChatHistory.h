#pragma once
// The lines of one conversation, bounded in lines and in bytes so that what
// a stranger sends can neither hold much memory nor give the chat window a
// long run of text to lay out: a line keeps its first kMaxLineBytes (a cut
// line keeps the length it had, for the window's note) and the oldest lines
// go past kMaxLines or kMaxBytes. Lines are numbered as added, so a view can
// append only the new ones and drop from its top those that went.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "master/Buddy.h"

namespace master {

class ChatHistory {
public:
    static constexpr size_t kMaxLines = 200;
    // Sender and text of every kept line together.
    static constexpr size_t kMaxBytes = 256 * 1024;
    // Of a line's sender and of its text, each; the rest is cut.
    static constexpr size_t kMaxLineBytes = 4096;

    void Add(std::string sender, std::string text, ChatOrigin origin = ChatOrigin::Buddy);
    const std::vector<ChatLine>& Lines() const { return lines_; }
    size_t Bytes() const { return bytes_; }
    // Lines ever added; the kept ones are the last Lines().size() of them.
    uint64_t Added() const { return added_; }
    // The number of the first kept line.
    uint64_t First() const { return added_ - lines_.size(); }

    // text itself when it fits; else its first kMaxLineBytes or fewer (never
    // half a UTF-8 sequence).
    static std::string Cut(std::string text);

private:
    std::vector<ChatLine> lines_;
    size_t bytes_ = 0;
    uint64_t added_ = 0;
};

}  // namespace master
