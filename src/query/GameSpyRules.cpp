// The rule interpretation of the GameSpy answers: the many rule names that
// servers of different games give the same thing, tried in a fixed order,
// the rule names the "GS" section of Query.cfg gives per game, and the steps
// a few games need (HALO's packed options, BF1942's player list, team names,
// Painkiller's colour codes).
#include <algorithm>
#include <climits>
#include <cstdio>

#include "config/games/GameDef.h"
#include "query/ColorRuns.h"
#include "query/GameDetection.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

namespace G = GameKind;

// Takes 64 bits so that callers can add and subtract first: -3 becomes 0 and 70000 becomes 65535.
uint16_t ClampU16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF)); }
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Overwrites out with the rule's atoi value when the rule is present.
void TakeInt(const CRuleList& rules, std::string_view name, int32_t& out) { rules.GetInt(name, out); }

// HALO packs its game options into the two numbers of "player_flags".
void AddHaloOptionRules(CRuleList& rules, uint32_t a, uint32_t b) {
    // Each table has as many entries as its bit field has values, so the masked indexes below
    // can't run past the end.
    static constexpr const char* kLives[] = {"Infinite", "1", "3", "5"};
    static constexpr const char* kHealth[] = {"50%", "100%", "150%", "200%", "300%", "400%", "", ""};
    static constexpr const char* kWeapons[] = {"Normal",  "Pistols", "Rifles", "Plasma",        "Sniper", "No Sniping",
                                               "Rocket Launchers", "Shotguns", "Short Range", "Human", "Covenant",
                                               "Classic", "Heavy Weapons", "", "", ""};
    static constexpr const char* kEquipment[] = {"Custom", "Generic"};
    static constexpr const char* kIndicator[] = {"Motion Tracker", "Nav Points", "None", ""};
    static constexpr const char* kRadar[] = {"No", "All", "", "Friends"};
    static constexpr const char* kFriendlyFire[] = {"Off", "On", "Shields Only", "Explosives Only"};
    static constexpr const char* kRespawn[] = {"0", "30", "60", "90", "120", "180", "300", ""};
    static constexpr const char* kVehicles[] = {"Default", "", "Warthogs", "Ghosts", "Scorpions", "Rocket Warthogs",
                                                "Banshees", "Gun Turrets", "Custom", "", "", "", "", "", "", ""};
    const auto number = [](uint32_t v) { return std::to_string(v); };
    // The fields follow each other from the lowest bit up. For a = 75 the low two bits are 3, so
    // lives are "5"; the next three are 2, so health is "150%"; bit 5 is 0, so shields are "1";
    // and the next two are 1, so the respawn time is "5".
    rules.Add("NumberOfLives", kLives[a & 3]);
    rules.Add("MaximumHealth", kHealth[(a >> 2) & 7]);
    // The bit is inverted: when set, it means no shields.
    rules.Add("Shields", number(1 - ((a >> 5) & 1)));
    rules.Add("RespawnTime", number(((a >> 6) & 3) * 5));
    rules.Add("RespawnGrowth", number(((a >> 8) & 3) * 5));
    rules.Add("OddManOut", number((a >> 10) & 1));
    rules.Add("InvisiblePlayers", number((a >> 11) & 1));
    rules.Add("SuicidePenalty", number(((a >> 12) & 3) * 5));
    rules.Add("InfiniteGrenades", number((a >> 14) & 1));
    rules.Add("WeaponSet", kWeapons[(a >> 15) & 15]);
    rules.Add("StartingEquipment", kEquipment[(a >> 19) & 1]);
    rules.Add("Indicator", kIndicator[(a >> 20) & 3]);
    rules.Add("OtherPlayersOnRadar", kRadar[(a >> 22) & 3]);
    rules.Add("FriendIndicators", number((a >> 24) & 1));
    rules.Add("FriendlyFire", kFriendlyFire[(a >> 25) & 3]);
    rules.Add("FriendlyFirePenalty", number(((a >> 27) & 3) * 5));
    rules.Add("AutoTeamBalance", number((a >> 29) & 1));
    // The second number holds the vehicles: three bits for the respawn, then four each for the red
    // and the blue set.
    rules.Add("VehicleRespawn", kRespawn[b & 7]);
    rules.Add("RedVehicleSet", kVehicles[(b >> 3) & 15]);
    rules.Add("BlueVehicleSet", kVehicles[(b >> 7) & 15]);
}

