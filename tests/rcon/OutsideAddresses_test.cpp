// Addresses read from what servers send and from files: a word that is no
// dotted IPv4 address gives no address and keeps its text, and nothing read
// from outside ever looks a name up. A resolver that fails the test stands
// in for the system's throughout.
#include <gtest/gtest.h>

#include "model/LogLine.h"
#include "model/ServerState.h"
#include "foundation/net/Endpoint.h"
#include "foundation/text/Str.h"
#include "query/DiscardingQuery.h"
#include "rcon/replies/ListReply.h"
#include "rcon/replies/RconReply.h"
#include "support/IsolatedSettings.h"

namespace {

uint32_t NoLookup(std::string_view name) {
    ADD_FAILURE() << "looked up " << std::string(name);
    return kIpNone;
}

class OutsideAddressesTest : public ::testing::Test {
protected:
    struct Ban {
        std::string address;  // ToString of the ID; empty when it is none
        std::string written;
        bool operator==(const Ban&) const = default;
    };
    std::vector<Ban> IpBans() {
        std::vector<Ban> out;
        for (const RconBanRecord& b : state.Rcon().ipBans) out.push_back({b.id.ToString(), b.written});
        return out;
    }
    void Feed(void (*reader)(CServerState&, const RconLines&, CServerLogLine&), const char* text) {
        const RconLines lines = SplitReply(text);
        CServerLogLine line;
        reader(state, lines, line);
    }

    ScopedHostResolver failing{NoLookup};
    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerState state{context, CEndpoint(0x0100007F, 27015)};
};

TEST_F(OutsideAddressesTest, BanWordsThatAreNoAddressesStayText) {
    const struct {
        const char* value;
        std::vector<Ban> bans;
    } cases[] = {
        {"1.2.3.4 ban.invalid", {{"1.2.3.4", "1.2.3.4"}, {"", "ban.invalid"}}},
        {"1.2.3.4 localhost", {{"1.2.3.4", "1.2.3.4"}, {"", "localhost"}}},
        {"example.com", {{"", "example.com"}}},
        {"255.255.255.255 0.0.0.0 1.2.3 01.2.3.4x", {{"", "255.255.255.255"}, {"", "0.0.0.0"}, {"", "1.2.3"},
                                                      {"", "01.2.3.4x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ApplyRconVariable(state, "g_banIPs", c.value);
        EXPECT_EQ(IpBans(), c.bans);
    }
}

TEST_F(OutsideAddressesTest, NoReaderOfOutsideTextLooksANameUp) {
    // The fixed-column ban lists of Half-Life and Source.
    Feed(ParseHLBanLists, "IP filter list:\nabc.def.ghi.jkl : permanent\n  1.  2.  3.  4 : 5.000 min\n");
    EXPECT_EQ(IpBans(), (std::vector<Ban>{{"1.2.3.4", "1.2.3.4"}, {"", "abc.def.ghi.jkl"}}));
    Feed(ParseSourceBanLists, "IP filter list:\n1     a.  b.  c.  d : permanent\n");
    EXPECT_EQ(IpBans(), (std::vector<Ban>{{"", "a.b.c.d"}}));

    // Player IDs of the IP kind (the player database's text form and editor).
    EXPECT_EQ(CGlobalPlayerID::ParseAs(CGlobalPlayerID::kIP, "localhost").GetKind(), CGlobalPlayerID::kNone);
    EXPECT_EQ(CGlobalPlayerID::FromIP("10.0.0.1").ToString(), "10.0.0.1");

    // A log line's player reference.
    CLogPlayer player;
    EXPECT_TRUE(player.Parse("Bob<2><example.com><CT>"));

    // A forwarded answer naming its server by a host name is refused.
    CDiscardingQuery query(CEndpoint(0x0100007F, 27015));
    EXPECT_FALSE(query.ParseAnswer(std::string("LOGFWD example.com:27015\0\xff\xff\xff\xffl text", 35)));
    EXPECT_EQ(query.address, CEndpoint(0x0100007F, 27015));

    // "ip[:port]" of outside text.
    CEndpoint e;
    EXPECT_TRUE(e.ParseNumeric(" 10.0.0.2:27016 rest", 27015));
    EXPECT_EQ(e, CEndpoint(0x0200000A, 27016));
    EXPECT_TRUE(e.ParseNumeric("10.0.0.2", 27015));
    EXPECT_EQ(e.port, 27015);
    for (const char* text : {"example.com:27015", "localhost", "0.0.0.0:1", "255.255.255.255:1", "10.0.0.2:x", ""}) {
        EXPECT_FALSE(e.ParseNumeric(text, 27015)) << text;
        EXPECT_EQ(e, CEndpoint(kIpNone, 0));
    }

    // A list file of an older version, which stored the host text only.
    ArchiveWriter w;
    w.WriteString("game.example");
    w.WriteU32(27015);
    const std::string bytes = w.Take();
    ArchiveReader r(bytes);
    Archive ar(r);
    CHostAddress address;
    SerializeHostAddress(ar, address, false);
    EXPECT_EQ(address.host, "game.example");
    EXPECT_EQ(address.endpoint, CEndpoint(kIpNone, 27015));
}

}  // namespace
