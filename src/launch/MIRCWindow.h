#pragma once
// The command interface of an IRC client, driven by the joining of a game,
// the bot and the RCON IRC view: commands typed as a user would ("/msg #c
// hi", "/away gaming") become lines on one of the program's own IRC
// connections. A CMIRCWindow names that connection by its number (0: none).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data/Archive.h"
#include "foundation/text/StringEx.h"

class CVariableList;
class IIrcEndpoint;

class CMIRCWindow {
public:
    // The longest command, as the interface takes it with its terminator in 4096 bytes.
    static constexpr size_t kMaxCommand = 4095;

    CMIRCWindow() = default;
    explicit CMIRCWindow(int connection) : connection_(connection) {}
    virtual ~CMIRCWindow() = default;

    int Connection() const { return connection_; }
    bool IsNull() const { return connection_ == 0; }

    // Runs a command line; the empty text (or null) is the probe, true while
    // the connection is registered. False for an unknown or too long command,
    // or when nothing could be queued.
    bool SendCommand(const char* command) const;
    // The registered connections, in configuration order.
    static void FindWindows(std::vector<CMIRCWindow>& windows);
    // "<Name> - <nick> on <host>" (at most 511 bytes); empty for none.
    std::string GetTitle() const;
    // The joined channels in join order and the own nick; false (both
    // empty) while not connected.
    bool GetChannels(StringList* channels, std::string* nick) const;
    // mode 0 a message, 1 an action, to the channels (all joined channels
    // when null; with onlyJoined only those of them the connection joined,
    // as it spells them). The result of the last command; false when none.
    bool SendToChannels(std::string_view text, int mode, const StringList* channels, bool onlyJoined) const;
    // The connection number as 4 bytes.
    void Serialize(Archive& ar);

    bool operator==(const CMIRCWindow&) const = default;

private:
    IIrcEndpoint* Endpoint() const;

    int32_t connection_ = 0;
};

// DEFCOLOR, GREEN, GRAY, RED, BLUE, YELLOW, BLACK, BOLD and COLOR(f[,b]).
void AddMIRCFormatVariables(CVariableList& list);

// The IRC lines of a command (see SendCommand); joined are the channels of
// /amsg and /ame. False for an unknown command or a bad target. Lines are
// cut at character boundaries so that a relayed line stays whole.
bool MapIrcCommand(std::string_view command, const std::vector<std::string>& joined,
                   std::vector<std::string>& lines);
// Text as it goes on the wire: UTF-8 that is valid passes, every other byte
// of 0x80 or more is read as Windows-1252; CR, LF and NUL become blanks.
std::string IrcWireText(std::string_view bytes);
