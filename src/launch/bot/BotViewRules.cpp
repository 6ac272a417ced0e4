/*
 * Holds the decisions behind the bot tab as free functions that keep no state between calls.
 * LoadOptions and StoreOptions translate between the registry and MIRCBotOptions and must agree on
 * value names and encodings. StartReasons and EnableRules judge the current server, while the
 * remaining functions build the lists for the number and skin boxes, with FindSkinTitles supplying
 * the found titles MergeSkinEntries expects.
 */
#include "launch/bot/BotViewRules.h"

#include <algorithm>
#include <system_error>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "launch/MIRCWindow.h"
#include "launch/bot/BotSkin.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"

namespace botview {

namespace {

constexpr const char* kSection = "Settings";

bool ReadFlag(const char* name, bool fallback) {
    return CRegistrySettings::ReadDword(kSection, name, fallback ? 1 : 0) != 0;
}

}  // namespace

StoredOptions LoadOptions() {
    StoredOptions stored;
    MIRCBotOptions& o = stored.options;
    o.channel = CRegistrySettings::ReadString(kSection, "MIRCChannel");
    o.showChat = ReadFlag("MIRCChatMsg", false);
    o.showTeamChat = ReadFlag("MIRCTeamChatMsg", false);
    o.extraSpaces = ReadFlag("MIRCExtraSpaces", true);
    // The registry holds the length as an offset from kMinNameLength: 0 means 5 and 27 means 32,
    // also the default. The limit is applied while the value is unsigned, so a stored 0xFFFFFFFF
    // becomes 27 and not a negative int.
    const uint32_t index = CRegistrySettings::ReadDword(kSection, "MIRCMaxNameLen", kMaxNameLength - kMinNameLength);
    o.maxNameLength = int(std::min<uint32_t>(index, kMaxNameLength - kMinNameLength)) + kMinNameLength;
    o.showDeaths = ReadFlag("MIRCStatsDeath", true);
    o.showFrags = ReadFlag("MIRCStatsFrags", true);
    o.showEfficiency = ReadFlag("MIRCStatsEff", false);
    o.protectLogAddress = ReadFlag("MIRCProtectLogAddress", false);
    stored.skinEntry = CRegistrySettings::ReadString(kSection, "MIRCSkin");
    o.skin = SkinOfEntry(stored.skinEntry);
    return stored;
}

void StoreOptions(const StoredOptions& stored, const StoredOptions* before) {
    const MIRCBotOptions& o = stored.options;
    // Takes a pointer to member so that one comparison serves every bool option; with before null
    // the first test short-circuits and the value is always written.
    const auto flag = [&](const char* name, bool MIRCBotOptions::*member) {
        if (before == nullptr || before->options.*member != o.*member)
            CRegistrySettings::WriteDword(kSection, name, o.*member);
    };
    if (before == nullptr || before->options.channel != o.channel)
        CRegistrySettings::WriteString(kSection, "MIRCChannel", o.channel);
    flag("MIRCChatMsg", &MIRCBotOptions::showChat);
    flag("MIRCTeamChatMsg", &MIRCBotOptions::showTeamChat);
    flag("MIRCExtraSpaces", &MIRCBotOptions::extraSpaces);
    // The reverse of the offset in LoadOptions, 32 being stored as 27. The length must be at least
    // kMinNameLength, or the unsigned result wraps round.
    if (before == nullptr || before->options.maxNameLength != o.maxNameLength)
        CRegistrySettings::WriteDword(kSection, "MIRCMaxNameLen", uint32_t(o.maxNameLength - kMinNameLength));
    flag("MIRCStatsDeath", &MIRCBotOptions::showDeaths);
    flag("MIRCStatsFrags", &MIRCBotOptions::showFrags);
    flag("MIRCStatsEff", &MIRCBotOptions::showEfficiency);
    flag("MIRCProtectLogAddress", &MIRCBotOptions::protectLogAddress);
    // The box's entry is stored, not options.skin, which LoadOptions derives from it again.
    if (!stored.skinEntry.empty() && (before == nullptr || before->skinEntry != stored.skinEntry))
        CRegistrySettings::WriteString(kSection, "MIRCSkin", stored.skinEntry);
}

std::string SkinOfEntry(const std::string& entry) { return entry == kDefaultSkinEntry ? std::string() : entry; }

// Each test stands alone, so several reasons can be returned together; an empty result means a bot
// can start.
std::vector<unsigned> StartReasons(const CServerEntry& current, const CMIRCWindow& window, const std::string& channel) {
    std::vector<unsigned> reasons;
    const CServerState& state = current.State();
    if (!state.IsModCS() && !state.IsModFLF() && !state.IsModTFC() && !state.IsModDoD() && !state.IsModFA())
        reasons.push_back(kReasonUnsupportedMod);
    if (window.IsNull()) reasons.push_back(kReasonNoWindow);
    if (channel.empty()) reasons.push_back(kReasonNoChannel);
    if (!current.IsWithinRoundTime()) reasons.push_back(kReasonNoLog);
    return reasons;
}

bool ChatAllowed(const CServerState& state) { return state.rules.GetIntOr("mp_logmessages", 1) != 0; }

Enables EnableRules(bool running, bool startable, const CServerState& state) {
    Enables e;
    e.startStop = e.display = startable;
    // Depends on running alone, so window and channel can still be chosen while a missing one is
    // what prevents the start.
    e.windowAndChannel = !running;
    e.chat = startable && ChatAllowed(state);
    const CServerRconData* rcon = state.RconIfAny();
    e.protectLogAddress = startable && rcon && rcon->logAddress.IsValid();
    return e;
}

std::vector<std::string> BotChoices(int count) {
    std::vector<std::string> choices;
    for (int i = 1; i <= count; ++i) choices.push_back(std::to_string(i));
    choices.emplace_back(kNewBotEntry);
    return choices;
}

// For example, shown {"Default (English)", "a", "b"} and found {"b", "c"} give {"Default
// (English)", "b", "c"}. The built-in entry counts as listed although no file stands for it, and
// the search in merged keeps a title from being added twice.
std::vector<std::string> MergeSkinEntries(const std::vector<std::string>& shown, const std::vector<std::string>& found) {
    auto listed = [&](const std::string& name) {
        return name == kDefaultSkinEntry || std::find(found.begin(), found.end(), name) != found.end();
    };
    std::vector<std::string> merged;
    if (shown.empty() || shown.front() != kDefaultSkinEntry) merged.emplace_back(kDefaultSkinEntry);
    for (const std::string& name : shown)
        if (listed(name)) merged.push_back(name);
    for (const std::string& name : found)
        if (std::find(merged.begin(), merged.end(), name) == merged.end()) merged.push_back(name);
    return merged;
}

std::vector<std::string> FindSkinTitles(const std::filesystem::path& workDir) {
    std::vector<std::string> titles;
    std::error_code error;
    // The error_code overloads keep a missing folder from throwing: the loop is then not entered
    // and the list stays empty. A failed step ends the loop with the titles found so far. The
    // sample file "Default.cfg.autocreate" is not listed, as its extension is ".autocreate".
    for (std::filesystem::directory_iterator it(workDir / MIRCBotSkin::kFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& file = it->path();
        if (EqualsNoCase(file.extension().string(), ".cfg") && it->is_regular_file(error)) titles.push_back(file.stem().string());
    }
    return titles;
}

}  // namespace botview
