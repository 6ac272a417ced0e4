#pragma once
// IRC lines: splitting the received bytes into lines, reading a line into its
// parts, and making a text safe to send as one line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One received line: ":prefix COMMAND param param :trailing". The trailing
// text, when there is one, is the last parameter.
struct IrcMessage {
    std::string prefix;
    std::string command;  // upper-cased letters, or the three digits of a reply
    std::vector<std::string> params;

    // The nick of the prefix ("nick!user@host" gives "nick").
    std::string_view Nick() const;
    // params[i], or empty when there are fewer.
    std::string_view Param(size_t i) const;
};

// False for a line without a command, or with a prefix and nothing after it.
bool ParseIrcLine(std::string_view line, IrcMessage& out);

// The longest line, its CR LF included.
inline constexpr size_t kIrcMaxLine = 512;

// Cuts a stream of received bytes into lines ended by CR LF or LF. A line
// longer than kIrcMaxLine is dropped whole, up to its line feed, and counted.
class CIrcLineSplitter {
public:
    // Calls line(text) for each complete line, without its terminator.
    template <typename Fn>
    void Feed(std::string_view bytes, Fn&& line) {
        while (!bytes.empty()) {
            const size_t lf = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, lf);
            if (!dropping_) {
                if (pending_.size() + piece.size() + 1 > kIrcMaxLine) {
                    dropping_ = true;
                    pending_.clear();
                } else {
                    pending_.append(piece);
                }
            }
            if (lf == std::string_view::npos) return;
            bytes.remove_prefix(lf + 1);
            if (dropping_) {
                ++dropped_;
                dropping_ = false;
                continue;
            }
            std::string_view text(pending_);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            line(text);
            pending_.clear();
        }
    }
    size_t Dropped() const { return dropped_; }
    void Reset() {
        pending_.clear();
        dropping_ = false;
    }

private:
    std::string pending_;
    bool dropping_ = false;
    size_t dropped_ = 0;
};

// text as one line to send: CR, LF and NUL become blanks, and it is cut to
// kIrcMaxLine - 2 bytes.
std::string IrcCleanLine(std::string_view text);
