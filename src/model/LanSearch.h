#pragma once
// The LAN search datagrams: the request every running copy of the program
// with its LAN server answers on UDP port 7140, and the reply that lists the
// servers of that copy's LAN server list. The pacing of a pass lives in
// CServerList::UpdateLanSearch.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CGameDef;
class CServerEntry;
class CServerList;
class GameTable;

inline constexpr uint16_t kLanSearchPort = 7140;
// ff ff ff ff "QVOXLANSEARCH" 00
inline constexpr std::string_view kLanSearchRequest{"\xFF\xFF\xFF\xFFQVOXLANSEARCH\0", 18};

// One server of a reply.
struct LanServerRecord {
    uint16_t kind = 0;       // game kind
    uint32_t ip = 0;         // network order
    uint16_t port = 0;
    uint16_t queryPort = 0;  // 0 none
    bool operator==(const LanServerRecord&) const = default;
};

// A request a LAN server answers: the request's first 17 bytes alone, or
// all 18 of them.
bool IsLanSearchRequest(std::string_view datagram);
// A datagram that begins with the request's 18 bytes.
bool IsLanSearchReply(std::string_view datagram);
// The records of a reply, read while a whole record remains; a record of a
// kind not below gameCount ends the reading (the ones before it stay).
std::vector<LanServerRecord> ReadLanSearchReply(std::string_view datagram, size_t gameCount);
// The reply a LAN server sends for its records.
std::string BuildLanSearchReply(const std::vector<LanServerRecord>& records);
// Records in one reply datagram at most: 18 + 138 x 10 = 1,398 bytes stay
// below the usual link size, so no reply depends on fragments.
inline constexpr size_t kLanRecordsPerReply = 138;
// The replies for records, in order: the header alone when there are none.
std::vector<std::string> BuildLanSearchReplies(const std::vector<LanServerRecord>& records);

// The games a LAN search can probe, ascending: joinable ones with a LAN
// query protocol.
std::vector<int> LanSearchableGames(const GameTable& games);
// A game's range around its LAN default query port: one below to ten above.
uint32_t DefaultLanPortRange(const CGameDef& game);

// Takes a LAN search reply into the list when it is a LAN search list: every
// record whose address is not in the list yet becomes an entry of the
// record's game kind, handed to add (which puts it into the list), then the
// running pass ends. False when the datagram is no LAN search reply; a reply
// is consumed (true) whatever the list.
bool TakeLanSearchReply(CServerList& list, std::string_view datagram,
                        const std::function<void(const CServerEntry&)>& add);
