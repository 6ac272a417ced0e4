/*
 * Adds chat lines, cutting each one and dropping the oldest so that both bounds still hold once it
 * is in.
 */
#include "master/ChatHistory.h"

#include "foundation/text/TextConvert.h"

namespace master {

namespace {

size_t LineBytes(const ChatLine& line) { return line.sender.size() + line.text.size(); }

}  // namespace

std::string ChatHistory::Cut(std::string text) {
    if (text.size() <= kMaxLineBytes) return text;
    // A copy, not a resize: the received buffer's capacity goes with it.
    return CutUtf8(text, kMaxLineBytes);
}

void ChatHistory::Add(std::string sender, std::string text, ChatOrigin origin) {
    const size_t received = text.size();
    ChatLine line{Cut(std::move(sender)), Cut(std::move(text)), origin};
    if (line.text.size() < received) line.cutFrom = received;
    const size_t size = LineBytes(line);
    size_t drop = 0;
    size_t kept = bytes_;
    // Counts the lines to drop first, so the vector shifts only once. At 200 lines one goes even
    // when the bytes would fit; an empty list ends the loop.
    while (drop < lines_.size() && (lines_.size() - drop >= kMaxLines || kept + size > kMaxBytes))
        kept -= LineBytes(lines_[drop++]);
    lines_.erase(lines_.begin(), lines_.begin() + ptrdiff_t(drop));
    bytes_ = kept + size;
    lines_.push_back(std::move(line));
    ++added_;
}

}  // namespace master
