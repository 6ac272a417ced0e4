/*
 * Settles which game an answer comes from and interprets its rules for the query object.
 * Apply_Parse fills in the family's default game, weighs it against the listed one and then runs
 * the family's own step. The other methods are building blocks for such steps: they work on the
 * rules already parsed and write their findings to game, flags, info and rules. The text helpers
 * at the end keep no state.
 */
#include "query/GameDetection.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "config/games/GameDef.h"
#include "foundation/text/Str.h"
#include "query/QueryFamilies.h"

namespace {

constexpr const char* kHaloRules[] = {
    "hostname", "gamever",   "hostport",     "maxplayers", "password", "mapname",  "dedicated",    "gamemode",
    "game_classic", "numplayers", "gametype", "teamplay",  "gamevariant", "fraglimit", "player_flags", "game_flags",
};
constexpr const char* kCodRules[] = {
    "g_gametype", "gamename", "mapname", "protocol", "shortversion", "sv_maxclients", "sv_pure", "pswrd",
};
constexpr const char* kNwnRules[] = {
    "playerpause", "password", "onepartyonly", "numplayers", "maxplayers", "mapname",  "location", "localvault",
    "levelrnglow", "levelrnghigh", "legalchars", "language", "itemrestrict", "hostport", "groupid", "gamever",
    "gametype",    "gamemode",  "expansions", "details",   "build",        "PVP",
};
constexpr const char* kPkRules[] = {
    "gamever", "mapname", "gametype", "numplayers", "numteams", "maxplayers",
    "gamemode", "teamplay", "fraglimit", "timelimit", "max_spectators",
};
constexpr const char* kBfvRules[] = {
    "hostport", "mapname", "gametype", "numplayers", "maxplayers", "gamemode", "password", "gamever",
    "dedicated", "status", "game_id", "map_id", "sv_punkbuster", "timelimit", "number_of_rounds",
    "spawn_wave_time", "spawn_delay", "soldier_friendly_fire", "vehicle_friendly_fire", "game_start_delay",
    "ticket_ratio", "allow_nose_cam", "external_view", "us_team_ratio", "nva_team_ratio",
    "bandwidth_choke_limit", "free_camera", "auto_balance_teams", "name_tag_distance", "name_tag_distance_scope",
    "kickback", "kickback_on_splash", "soldier_friendly_fire_on_splash", "vehicle_friendly_fire_on_splash", "cpu",
    "bot_skill", "reservedslots", "active_mods", "all_active_mods", "game_id_name",
};
constexpr const char* kSwbfRules[] = {
    "gamever", "hostport", "mapname", "gametype", "numplayers", "numteams", "maxplayers", "password",
    "gamemode", "teamplay", "fraglimit", "timelimit", "session", "prevsession", "swbregion", "teamdamage",
    "autoaim", "heroes", "autoteam", "numai", "team1reinforcements", "team2reinforcements", "servertype",
    "minplayers", "aidifficulty", "showplayernames", "invincibilitytime",
};

// The two truth values are what QF_INFO_VALUES and QF_ANSWERED become, in that order. Rules beyond
// a row's names do not prevent a match, so within a family a row whose names are a subset of
// another's has to stand after it, or the longer row is never reached.
const GameSignature kSignatures[] = {
    {PF_GS, 30, false, true, nullptr, kHaloRules},
    {PF_GS2, 30, false, true, nullptr, kHaloRules},
    {PF_Q3STATUS, 31, false, true, nullptr, kCodRules},
    {PF_GS2, 20, false, true, nullptr, kNwnRules},
    {PF_GS2, 37, false, true, nullptr, kPkRules},
    {PF_GS2, 35, false, false, "bfvietnam", kBfvRules},
    {PF_GS, 35, false, false, "bfvietnam", kBfvRules},
    {PF_GS2, 43, true, false, nullptr, kSwbfRules},
};

// Plain comparisons keep the test independent of the locale and valid for negative char values,
// which isalnum does not accept.
bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The record of a game of the table in use; null for a kind it does not have.
const CGameDef* GameDefOf(int kind) {
    // Index 0 counts as no game, so usable kinds run from 1 to g_nGameDefs - 1.
    return kind > 0 && kind < g_nGameDefs ? &g_GameDefs[kind] : nullptr;
}

}  // namespace

const std::span<const GameSignature> g_GameSignatures = kSignatures;

