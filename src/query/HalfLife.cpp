// The Half-Life and Source answers: the older engine's information answer
// 'm', the Source information answer 'I', the rules 'E' and players 'D' both
// generations share, the LogMod plug-in's status answer, and the rule
// interpretation that turns their server variables into limits, slots and
// add-ons.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "config/games/GameDef.h"
#include "foundation/data/ByteReader.h"
#include "query/GameDetection.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

// Each query method turns one kind of server answer into fields and flags of the query object, and
// Apply_Parse_HL then interprets what was gathered. The information readers fill info and also
// keep numbers in infoValues, because the interpretation starts from those values and overwrites
// some of the fields. The rules reader fills rules, and the two player readers append to players.
// The flags tell the later step which parts arrived. The binary fields are read strictly in the
// order they lie in the answer, so the reads cannot be rearranged.
constexpr int kGameHL = 1;
constexpr int kGameHLWON = 34;
constexpr int kGameHL2 = 40;
// The Ship puts its mode, witness count and witness time before the version.
constexpr uint16_t kAppTheShip = 2400;

// Shared by both information readers, so that either generation's answer announces the same parts
// to Apply_Parse_HL.
constexpr uint32_t kInfoFlags = QF_INFO | QF_INFO_VALUES | QF_GAME_PORT | QF_ANSWERED | QF_GAME;

std::string Decimal(int64_t value) { return std::to_string(value); }

// Works on the letters A to Z alone and leaves every other byte as it is, so UTF-8 sequences
// survive and the locale has no say.
void LowerAsciiLetters(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

void SetServerKindAndOs(CServerInfo& info, char type, char os) {
    // A letter not listed here leaves serverType as it was, and the same holds for os below.
    switch (type) {
        case 'l': info.serverType = 1; break;
        case 'd': info.serverType = 2; break;
        case 'p': info.serverType = 3; break;
        default: break;
    }
    if (os == 'w') info.os = 1;
    else if (os == 'l') info.os = 2;
}

// A player's time in whole seconds. Servers send junk floats too: NaN gives
// 0 and anything beyond int is held at its end, so the conversion is defined.
int32_t TruncatedSeconds(float seconds) {
    // NaN has to go first: both comparisons below are false for it, and it would reach the cast,
    // which is undefined for NaN.
    if (std::isnan(seconds)) return 0;
    // A float cannot hold 2147483647; the literal rounds up to 2147483648. With >= that value is
    // caught too, and the largest float below it, 2147483520, still converts.
    if (seconds >= 2147483647.0f) return INT_MAX;
    if (seconds <= -2147483648.0f) return INT_MIN;
    return static_cast<int32_t>(seconds);
}

// Holds the value at the ends instead of wrapping: 70000 gives 65535 and -3 gives 0.
uint16_t ClampU16(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF)); }

}  // namespace

