/*
 * Checks how an address is classed as loopback, local or remote, first against a fixed list of
 * interfaces and then against those of the machine.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "foundation/net/LocalNetworks.h"

namespace {

// inet_addr gives network byte order, the order used for addresses and masks throughout these
// tests.
uint32_t Ip(const char* dotted) { return inet_addr(dotted); }

TEST(LocalNetworks, ClassesBySubnet) {
    const CLocalNetworks nets({{Ip("127.0.0.1"), Ip("255.0.0.0")}, {Ip("192.168.1.20"), Ip("255.255.255.0")}});
    const struct {
        const char* ip;
        AddressClass expected;
    } cases[] = {
        {"127.0.0.1", kAddressLoopback}, {"127.0.0.2", kAddressLocal},   {"192.168.1.1", kAddressLocal},
        {"192.168.1.255", kAddressLocal}, {"192.168.2.1", kAddressRemote}, {"8.8.8.8", kAddressRemote},
    };
    for (const auto& c : cases) EXPECT_EQ(nets.Classify(Ip(c.ip)), c.expected) << c.ip;
    // Without interfaces only the loopback address is known.
    EXPECT_EQ(CLocalNetworks().Classify(Ip("127.0.0.1")), kAddressLoopback);
    EXPECT_EQ(CLocalNetworks().Classify(Ip("192.168.1.1")), kAddressRemote);
}

TEST(LocalNetworks, MachineHasItsLoopbackInterface) {
    EXPECT_TRUE(CLocalNetworks::HasSubnet(Ip("255.255.255.254")));
    EXPECT_FALSE(CLocalNetworks::HasSubnet(Ip("255.255.255.255")));
    // An all-ones or zero mask describes no subnet.
    EXPECT_FALSE(CLocalNetworks::HasSubnet(0));
    bool loopback = false;
    for (const auto& s : CLocalNetworks::ReadInterfaces()) {
        loopback |= s.ip == Ip("127.0.0.1");
        EXPECT_TRUE(CLocalNetworks::HasSubnet(s.mask));
    }
    if (!loopback) GTEST_SKIP() << "no loopback interface here";
    EXPECT_EQ(ClassifyAddress(Ip("127.0.0.2")), kAddressLocal);
}

}  // namespace
