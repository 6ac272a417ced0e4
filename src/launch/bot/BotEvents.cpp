/*
 * Turns one log event into the line a bot would send, in two stages: picking a skin text, then
 * filling in its placeholders. ChooseBotLine tries the choosers shared by all games first and the
 * running mod's chooser after that; they write the text, its layout form and a list of special
 * values into one BotLineChoice. SubstituteBotText later reads those values by index through
 * BotPlaceholder, so the order in which a chooser pushes them is a contract with the skin's texts.
 * The args and players handed to the second stage have to be the ones ChooseBotLine worked on,
 * because a name change rewrites them. CollapseBlanks and CenterBotLine work on the text alone.
 */
#include "launch/bot/BotEvents.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/text/Str.h"
#include "foundation/text/TextConvert.h"
#include "foundation/text/VariableList.h"
#include "launch/MIRCWindow.h"
#include "launch/bot/BotSkin.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"

namespace {

constexpr int kGrey = 14;
constexpr int kCenterColumns = 60;
constexpr int kMinAsterisks = 5;

// ---- player texts -----------------------------------------------------------

// The first length bytes of a name, one UTF-8 character shorter when the
// cut would split one.
std::string_view CutName(std::string_view name, size_t length) {
    // length has to be below name.size(), since name[end] is read before any shortening. With the
    // bytes 61 C3 A9 and length 2, name[2] is the continuation byte A9, so end drops to 1 and the
    // half character goes. A name that is not valid UTF-8 is cut at exactly length.
    size_t end = length;
    if (IsValidUtf8(name))
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// ---- the dispatch tables ----------------------------------------------------

bool IsIgnoredKind(int kind) {
    switch (kind) {
        case LOGEVENT_CVARS_START:
        case LOGEVENT_CVAR:
        case LOGEVENT_CVARS_END:
        case LOGEVENT_RCON:
        case LOGEVENT_BAD_RCON:
        case LOGEVENT_SERVER_SAY:
        case LOGEVENT_ATTACKED: return true;
        // Relies on the enum's order: whatever is numbered from LOGEVENT_ADMINMOD to LOGEVENT_META
        // is ignored, so a kind inserted between them is dropped as well.
        default: return kind >= LOGEVENT_ADMINMOD && kind <= LOGEVENT_META;
    }
}

// A row that picks a key by one of the event's texts; a null key ignores the event.
struct TextRow {
    // kind and the text at args[arg] must both match, with case counting. An ignoring row is not
    // the same as having no row: without one the choice keeps its "--" text and plain form.
    int kind;
    int arg;
    const char* match;
    const char* key;
};

// Dropped_The_Bomb is absent here because ChooseCs has to look at the player before it can decide.
constexpr TextRow kCsRows[] = {
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Planted_The_Bomb", "CS_Bomb_Plant"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Spawned_With_The_Bomb", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Became_VIP", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Got_The_Bomb", "CS_Bomb_Get"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Escaped_As_VIP", "CS_VIPEscape"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Begin_Bomb_Defuse_Without_Kit", "CS_BombDefuse_BeginWithoutKit"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Begin_Bomb_Defuse_With_Kit", "CS_BombDefuse_BeginWithKit"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Defused_The_Bomb", "CS_BombDefuse_Finish"},
};

// The same text may stand under two kinds: Sentry_Destroyed gives TFC_Sentry_Detonate when a
// player triggers it alone, but TFC_Sentry_Destroy when it is triggered against another player.
// Team scores are not listed, as ChooseTfc builds them itself.
constexpr TextRow kTfcRows[] = {
    {LOGEVENT_PLAYER_TRIGGERED, 0, "info_player_teamspawn", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Sentry_Repair", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "rblock", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "brise1", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "brise2", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "brise3", nullptr},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Sentry_Built_Level_1", "TFC_Sentry_BuiltLevel1"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Sentry_Upgrade_Level_2", "TFC_Sentry_UpgradeLevel2"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Sentry_Upgrade_Level_3", "TFC_Sentry_UpgradeLevel3"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Sentry_Destroyed", "TFC_Sentry_Detonate"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Built_Dispenser", "TFC_Dispenser_Built"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Dispenser_Destroyed", "TFC_Dispenser_Detonate"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Dispenser_Repair", "TFC_Dispenser_Repair"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Blue Flag", "TFC_BlueFlag"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Red Flag", "TFC_RedFlag"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Green Flag", "TFC_GreenFlag"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Yellow Flag", "TFC_YellowFlag"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Team 1 dropoff", "TFC_Team1Dropoff"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "Team 2 dropoff", "TFC_Team2Dropoff"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "goalitem", "TFC_Goalitem"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "rhand", "TFC_RHand"},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "Concussion_Grenade", nullptr},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "Hallucination_Grenade", nullptr},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "Discovered_Spy", nullptr},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "Medic_Heal", nullptr},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "Medic_Infection", "TFC_MedicInfection"},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "Passed_On_Infection", "TFC_PassInfection"},
    {LOGEVENT_TRIGGERED_AGAINST_WITH, 0, "Sentry_Destroyed", "TFC_Sentry_Destroy"},
    {LOGEVENT_TRIGGERED_AGAINST_WITH, 0, "Dispenser_Destroyed", "TFC_Dispenser_Destroy"},
    {LOGEVENT_WORLD_TRIGGERED, 0, "Cease_Fire", nullptr},
    {LOGEVENT_WORLD_TRIGGERED, 0, "#rock_blue_scores", nullptr},
    {LOGEVENT_WORLD_TRIGGERED, 0, "#rock_gasmask_message", nullptr},
};

// The team row compares args[1] where the player rows compare args[0].
constexpr TextRow kDodRows[] = {
    {LOGEVENT_TRIGGERED_A, 0, "dod_capture_area", "DoD_PlayerCaptureArea"},
    {LOGEVENT_TRIGGERED_A, 0, "dod_control_point", "DoD_PlayerControlePoint"},
    {LOGEVENT_TEAM_TRIGGERED_A, 1, "dod_capture_area", "DoD_TeamCaptureArea"},
};

// Words such as "bandage" occur once for the player alone and once for an action on another
// player, whose key ends in 2; the kind column tells them apart.
constexpr TextRow kFirearmsRows[] = {
    {LOGEVENT_PLAYER_TRIGGERED, 0, "sulfer", "FA_Sulfer"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "bandage", "FA_Bandage"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "suture", "FA_Suture"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "capturepoint", "FA_CapturePoint"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "requestartilery", "FA_RequestArtilery"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "buildmortar", "FA_BuildMortar"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "destroyobject", "FA_DestroyObject"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "artilerymarker", "FA_ArtileryMarker"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "hospice", "FA_Hospice"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "adrenaline", "FA_Adrenaline"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "medevac", "FA_Medevac"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "revive", "FA_Revive"},
    {LOGEVENT_PLAYER_TRIGGERED, 0, "splint", "FA_Splint"},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "sulfer", "FA_Sulfer2"},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "bandage", "FA_Bandage2"},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "suture", "FA_Suture2"},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "splint", "FA_Splint2"},
    {LOGEVENT_TRIGGERED_AGAINST, 0, "adrenaline", "FA_Adrenaline2"},
    {LOGEVENT_TEAM_TRIGGERED, 1, "capturedallpoints", "FA_CapturedAllPoints"},
    {LOGEVENT_TEAM_TRIGGERED, 1, "teamgoal", "FA_TeamGoal"},
};

