// GameSpy 1 answers: backslash-separated keys and values, one answer over up
// to 16 datagrams numbered by their "queryid", with the server rules first,
// then team names and numbered per-player keys. Also the pieces the GameSpy 2
// and 3 parsers share: per-player keys and the game from the rules.
#include <algorithm>

#include "config/games/GameDef.h"
#include "foundation/text/Str.h"
#include "query/GameDetection.h"
#include "query/PendingAnswers.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

// The game an answer gets when neither Query.cfg nor DetectGame settles it; Query_GS passes it on
// as defaultGame.
constexpr int kGameGsProt = 9;
// ReadGsPart refuses part numbers outside 1 to 16, so Query_GS can use number - 1 as an index and
// a datagram can't make it allocate more than 16 slots.
constexpr int kMaxGsParts = 16;
// Query_GS sizes its records by the player number, so this caps them at 128; team names are held
// to the same range.
constexpr int kMaxGsPlayer = 127;

using Tokens = std::vector<std::string_view>;

// One datagram's tokens without its final marker and query id.
struct GsPart {
    // These are views into the datagram's text, so they die when that string is moved or freed.
    Tokens tokens;
    bool isFinal = false;
    uint32_t queryId = 0;
    int number = 0;
};

// Every piece between backslashes after the first character, empty ones
// and a trailing one included.
Tokens SplitTokens(std::string_view text) {
    // The first character is dropped unchecked, as it should be the leading backslash.
    // "\map\x\final\" gives map, x, final and an empty token, so the final marker still makes up a
    // pair.
    Tokens tokens;
    if (text.empty()) return tokens;
    text.remove_prefix(1);
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find('\\', pos);
        tokens.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return tokens;
}

// Splits a datagram into its part; false when it has no usable query id.
bool ReadGsPart(std::string_view text, GsPart& part) {
    part.tokens = SplitTokens(text);
    Tokens& t = part.tokens;
    const size_t n = t.size();
    // The final marker stands at the end or before the query id pair; a
    // last datagram may hold nothing else (four tokens).
    if (n > 3 && t[n - 2] == "final"sv && t[n - 1].empty()) {
        // "\queryid\5.1\final\" takes this branch, and the query id pair becomes the last one.
        // "\final\\queryid\5.1" takes the other, where the marker is cut out from in front of the
        // pair. Both leave the id where the check below looks for it.
        t.resize(n - 2);
        part.isFinal = true;
    } else if (n > 3 && t[n - 4] == "final"sv && t[n - 3].empty()) {
        t.erase(t.end() - 4, t.end() - 2);
        part.isFinal = true;
    }
    if (t.size() < 2 || t[t.size() - 2] != "queryid"sv) return false;
    const std::string_view v = t.back();
    // "12.3" is part 3 of query 12. Without a dot the one number serves as both, so "1" is part 1
    // of query 1. An empty value or a leading dot gives query id 0, which the return below
    // refuses.
    const size_t dot = v.find('.');
    if (v.empty() || dot == 0) {
        part.queryId = 0;
    } else {
        part.queryId = static_cast<uint32_t>(ParseIntWrapping(v.substr(0, dot)));
        part.number = ParseIntWrapping(dot == std::string_view::npos ? v : v.substr(dot + 1));
    }
    // With the id pair gone only keys and values remain, so Query_GS can join the tokens of
    // several parts directly.
    t.resize(t.size() - 2);
    return part.queryId != 0 && part.number >= 1 && part.number <= kMaxGsParts;
}

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The team number of a key such as "team_t1"; -1 for any other key.
int TeamKeyNumber(std::string_view key, std::string_view& prefix) {
    // prefix is written only on success: "team_t1" gives prefix "team" and 1, while "time_test"
    // fails the digit check and leaves it alone.
    const size_t at = key.find("_t"sv);
    if (key.size() < 2 || at == std::string_view::npos) return -1;
    const std::string_view digits = key.substr(at + 2);
    if (!IsDigits(digits)) return -1;
    prefix = key.substr(0, at);
    // Nine digits always fit an int, and the cap keeps the result small. A number too high for a
    // team name thus still marks a team key instead of turning into a rule.
    return static_cast<int>(std::min<size_t>(ParseIntWrapping(digits.substr(0, 9)), 1u << 20));
}

// The decimal number of digits as atoi reads it, or -1 once it is past the
// last player number (so that no long run wraps back into the range).
int PlayerNumber(std::string_view digits) {
    // Expects digits only, which both uses in Query_GS make sure of. "127" gives 127, "128" gives
    // -1, and an empty text gives 0.
    int number = 0;
    for (char c : digits) {
        number = number * 10 + (c - '0');
        if (number > kMaxGsPlayer) return -1;
    }
    return number;
}

