/*
 * Checks what the settings getters return with nothing stored, and that a value written later
 * shows up at the next call without a reload. Ports outside the valid range fall back to the
 * default.
 */
#include "master/MasterSettings.h"

#include <gtest/gtest.h>

#include "support/IsolatedSettings.h"

using namespace master;

TEST(MasterSettings, DefaultsAndStoredValuesAreReadAtEachUse) {
    testsupport::IsolatedSettings settings;
    EXPECT_EQ(MasterHost(), "");
    for (int i = 0; i < kAddressServers; ++i) EXPECT_EQ(AddressServerHost(i), "");
    EXPECT_EQ(MasterTcpPort(), 12450);
    EXPECT_EQ(MasterUdpPort(), 12400);
    EXPECT_EQ(AddressEchoPort(), 63719);
    EXPECT_EQ(UpdateListUrl(), "");
    EXPECT_EQ(RegisterUrl(), "");
    EXPECT_EQ(ForgotPasswordUrl(), "");

    ASSERT_TRUE(CRegistrySettings::WriteString("Master Server", "MasterHost", "master.example"));
    ASSERT_TRUE(CRegistrySettings::WriteString("Master Server", "GetIPServer2Host", "ip3.example"));
    ASSERT_TRUE(CRegistrySettings::WriteDword("Master Server", "TcpPort", 40000));
    ASSERT_TRUE(CRegistrySettings::WriteString("Settings", "UrlRegister", "http://register.example/"));
    EXPECT_EQ(MasterHost(), "master.example");
    // The number in the value's name is the index itself, counted from 0, so "GetIPServer2Host"
    // belongs to index 2.
    EXPECT_EQ(AddressServerHost(2), "ip3.example");
    EXPECT_EQ(AddressServerHost(3), "");
    // A negative index gives an empty host.
    EXPECT_EQ(AddressServerHost(-1), "");
    EXPECT_EQ(MasterTcpPort(), 40000);
    EXPECT_EQ(RegisterUrl(), "http://register.example/");

    // A port no socket can have gives the default.
    for (uint32_t stored : {0u, 65536u, 0xffffffffu}) {
        // 65536 is one past the largest port and would become 0 if it were just narrowed to 16
        // bits.
        ASSERT_TRUE(CRegistrySettings::WriteDword("Master Server", "UdpPort", stored));
        EXPECT_EQ(MasterUdpPort(), 12400) << stored;
    }
}