// Goes through the rows in order and stops at the first match. The result is true for an ignoring
// row too, since the event has then been dealt with; on false, out is untouched.
template <size_t N>
bool ChooseByText(const TextRow (&rows)[N], const CLogEvent& event, const MIRCBotSkin& skin, BotLineChoice& out) {
    for (const TextRow& row : rows) {
        if (row.kind != event.kind || event.args[row.arg] != row.match) continue;
        if (row.key) out.text = skin.Get(row.key);
        else out.form = BOTLINE_IGNORED;
        return true;
    }
    return false;
}

// A team's name in its colour and its score after the colour code, two
// columns wide (zero-padded or blank-padded).
void AddTeamScore(BotLineChoice& out, const char* team, const char* colour, const std::string& score, bool zeros) {
    // Pushes two entries, name then score. Score "7" in colour 12 gives "\x03" "12 7" blank-padded
    // and "\x03" "1207" zero-padded. The colour must be two digits: a code takes up to two, so
    // after a single one the score's first digit would be read as part of the colour. The score
    // entry has no closing \x0F, so its colour runs on until a later code ends it.
    const int value = ParseIntWrapping(score);
    out.special.push_back(std::string("\x03") + colour + team + "\x0F");
    out.special.push_back(std::string("\x03") + colour + (zeros ? StrFormat("%02d", value) : StrFormat("%2d", value)));
}

