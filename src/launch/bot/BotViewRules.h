#pragma once
// The rules of the RCON tab that starts, stops and configures the bots of
// the current server, without widgets: the stored options, why no bot can
// start, which controls are enabled, the bot-number and skin boxes' entries.
#include <filesystem>
#include <string>
#include <vector>

#include "launch/bot/BotEvents.h"

class CMIRCWindow;
class CServerEntry;
class CServerState;

namespace botview {

// The skin box's entry for the built-in skin.
inline constexpr const char* kDefaultSkinEntry = "Default (English)";
inline constexpr const char* kNewBotEntry = "New Bot";
inline constexpr int kMinNameLength = 5;
inline constexpr int kMaxNameLength = 32;

// Why no bot can start, in the order the state box lists them.
enum StartReason : unsigned {
    kReasonUnsupportedMod = 61302,
    kReasonNoWindow = 61303,
    kReasonNoChannel = 61304,
    kReasonNoLog = 61305,
};

// The options as "Settings" stores them, with the skin box's entry.
struct StoredOptions {
    MIRCBotOptions options;  // skin: empty for the built-in one
    std::string skinEntry;   // "MIRCSkin"; empty when never stored
};
StoredOptions LoadOptions();
// Stores the values that differ from before (every value without it), so
// that a value another copy of the program changed meanwhile stays; an
// empty skin entry leaves "MIRCSkin" alone.
void StoreOptions(const StoredOptions& stored, const StoredOptions* before = nullptr);
// The skin of a skin box entry: empty for the built-in one.
std::string SkinOfEntry(const std::string& entry);

// The reasons that hold for the current server, the chosen IRC window and the channel.
std::vector<unsigned> StartReasons(const CServerEntry& current, const CMIRCWindow& window, const std::string& channel);
// Chat is relayed unless the server's "mp_logmessages" is 0 (absent: allowed).
bool ChatAllowed(const CServerState& state);

struct Enables {
    bool startStop = false;
    bool display = false;      // extra spaces, the statistics, the length box
    bool windowAndChannel = false;
    bool chat = false;         // both chat boxes
    bool protectLogAddress = false;
};
// running: a bot is shown; startable: it runs or no reason holds.
Enables EnableRules(bool running, bool startable, const CServerState& state);

// "1" to "count", then "New Bot".
std::vector<std::string> BotChoices(int count);
// The skin box's entries after a look at the folder: "Default (English)"
// first, entries no longer found removed, the others kept where they are,
// new titles appended in the order found.
std::vector<std::string> MergeSkinEntries(const std::vector<std::string>& shown, const std::vector<std::string>& found);
// The titles of "BotSkins/*.cfg" of the working folder (any case of the
// extension), in directory order.
std::vector<std::string> FindSkinTitles(const std::filesystem::path& workDir);

}  // namespace botview
