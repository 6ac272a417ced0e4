// Battlefield console replies, read by the newest command the user sent.
#include <gtest/gtest.h>

#include "DialectServer.h"
#include "model/ServerChange.h"
#include "foundation/net/Endpoint.h"

namespace {

using testsupport::DialectServer;

// Holds 32 hex digits with letters of both cases, so a key that passes through the reader and
// FromBF1942 covers each.
const std::string kHash = "0123456789abcdef0123456789ABCDEF";

using BanTexts = std::vector<std::pair<std::string, std::string>>;

// Leaves out the written field, so a ban whose ID text is empty needs a separate check of what the
// console wrote.
BanTexts Bans(const std::vector<RconBanRecord>& list) {
    BanTexts out;
    for (const auto& b : list) out.emplace_back(b.id.ToString(), b.duration);
    return out;
}

TEST(BFReply, MapsAndBansByTheNewestCommand) {
    DialectServer s(RconProtocol::BF2, {});
    // The capitals matter: the command is recognised whatever its letter case.
    s.Ask("GAME.LISTMAPS");
    EXPECT_EQ(s.Reply("Map: 'strike_at_karkand' Mod:bf2 GPM:gpm_cq\nMap: x Mod:bf2\nMap: 'a b' Mod:xpack GPM:coop\n"),
              RLK_MAPS);
    // Name, mod and mode are joined with blanks and fill both halves of the entry. "Map: x
    // Mod:bf2" has no GPM part and gives no entry.
    EXPECT_EQ(s.Rcon().maps, (std::vector<RconMapEntry>{{"strike_at_karkand bf2 gpm_cq", "strike_at_karkand bf2 gpm_cq"},
                                                        {"a b xpack coop", "a b xpack coop"}}));
    EXPECT_EQ(int64_t(s.Rcon().mapsTime), DialectServer::kNow);

    s.Ask("admin.listBannedAddresses");
    // This older ban must be gone afterwards, because a listing replaces the list instead of
    // adding to it.
    s.Rcon().ipBans.push_back({CGlobalPlayerID::FromIP("9.9.9.9"), "old", "9.9.9.9"});
    {
        // A name is kept as written, never looked up.
        ScopedHostResolver noLookup([](std::string_view name) -> uint32_t {
            ADD_FAILURE() << "looked up " << name;
            return 0;
        });
        EXPECT_EQ(s.Reply("IP: 1.2.3.4 perm\nfoo\nIP: 5.6.7.8 round 3\nIP: ban.invalid perm\n"), RLK_LISTIP);
    }
    EXPECT_EQ(Bans(s.Rcon().ipBans), (BanTexts{{"5.6.7.8", "round 3"}, {"1.2.3.4", "perm"}, {"", "perm"}}));
    EXPECT_EQ(s.Rcon().ipBans[2].written, "ban.invalid");

    s.Ask("admin.listbannedkeys");
    EXPECT_EQ(s.Reply("Key: " + kHash + " perm\nKey: short perm\nIP: 1.2.3.4 perm\n"), RLK_LISTID);
    // Two of the three lines become records, and the IP list keeps its three, so a key listing
    // changes the ID list alone.
    ASSERT_EQ(s.Rcon().idBans.size(), 2u);
    EXPECT_EQ(s.Rcon().idBans[0].id, CGlobalPlayerID::FromBF1942(kHash));
    EXPECT_EQ(s.Rcon().ipBans.size(), 3u);

    // A ban-list reply without a valid line empties the list.
    s.Ask("admin.listBannedAddresses");
    EXPECT_EQ(s.Reply("no bans\n"), RLK_LISTIP);
    EXPECT_TRUE(s.Rcon().ipBans.empty());

    s.Ask("game.sayall hello");
    // The same text fills the list after a listing command; after a chat command it is plain reply
    // text.
    EXPECT_EQ(s.Reply("IP: 1.2.3.4 perm\n"), RLK_REPLY);
    EXPECT_TRUE(s.Rcon().ipBans.empty());
    // A Battlefield 2 console takes its commands behind "exec".
    s.Ask("exec admin.listBannedAddresses");
    EXPECT_EQ(s.Reply("IP: 1.2.3.4 perm\n"), RLK_LISTIP);
    EXPECT_EQ(s.Rcon().ipBans.size(), 1u);
}

TEST(BFReply, PlayerLinesSetNumberSlotAddressAndKey) {
    DialectServer s(RconProtocol::BF, {"Al Bo", "Cy", "Di", "Ed"});
    s.Ask("game.listPlayers");
    EXPECT_EQ(s.Reply("Id: 3 - Al Bo is remote ip: 10.0.0.1:1234 hash:  " + kHash + " \n"
                      "Id:12 - Cy is remote ip: 10.0.0.2:1234\n"
                      "Id: x - Di is remote ip: 10.0.0.3:1234\n"  // no number
                      "Id: 4 - Ed is remote\n"
                      "Id: 5 - Nobody is remote ip: 10.0.0.4:1\n"
                      "Id:1 - is remote ip: x\n"  // the name would begin after its end
                      "Id:1\n"),
              RLK_REPLY);
    // Comparing with the whole constant demands all of its bits, where a test for nonzero would
    // accept one.
    EXPECT_EQ(s.mask & kServerChangePlayers, kServerChangePlayers);
    // Player returns a copy. Binding it to a const reference keeps that copy alive to the end of
    // the test, but it would not show later changes.
    const CPlayerInfo& al = s.Player("Al Bo");
    EXPECT_EQ(al.number, 3);
    EXPECT_EQ(al.slot, 3);
    EXPECT_EQ(al.address, "10.0.0.1:1234");
    EXPECT_EQ(al.globalId, CGlobalPlayerID::FromBF1942(kHash));
    EXPECT_EQ(s.Player("Cy").number, 12);
    EXPECT_EQ(s.Player("Cy").address, "10.0.0.2:1234");
    EXPECT_EQ(s.Player("Cy").globalId.GetKind(), 0);
    // A line whose number cannot be read, or that lacks the address part, leaves its player
    // without a slot, which reads as 255.
    EXPECT_EQ(s.Player("Di").slot, 255);
    EXPECT_EQ(s.Player("Ed").slot, 255);
}

}  // namespace