// False means that the event is not one of this mod's, and out then still holds its defaults.
bool ChooseCs(const CLogEvent& event, const BotEventPlayer players[2], const CServerState& state,
              const MIRCBotSkin& skin, BotLineChoice& out) {
    const std::string& arg0 = event.args[0];
    switch (event.kind) {
        case LOGEVENT_WORLD_TRIGGERED:
            if (arg0 == "Round_End") {
                out.form = BOTLINE_IGNORED;
            } else if (arg0 == "Round_Start") {
                out.text = skin.Get("CS_RoundStart");
                // Texts and special values grow together in player list order, so SPECIAL index 0
                // is the first listed player with role 1 or 2. A round without such a player shows
                // the CS_RoundStart text alone.
                for (const CPlayerInfo& p : state.players) {
                    const char* key = p.role == 1 ? "CS_RoundStart_Bomb" : p.role == 2 ? "CS_RoundStart_VIP" : nullptr;
                    if (!key) continue;
                    out.text += skin.Get(key);
                    // The literals are split because a hex escape takes as many hex digits as
                    // follow; written in one piece, the colour digits would become part of the
                    // escape.
                    out.special.push_back((p.role == 1 ? "\x03" "05" : "\x03" "11") + p.name + "\x0F");
                }
                out.form = BOTLINE_CENTERED;
            } else if (const int seconds = event.GetRestartRoundSeconds(); seconds != 0) {
                // Reached when the seconds are not zero; a zero count means the world event is no
                // restart notice and falls through to the unmatched case.
                out.text = skin.Get("CS_RestartRound");
                out.form = BOTLINE_CENTERED;
                out.special.push_back(StrFormat("%d", seconds));
            } else {
                return false;
            }
            return true;
        case LOGEVENT_PLAYER_TRIGGERED:
            if (arg0 == "Dropped_The_Bomb") {
                // dead was read from the player list when the BotEventPlayer was made. A drop by a
                // player already dead there sends nothing, so the text appears for living players.
                if (players[0].dead) out.form = BOTLINE_IGNORED;
                else out.text = skin.Get("CS_Bomb_Drop");
                return true;
            }
            return ChooseByText(kCsRows, event, skin, out);
        case LOGEVENT_TEAM_TRIGGERED: {
            const std::string& roundEnd = skin.Get("CS_RoundEnd");
            // A skin switches the whole round end line off by setting this text to "-", outcome
            // and score included.
            if (roundEnd == "-") {
                out.form = BOTLINE_IGNORED;
                return true;
            }
            out.text = roundEnd;
            static constexpr std::pair<const char*, const char*> kOutcomes[] = {
                {"Terrorists_Win", "CS_RoundEnd_TWin"},
                {"Target_Bombed", "CS_RoundEnd_TWinBomb"},
                {"CTs_Win", "CS_RoundEnd_CTWin"},
                {"Bomb_Defused", "CS_RoundEnd_CTWinDefuse"},
            };
            // The four outcomes differ, so at most one text is added. An unlisted outcome still
            // gives the general round end text.
            for (const auto& [outcome, key] : kOutcomes)
                if (event.args[1] == outcome) out.text += skin.Get(key);
            // The score text is added when both properties are present, as it needs the two
            // values: SPECIAL index 0 is then CT and index 1 is T.
            std::string ct, t;
            if (event.properties.GetString("CT", ct) && event.properties.GetString("T", t)) {
                out.text += skin.Get("CS_RoundEnd_Score");
                out.special = {ct, t};
            }
            out.form = BOTLINE_CENTERED;
            return true;
        }
        case LOGEVENT_TEAM_SCORED:
            if (arg0 != "CT" && arg0 != "T") return false;
            out.text = skin.Get("CS_Score");
            // " T" carries a leading blank so that both labels take two columns and the scores of
            // successive lines stand under each other.
            if (arg0 == "CT") AddTeamScore(out, "CT", "12", event.args[1], false);
            else AddTeamScore(out, " T", "04", event.args[1], false);
            return true;
        default: return false;
    }
}

