/*
 * Handles both sides of a LAN search. The answering side recognises a request and packs its
 * servers into datagrams with BuildLanSearchReplies; the searching side passes each datagram to
 * TakeLanSearchReply, which decodes the records and adds the servers its list lacks. Reader and
 * writer must agree on the layout after the header: kind, address, port, query port. The 16-bit
 * fields go low byte first, while the address bytes are copied as stored.
 */
#include "model/LanSearch.h"

#include <algorithm>
#include <cstring>

#include "config/games/GameDef.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "foundation/data/ByteReader.h"

namespace {

// Two bytes of kind, four of address and two for each port. sizeof(LanServerRecord) would not do,
// as padding can make it larger.
constexpr size_t kRecordSize = 10;

}  // namespace

bool IsLanSearchRequest(std::string_view datagram) {
    // The tag is the request without its closing NUL; a datagram of any length other than 17 or 18
    // is refused.
    const std::string_view tag = kLanSearchRequest.substr(0, kLanSearchRequest.size() - 1);
    return (datagram.size() == tag.size() || datagram == kLanSearchRequest) && datagram.starts_with(tag);
}

bool IsLanSearchReply(std::string_view datagram) { return datagram.starts_with(kLanSearchRequest); }

std::vector<LanServerRecord> ReadLanSearchReply(std::string_view datagram, size_t gameCount) {
    std::vector<LanServerRecord> out;
    if (!IsLanSearchReply(datagram)) return out;
    ByteReader reader(datagram);
    if (!reader.Skip(kLanSearchRequest.size())) return out;
    out.reserve(reader.Remaining() / kRecordSize);
    // Leftover bytes too few for a whole record are ignored.
    while (reader.Remaining() >= kRecordSize) {
        LanServerRecord r;
        std::string_view ip;
        if (!reader.ReadU16LE(r.kind) || !reader.ReadView(4, ip) || !reader.ReadU16LE(r.port) ||
            !reader.ReadU16LE(r.queryPort))
            break;
        if (r.kind >= gameCount) break;
        // The address stands as in a socket address: network order as stored.
        std::memcpy(&r.ip, ip.data(), 4);
        out.push_back(r);
    }
    return out;
}

std::string BuildLanSearchReply(const std::vector<LanServerRecord>& records) {
    std::string out(kLanSearchRequest);
    out.reserve(out.size() + records.size() * kRecordSize);
    auto u16 = [&](uint16_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char(v >> 8));
    };
    for (const LanServerRecord& r : records) {
        u16(r.kind);
        out.append(reinterpret_cast<const char*>(&r.ip), 4);
        u16(r.port);
        u16(r.queryPort);
    }
    return out;
}

std::vector<std::string> BuildLanSearchReplies(const std::vector<LanServerRecord>& records) {
    std::vector<std::string> out;
    size_t at = 0;
    // The body runs once even for no records, giving the header-only reply. 300 records go out as
    // 138, 138 and 24.
    do {
        const size_t n = std::min(kLanRecordsPerReply, records.size() - at);
        out.push_back(BuildLanSearchReply({records.begin() + ptrdiff_t(at), records.begin() + ptrdiff_t(at + n)}));
        at += n;
    } while (at < records.size());
    return out;
}

std::vector<int> LanSearchableGames(const GameTable& games) {
    std::vector<int> out;
    for (int i = 0; i < games.count; ++i) {
        const CGameDef& game = games.defs[size_t(i)];
        // Relies on the enum order: the protocols from HL up to, but not including, None count as
        // LAN protocols.
        const bool lan = game.LanProtocol >= LanQueryFamily::HL && game.LanProtocol < LanQueryFamily::None;
        if (game.HasFlag(kGameConnect) && lan) out.push_back(i);
    }
    return out;
}

uint32_t DefaultLanPortRange(const CGameDef& game) {
    const uint32_t port = game.LanDefaultQueryPort;
    const uint32_t first = port > 0 ? port - 1 : 0;
    const uint32_t last = std::min<uint32_t>(port + 10, 0xFFFF);
    // The last port sits in the high 16 bits, the first in the low. Port 27015 gives 27014 to
    // 27025; 65530 is capped at 65535.
    return last << 16 | first;
}

bool TakeLanSearchReply(CServerList& list, std::string_view datagram,
                        const std::function<void(const CServerEntry&)>& add) {
    if (!IsLanSearchReply(datagram)) return false;
    if (list.listType != CServerList::kLanSearch) return true;
    CServerStateRegistry& registry = list.Services().registry;
    const core::ServerModelContext& context = registry.Dummy().Context();
    const GameTable& table = context.gameTable ? *context.gameTable : CurrentGameTable();
    for (const LanServerRecord& r : ReadLanSearchReply(datagram, size_t(table.count))) {
        if (list.IsFull()) break;
        // Looked up anew for each record, so a server repeated in one reply is skipped too,
        // provided add has put the first into the list.
        if (list.FindServerIndex(r.ip, r.port, r.queryPort) != -1) continue;
        CHostAddress address;
        address.SetEndpoint(CEndpoint(r.ip, r.port));
        CServerEntry entry(registry, address, r.queryPort, CServerUserData());
        entry.State().SetGameKind(r.kind);
        if (add) add(entry);
        else list.AddServer(entry);
    }
    // Reached even when the list was full or no record was new, so any reply to a LAN search list
    // is reported.
    list.lanSearch.OnReply(context.Now());
    return true;
}