bool IsEchoRule(std::string_view name) {
    return name == "echo"sv || name == "echoresponse"sv || name == "ignoring"sv || name == "echo_reply"sv ||
           name == "echo_replay"sv;
}

// Kind 0 and kinds past the table never match. The step list ends at its first None entry, so
// nothing behind that is looked at.
bool GameHasQueryProtocol(int kind, GameQueryProtocol protocol) {
    if (kind <= 0 || kind >= g_nGameDefs) return false;
    const CGameDef& def = g_GameDefs[kind];
    for (const QueryStep& step : def.QuerySteps) {
        if (step.Protocol == GameQueryProtocol::None) break;
        if (step.Protocol == protocol) return true;
    }
    return false;
}

}  // namespace

// Returns where the underscore of a per-player key stands: "frags_12" gives 5, and the caller
// takes the name before it and the number after it. 0 means no player key. A key that ends in its
// underscore passes too, and Query_GS reads it as player 0.
int CServerQuery::Query_GS_SplitKey(std::string_view key, bool inRuleSection) {
    // These keys carry no number and belong to the player named last. Among the rules there is no
    // such player, so there they stay ordinary rules.
    if (!inRuleSection && (key == "playertype"sv || key == "charactername"sv || key == "characterlevel"sv))
        return kGsCurrentPlayerKey;
    size_t i = key.size();
    while (i > 0 && key[i - 1] >= '0' && key[i - 1] <= '9') --i;
    // At least one character must stand before the underscore: "_1" would give position 0, which
    // already means "no player key".
    if (i < 2) return 0;
    const size_t underscore = i - 1;
    // Positions from kGsCurrentPlayerKey on could not be told from it.
    if (key[underscore] != '_' || underscore >= size_t(kGsCurrentPlayerKey)) return 0;
    return static_cast<int>(underscore);
}

// Stores one value in the field its key stands for. GameSpy 2 and 3 answers come through here too,
// with the key's ending already cut off. An unknown key is logged and gives false, which the
// callers ignore, so one odd key doesn't cost the player.
bool CServerQuery::Query_GS_PlayerKey(CPlayerInfo& player, std::string_view key, std::string_view value) {
    const auto number = [&] { return ParseIntWrapping(value); };
    if (key == "ping"sv) {
        player.ping = static_cast<int16_t>(number());
    } else if (key == "team"sv) {
        // "SPEC" is not a number, so the later step that turns team numbers into names leaves it
        // alone.
        player.team = value == "255"sv ? "SPEC"sv : value;
    } else if (key == "teamname"sv || key == "mesh"sv || key == "face"sv || key == "ngsecret"sv || key == "roe"sv ||
               key == "goal"sv || key == "leader"sv || key == "scored"sv || key == "carries"sv || key == "lives"sv ||
               key == "playtime"sv || key == "topstatus"sv || key == "cps"sv) {
        // Known, and of no use here.
    } else if (key == "skin"sv || key == "charactername"sv || key == "character"sv) {
        player.model = value;
    } else if (key == "deaths"sv || key == "kia"sv) {
        player.deaths = number();
    } else if (key == "score"sv) {
        player.score = number();
    } else if (key == "frags"sv || key == "enemy"sv) {
        player.frags = number();
    } else if (key == "player"sv || key == "playername"sv) {
        player.name = value;
    } else if (key == "race"sv || key == "playertype"sv) {
        player.team = value;
    } else if (key == "characterlevel"sv) {
        // Appends to the model, so "charactername" has to come first: "Wolf" and then level "7"
        // give "Wolf (7)". In the other order the name would overwrite the level.
        player.model += " (";
        player.model += value;
        player.model += ')';
    } else if (key == "honor"sv) {
        player.honor = number();
    } else if (key == "keyhash"sv) {
        player.globalId = CGlobalPlayerID::FromBF1942(value);
    } else if (key == "kills"sv) {
        player.kills = number();
    } else if (key == "pid"sv) {
        // The value "1" marks a bot rather than an id, so no global id is made from it.
        if (value == "1"sv)
            player.bot = 1;
        else
            player.globalId = CGlobalPlayerID::FromGameSpy(value);
    } else if (key == "skill"sv) {
        player.skill = number();
    } else if (key == "AIBot"sv) {
        player.bot = number() != 0;
    } else {
        Log(StrFormat("CServerQuery::Query_GS_PlayerKey: (%s) Invalid player key: %.*s='%.*s'",
                      address.Format().c_str(), int(std::min<size_t>(key.size(), 256)), key.data(),
                      int(std::min<size_t>(value.size(), 256)), value.data()));
        return false;
    }
    return true;
}