// Changes just the texts "0" and "1", so a team that already has a name keeps it.
void RenameTeams(CPlayerList& players, const char* zero, const char* one) {
    for (CPlayerInfo& player : players) {
        if (player.team == "0"sv)
            player.team = zero;
        else if (player.team == "1"sv)
            player.team = one;
    }
}

}  // namespace

// Turns a parsed answer into info, limits and player details. It relies on the flags, rules, game
// and queryConfig left by the parser, and each block runs only for the data its flags announce.
// Within a block the order matters, since later names overwrite earlier ones.
void CServerQuery::Apply_Parse_GS() {
    const int gameKind = GetGame();
    const CRuleList& values = GetInfoValues();

    if (flags & QF_RULES) {
        std::string text;
        if (gameKind == G::HALO && rules.GetString("player_flags", text)) {
            const size_t comma = text.find(',');
            if (comma != std::string::npos) {
                // Read as wrapping 32-bit values and made unsigned, so that a number above the
                // largest int keeps its bits and the shifts bring in zeros. Without a comma the
                // rule is left as it is.
                const auto a = static_cast<uint32_t>(ParseIntWrapping(std::string_view(text).substr(0, comma)));
                const auto b = static_cast<uint32_t>(ParseIntWrapping(std::string_view(text).substr(comma + 1)));
                AddHaloOptionRules(rules, a, b);
                // Any mode but "Off" counts as on. The friendly fire rules further down can still
                // replace this.
                info.friendlyFire = ((a >> 25) & 3) != 0 ? 100 : 0;
            }
        }

        flags |= QF_INFO;
        // A missing or negative count becomes 0, which the next check takes as a server without
        // players.
        info.players = ClampU16(rules.GetIntOr("numplayers", 0));
        if (info.players == 0 && !(flags & QF_PLAYERS)) {
            // A server that says it has no players gives a valid empty list.
            flags |= QF_PLAYERS;
            players.clear();
        }
        const int32_t maxPlayers = rules.GetIntOr("maxplayers", 0);
        // A count outside 0 to 255 is stored as 0 instead of being cut to the nearest limit.
        info.maxPlayers = maxPlayers < 0 || maxPlayers > 255 ? 0 : static_cast<uint16_t>(maxPlayers);
        int32_t reserved = rules.GetIntOr("reservedslots", 0);
        // The BF2142 name is tried only when the BF2 one is absent; with neither, the
        // "reservedslots" value stands.
        if (!rules.GetInt("bf2_reservedslots", reserved)) rules.GetInt("bf2142_reservedslots", reserved);
        info.reservedSlots = ClampU16(reserved);

        info.map = rules.GetStringOr("mapname", "");
        info.name.clear();
        if (const int i = rules.Find("hostname"); i >= 0) {
            // The name is copied before RemoveAt drops the rule it comes from, and it no longer
            // shows up among the rules.
            info.name = rules[size_t(i)].value;
            rules.RemoveAt(size_t(i));
        }
        bool password = false;
        rules.GetBool("password", password);
        info.password = password;

        // version is a view into text, so text must not change until MakeVersionText has run.
        // Quotes around the value go: "'1.2'" becomes "1.2".
        std::string_view version = text = rules.GetStringOr("gamever", "");
        while (version.starts_with('\'')) version.remove_prefix(1);
        while (version.ends_with('\'')) version.remove_suffix(1);
        info.version = MakeVersionText(version);

        const CConfigValue& modDirRule = queryConfig.GetEntry("ModDirRule");
        // The config may name the rule that holds the mod directory; without an entry "gametype"
        // is used.
        info.gameDir = rules.GetStringOr(modDirRule.IsDefined() ? modDirRule.StringView() : "gametype"sv, "");
        // Taken before ChangeDir below rewrites gameDir, so the description keeps the name the
        // server sent unless ModNameRule finds a better one.
        info.description = info.gameDir;
        const std::string modNameRule = queryConfig.GetEntry("ModNameRule").GetString();
        if (queryConfig.GetEntry("ModNameRule").IsDefined() && !modNameRule.empty())
            rules.GetString(modNameRule, info.description);
        const CConfigValue& changeDir = queryConfig.GetEntry("ChangeDir");
        // Maps the directory a server reports to another one where the config lists it; others
        // pass unchanged.
        if (changeDir.HasKey(info.gameDir, true)) info.gameDir = changeDir.GetEntry(info.gameDir).GetString();
        const CConfigValue& typeRule = queryConfig.GetEntry("TypeRule");
        if (typeRule.IsDefined() && !typeRule.StringView().empty())
            info.gameType = rules.GetStringOr(typeRule.StringView(), "");

        std::string platform = rules.GetStringOr("platform", "");
        // The game's own names come after "platform" so that they win over it.
        rules.GetString("bf2_os", platform);
        rules.GetString("bf2142_os", platform);
        bool linux = false;
        // An unknown platform text leaves info.os as it was. The "linux" rule is a fallback for
        // when no platform was given.
        if (platform == "win"sv || platform == "win32"sv)
            info.os = 1;
        else if (platform == "linux"sv || platform == "linux-64"sv)
            info.os = 2;
        else if (platform.empty() && rules.GetBool("linux", linux))
            info.os = linux ? 2 : 1;

        bool dedicated = false;
        // 2 stands for dedicated and 1 for not; without the rule the earlier value stays.
        if (rules.GetBool("dedicated", dedicated)) info.serverType = dedicated ? 2 : 1;

        if (gameKind == G::GSProt || gameKind == G::GS2Prot) {
            info.description = rules.GetStringOr("gamename", "");
        } else if (gameKind == G::MoHAA || gameKind == G::MoHAAS || gameKind == G::MoHAAB) {
            // These games take the directory from their game definition, whatever the rules gave
            // above.
            const char* noModDir = g_GameDefs[gameKind].NoModGameDir;
            info.gameDir = noModDir ? noModDir : "";
        }

        // "NN%" is a share; a plain number says only on or off. Shares past
        // 100 are held at 100, so they never read as "unknown" (255).
        std::string share;
        // The first name found ends the search, and only a share with a percent sign is used here:
        // "50%" gives 50 and "150%" gives 100. The clamp must come before the cast to a byte.
        if (rules.GetString("friendlyfire", share) || values.GetString("friendlyfire", share) ||
            rules.GetString("Soldier Friendly Fire", share) || rules.GetString("soldier_friendly_fire", share)) {
            if (share.ends_with('%')) info.friendlyFire = static_cast<uint8_t>(std::clamp(ParseIntWrapping(share), 0, 100));
        }
        // Rule names compare without case: "FF" finds "ff" too.
        for (const char* name : {"FF", "bf2_friendlyfire", "bf2142_friendlyfire"}) {
            // Comes after the share, so an on/off rule overrides it. The first name present
            // decides, even when its value is 0.
            int32_t on = 0;
            if (rules.GetInt(name, on)) {
                info.friendlyFire = on != 0 ? 100 : 0;
                break;
            }
        }

        flags |= QF_LIMITS;
        int32_t roundTime = 0;
        // Seconds become minutes, so 1200 gives 20, and -1 gives 0.
        if (rules.GetInt("roundTime", roundTime)) limits.timeLimit = (roundTime == -1 ? 0 : roundTime) / 60;
        // No break here: the last name present wins, and the info values on the next line win over
        // the rules.
        for (const char* name : {"time", "timelimit", "Time Limit"}) TakeInt(rules, name, limits.timeLimit);
        TakeInt(values, "timelimit", limits.timeLimit);
        // This game gives seconds, so the division has to wait until each source above was tried:
        // 1800 becomes 30.
        if (gameKind == G::BF2) limits.timeLimit /= 60;
        TakeInt(rules, "roundTimeRemain", limits.timeLeft);
        for (const char* name : {"frags", "fraglimit"}) TakeInt(rules, name, limits.fragLimit);
        for (const char* name : {"rounds", "roundlimit", "Number Of Rounds", "number_of_rounds"})
            TakeInt(rules, name, limits.roundLimit);
        for (const char* name : {"score", "capturelimit", "goalteamscore", "goalscore", "Score Limit"})
            TakeInt(rules, name, limits.scoreLimit);
        TakeInt(values, "goalscore", limits.scoreLimit);
        for (const char* name : {"bf2_scorelimit", "bf2142_scorelimit"}) TakeInt(rules, name, limits.scoreLimit);
        if (gameKind == G::AAO && rules.GetString("current_round", text)) {
            const size_t slash = text.find('/');
            // "3/10" gives a round limit of 10 with 7 rounds left. 64 bits keep the subtraction
            // from overflowing before Saturate brings it into range.
            const int64_t current = ParseIntWrapping(std::string_view(text).substr(0, slash));
            const int64_t total =
                slash == std::string::npos ? 0 : ParseIntWrapping(std::string_view(text).substr(slash + 1));
            limits.roundLimit = Saturate(total);
            limits.roundsLeft = Saturate(total - current);
        }
        if (rules.GetString("mission_time", text)) limits.timeLeft = ParseDurationText(text);
        int32_t minutesLeft = 0;
        // Read last, so it wins over "roundTimeRemain" and "mission_time". It is in minutes: 12
        // becomes 720 seconds, while -1 and 0 are kept as they are.
        if (rules.GetInt("timeleft", minutesLeft)) {
            limits.timeLeft = minutesLeft == -1 || minutesLeft == 0 ? minutesLeft : Saturate(int64_t(minutesLeft) * 60);
        }

        // Absent or unreadable counts as dedicated: these servers run so.
        const char* dedicatedRule = gameKind == G::BF2 ? "bf2_dedicated" : gameKind == G::BF2142 ? "bf2142_dedicated" : nullptr;
        if (dedicatedRule) {
            bool isDedicated = true;
            rules.GetBool(dedicatedRule, isDedicated);
            info.serverType = isDedicated ? 2 : 1;
        }
        info.addOns.clear();
        DetectAddOns();
    }

    if (flags & (QF_RULES | QF_PLAYERS)) {
        // An answer with players alone starts from the info already known for the server, so the
        // counts below have something to compare with.
        if (!(flags & QF_INFO)) {
            flags |= QF_INFO;
            if (stateInfo) info = *stateInfo;
        }
        const size_t listed = GetPlayerCount();
        info.bots = 0;
        int32_t minPlayers = 0;
        // A server that fills up to a minimum counts bots as players without listing them: 8
        // reported, a minimum of 8 and 3 listed make 5 bots. More listed than reported clamps to
        // 0.
        if (values.GetInt("minplayers", minPlayers) && minPlayers >= info.players)
            info.bots = ClampU16(int64_t(info.players) - int64_t(listed));
        // Here the bots are listed and flagged one by one, so counting them replaces the estimate
        // above.
        if (rules.GetIntOr("bf2_bots", 0) != 0) {
            int64_t bots = 0;
            // This answer's players, else the server's.
            for (size_t i = 0; i < listed; ++i) bots += (flags & QF_PLAYERS) ? players[i].bot : (*statePlayers)[i].bot;
            info.bots = ClampU16(bots);
            // This rule counts humans only, so the bots are added: 10 and 4 give 14. A negative
            // count is held at 0 first.
            info.players = ClampU16(int64_t(std::max(rules.GetIntOr("numplayers", 0), 0)) + bots);
        }
    }

    if (flags & QF_PLAYERS) {
        // info.players is final by now, taken from this answer's rules or from the known info, so
        // cutting the list must stay behind the blocks above.
        if (gameKind == G::BF1942) {
            // Its servers list players who already left.
            if (players.size() > info.players) players.resize(info.players);
        } else if (gameKind == G::HALO) {
            RenameTeams(players, "Red", "Blue");
        } else if (gameKind == G::UT && info.gameDir.starts_with("TO"sv)) {
            RenameTeams(players, "Terrorists", "Special Forces");
        }
    }

    if (gameKind == G::UT2003 || gameKind == G::UT2004 || gameKind == G::ROO) Apply_Parse_UT2();

    // Works on the names filled in above, each behind its own flag, because an answer may bring
    // the players without the rules.
    if (gameKind == G::PK) {
        if (flags & QF_INFO) ParseHashColors(info.name, &info.nameColors);
        if (flags & QF_PLAYERS)
            for (CPlayerInfo& player : players) ParseHashColors(player.name, &player.nameColors);
    }
}
