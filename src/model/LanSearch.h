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

class CServerEntry;
class CServerList;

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

// A datagram that begins with the request's 18 bytes.
bool IsLanSearchReply(std::string_view datagram);
// The records of a reply, read while a whole record remains; a record of a
// kind not below gameCount ends the reading (the ones before it stay).
std::vector<LanServerRecord> ReadLanSearchReply(std::string_view datagram, size_t gameCount);
// The reply a LAN server sends for its records.
std::string BuildLanSearchReply(const std::vector<LanServerRecord>& records);

// Takes a LAN search reply into the list when it is a LAN search list: every
// record whose address is not in the list yet becomes an entry of the
// record's game kind, handed to add (which puts it into the list), then the
// running pass ends. False when the datagram is no LAN search reply; a reply
// is consumed (true) whatever the list.
bool TakeLanSearchReply(CServerList& list, std::string_view datagram,
                        const std::function<void(const CServerEntry&)>& add);
