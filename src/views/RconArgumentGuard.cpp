/*
 * Checks text meant for a raw server command, builds the translated refusal note, and puts a note
 * into the current server's console as an RLK_NOTE line.
 */
#include "views/RconArgumentGuard.h"

#include "engine/ServerController.h"
#include "foundation/text/StringEx.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerRconData.h"
#include "model/ServerState.h"

namespace {
// "QVOX ERROR: Command "%s" not sent: an argument holds ..."
constexpr unsigned kStrUnsafeArgument = 62502;
}  // namespace

namespace rconguard {

bool IsSafeArgument(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
        // compare below 0x20 and be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == ';') return false;
    }
    return true;
}

std::string RefusalNote(std::string_view command) {
    // Without a space find gives npos, and substr then takes the whole command.
    const std::string word(command.substr(0, command.find(' ')));
    return CStringEx::FormatTranslated(kStrUnsafeArgument, word.c_str());
}

void AddNote(CServerController& controller, std::string text) {
    CServerEntry& current = controller.GetCurrentServer();
    if (!current.IsValid()) return;
    CServerState& state = current.State();
    state.Rcon().AddLine(CServerLogLine(state.Context().Now(), RLK_NOTE, std::move(text), kStateNone, 0), false);
    controller.SetCurrentServer(current, kServerChangeRconText, nullptr);
}

}  // namespace rconguard