// Both callers must have settled QF_PLAYERS and QF_INFO_VALUES before this: the first is read
// here, and the second may be set here and would be lost if they computed it afterwards.
bool CServerQuery::Query_GS_Info(int defaultGame) {
    gamePort = static_cast<uint16_t>(rules.GetIntOr("hostport", 0));
    flags = gamePort != 0 ? flags | QF_GAME_PORT : flags & ~QF_GAME_PORT;

    std::string key;
    // The order is a priority: a later name replaces what an earlier one gave, so "gsgamename"
    // wins over "gamename".
    for (const char* name : {"game_id", "gamevariant", "gamename", "gsgamename"}) rules.GetString(name, key);
    key = CStr(key).ToLower();

    const CConfigValue section = GetQueryConfig("GS");
    // A config entry for the key decides the game outright; DetectGame is asked only without one.
    if (section.HasKey(key, true)) {
        game = FindGameDef(section.GetEntry(key).GetEntry("Game").StringView());
    } else if (const GameSignature* signature = DetectGame()) {
        game = signature->game;
        flags = signature->infoValuesFlag ? flags | QF_INFO_VALUES : flags & ~QF_INFO_VALUES;
        flags = signature->answeredFlag ? flags | QF_ANSWERED : flags & ~QF_ANSWERED;
        // The signature's name replaces the key so that the second lookup below can find the
        // config entry of a game that was detected rather than named.
        if (signature->gameName) key = signature->gameName;
    } else {
        game = defaultGame;
        flags |= QF_INFO_VALUES;
    }
    if (section.HasKey(key, true)) {
        const CConfigValue& entry = section.GetEntry(key);
        const bool rules2 = !entry.HasKey("Rules2") || entry.GetEntry("Rules2").GetBool();
        // A missing "Rules2" counts as true. With players already here, the info values are then
        // marked as present even when the answer held none.
        if (rules2 && (flags & QF_PLAYERS)) flags |= QF_INFO_VALUES;
        // Apply_Parse_GS later reads the game's own rule names from this copy.
        queryConfig = entry;
    }
    flags |= QF_GAME;
    return true;
}