bool CServerQuery::Query_HLInfo(std::string_view bytes) {
    flags |= kInfoFlags;
    parseFamily = PF_HL;
    gamePort = 0;
    ByteReader in(bytes);
    size_t end = bytes.size();

    (void)in.NulText();  // the server's own address text
    info.name = in.NulText();
    info.map = in.NulText();
    info.gameDir = in.NulText();
    // Lowered before it is stored and compared, since the names tested below and the
    // Counter-Strike names are written in small letters.
    LowerAsciiLetters(info.gameDir);
    infoValues.Add("gamedir", info.gameDir);
    info.description = in.NulText();
    if (info.gameDir == "czero"sv) info.description = "Condition Zero";
    else if (info.gameDir == "csv15"sv) info.description = "Counter-Strike 1.5";

    info.players = in.U8();
    info.maxPlayers = in.U8();
    info.protocol = in.U8();
    const char type = static_cast<char>(in.U8());
    const char os = static_cast<char>(in.U8());
    info.password = in.U8() != 0;
    const uint8_t mod = in.U8();
    // A nonzero byte announces the block of mod details, which must be read in full even where a
    // value is dropped, or the position used for the trailing bytes would be wrong.
    if (mod != 0) {
        infoValues.Add("mod_url_info", std::string(in.NulText()));
        infoValues.Add("mod_url_dl", std::string(in.NulText()));
        (void)in.U8();
        const uint32_t version = in.U32LE();
        const uint32_t size = in.U32LE();
        const uint8_t svOnly = in.U8();
        const uint8_t clDll = in.U8();
        infoValues.Add("mod_version", std::to_string(version));
        infoValues.Add("mod_size", std::to_string(size));
        infoValues.Add("mod_svonly", Decimal(svOnly));
        infoValues.Add("mod_cldll", Decimal(clDll));
    } else if (!(type == 'p' && !EqualsNoCase(info.gameDir, "valve"))) {
        info.gameDir.clear();
    }
    // After a cut answer the position is put at the end, so neither the 8-byte tail nor the
    // optional bytes below are taken from it.
    size_t pos = in.Overrun() ? end : in.Position();
    if (info.maxPlayers == 255 && end - pos >= 8) {
        // Servers beyond 255 slots put the real counts in the last 8 bytes.
        ByteReader tail(bytes.substr(end - 8));
        // Each count is a 32-bit number of which the low 16 bits are kept. Tail bytes 2C 01 00 00
        // 90 01 00 00 give 300 players of 400.
        info.players = static_cast<uint16_t>(tail.U32LE() & 0xFFFF);
        info.maxPlayers = static_cast<uint16_t>(tail.U32LE() & 0xFFFF);
        // Moves the end in front of the two counts, so that the optional bytes below are not read
        // out of them.
        end -= 8;
    }
    // Recorded only after the tail has corrected the counts, because Apply_Parse_HL computes the
    // slots from "clientmax".
    infoValues.Add("clientcount", Decimal(info.players));
    infoValues.Add("clientmax", Decimal(info.maxPlayers));
    // Both bytes are optional, and a value is added only when its byte is there. Apply_Parse_HL
    // relies on that: a missing "botcount" helps it tell versions of protocol 46 apart.
    if (pos < end) infoValues.Add("secure", Decimal(static_cast<uint8_t>(bytes[pos++])));
    if (pos < end) infoValues.Add("botcount", Decimal(static_cast<uint8_t>(bytes[pos++])));
    SetServerKindAndOs(info, type, os);
    game = info.protocol < 47 ? kGameHLWON : kGameHL;
    return true;
}

bool CServerQuery::Query_HL2Info(std::string_view bytes) {
    flags |= kInfoFlags;
    parseFamily = PF_HL;
    gamePort = 0;
    game = kGameHL2;
    infoValues.reserve(infoValues.size() + 7);  // the values below, in one allocation
    ByteReader in(bytes);
    info.protocol = in.U8();
    info.name = in.NulText();
    info.map = in.NulText();
    info.gameDir = in.NulText();
    LowerAsciiLetters(info.gameDir);
    infoValues.Add("gamedir", info.gameDir);
    info.description = in.NulText();
    infoValues.Add("gamename", info.description);
    const uint16_t app = in.U16LE();
    infoValues.Add("steamid", Decimal(app));
    info.players = in.U8();
    infoValues.Add("clientcount", Decimal(info.players));
    info.maxPlayers = in.U8();
    infoValues.Add("clientmax", Decimal(info.maxPlayers));
    infoValues.Add("botcount", Decimal(in.U8()));
    const char type = static_cast<char>(in.U8());
    const char os = static_cast<char>(in.U8());
    info.password = in.U8() != 0;
    infoValues.Add("secure", Decimal(in.U8()));
    // The three extra bytes must be passed over here, or the version text would start inside them.
    if (app == kAppTheShip) (void)in.View(3);
    info.version = "v" + std::string(in.NulText());
    SetServerKindAndOs(info, type, os);

    const std::string key = Decimal(app);
    // The application number is looked up as text in the "HL2" section. A match replaces the
    // general game number set above and leaves its entry in queryConfig, where Apply_Parse_HL
    // later finds "ChangeDir". Without a match both stay as they are.
    const CConfigValue section = GetQueryConfig("HL2");
    if (section.HasKey(key, true)) {
        queryConfig = section.GetEntry(key);
        game = FindGameDef(queryConfig.GetEntry("Game").GetString());
    }
    return true;
}

