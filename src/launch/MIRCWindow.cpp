/*
 * Turns typed IRC commands into protocol lines and queues them on the connection a window object
 * names by number. SendCommand is the centre: it looks the connection up afresh, converts the text
 * with IrcWireText, has MapIrcCommand build the lines and queues them one by one. SendToChannels
 * composes such commands and goes through SendCommand, and FindWindows uses its empty probe to
 * pick the registered connections. The objects hold nothing but the number, so a connection that
 * is gone shows up as a failed call.
 */
#include "launch/MIRCWindow.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/events/DebugLog.h"
#include "foundation/text/TextConvert.h"
#include "foundation/text/VariableList.h"
#include "launch/irc/IrcDirectory.h"
#include "launch/irc/IrcLine.h"
#include "launch/irc/IrcSession.h"

namespace {

// Room kept free in each line for the prefix the server puts before a line
// it relays (":nick!user@host "), so the relayed line is not cut.
constexpr size_t kRelayRoom = 100;
constexpr size_t kLineRoom = kIrcMaxLine - 2 - kRelayRoom;

// The length of the valid UTF-8 character at the start of bytes; 0 when
// none starts there.
size_t Utf8Length(std::string_view bytes) {
    const auto lead = static_cast<uint8_t>(bytes[0]);
    // Leads below 0xC2 give 0: they are ASCII, continuation bytes or the overlong forms 0xC0 and
    // 0xC1. The caller must pass at least one byte.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    return length != 0 && length <= bytes.size() && IsValidUtf8(bytes.substr(0, length)) ? length : 0;
}

// head + text + tail as lines, text cut where a character starts.
void AddSplit(std::vector<std::string>& lines, const std::string& head, std::string_view text,
              std::string_view tail = {}) {
    // The sizes are compared as a sum first, because the unsigned subtraction would wrap for a
    // head longer than the line. The floor of 8 bytes keeps the loop moving even then.
    const size_t room = kLineRoom > head.size() + tail.size() + 8 ? kLineRoom - head.size() - tail.size() : 8;
    // The body runs at least once, so an empty text still gives one line with head and tail.
    do {
        size_t n = std::min(room, text.size());
        // text[n] is the first byte left out; while it is a continuation byte the cut moves back.
        // With room 8 and seven letters before a three-byte character, text[8] is a continuation
        // byte and text[7] the lead, so n becomes 7 and the character opens the next line.
        // Stopping at 1 guarantees progress.
        if (n < text.size())
            while (n > 1 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
        lines.push_back(head + std::string(text.substr(0, n)) + std::string(tail));
        text.remove_prefix(n);
    } while (!text.empty());
}

// The first word of text, and text moves past it and one blank.
std::string_view TakeWord(std::string_view& text) {
    const size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    // Only one blank is dropped, so further blanks stay part of the message: "#c  hi" leaves "
    // hi".
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    return word;
}

// A target of a message: one word, no list, no trailing-text marker.
bool GoodTarget(std::string_view target) {
    return !target.empty() && target.find(',') == std::string_view::npos && target[0] != ':';
}

unsigned ColorCallback(std::string_view, const std::vector<std::string>& args, std::string& value, void*) {
    // Without arguments the value is the bare control byte, which ends colouring; with two,
    // COLOR(4,1) gives the byte and "04,01". Two digits are always written so that a digit in the
    // text that follows is not read as part of the colour.
    if (args.size() > 2) return 0;
    value = "\x03";
    char digits[32];
    for (size_t i = 0; i < args.size(); ++i) {
        snprintf(digits, sizeof digits, i == 0 ? "%02d" : ",%02d", atoi(args[i].c_str()));
        value += digits;
    }
    return CVariableList::Found;
}

}  // namespace

std::string IrcWireText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto c = static_cast<uint8_t>(bytes[0]);
        size_t used = 1;
        // A line break left in the text would end the IRC line early and make the rest a command
        // of its own.
        if (c == '\r' || c == '\n' || c == '\0') {
            text += ' ';
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (const size_t length = Utf8Length(bytes)) {
            text.append(bytes.substr(0, length));
            used = length;
        } else {
            // A single byte such as 0xE9 becomes a two-byte character, so the result can be longer
            // than the input.
            text += Windows1252ToUtf8(bytes.substr(0, 1));
        }
        bytes.remove_prefix(used);
    }
    return text;
}