// False means either an unusable datagram or a part that was just stored while others are awaited.
// Rules, players and flags stay untouched until the answer is complete.
bool CServerQuery::Query_GS(std::string datagram) {
    GsPart part;
    if (!ReadGsPart(datagram, part)) return false;

    // The texts of every part in order, once the answer is complete.
    std::vector<std::string> texts;
    // An answer in one datagram skips the collection, so it works without pendingAnswers.
    if (part.number == 1 && part.isFinal) {
        texts.push_back(std::move(datagram));
    } else {
        if (!pendingAnswers) return false;
        // The query id is part of the key, so parts of two answers from one server don't mix.
        const PendingAnswerKey key{address.ip, address.port, part.queryId, PF_GS};
        const uint32_t now = pendingAnswers->Now();
        GsPendingAnswer& entry = pendingAnswers->gsAnswers.FindOrCreate(key, now);
        // Checked before storing. Past the limit the whole collection is dropped, and entry must
        // not be used after the Erase.
        if (entry.Bytes() + datagram.size() > CPendingAnswers::kMaxCollectionBytes) {
            pendingAnswers->gsAnswers.Erase(key);
            return false;
        }
        entry.time = now;
        // Parts may come in any order: part 3 first makes three slots, and the two empty ones mark
        // what is missing. A repeated part replaces its slot.
        if (entry.packets.size() < size_t(part.number)) entry.packets.resize(size_t(part.number));
        entry.packets[size_t(part.number) - 1] = std::move(datagram);
        // A final part ends the answer; every part before it must be there.
        size_t last = 0;
        // With parts 1 and 3 here the walk stops at the empty second slot and waits. Once part 2
        // arrives and part 3 is final, last becomes 3. Slots behind the final part are ignored.
        for (size_t i = 0; i < entry.packets.size() && last == 0; ++i) {
            if (entry.packets[i].empty()) return false;
            GsPart read;
            if (ReadGsPart(entry.packets[i], read) && read.isFinal) last = i + 1;
        }
        if (last == 0) return false;
        // The texts are moved out before Erase destroys the entry.
        texts.assign(std::make_move_iterator(entry.packets.begin()),
                     std::make_move_iterator(entry.packets.begin() + std::ptrdiff_t(last)));
        pendingAnswers->gsAnswers.Erase(key);
    }

    // The tokens point into texts, which must stay unchanged until the function ends. The tokens
    // in part can't be reused, because datagram may have been moved away since.
    Tokens tokens;
    for (const std::string& text : texts) {
        GsPart read;
        (void)ReadGsPart(text, read);
        tokens.insert(tokens.end(), read.tokens.begin(), read.tokens.end());
    }

    // Rules and team keys up to the first per-player key.
    std::vector<std::string> teamNames;
    size_t k = 0;
    bool playerSection = false;
    for (; k + 1 < tokens.size(); k += 2) {
        const std::string_view name = tokens[k];
        const std::string_view value = tokens[k + 1];
        std::string_view prefix;
        const int team = TeamKeyNumber(name, prefix);
        if (team >= 0) {
            // The number sizes the vector, so it is bounded here. A higher team gets no name, but
            // its key still goes to the info values.
            if (prefix == "team"sv && size_t(team) < size_t(kMaxGsPlayer) + 1) {
                if (teamNames.size() < size_t(team) + 1) teamNames.resize(size_t(team) + 1);
                teamNames[size_t(team)] = value;
            }
            infoValues.Add(std::string(name), std::string(value));
        } else if (Query_GS_SplitKey(name, true) != 0) {
            playerSection = true;
            break;
        } else {
            rules.Add(std::string(name), std::string(value));
        }
    }

    std::vector<CPlayerInfo> records;
    // Holds the number of the last numbered key for keys without one. If such a key comes first,
    // -1 ends the loop below.
    int current = -1;
    while (playerSection && k < tokens.size()) {
        std::string_view name = tokens[k];
        const int split = Query_GS_SplitKey(name, false);
        if (split == 0) break;
        int number = current;
        if (split != kGsCurrentPlayerKey) {
            number = PlayerNumber(name.substr(size_t(split) + 1));
            current = number;
            name = name.substr(0, size_t(split));
        }
        if (number < 0 || number > kMaxGsPlayer || k + 1 >= tokens.size()) break;
        // Numbers may skip: player 5 alone makes six records, and the five without a name are
        // dropped later.
        if (records.size() < size_t(number) + 1) records.resize(size_t(number) + 1);
        std::string value(tokens[k + 1]);
        k += 2;
        if (name == "player"sv || name == "playername"sv) {
            // A name with backslashes came apart into several tokens.
            for (; k < tokens.size() && Query_GS_SplitKey(tokens[k], false) == 0; ++k) {
                // Each further token up to the next player key is put back with its backslash, so
                // "A\B" is whole again and k stands on a key.
                value += '\\';
                value += tokens[k];
            }
        }
        (void)Query_GS_PlayerKey(records[size_t(number)], name, value);
    }

    // Players are renumbered from 1 without gaps; with at most 128 records the byte can't
    // overflow.
    uint8_t position = 0;
    for (CPlayerInfo& record : records) {
        if (record.name.empty()) continue;
        record.number = ++position;
        players.push_back(std::move(record));
    }
    if (!teamNames.empty()) {
        for (CPlayerInfo& player : players) {
            // Team numbers index the names from 0 here, so "1" takes the name from "team_t1". A
            // text that isn't a number, or has no name, stays.
            const int t = IsDigits(player.team) ? PlayerNumber(player.team) : -1;
            if (t >= 0 && size_t(t) < teamNames.size() && !teamNames[size_t(t)].empty())
                player.team = teamNames[size_t(t)];
        }
    }

    parseFamily = PF_GS;
    // A lone echo rule is the reply to a ping. It returns before the flags below, so it doesn't
    // pass for a set of rules.
    if (rules.size() == 1 && IsEchoRule(rules[0].name)) {
        flags |= QF_ANSWERED;
        return true;
    }
    flags = !rules.empty() ? flags | QF_RULES : flags & ~QF_RULES;
    // An answer without rules or players counts as a valid empty player list. With rules but no
    // players the flag is cleared, and Apply_Parse_GS sets it again if the server reports zero
    // players.
    flags = !players.empty() || rules.empty() ? flags | QF_PLAYERS : flags & ~QF_PLAYERS;
    flags = !infoValues.empty() ? flags | QF_INFO_VALUES : flags & ~QF_INFO_VALUES;
    if (!rules.empty()) {
        // Must follow the flag lines above and precede the protocol check, which needs the game it
        // finds.
        Query_GS_Info(kGameGsProt);
        // Such a game is asked with one combined request, whose answer is
        // also the ping answer.
        if (GameHasQueryProtocol(game, GameQueryProtocol::GS_NOSPLIT)) flags |= QF_ANSWERED;
    }
    return true;
}