bool ChooseFlf(const CLogEvent& event, const MIRCBotSkin& skin, BotLineChoice& out) {
    switch (event.kind) {
        case LOGEVENT_CAPTURING_POINT: out.text = skin.Get("FLF_CapturePoint_Start"); return true;
        case LOGEVENT_STOPPED_CAPTURING: out.text = skin.Get("FLF_CapturePoint_Stop"); return true;
        case LOGEVENT_CAPTURED_POINT: out.text = skin.Get("FLF_CapturePoint_End"); return true;
        case LOGEVENT_KILLED_BY_WORLD: out.text = skin.Get("FLF_KillsWorld"); return true;
        case LOGEVENT_LOADED: out.form = BOTLINE_IGNORED; return true;
        case LOGEVENT_ALL_POINTS_CAPTURED:
        case LOGEVENT_POINTS_NOT_CAPTURED:
            // Drops the default "--", because the pieces below are appended. For any team other
            // than the two named, the line starts directly with the captured or not captured text.
            out.text.clear();
            if (event.args[0] == "Rebels") out.text = "<RED>" + skin.Get("FLF_RoundWin_Rebels") + "<DEFCOLOR>";
            else if (event.args[0] == "Commandos") out.text = "<BLUE>" + skin.Get("FLF_RoundWin_Commandos") + "<DEFCOLOR>";
            out.text += skin.Get(event.kind == LOGEVENT_ALL_POINTS_CAPTURED ? "FLF_RoundWin_AllCaptured"
                                                                            : "FLF_RoundWin_NotAllCaptured");
            out.form = BOTLINE_CENTERED;
            return true;
        default: return false;
    }
}

bool ChooseTfc(const CLogEvent& event, const MIRCBotSkin& skin, BotLineChoice& out) {
    // Scores are handled apart from the table because they need values from the event, not just a
    // key.
    if (event.kind != LOGEVENT_TEAM_SCORED) return ChooseByText(kTfcRows, event, skin, out);
    struct Team {
        // name is compared with the event's text while label is what gets shown; "Red " is padded
        // to the width of "Blue".
        const char* name;
        const char* label;
        const char* colour;
    };
    static constexpr Team kTeams[] = {
        {"Blue", "Blue", "12"}, {"Red", "Red ", "04"}, {"Green", "Green", "03"}, {"Yellow", "Yellow", "08"}};
    for (const Team& team : kTeams) {
        if (event.args[0] != team.name) continue;
        out.text = skin.Get("TFC_Score");
        // Goes in before the team, so in this mod SPECIAL index 0 is the kills, 1 the team and 2
        // the score; the other mods' score lines have the team at 0. An event without the property
        // shows "-".
        out.special.push_back(event.properties.GetStringOr("kills", "-"));
        AddTeamScore(out, team.label, team.colour, event.args[1], true);
        return true;
    }
    return false;
}

bool ChooseDod(const CLogEvent& event, const MIRCBotSkin& skin, BotLineChoice& out) {
    if (event.kind != LOGEVENT_TEAM_SCORED) return ChooseByText(kDodRows, event, skin, out);
    // Checked before out is written, so a score for another team keeps the plain "--" choice.
    if (event.args[0] != "Allies" && event.args[0] != "Axis") return false;
    out.text = skin.Get("DoD_Score");
    out.form = BOTLINE_CENTERED;
    // "Axis" is padded to the six columns of "Allies" to keep the scores aligned.
    if (event.args[0] == "Allies") AddTeamScore(out, "Allies", "12", event.args[1], true);
    else AddTeamScore(out, "Axis  ", "04", event.args[1], true);
    return true;
}