// Only the presence of the names counts, not their values. The result points into the static
// table, so the caller does not own it.
const GameSignature* CServerQuery::DetectGame() const {
    for (const GameSignature& signature : g_GameSignatures) {
        if (signature.family != parseFamily) continue;
        bool all = true;
        for (const char* name : signature.ruleNames) {
            if (rules.Find(name) < 0) {
                all = false;
                break;
            }
        }
        if (all) return &signature;
    }
    return nullptr;
}

void CServerQuery::Apply_Parse() {
    const QueryFamily* family =
        parseFamily >= 0 && parseFamily < kQueryFamilyCount ? &g_QueryFamilies[size_t(parseFamily)] : nullptr;
    // The family's default is only a fallback: it is used when neither the answer nor the server
    // list has named a game. A default of 0 leaves QF_GAME clear.
    if (!(flags & QF_GAME) && stateGame == 0) {
        game = family ? family->defaultGame : 0;
        if (game != 0) flags |= QF_GAME;
    }
    if (flags & QF_GAME) {
        // The game the server list gives wins over a detection that only
        // names a protocol.
        const CGameDef* listed = GameDefOf(stateGame);
        const CGameDef* detected = GameDefOf(game);
        if (listed && detected && listed->HasFlag(kGameNotDetectable) && detected->HasFlag(kGameProtocol))
            game = stateGame;
    }
    // The family's step runs last, so it finds the game already settled.
    if (family && family->apply) (this->*family->apply)();
}

// A match sets or clears both flags, so no earlier state of them survives; without a match, game
// and flags stay as they were.
bool CServerQuery::ApplyDetectedGame() {
    const GameSignature* signature = DetectGame();
    if (!signature) return false;
    game = signature->game;
    flags = signature->answeredFlag ? flags | QF_ANSWERED : flags & ~QF_ANSWERED;
    flags = signature->infoValuesFlag ? flags | QF_INFO_VALUES : flags & ~QF_INFO_VALUES;
    return true;
}

bool CServerQuery::ApplyVersionMap(const CConfigValue& versions, std::string_view version) {
    // The map's keys are the version text's first word or words.
    const ConfigHashEntry* match = versions.FindKeyBefore(version, ' ');
    if (!match) return false;
    const CConfigValue& entry = match->value;
    // Skips the key and the blank after it: with the key "ab cd", the text "ab cd 1.2 x" leaves
    // "1.2 x" and gives "v1.2".
    info.version = MakeVersionText(version.substr(match->key.size() + 1));
    const CConfigValue* gameName = entry.FindEntry("Game");
    // The game is assigned even when the entry names none; the lookup then gets an empty name.
    game = FindGameDef(gameName ? gameName->StringView() : std::string_view());
    // Most entries name their game and nothing else.
    if (entry.GetSize() == (gameName ? 1u : 0u)) return true;
    const CConfigValue& changeDir = entry.GetEntry("ChangeDir");
    if (changeDir.IsHash()) {
        // The lookup uses the lower-cased directory, so the map's keys must be in lower case. A
        // directory the map does not have stays unchanged.
        const CConfigValue& dir = changeDir.GetEntry(CStr(info.gameDir).ToLower());
        if (dir.IsDefined()) info.gameDir = dir.GetString();
    }
    if (entry.GetEntry("ConnectPort").GetBool()) gamePort = address.port;
    // Only a "Rules2" that is present and false clears the flag; a missing one leaves it as it is.
    const CConfigValue* rules2 = entry.FindEntry("Rules2");
    if (rules2 && !rules2->GetBool()) flags &= ~QF_INFO_VALUES;
    if (entry.GetEntry("Proxy").GetBool()) info.serverType = 3;
    return true;
}