bool CServerQuery::Query_HLRules(std::string_view bytes) {
    flags |= QF_RULES | QF_GAME_PORT;
    parseFamily = PF_HL;
    gamePort = 0;
    ByteReader in(bytes);
    // The two leading bytes are passed over without being used; the end of the data bounds the
    // loop, not a number sent by the server.
    if (in.Skip(2)) {
        // Every pair whose name ends in its zero byte; the last value may
        // run to the end of a cut answer.
        std::string_view name;
        while (!in.AtEnd() && in.ReadCString(name) && !in.AtEnd())
            rules.Add(std::string(name), std::string(in.NulText()));
    }
    // Runs after the loop because "sv_contact" can stand anywhere among the rules.
    ExpandContactRules(rules.GetStringOr("sv_contact", ""));
    return true;
}

bool CServerQuery::Query_HLPlayers(std::string_view bytes) {
    flags |= QF_PLAYERS;
    parseFamily = PF_HL;
    ByteReader in(bytes);
    const uint8_t count = in.U8();
    // The count byte is only an upper bound, since a cut record ends the loop early. At most 255
    // records also means that i + 1 fits the 8-bit number.
    for (int i = 0; i < count; ++i) {
        (void)in.U8();  // the server's own index
        std::string_view name = in.NulText();
        const int32_t score = in.I32LE();
        const int32_t seconds = TruncatedSeconds(in.FloatLE());
        // A record cut by the end of the answer is dropped.
        if (in.Overrun()) break;
        // A record with no name, score or time is an unused place. It is skipped but still
        // counted, so if record 2 is empty the next player has number 3.
        if (name.empty() && score == 0 && seconds == 0) continue;
        CPlayerInfo player;
        player.number = static_cast<uint8_t>(i + 1);
        player.name = name;
        player.frags = score;
        // A time of -1 marks a bot and is shown as 0. The test follows the truncation, so -1.5
        // counts as -1 too, while -7 is no bot and is merely raised to 0.
        if (seconds == -1) {
            player.bot = 1;
            player.time = 0;
        } else {
            player.time = std::max(seconds, 0);
        }
        players.Add(player);
    }
    return true;
}

