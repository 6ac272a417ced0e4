#include "foundation/data/AddressRecords.h"

#include <cstring>

namespace {
// The ip goes to the archive as its four bytes in memory.
void SerializeIp(Archive& ar, uint32_t& ip) {
    unsigned char bytes[4];
    if (ar.IsStoring()) {
        std::memcpy(bytes, &ip, 4);
        ar.Writer().WriteBytes(bytes, 4);
    } else {
        ar.Reader().ReadBytes(bytes, 4);
        std::memcpy(&ip, bytes, 4);
    }
}
}  // namespace

void SerializeEndpointRecord(Archive& ar, uint32_t& ip, uint16_t& port) {
    // Loading fills locals first so a short record leaves the fields as they were.
    uint32_t address = ip;
    uint16_t number = port;
    SerializeIp(ar, address);
    ar.Field(number);
    ip = address;
    port = number;
}

void SerializeHostAddressRecord(Archive& ar, std::string& host, uint32_t& ip, uint16_t& port, bool withIp) {
    if (ar.IsStoring()) {
        ar.Writer().WriteString(host);
        if (withIp) SerializeIp(ar, ip);
        ar.Writer().WriteU32(port);
        return;
    }
    ArchiveReader& in = ar.Reader();
    std::string text = in.ReadString();
    uint32_t address = 0xFFFFFFFF;
    if (withIp) SerializeIp(ar, address);
    uint32_t port32 = in.ReadU32();
    host = std::move(text);
    ip = address;
    port = static_cast<uint16_t>(port32);
}
