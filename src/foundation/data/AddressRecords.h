#pragma once
// Archive records of a network address, byte for byte as stored files hold
// them. The endpoint and host-address classes serialize through these.
//
//   endpoint:      ip (4 bytes as held: network order), port (u16 LE)
//   host address:  host text (counted string), [ip (4 bytes, network order)
//                  when withIp], port (u32 LE; its low 16 bits on loading)
#include <cstdint>
#include <string>

#include "foundation/data/Archive.h"

// ip is held in network byte order: its first byte in memory is the first
// number of the dotted form.
void SerializeEndpointRecord(Archive& ar, uint32_t& ip, uint16_t& port);

// Loading without withIp (older files) sets ip to 0xFFFFFFFF (unresolved);
// the caller then looks the host text up.
void SerializeHostAddressRecord(Archive& ar, std::string& host, uint32_t& ip, uint16_t& port, bool withIp);