// Each table entry is judged by its parameter rule, then by its active rule or, lacking that, by
// its mutator name. Mutator names that no entry claims are reported as plugins. A game without an
// add-on table returns before the names are read, so it reports no plugins either.
void CServerQuery::DetectAddOns(const char* mutatorRule) {
    const CGameDef* def = GameDefOf(GetGame());
    if (!def || !def->AddOns || !def->AddOns[0].Name) return;
    const CRuleList& ruleList = GetRules();
    const CRuleList& second = GetInfoValues();

    std::vector<std::string> mutators;
    if (mutatorRule) {
        // A rule can occur several times, so the search resumes behind each hit until both lists
        // are used up.
        for (const CRuleList* list : {&ruleList, &second})
            for (int i = list->Find(mutatorRule); i >= 0; i = list->Find(mutatorRule, i + 1))
                mutators.emplace_back((*list)[size_t(i)].value);
    }
    for (const AddOnDef* a = def->AddOns; a->Name; ++a) {
        std::string version;
        bool present = false;
        if (a->ParamRule) {
            std::string value;
            // For the parameter the first list wins, and the second is asked only when the first
            // lacks the rule. For the active rule below it is the other way round.
            if (ruleList.GetString(a->ParamRule, value) || second.GetString(a->ParamRule, value)) {
                present = true;
                if (a->ParamFormat) {
                    CStr formatted(a->ParamFormat);
                    formatted.ReplaceAll("%", value);
                    version = std::move(formatted);
                } else {
                    version = MakeVersionText(value);
                }
            }
        }
        // Either test below replaces the presence found through the parameter, but the version
        // read there is kept for the entry.
        if (a->ActiveRule) {
            // A value in the second list decides over one in the rules.
            present = false;
            bool active = false;
            if (ruleList.GetBool(a->ActiveRule, active)) present = active;
            if (second.GetBool(a->ActiveRule, active)) present = active;
        } else if (a->Mutator) {
            auto it = std::find(mutators.begin(), mutators.end(), std::string_view(a->Mutator));
            present = it != mutators.end();
            // Takes out one occurrence, which keeps a recognised name from being listed again as a
            // plugin. A name given twice still leaves its second copy for the loop below.
            if (present) mutators.erase(it);
        }
        if (present) info.addOns.push_back({static_cast<int32_t>(a->Type), a->Name, version, ""});
    }
    for (std::string& name : mutators)
        info.addOns.push_back({static_cast<int32_t>(AddOnType::Plugin), std::move(name), "", ""});
}

// Picks groups of the form {name=value} out of free text and stores them as rules. A backslash
// takes the next character literally, so "{a=x\}y}" stores "x}y" under a. A group still open when
// the text ends is dropped.
void CServerQuery::ExpandContactRules(std::string_view text) {
    enum { Outside, Name, Value, Escape } state = Outside;
    std::string name;
    std::string value;
    for (char c : text) {
        switch (state) {
            case Outside:
                if (c == '{') {
                    name.clear();
                    value.clear();
                    state = Name;
                }
                break;
            case Name:
                if (IsAsciiLetterOrDigit(c) || c == '_') {
                    name += c;
                } else {
                    // A wrong character or an empty name gives up the group, and that character is
                    // not looked at again: in "{a{b=1}" the second brace ends the first group
                    // without opening another, so nothing is stored.
                    state = c == '=' && !name.empty() ? Value : Outside;
                }
                break;
            case Value:
                if (c == '\\') {
                    state = Escape;
                } else if (c == '}') {
                    // Removing first lets the value from the text replace a rule of the same name;
                    // of two groups with one name, the later counts.
                    rules.Remove(name);
                    rules.Add(name, value);
                    state = Outside;
                } else {
                    value += c;
                }
                break;
            case Escape:
                value += c;
                state = Value;
                break;
        }
    }
}

int ParseDurationText(std::string_view text) {
    if (text.empty()) return -1;
    long long fields[3] = {0, 0, 0};
    int count = 1;
    for (char c : text) {
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') {
            long long& field = fields[count - 1];
            field = field * 10 + (c - '0');
            // Checking after every digit keeps the field small enough that the next multiplication
            // by ten cannot overflow, however long the text is.
            if (field > INT_MAX) return -1;
        } else if (c == ':' && count < 3) {
            ++count;
        } else {
            return -1;
        }
    }
    long long seconds;
    // At least one colon is required: "90" gives -1, ":30" gives 30 and "1:02:03" gives 3723. With
    // each field at most INT_MAX, the sums fit in long long.
    if (count == 2)
        seconds = fields[0] * 60 + fields[1];
    else if (count == 3)
        seconds = (fields[0] * 60 + fields[1]) * 60 + fields[2];
    else
        return -1;
    return seconds > INT_MAX ? -1 : int(seconds);
}

std::string MakeVersionText(std::string_view text) {
    if (text.empty()) return {};
    const auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The search for a digit has to come before the cut at the blank: "Version 1.2 beta" gives
    // "v1.2", where cutting first would leave "vVersion". Text without a digit keeps its first
    // word.
    if (digit != text.end()) text.remove_prefix(size_t(digit - text.begin()));
    text = text.substr(0, text.find(' '));
    std::string out;
    out.reserve(text.size() + 1);
    out += 'v';
    out += text;
    return out;
}

bool StringMatchNoCase(std::string_view text, std::string_view pattern, int position, bool fromEnd) {
    // The length is passed along because a string_view need not end in a null character.
    return CStrRef(text).MatchNoCase(pattern.data(), int(pattern.size()), position, fromEnd);
}