bool CServerQuery::Query_LogModStatus(std::string_view bytes) {
    // Without an entry nothing is parsed; the flag asks for a binding, and true keeps the answer
    // from counting as a failure.
    if (!entry) {
        flags |= QF_NEEDS_BINDING;
        return true;
    }
    ByteReader in(bytes);
    const std::string version = stateRules ? stateRules->GetStringOr("logmod_version", "") : std::string();
    // These two versions send no format byte, so reading one would swallow the first byte of the
    // contents word. With another version, or an unknown one, the byte must be there and be 1.
    if (version != "0.4 (MM)"sv && version != "0.4b (MM)"sv) {
        uint8_t format = 0;
        if (!in.ReadU8(format) || format != 1) return false;
    }
    uint32_t contents = 0;
    // Either of the two lowest bits makes the answer unreadable here. Bit 0x4 announces the player
    // list, and without it the answer is accepted with no players.
    if (!in.ReadU32LE(contents) || (contents & 0x3)) return false;
    if (!(contents & 0x4)) return true;
    uint16_t mask = 0;
    // The name bit is required and the top four bits must be clear, because a field this loop does
    // not know would shift all that follow it.
    if (!in.ReadU16LE(mask) || !(mask & 0x0002) || (mask & 0xF000)) return false;

    const bool counterStrike = (stateGame == kGameHL || stateGame == kGameHLWON) && stateInfo &&
                               EqualsNoCase(stateInfo->gameDir, "cstrike");
    const uint8_t count = in.U8();
    for (int i = 0; i < count; ++i) {
        CPlayerInfo p;
        // The mask holds for the whole list: each set bit puts its field into every record, in
        // rising order of the bits.
        if (mask & 0x0001) p.slot = in.U8();
        p.name = in.NulText();
        if (mask & 0x0004) p.frags = in.I16LE();
        if (mask & 0x0008) p.userId = static_cast<uint32_t>(in.I32LE());
        if (mask & 0x0010) {
            const uint32_t wonId = in.U32LE();
            // All bits set stands for no id, so globalId is then left untouched.
            if (wonId != 0xFFFFFFFFu) p.globalId.SetWONID(wonId);
        }
        if (mask & 0x0020) p.ping = static_cast<int16_t>(in.U16LE());
        if (mask & 0x0040) p.loss = static_cast<int16_t>(in.U16LE());
        if (mask & 0x0080) {
            const uint8_t team = in.U8();
            if (team == 255) p.team = "Spectator";
            else if (counterStrike && (team == 1 || team == 2)) p.team = team == 1 ? "CT" : "T";
        }
        if (mask & 0x0100) p.model = in.NulText();
        if (mask & 0x0200) p.rate = in.U16LE();
        if (mask & 0x0400) {
            const uint8_t state = in.U8();
            p.aliveState = state == 0 ? 1 : state == 1 ? 2 : 0;
        }
        // Read after the numeric id, so when the mask has both bits this text decides globalId.
        if (mask & 0x0800) p.globalId = CGlobalPlayerID::Parse(in.NulText());
        // Tested before the record is added, so one cut short is dropped while the complete ones
        // before it stay.
        if (in.Overrun()) break;
        players.Add(p);
    }
    flags |= QF_PLAYERS | QF_PLAYERS_PARTIAL;
    parseFamily = PF_HL;
    return true;
}

