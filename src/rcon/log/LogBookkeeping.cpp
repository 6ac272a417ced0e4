/*
 * Applies a parsed log event to a server's player records, notes the sender on RCON lines and
 * builds the log address command after a map start. ApplyLogEventToPlayers works on an unpacked
 * copy of the list: it finds the event's two players by name, brings their records in line with
 * the log text, applies the event's own effect, then on Counter-Strike the round state, and writes
 * the copy back only when something changed. The event is edited too, so its team names and a
 * changed name agree with the records afterwards.
 */
#include "rcon/log/LogBookkeeping.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "model/LogLine.h"
#include "model/ServerRconData.h"
#include "model/ServerState.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"

using namespace std::string_view_literals;

namespace {

// Works in place and only for Counter-Strike mods, so that a team read from the log compares equal
// to the short form kept in the records.
void ShortTerrorist(const CServerState& state, std::string& team) {
    if (team == "TERRORIST" && state.IsModCS()) team = "T";
}

// The clamp comes before the cast: 300 becomes 255 and -5 becomes 0, where the bare cast would
// wrap 300 to 44.
uint8_t ClampByte(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

// Adds in 64 bits, so the sum itself cannot overflow, then stops at the 32-bit limits: 2147483647
// plus 10 stays 2147483647.
void AddSaturating(int32_t& sum, int32_t value) {
    const int64_t total = int64_t(sum) + value;
    sum = int32_t(std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Brings a record in line with a log player's team and IDs; gives the colour.
bool UpdateFromLogPlayer(CServerState& state, CPlayerInfo& record, CLogPlayer& player) {
    bool changed = false;
    // A record with the same team and a known user ID is left alone: IDs are taken over only with
    // a team change or while the user ID is missing.
    if (record.team != player.team || (record.GetFieldMask() & kPlayerUserId) == 0) {
        record.team = player.team;
        if (player.globalId.IsValid()) {
            record.userId = uint32_t(player.uid);
            record.globalId = player.globalId;
        }
        changed = true;
    }
    player.colour = state.GetTeamColor(record.team, 0, &record);
    return changed;
}

// The address of the newest "connected" line of the player.
const std::string* ConnectAddress(CServerState& state, std::string_view name) {
    // The result points into a cached line and holds only as long as that line stays in the cache.
    const auto& lines = state.Rcon().Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->event && it->event->kind == LOGEVENT_CONNECTED && it->event->player1.name == name)
            return &it->event->args[0];
    return nullptr;
}

// The victim's health and armour are set only when the event carries both. The attacker's totals
// grow with each "damage" property: health:27 adds 27 to damageHealth. The loop walks the whole
// list so that a health and an armour amount under the same name both count.
bool ApplyDamage(CPlayerInfo* attacker, CPlayerInfo& victim, const CLogEvent& event) {
    bool changed = false;
    int32_t health = 0;
    int32_t armor = 0;
    if (event.properties.GetInt("health", health) && event.properties.GetInt("armor", armor)) {
        victim.health = ClampByte(health);
        victim.armor = ClampByte(armor);
        changed = true;
    }
    if (!attacker) return changed;
    for (const CServerRule& property : event.properties) {
        if (!EqualsNoCase(property.name, "damage")) continue;
        const std::string_view value = property.value;
        if (value.starts_with("health:"sv)) {
            AddSaturating(attacker->counters.Edit().damageHealth, ParseIntWrapping(value.substr(7)));
            changed = true;
        } else if (value.starts_with("armor:"sv)) {
            AddSaturating(attacker->counters.Edit().damageArmor, ParseIntWrapping(value.substr(6)));
            changed = true;
        }
    }
    return changed;
}

// Called for Counter-Strike alone. An index of -1 means the player is not in the list. Here
// aliveState is 1 for alive, 2 for dead and 0 for not known; role is 1 for the bomb carrier, 2 for
// the VIP and 0 for neither.
bool ApplyRoundState(CServerState& state, CPlayerList& players, CLogEvent& event, int idx1, int idx2) {
    switch (event.kind) {
    case LOGEVENT_WORLD_TRIGGERED:
        if (event.args[0] == "Round_End") {
            for (CPlayerInfo& p : players) {
                p.aliveState = 0;
                // The VIP keeps the role past the end of the round; the bomb carrier loses it.
                if (p.role != 2) p.role = 0;
            }
        } else if (event.args[0] == "Round_Start") {
            for (CPlayerInfo& p : players) {
                if (p.team.empty()) {
                    p.aliveState = 0;
                    p.role = 0;
                } else {
                    p.aliveState = 1;
                    p.health = 100;
                }
            }
        } else if (event.GetRestartRoundSeconds() != 0) {
            // A restart clears the figures in stats, but the damage totals lie outside stats and
            // stay.
            for (CPlayerInfo& p : players) {
                p.aliveState = 0;
                p.role = 0;
                if (p.counters.IsSet()) p.counters.Edit().stats = CPlayerStats();
            }
        } else {
            return false;
        }
        return true;
    case LOGEVENT_PLAYER_TRIGGERED: {
        if (idx1 < 0) return false;
        const std::string& what = event.args[0];
        int role = -1;
        if (what == "Spawned_With_The_Bomb" || what == "Got_The_Bomb") role = 1;
        else if (what == "Planted_The_Bomb" || what == "Dropped_The_Bomb") role = 0;
        else if (what == "Became_VIP" || what == "Escaped_As_VIP") role = 2;
        if (role < 0) return false;
        // After this event one player at most holds a role: all are cleared first, so a bomb
        // picked up leaves its former carrier without one.
        for (CPlayerInfo& p : players) p.role = 0;
        players[size_t(idx1)].role = role;
        return true;
    }
    case LOGEVENT_SUICIDE:
        if (idx1 < 0) return false;
        players[size_t(idx1)].aliveState = 2;
        return true;
    case LOGEVENT_JOINED_TEAM:
        if (idx1 < 0) return false;
        players[size_t(idx1)].aliveState = 0;
        players[size_t(idx1)].role = 0;
        return true;
    case LOGEVENT_KILLED: {
        bool changed = false;
        // A kill shows that a killer of unknown state is alive; one already marked dead stays
        // dead, since a kill can come after the killer's own death.
        if (idx1 >= 0 && players[size_t(idx1)].aliveState == 0) {
            players[size_t(idx1)].aliveState = 1;
            changed = true;
        }
        if (idx2 >= 0) {
            players[size_t(idx2)].aliveState = 2;
            changed = true;
        }
        return changed;
    }
    case LOGEVENT_TEAM_SCORED:
        ShortTerrorist(state, event.args[0]);
        return false;
    default:
        return false;
    }
}

}  // namespace

void CRconFlowLogHost::SendRconText(IRconQuery& query, std::string_view command, int origin) {
    flow_.SendRcon(query, command, origin, false);
}

void AnnotateRconSender(const CServerState& state, CServerLogLine& line) {
    if (!line.event) return;
    const CLogEvent& event = *line.event;
    if (event.kind != LOGEVENT_RCON && event.kind != LOGEVENT_BAD_RCON) return;
    for (const CPlayerInfo& p : state.players) {
        if (p.address != event.args[1]) continue;
        line.text += " (qvoxinfo \"";
        line.text += p.name;
        line.text += '<';
        line.text += std::to_string(p.userId);
        line.text += "><";
        line.text += p.globalId.ToString();
        line.text += "><";
        line.text += p.team;
        line.text += ">\")";
        return;
    }
}

bool ApplyLogEventToPlayers(CServerState& state, CLogEvent& event) {
    // Unpacked for the event's edits, packed again at the end.
    CPlayerList players = state.players.ToList();
    bool changed = false;
    // Added before the lookup below, so the newcomer is found there like any other player.
    if (event.kind == LOGEVENT_ENTERED_GAME && players.FindByName(event.player1.name) < 0) {
        AddNewPlayer(players, 1, event.player1.name, 0, 0);
        changed = true;
    }

    int idx[2] = {-1, -1};
    CLogPlayer* logPlayers[2] = {&event.player1, &event.player2};
    for (int i = 0; i < 2; ++i) {
        CLogPlayer& player = *logPlayers[i];
        if (player.name.empty()) continue;
        idx[i] = players.FindByName(player.name);
        // Shortened before the comparison with the record: otherwise "TERRORIST" would differ from
        // a stored "T" on every line.
        ShortTerrorist(state, player.team);
        if (idx[i] >= 0) changed |= UpdateFromLogPlayer(state, players[size_t(idx[i])], player);
    }

    if (idx[0] >= 0) {
        CPlayerInfo& first = players[size_t(idx[0])];
        switch (event.kind) {
        case LOGEVENT_CHANGED_NAME:
            // The event then names the player by the new name and keeps the old one.
            first.name = event.args[0];
            // Must follow the copy above. With Ann renamed to Bob, the record already says Bob;
            // now player1.name becomes Bob and args[0] becomes Ann.
            std::swap(event.player1.name, event.args[0]);
            changed = true;
            break;
        case LOGEVENT_JOINED_TEAM:
            ShortTerrorist(state, event.args[0]);
            // Overrides the team that the lookup loop has just taken from the player's own text:
            // the team joined stands in args[0].
            first.team = event.args[0];
            changed = true;
            break;
        case LOGEVENT_ENTERED_GAME:
            if (const std::string* address = ConnectAddress(state, event.player1.name)) {
                first.address = *address;
                changed = true;
            }
            break;
        case LOGEVENT_SUICIDE:
            ++first.counters.Edit().stats.suicides;
            first.health = 0;
            first.armor = 0;
            changed = true;
            break;
        default:
            break;
        }
    }

    if (idx[0] >= 0 && idx[1] >= 0) {
        CPlayerInfo& attacker = players[size_t(idx[0])];
        CPlayerInfo& victim = players[size_t(idx[1])];
        if (event.kind == LOGEVENT_KILLED) {
            // Players without a team have no team mates, so two empty teams count as a normal
            // kill.
            if (!attacker.team.empty() && attacker.team == victim.team) ++attacker.counters.Edit().stats.teamKills;
            else ++attacker.counters.Edit().stats.kills;
            ++victim.counters.Edit().stats.deaths;
            victim.health = 0;
            victim.armor = 0;
            changed = true;
        } else if (event.kind == LOGEVENT_ATTACKED) {
            changed |= ApplyDamage(&attacker, victim, event);
        }
    }

    if (state.IsModCS()) changed |= ApplyRoundState(state, players, event, idx[0], idx[1]);
    if (changed) state.players.Assign(players);
    return changed;
}

std::optional<std::string> LogAddressCommand(CServerState& state, const CLogEvent& event) {
    // Only a map start heard over the log stream counts; the same line read as console text gives
    // no command.
    if (event.kind != LOGEVENT_STARTED_MAP || (event.flags & kEventFromLogStream) == 0) return std::nullopt;
    const CServerRconData* rcon = state.RconIfAny();
    if (!rcon || !rcon->logAddress.IsValid()) return std::nullopt;
    static thread_local CCachedDwordSetting mapChange{"Settings", "RconLogaddressMapchange", 1};
    if (mapChange.Get() == 0) return std::nullopt;
    return "logaddress " + rcon->logAddress.GetIpText() + " " + std::to_string(rcon->logAddress.port);
}