// True ends the search, also for an event that is to be ignored; false hands it on to the mod's
// chooser. args and players are writable for the sake of the name change.
bool ChooseGeneric(const CLogEvent& event, BotEventArgs& args, BotEventPlayer players[2],
                   const MIRCBotOptions& options, const MIRCBotSkin& skin, BotLineChoice& out) {
    const char* key = nullptr;
    switch (event.kind) {
        // The event brings its own text here, so the skin is not asked.
        case LOGEVENT_BOT_TEXT: out.text = args[0]; return true;
        case LOGEVENT_KILLED:
            // An empty team never counts as shared: two players whose teams are both blank make an
            // ordinary kill, not a team kill.
            key = !event.player1.team.empty() && event.player1.team == event.player2.team ? "TeamKills" : "Kills";
            break;
        case LOGEVENT_SUICIDE: key = args[0] == "world" ? "Suicide2" : "Suicide"; break;
        case LOGEVENT_CONNECTED: key = "Connection"; break;
        case LOGEVENT_ENTERED_GAME: key = "EnterGame"; break;
        case LOGEVENT_DISCONNECTED: key = "Disconnection"; break;
        case LOGEVENT_JOINED_TEAM: key = "TeamSelection"; break;
        case LOGEVENT_CHANGED_ROLE: key = "RoleSelection"; break;
        case LOGEVENT_CHANGED_NAME:
            // The event names the player by the new name and keeps the old one in args[0].
            players[1] = players[0];
            // With "New" in players[0] and "Old" in args[0], the copy leaves "New" in players[1],
            // and the swap puts "Old" in players[0] and "New" in args[0]. The copy has to come
            // first, or both players would carry the old name. Colour and statistics stay those
            // found under the name the player was looked up by.
            std::swap(players[0].name, args[0]);
            key = "ChangeName";
            break;
        case LOGEVENT_LOADING_MAP:
        case LOGEVENT_STARTED_MAP:
            key = event.kind == LOGEVENT_LOADING_MAP ? "MapLoad" : "MapStart";
            out.form = BOTLINE_BANNER;
            break;
        case LOGEVENT_SAY:
        case LOGEVENT_SAY_TEAM:
            // Each kind of chat has its own option, and a disabled one ends here instead of
            // reaching the mod's chooser.
            if (!(event.kind == LOGEVENT_SAY ? options.showChat : options.showTeamChat)) {
                out.form = BOTLINE_IGNORED;
                return true;
            }
            key = event.kind == LOGEVENT_SAY ? "Chat" : "TeamChat";
            break;
        default:
            if (!IsIgnoredKind(event.kind)) return false;
            out.form = BOTLINE_IGNORED;
            return true;
    }
    // Every case that breaks out of the switch has set key, so it is not null here; a new case
    // must do so too or return by itself.
    out.text = skin.Get(key);
    return true;
}

// ---- placeholders -------------------------------------------------------------

// Every byte below 32 as a blank.
std::string BlankControls(std::string_view text) {
    // Keeps a \x03 in a chat text from starting a colour and a line break from splitting the line.
    // The cast in the loop matters where char is signed: bytes from 0x80 up would be negative,
    // hence below 32, and UTF-8 names would turn into blanks.
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}

// A placeholder argument as a number.
int Number(const std::string& text) { return ParseIntWrapping(text); }

// One callback serves all six names and tells them apart by name. It returns 0 when the argument
// count or an index does not fit. A further name registered in SubstituteBotText needs its own
// branch, or it would end up as a SUFFIX.
unsigned BotPlaceholder(std::string_view name, const std::vector<std::string>& args, std::string& value,
                        void* data) {
    const auto& values = *static_cast<const BotPlaceholders*>(data);
    if (name == "PLAYER") {
        // Takes the player's index, 0 or 1, and the style bits of BotEventPlayer::Format.
        if (args.size() != 2) return 0;
        const int p = Number(args[0]);
        if (p != 0 && p != 1) return 0;
        value = values.players[p].Format(Number(args[1]));
        return CVariableList::Found;
    }
    if (args.size() != 1) return 0;
    const int i = Number(args[0]);
    if (name == "ARG" || name == "TEAMARG") {
        if (i < 0 || i >= int(values.args.size())) return 0;
        value = BlankControls(values.args[size_t(i)]);
        // A team without a colour stays as plain text. %02d keeps a team name that begins with a
        // digit out of the colour number.
        if (name == "TEAMARG")
            if (const int colour = values.state.GetTeamColor(value, 1); colour != -1)
                value = StrFormat("\x03%02d", colour) + value + "\x0F";
        return CVariableList::Found;
    }
    if (name == "SPECIAL") {
        if (i < 0 || i >= int(values.special.size())) return 0;
        // Copied without blanking control bytes, since the choosers put colour codes into these
        // values on purpose.
        value = values.special[size_t(i)];
        return CVariableList::Found;
    }
    // PREFIX or SUFFIX: their own placeholders are filled in too.
    value = values.skin.Get((name == "PREFIX" ? "Prefix" : "Suffix") + std::to_string(i));
    // The other branches return Found without Expand, as their values come from the event or are
    // finished texts rather than skin templates.
    return CVariableList::Found | CVariableList::Expand;
}

}  // namespace