void CServerQuery::Apply_Parse_HL() {
    // Limits need only the rules, so they are filled before the method gives up for lack of
    // information.
    if (flags & QF_RULES) {
        flags |= QF_LIMITS;
        const CRuleList& r = rules;
        r.GetInt("mp_timelimit", limits.timeLimit);
        if (limits.timeLimit != 0) {
            // The three sources are tried in turn, each only while the result is still -1: two
            // duration texts first, then the plain number, where a negative value becomes 0. With
            // no time limit none is asked.
            limits.timeLeft = ParseDurationText(r.GetStringOr("cm_timeleft", ""));
            if (limits.timeLeft == -1) limits.timeLeft = ParseDurationText(r.GetStringOr("amx_timeleft", ""));
            int32_t left = 0;
            if (limits.timeLeft == -1 && r.GetInt("mp_timeleft", left)) limits.timeLeft = std::max(left, 0);
        }
        r.GetInt("mp_maxrounds", limits.roundLimit);
        r.GetInt("mp_winlimit", limits.scoreLimit);
        r.GetInt("mp_fraglimit", limits.fragLimit);
        limits.fragsLeft = r.GetIntOr("mp_fragsleft", 0);
        // A rules answer brings no server information of its own, so the known one is copied to
        // let version and slots be worked out. One without a name counts as not there.
        if (!(flags & QF_INFO) && stateInfo && !stateInfo->name.empty()) {
            info = *stateInfo;
            flags |= QF_INFO;
        }
    }
    const CRuleList& ruleList = GetRules();
    const CRuleList& values = GetInfoValues();
    const int gameKind = GetGame();
    if (!(flags & QF_INFO)) return;

    if (gameKind == kGameHLWON || gameKind == kGameHL) {
        const int protocol = info.protocol;
        if (protocol == 0) info.version = "?";
        else if (protocol == 45) info.version = "v1.1.0.8/9";
        else if (protocol == 46) {
            // One protocol number covers several releases, so the evidence is tried in order: no
            // rules at all, a missing rule, a missing bot count, and last the description.
            if (ruleList.empty()) info.version = "v1.1.1.0/1";
            else if (ruleList.Find("max_queries_sec") < 0) info.version = "v1.1.1.0";
            else if (values.Find("botcount") < 0) info.version = "v1.1.1.1";
            else if (info.description == "CounterStrike"sv) info.version = "v1.1.1.1d";
            else if (info.description == "Counter-Strike"sv) info.version = "v1.1.2.0+";
            else info.version = "v1.1.1.1d/2.0";
        } else if (protocol == 47) {
            info.version = "v1.1.2.0+";
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "Protocol %d", protocol);
            info.version = text;
        }
    }

    // Slots, in 64 bits so that no rule value can overflow the sums.
    int64_t maxPlayers = values.GetIntOr("clientmax", 0);
    int64_t reserved = 0;
    const int64_t d = ruleList.GetIntOr("reserve_type", 0) == 1 ? 1 : ruleList.GetIntOr("reserve_slots", 0);
    const bool old = info.version < "v1.1.1.1"sv;
    int32_t g = 0;
    if (old) {
        reserved += d;
    } else if (ruleList.GetInt("ami_sv_maxplayers", g)) {
        if (g == maxPlayers) {
            reserved += d;
        } else if (g > maxPlayers) {
            // The rule knows more slots than the server reports, and the difference is the
            // reserve: 20 reported and 22 in the rule give 2 reserved of 22.
            reserved = g - maxPlayers;
            maxPlayers = g;
        }
    }
    for (const char* name : {"amx_real_res_slots", "cm_real_reservedslots"}) {
        int64_t v = ruleList.GetIntOr(name, 0);
        // A negative value means hidden slots, which a server that is not old gets on top: -2 with
        // 20 reported gives 2 reserved of 22.
        if (v < 0) {
            v = -v;
            if (!old) maxPlayers += v;
        }
        reserved += v;
    }
    reserved += std::llabs(int64_t(ruleList.GetIntOr("reservedslot", 0)));
    info.maxPlayers = ClampU16(maxPlayers);
    info.reservedSlots = ClampU16(reserved);

    const int friendly = ruleList.GetIntOr("mp_friendlyfire", -1) & 0xFF;
    // A missing rule reads as -1, whose low byte is 255, and that is passed on as 255, apart from
    // off (0) and on (100).
    info.friendlyFire = friendly == 255 ? 255 : friendly == 0 ? 0 : 100;

    int32_t bots = 0;
    // Never more bots than players, and a negative count becomes 0.
    if (values.GetInt("botcount", bots)) info.bots = ClampU16(std::min<int64_t>(info.players, bots));

    const CConfigValue& changeDir = queryConfig.GetEntry("ChangeDir");
    if (changeDir.HasKey(info.gameDir, true)) info.gameDir = changeDir.GetEntry(info.gameDir).GetString();

    // Emptied first, so that add-ons which came with copied information do not stay beside the
    // ones found now.
    info.addOns.clear();
    DetectAddOns();
    const int amx = info.addOns.FindByName("AMX");
    const int amxx = info.addOns.FindByName("AMXX");
    // Both names with one version are taken for a single plug-in, and the AMX entry goes.
    // Different versions keep both.
    if (amx >= 0 && amxx >= 0 && info.addOns[size_t(amx)].version == info.addOns[size_t(amxx)].version)
        info.addOns.erase(info.addOns.begin() + amx);

    // All five names write the same field, so their order matters: a later one that is present
    // replaces an earlier one.
    for (const char* name : {"cm_nextmap", "amx_nextmap", "mani_nextmap", "bm_nextmap", "nextmap"})
        ruleList.GetString(name, info.nextMap);
}
