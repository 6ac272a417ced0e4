// The native query protocol of the Unreal Engine 2 games: the information
// answer fills the result at once; rules and players come in several
// datagrams with no count and no end marker, so they are collected per
// address and completed by the sweep of the pending answers. Then the rule
// interpretation of the family.
#include "query/Unreal2.h"

#include <algorithm>

#include "config/games/GameDef.h"
#include "foundation/text/TextConvert.h"
#include "query/PendingAnswers.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

// Senders are unchecked: a collection keeps at most this many of each, and
// what comes beyond is dropped.
constexpr size_t kMaxCollectedRules = 4096;
constexpr size_t kMaxCollectedPlayers = 4096;

// The Query configuration section of a protocol number; null for a number
// this family does not speak.
const char* SectionOf(uint32_t protocol) {
    switch (protocol) {
        case 0x78:
        case 0x79: return "UT2a";
        case 0x7F:
        case 0x80: return "UT2b";
        default: return nullptr;
    }
}

uint16_t CountOf(int32_t value) { return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xFFFF)); }

// The game an entry of a Query section names in its first element.
int GameOfEntry(const CConfigValue& entry) {
    return FindGameDef(entry.IsVector() ? entry.GetElement(0).GetString() : entry.GetString());
}

bool ReadInfo(CServerQuery& q, ByteReader& in, const char* sectionName) {
    CServerInfo info;
    std::string ignored;
    (void)in.U32LE();  // server id
    (void)ReadUt2String(in, ignored);
    const uint16_t gamePort = static_cast<uint16_t>(in.U32LE() & 0xFFFF);
    (void)in.U32LE();  // query port
    (void)ReadUt2String(in, info.name);
    (void)ReadUt2String(in, info.map);
    (void)ReadUt2String(in, info.description);
    info.gameDir = info.description;
    info.players = CountOf(in.I32LE());
    info.maxPlayers = CountOf(in.I32LE());
    // Bytes after the maximum are not read; an answer cut before it is refused.
    if (in.Overrun()) return false;

    q.flags |= QF_INFO | QF_GAME_PORT | QF_ANSWERED;
    q.gamePort = gamePort;
    q.info = std::move(info);
    const CConfigValue section = GetQueryConfig(sectionName);
    const std::string& type = q.info.gameDir;
    const int game = GameOfEntry(section.GetEntry(section.HasKey(type, true) ? std::string_view(type) : "DEFAULT"sv));
    if (game != 0) {
        q.game = game;
        q.flags |= QF_GAME;
    }
    return true;
}

size_t RuleBytes(const CServerRule& rule) { return rule.name.size() + rule.value.size(); }
size_t PlayerBytes(const CPlayerInfo& player) { return sizeof(CPlayerInfo) + player.name.size(); }

// Appends from to the end of to while both caps allow.
template <class List, class Measure>
void AppendCapped(List& to, List& from, size_t current, size_t maxCount, Measure bytesOf) {
    for (auto&& item : from) {
        const size_t bytes = bytesOf(item);
        if (to.size() >= maxCount || current + bytes > CPendingAnswers::kMaxCollectionBytes) return;
        current += bytes;
        to.push_back(std::move(item));
    }
}

bool CollectRules(CServerQuery& q, ByteReader& in, uint32_t protocol) {
    CPendingAnswers* pending = q.pendingAnswers;
    if (!pending) return false;
    CRuleList list;
    // At least one pair; a pair cut by the end is dropped.
    do {
        std::string name, value;
        if (!ReadUt2String(in, name) || !ReadUt2String(in, value)) break;
        list.Add(name, value);
    } while (!in.AtEnd() && list.size() < kMaxCollectedRules);
    if (list.empty()) return false;

    if (Ut2PendingRules* stored = pending->ut2PendingRules.Find(q.address)) {
        // The same datagram twice changes nothing. Otherwise the larger part
        // comes first; the time stays that of the first datagram.
        if (stored->rules == list) return true;
        if (stored->rules.size() < list.size()) std::swap(stored->rules, list);
        AppendCapped(stored->rules, list, stored->Bytes(), kMaxCollectedRules, RuleBytes);
        return true;
    }
    Ut2PendingRules& created = pending->ut2PendingRules.FindOrCreate(q.address, pending->Now());
    created.protocol = static_cast<int>(protocol);
    created.gamePort = q.gamePort;
    AppendCapped(created.rules, list, 0, kMaxCollectedRules, RuleBytes);
    return true;
}