// ---- BotEventPlayer -----------------------------------------------------------

BotEventPlayer BotEventPlayer::Of(const CServerState& state, const MIRCBotOptions& options, std::string_view name) {
    // Keeps pointers to state and options, so both have to outlive the player.
    BotEventPlayer player;
    player.state = &state;
    player.options = &options;
    player.name = std::string(name);
    player.modId = state.GetModId();
    // A name that is not in the list keeps the defaults, among them efficiency -1, which makes
    // Format leave the statistics out.
    if (const int found = state.players.FindByName(name); found >= 0) {
        const CPlayerInfo& info = state.players[size_t(found)];
        const CPlayerStats& stats = info.counters.Get().stats;
        // Can fall below zero: 1 kill with 2 suicides and 1 team kill gives -2.
        player.frags = stats.kills - stats.suicides - stats.teamKills;
        player.deaths = stats.deaths;
        player.efficiency = stats.GetEfficiency();
        player.color = state.GetTeamColor(info.team.view(), 1);
        if (state.IsModCS()) player.dead = info.aliveState == 2;
    }
    if (player.color == -1) player.color = kGrey;
    return player;
}

// Joins dead marker, coloured name, padding and statistics in that order. With extraSpaces the
// parts keep fixed widths so that successive lines form columns.
std::string BotEventPlayer::Format(int style) const {
    const bool extra = options->extraSpaces;
    const int longest = state->GetMaxNameLength();
    // Counts name bytes, without colour codes or the dead marker.
    int width = std::min(longest, options->maxNameLength);

    std::string stats;
    const bool frags = options->showFrags, deaths = options->showDeaths, eff = options->showEfficiency;
    if (frags || deaths || eff) {
        // Least widths: a larger number still prints in full and pushes the rest to the right.
        const int fragsWidth = extra ? 2 : 1, deathsWidth = extra ? 2 : 1, effWidth = extra ? 3 : 1;
        // Needs a known efficiency even when the efficiency itself is not shown, because -1 also
        // marks a player without statistics. Frags 7 and deaths 3 read " [ 7/ 3]" with extra
        // spaces and " [7/3]" without.
        if (efficiency != -1 && (style & 2) == 0) {
            stats = " \x0F[";
            if (frags) stats += StrFormat("\x03" "03%*d", fragsWidth, this->frags);
            if (deaths) stats += StrFormat("\x0F%s\x03" "04%*d", frags ? "/" : "", deathsWidth, this->deaths);
            if (eff) stats += StrFormat("%s\x03" "14%*d%%", frags || deaths ? " " : "", effWidth, efficiency);
            stats += "\x0F]";
        } else if (extra) {
            // Without the statistics block the name column grows by the columns the block would
            // have taken, so what follows still lines up. Frags and deaths give 2 + 2 + 1 + 2 + 1
            // = 8, the length of " [ 7/ 3]". The name may then also be that much longer before it
            // is cut. A change to the block's layout has to be repeated here.
            width += 2 + (frags ? fragsWidth : 0) + (deaths ? (frags ? 1 : 0) + deathsWidth : 0) +
                     (eff ? (frags || deaths ? 1 : 0) + effWidth + 1 : 0) + 1;
        }
    }

    const bool deadMarker = (style & 1) != 0 && modId != kModFrontline;
    // name itself stays whole, since the length tests below measure it. A name over width is cut
    // to at most width - 1 bytes, which leaves one column for the mark that shows the cut.
    std::string shown = name;
    // An empty player list (the player just left) gives no width to cut to.
    if (longest > 0 && width > 0 && int(name.size()) > width)
        shown = std::string(CutName(name, size_t(width - 1))) + "\x03" "14\xBB";
    // Added after the cut, so the marker costs the name no room, and before the colour, so it
    // takes the team's colour.
    if (deadMarker && dead) shown = "*DEAD*" + shown;
    shown = (color != -1 ? StrFormat("\x03%02d", color) : std::string()) + shown + "\x0F";
    if (extra) {
        // Six blanks, as long as "*DEAD*", keep the names of living and dead players in one
        // column.
        if (deadMarker && !dead) shown = "      " + shown;
        // Measured on name because shown by now holds codes and perhaps the marker, which must not
        // count. A cut name needs no padding.
        if (int(name.size()) < width) shown.append(size_t(width) - name.size(), ' ');
    }
    return shown + stats + "\x0F";
}

