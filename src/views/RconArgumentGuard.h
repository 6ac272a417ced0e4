#pragma once
// Outside text (a player's or a map's name) that is placed into a command
// sent to the server as it stands, not through the engine's generic "/"
// commands and their argument check. A quote, a semicolon or a line break
// in it would end the argument or the command and let the name speak its
// own commands, so such text is refused.
#include <string>
#include <string_view>

class CServerController;

namespace rconguard {

// Whether text may stand inside a command: no '"', no ';' and no control
// byte (line breaks included).
bool IsSafeArgument(std::string_view text);

// The note that a command was not sent; shows the command's first word.
std::string RefusalNote(std::string_view command);

// Adds a note line to the current server's console and announces it.
void AddNote(CServerController& controller, std::string text);

}  // namespace rconguard