bool CollectPlayers(CServerQuery& q, ByteReader& in) {
    CPendingAnswers* pending = q.pendingAnswers;
    if (!pending) return false;
    CPlayerList list;
    // At least one record; a record cut by the end is dropped.
    do {
        CPlayerInfo player;
        player.userId = in.U32LE();
        const bool named = ReadUt2String(in, player.name, false);
        player.ping = static_cast<int16_t>(in.I32LE() & 0xFFFF);
        player.frags = in.I32LE();
        (void)in.I32LE();
        if (!named || in.Overrun()) break;
        player.number = static_cast<uint8_t>(list.size() + 1);
        list.push_back(std::move(player));
    } while (!in.AtEnd() && list.size() < kMaxCollectedPlayers);

    if (Ut2PendingPlayers* stored = pending->ut2PendingPlayers.Find(q.address)) {
        // A datagram is taken for a repeat when it has as many players and
        // the same first name.
        CPlayerList& players = stored->players;
        const bool differs = players.size() != list.size() ||
                             (!players.empty() && !list.empty() && players[0].name != list[0].name);
        if (!differs) return true;
        if (players.size() < list.size()) std::swap(players, list);
        AppendCapped(players, list, stored->Bytes(), kMaxCollectedPlayers, PlayerBytes);
        for (size_t i = 0; i < players.size(); ++i) players[i].number = static_cast<uint8_t>(i + 1);
        return true;
    }
    Ut2PendingPlayers& created = pending->ut2PendingPlayers.FindOrCreate(q.address, pending->Now());
    created.gamePort = q.gamePort;
    AppendCapped(created.players, list, 0, kMaxCollectedPlayers, PlayerBytes);
    return true;
}

}  // namespace

bool ReadUt2String(ByteReader& in, std::string& text, bool skipMarker) {
    text.clear();
    uint8_t first = 0;
    if (!in.ReadU8(first)) return false;
    if (first == 0) return true;
    uint64_t count = first & 0x3F;
    if (first & 0x40) {
        int shift = 6;
        for (int i = 0; i < 4; ++i, shift += 7) {
            uint8_t more = 0;
            if (!in.ReadU8(more)) return false;
            count |= uint64_t(more & 0x7F) << shift;
            if (!(more & 0x80)) break;
        }
    } else if (uint8_t marker = 0; skipMarker && in.PeekU8(marker) && marker == 0x01) {
        (void)in.Skip(1);
    }
    const bool wide = first & 0x80;
    const uint64_t bytes = wide ? count * 2 : count;
    std::string_view field;
    if (!in.ReadView(static_cast<size_t>(bytes), field)) return false;
    if (wide) {
        size_t units = 0;
        while (units < field.size() / 2 && (field[2 * units] != '\0' || field[2 * units + 1] != '\0')) ++units;
        text = Utf16LeToUtf8(field.substr(0, 2 * units));
    } else {
        text.assign(field.substr(0, field.find('\0')));
    }
    return true;
}

bool CServerQuery::Query_UT2(std::string_view datagram) {
    ByteReader in(datagram);
    uint32_t protocol = 0;
    uint8_t type = 0;
    if (!in.ReadU32LE(protocol) || !in.ReadU8(type)) return false;
    const char* section = SectionOf(protocol);
    if (!section) return false;
    gamePort = static_cast<uint16_t>(address.port - 1);
    parseFamily = PF_UT2;
    switch (type) {
        case 0: return ReadInfo(*this, in, section);
        case 1: return CollectRules(*this, in, protocol);
        case 2: return CollectPlayers(*this, in);
        default: return false;
    }
}

void CServerQuery::Apply_Parse_UT2() {
    const CRuleList& values = GetInfoValues();
    if (flags & QF_INFO_VALUES) {
        // A completed rules collection: the rest of the information is the
        // server's, and the limits come from the new values.
        if (!(flags & QF_INFO) && stateInfo) {
            info = *stateInfo;
            flags |= QF_INFO;
        }
        if (!(flags & QF_LIMITS)) {
            if (stateLimits) limits = *stateLimits;
            flags |= QF_LIMITS;
        }
    }
    if (flags & QF_INFO) {
        const std::string mode = values.GetStringOr("servermode", "");
        info.serverType = mode == "dedicated"sv ? 2 : mode == "listen"sv ? 1 : 0;
        bool password = info.password != 0;
        values.GetBool("password", password);
        values.GetBool("GamePassword", password);
        info.password = password;
        int32_t friendlyFire = 0;
        if (values.GetInt("FriendlyFireScale", friendlyFire))
            info.friendlyFire = static_cast<uint8_t>(friendlyFire & 0xFF);
        info.addOns.clear();
        DetectAddOns("Mutator");
    }
    if (flags & QF_LIMITS) {
        limits.Reset();
        values.GetInt("timelimit", limits.timeLimit);
        values.GetInt("roundlimit", limits.roundLimit);
        values.GetInt("GoalScore", limits.fragLimit);
        values.GetInt("winlimit", limits.scoreLimit);
    }
}
