#pragma once
// Where an IPv4 address lies as seen from this machine: the loopback
// address, a subnet of one of the machine's interfaces, or elsewhere. The
// server intake asks this before it adds unknown servers to a LAN list or
// reports a server to the master server.
#include <cstdint>
#include <vector>

enum AddressClass : int {
    kAddressLoopback = 0,  // 127.0.0.1
    kAddressLocal = 1,     // on the subnet of a local interface
    kAddressRemote = 2,
};

class CLocalNetworks {
public:
    // One interface: its address and netmask, network order.
    struct Subnet {
        uint32_t ip = 0;
        uint32_t mask = 0;
    };

    CLocalNetworks() = default;
    explicit CLocalNetworks(std::vector<Subnet> subnets) : subnets_(std::move(subnets)) {}

    // The machine's IPv4 interfaces that are up, read once on first use.
    static const CLocalNetworks& System();
    // Reads the interfaces now, those with a subnet; empty when the system
    // cannot list them.
    static std::vector<Subnet> ReadInterfaces();
    // A mask of all ones is an address alone (a point-to-point or /32 one),
    // and a mask of none would take in every address.
    static bool HasSubnet(uint32_t mask) { return mask != 0 && mask != 0xFFFFFFFFu; }

    AddressClass Classify(uint32_t ip) const;
    const std::vector<Subnet>& Subnets() const { return subnets_; }

private:
    std::vector<Subnet> subnets_;
};

// CLocalNetworks::System().Classify.
AddressClass ClassifyAddress(uint32_t ip);
// Loopback or a local subnet: a peer on this machine or its networks.
inline bool IsLocalAddressClass(AddressClass c) { return c == kAddressLoopback || c == kAddressLocal; }
