/*
 * Lists the interfaces that are up and have an IPv4 subnet, and places an address by comparing its
 * network bits with theirs.
 */
#include "foundation/net/LocalNetworks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<CLocalNetworks::Subnet> CLocalNetworks::ReadInterfaces() {
    std::vector<Subnet> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, so the pointers are tested before the family is
        // read.
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_UP) == 0) continue;
        Subnet s;
        s.ip = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        s.mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        if (HasSubnet(s.mask)) out.push_back(s);
    }
    freeifaddrs(list);
    return out;
}

const CLocalNetworks& CLocalNetworks::System() {
    static const CLocalNetworks networks(ReadInterfaces());
    return networks;
}

AddressClass CLocalNetworks::Classify(uint32_t ip) const {
    if (ip == htonl(INADDR_LOOPBACK)) return kAddressLoopback;
    for (const Subnet& s : subnets_)
        if ((ip & s.mask) == (s.ip & s.mask)) return kAddressLocal;
    return kAddressRemote;
}

AddressClass ClassifyAddress(uint32_t ip) { return CLocalNetworks::System().Classify(ip); }