bool MapIrcCommand(std::string_view command, const std::vector<std::string>& joined,
                   std::vector<std::string>& lines) {
    lines.clear();
    // Success without lines; SendCommand answers the empty text itself and does not get here with
    // it.
    if (command.empty()) return true;
    if (command[0] != '/') return false;
    std::string_view rest = command.substr(1);
    std::string verb(TakeWord(rest));
    // Just the verb is folded to lower case; targets and text keep their spelling.
    for (char& ch : verb)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');

    if (verb == "msg" || verb == "describe" || verb == "notice") {
        const std::string_view target = TakeWord(rest);
        if (!GoodTarget(target)) return false;
        // "/msg #c hi" becomes "PRIVMSG #c :hi"; the colon lets the text contain blanks.
        const std::string head = (verb == "notice" ? "NOTICE " : "PRIVMSG ") + std::string(target) + " :";
        // An action is a PRIVMSG framed by 0x01 bytes. The closing byte is passed as the tail, so
        // each piece of a split text is a complete action.
        if (verb == "describe")
            AddSplit(lines, head + "\x01" "ACTION ", rest, "\x01");
        else
            AddSplit(lines, head, rest);
    } else if (verb == "amsg" || verb == "ame") {
        // With no joined channels no line is made, and the check at the end turns that into false.
        for (const std::string& channel : joined) {
            if (verb == "ame")
                AddSplit(lines, "PRIVMSG " + channel + " :\x01" "ACTION ", rest, "\x01");
            else
                AddSplit(lines, "PRIVMSG " + channel + " :", rest);
        }
    } else if (verb == "away") {
        // AWAY without a text takes the away state back.
        lines.push_back(rest.empty() ? std::string("AWAY") : "AWAY :" + std::string(rest));
    } else if (verb == "tnick" || verb == "nick") {
        const std::string_view nick = TakeWord(rest);
        if (nick.empty() || nick[0] == ':') return false;
        lines.push_back("NICK " + std::string(nick));
    } else if (verb == "join" || verb == "mode") {
        // The rest goes out unchanged, so channel keys, lists and mode parameters pass through.
        if (rest.empty()) return false;
        verb == "join" ? lines.push_back("JOIN " + std::string(rest)) : lines.push_back("MODE " + std::string(rest));
    } else if (verb == "part" || verb == "topic") {
        const std::string_view channel = TakeWord(rest);
        if (!GoodTarget(channel)) return false;
        std::string line = (verb == "part" ? "PART " : "TOPIC ") + std::string(channel);
        // Without a text no colon is sent: "TOPIC #c" asks for the topic, while "TOPIC #c :" would
        // clear it.
        if (!rest.empty()) line += " :" + std::string(rest);
        lines.push_back(std::move(line));
    } else if (verb == "quote" || verb == "raw") {
        if (rest.empty()) return false;
        lines.push_back(std::string(rest));
    } else {
        return false;
    }
    // A line that is not split (a long topic, a raw line) is cut at the limit.
    for (std::string& line : lines) line = IrcCleanLine(line);
    return !lines.empty();
}

IIrcEndpoint* CMIRCWindow::Endpoint() const { return CurrentIrcDirectory().Endpoint(connection_); }

bool CMIRCWindow::SendCommand(const char* command) const {
    const std::string_view text = command ? std::string_view(command) : std::string_view();
    IIrcEndpoint* endpoint = Endpoint();
    // The limit applies to the bytes as given, before the conversion can lengthen them.
    if (!endpoint || text.size() > kMaxCommand) return false;
    if (text.empty()) return endpoint->IsRegistered();
    std::vector<std::string> lines;
    if (!MapIrcCommand(IrcWireText(text), endpoint->JoinedChannels(), lines)) {
        ConsoleTrace("IRC: no line for the command %.40s\n", std::string(text).c_str());
        return false;
    }
    bool queued = false;
    // QueueLine stands first in the condition, so an earlier success does not skip the remaining
    // lines. One queued line is enough for true.
    for (const std::string& line : lines) queued = endpoint->QueueLine(line) || queued;
    return queued;
}

void CMIRCWindow::FindWindows(std::vector<CMIRCWindow>& windows) {
    windows.clear();
    IIrcDirectory& directory = CurrentIrcDirectory();
    // Numbers start at 1 because 0 means no connection.
    for (int n = 1; n <= directory.EndpointCount(); ++n)
        if (CMIRCWindow window(n); window.SendCommand(nullptr)) windows.push_back(window);
}

std::string CMIRCWindow::GetTitle() const {
    const IIrcEndpoint* endpoint = Endpoint();
    return endpoint ? endpoint->Title().substr(0, 511) : std::string();
}

bool CMIRCWindow::GetChannels(StringList* channels, std::string* nick) const {
    // Cleared before the connection is looked at, so a failure leaves no old values behind. Either
    // pointer may be null.
    if (channels) channels->clear();
    if (nick) nick->clear();
    const IIrcEndpoint* endpoint = Endpoint();
    if (!endpoint || !endpoint->IsRegistered()) return false;
    if (channels) *channels = endpoint->JoinedChannels();
    if (nick) *nick = endpoint->OwnNick();
    return true;
}

bool CMIRCWindow::SendToChannels(std::string_view text, int mode, const StringList* channels,
                                 bool onlyJoined) const {
    if (mode != 0 && mode != 1) return false;
    const std::string body(text);
    // Without a list the joined channels are filled in by MapIrcCommand.
    if (!channels) return SendCommand(((mode == 0 ? "/amsg " : "/ame ") + body).c_str());
    StringList targets;
    if (onlyJoined) {
        StringList joined;
        // The result can be ignored: on failure joined stays empty, no target is found and the
        // call returns false.
        GetChannels(&joined, nullptr);
        for (const std::string& channel : joined)
            for (const std::string& wanted : *channels)
                if (IrcSameName(channel, wanted)) {
                    // The loop over the joined channels is the outer one and stops at the first
                    // match, so a channel listed twice in the wish list gets the text once.
                    targets.push_back(channel);
                    break;
                }
    } else {
        targets = *channels;
    }
    bool result = false;
    for (const std::string& channel : targets)
        result = SendCommand(((mode == 0 ? "/msg " : "/describe ") + channel + " " + body).c_str());
    return result;
}

void CMIRCWindow::Serialize(Archive& ar) { ar.Field(connection_); }

void AddMIRCFormatVariables(CVariableList& list) {
    list.AddText("DEFCOLOR", "\x03");
    // The literal is split because a hex escape takes in all hex digits that follow; "\x0303"
    // would be one escape. The digits are the colour number as text.
    list.AddText("GREEN", "\x03" "03");
    list.AddText("GRAY", "\x03" "14");
    list.AddText("RED", "\x03" "04");
    list.AddText("BLUE", "\x03" "12");
    list.AddText("YELLOW", "\x03" "08");
    list.AddText("BLACK", "\x03" "01");
    list.AddText("BOLD", "\x02");
    list.AddCallback("COLOR", ColorCallback, nullptr);
}