// ---- choosing and filling -------------------------------------------------------

BotLineChoice ChooseBotLine(const CLogEvent& event, BotEventArgs& args, BotEventPlayer players[2],
                            const CServerState& state, const MIRCBotOptions& options, const MIRCBotSkin& skin) {
    BotLineChoice out;
    if (ChooseGeneric(event, args, players, options, skin, out)) return out;
    // The choosers' results are not used: if none matches, or the mod is none of these, the choice
    // stays at plain "--", which lets the caller recognise an event without a text.
    if (state.IsModCS()) ChooseCs(event, players, state, skin, out);
    else if (state.IsModFLF()) ChooseFlf(event, skin, out);
    else if (state.IsModTFC()) ChooseTfc(event, skin, out);
    else if (state.IsModDoD()) ChooseDod(event, skin, out);
    else if (state.IsModFA()) ChooseByText(kFirearmsRows, event, skin, out);
    return out;
}

// A blank is dropped when the last byte written is a blank too, so "a   b" becomes "a b" and
// leading blanks shrink to one. A colour code between two blanks keeps both; tabs are left alone.
std::string CollapseBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

// Counts the bytes outside colour codes and shares the rest of the 60 columns between the two
// sides.
std::string CenterBotLine(std::string_view text) {
    int visible = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\x03') {
            ++visible;
            ++i;
            continue;
        }
        // 0x03, up to two digits, and a comma with up to two more.
        auto digits = [&] {
            // Moves the shared i past the digits it counts, so the caller carries on behind them.
            size_t n = 0;
            while (n < 2 && i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++n;
            return n;
        };
        ++i;
        // The comma belongs to the code only after a foreground number and before a digit. In
        // "\x03" "04,hello" it is ordinary text and is counted.
        if (digits() > 0 && i + 1 < text.size() && text[i] == ',' && text[i + 1] >= '0' && text[i + 1] <= '9') {
            ++i;
            digits();
        }
    }
    // With 5 visible bytes left is 27 and right is 28, the odd column going right; the blanks
    // beside the text come on top. With 55, left would be 2 and right 0, so both rise to 5 and the
    // line grows longer.
    const int left = std::max((kCenterColumns - visible) / 2, kMinAsterisks);
    const int right = std::max(kCenterColumns - left - visible, kMinAsterisks);
    return std::string(size_t(left), '*') + " " + std::string(text) + " " + std::string(size_t(right), '*');
}

std::string SubstituteBotText(std::string_view text, const CServerEntry& entry, const BotPlaceholders& values) {
    CVariableList vars;
    entry.FillVariables(vars);
    AddMIRCFormatVariables(vars);
    // The callback interface takes a plain void*; BotPlaceholder casts it back to const and
    // changes nothing. values has to live until Substitute returns, which holds because vars is
    // local.
    void* data = const_cast<BotPlaceholders*>(&values);
    for (const char* name : {"ARG", "TEAMARG", "SPECIAL", "PLAYER", "PREFIX", "SUFFIX"})
        vars.AddCallback(name, BotPlaceholder, data);
    return vars.Substitute(text);
}
