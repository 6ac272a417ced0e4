/*
 * Reads and writes saved server entries as binary blobs and checks what survives. Sample records
 * for versions 0 to 28 are loaded and compared field by field, and other tests write an entry,
 * read it into a second registry and compare. A blob is a four-byte length followed by scrambled
 * bytes, which the tests unscramble to look inside or to plant damage. Entries with the same
 * address in one registry share their state, so a second registry is used wherever the state has
 * to come from the bytes. Password sealing depends on the secret box in use at the time of the
 * call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "platform/Secret.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

using testsupport::Host;

// Member order matters here: the box takes its key path from settings, useBox refers to box, and
// registry refers to context, which refers to clock. Destruction runs the other way, so no member
// outlives what it refers to.
class EntryRecordTest : public ::testing::Test {
protected:
    // SerializeWrapped serves both directions; building the Archive on a writer or on a reader
    // selects which one runs.
    std::string Write(CServerEntry& e, int version = CServerEntry::kListFileVersion) {
        ArchiveWriter w;
        Archive ar(w);
        e.SerializeWrapped(ar, version);
        return w.Take();
    }
    // An ArchiveError passes through to the caller, which is what the damage tests wait for. Bytes
    // left over after the record are not checked here.
    void Read(CServerEntry& e, const std::string& bytes, int version = CServerEntry::kListFileVersion) {
        ArchiveReader r(bytes);
        Archive ar(r);
        e.SerializeWrapped(ar, version);
    }
    // Undoes the scrambling after dropping the four length bytes. It must run forwards, because
    // each byte is XORed with the already restored byte before it: 41 03 01 gives 41, then
    // 03^41=42, then 01^42=43.
    static std::string Unscrambled(const std::string& framed) {
        std::string b = framed.substr(4);
        for (size_t i = 1; i < b.size(); ++i) b[i] = char(b[i] ^ b[i - 1]);
        return b;
    }

    testsupport::IsolatedSettings settings;
    platform::SecretBox box{settings.Dir() / "secret.key"};
    platform::ScopedSecretBox useBox{box};
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
};

TEST_F(EntryRecordTest, EveryVersionFromTheGenerator) {
    const auto dir = testsupport::SourceDir() / "tests/model/entry_records";
    for (int v = 0; v <= 28; ++v) {
        SCOPED_TRACE(v);
        const std::string bytes = testsupport::ReadFile(dir / StrFormat("entry_v%02d.bin", v));
        ASSERT_FALSE(bytes.empty());
        // A registry per version keeps state read from one sample from showing up in the checks of
        // the next, since the samples share one address.
        CServerStateRegistry fresh(context);
        CServerEntry e(fresh);
        Read(e, bytes, v);
        const CServerState& s = e.State();
        EXPECT_EQ(e.Address().host, "10.0.0.1");
        // Version 9 must give port 27016 and no query port, while version 10 must give 27015 with
        // query port 27016.
        const bool swapped = v >= 10;  // a query port known from the rules or the record
        EXPECT_EQ(e.Address().endpoint.port, swapped || v > 17 ? 27015 : 27016);
        EXPECT_EQ(e.QueryPort(), swapped ? 27016 : 0);
        {
            // Written at its own version it reads back alike, ports included
            // (up to 17 the file holds them the other way round).
            CServerStateRegistry again(context);
            // This entry lives in its own registry, so the name compared below can only have come
            // from the written bytes.
            CServerEntry back(again);
            Read(back, Write(e, v), v);
            EXPECT_EQ(back.Address().endpoint.port, e.Address().endpoint.port);
            EXPECT_EQ(back.QueryPort(), e.QueryPort());
            EXPECT_EQ(back.State().info.name, s.info.name);
        }
        // Fields were added version by version, so the checks are cumulative: each continue ends
        // them for records too old to hold what follows.
        if (v < 2) continue;
        EXPECT_EQ(s.info.name, "Name");
        EXPECT_EQ(e.password, "pw");
        if (v < 3) continue;
        EXPECT_EQ(e.comment, "note");
        EXPECT_EQ(s.info.map, "de_dust");
        EXPECT_EQ(s.info.players, 10);
        EXPECT_EQ(s.info.maxPlayers, 20);
        EXPECT_EQ(s.GetGameKind(), v <= 9 ? 34 : 1);
        if (v < 4) continue;
        EXPECT_EQ(e.reservedSlots, 3);
        EXPECT_EQ(s.rules.size(), 2u);
        if (v < 5) continue;
        EXPECT_EQ(e.lastConnected, 500);
        ASSERT_EQ(s.players.size(), 1u);
        EXPECT_EQ(s.players[0].name, "Bob");
        if (v < 7) continue;
        EXPECT_EQ(e.rconPassword, "rc");
        if (v >= 9) {
            EXPECT_EQ(e.adminModPassword, "adm");
        }
        if (v >= 11) {
            // A missing RCON block counts as 0 maps, so the check fails with a message and does
            // not follow a null pointer.
            EXPECT_EQ(s.RconIfAny() != nullptr ? s.RconIfAny()->maps.size() : 0u, 1u);
        }
        if (v >= 15) {
            EXPECT_EQ(s.info.gameType, "ctf");
        }
        if (v >= 17) {
            EXPECT_EQ(s.masterReportTime, 5000);
        }
        if (v >= 18) {
            ASSERT_EQ(e.multiRcon.size(), 1u);
            EXPECT_EQ(e.multiRcon[0].password, "m1");
            EXPECT_EQ(e.extraParameters, "-nojoy");
        }
        if (v >= 22) {
            EXPECT_EQ(e.rconPort, 27020);
        }
        if (v >= 23) {
            EXPECT_EQ(s.limits.timeLeft, 125);
            ASSERT_EQ(s.info.addOns.size(), 2u);
            EXPECT_EQ(s.info.addOns[0].kind, 0);  // kinds come back as written, old files too
            EXPECT_EQ(s.info.addOns[1].kind, 1);
        }
        if (v >= 28) {
            EXPECT_EQ(s.info.nextMap, "de_nuke");
        }
        // A damaged copy fails cleanly: cut short, and from 26 on a wrong marker.
        if (v >= 9) {
            CServerEntry cut(fresh);
            // Only the last byte is gone, so the length in front promises one byte more than there
            // is.
            EXPECT_THROW(Read(cut, bytes.substr(0, bytes.size() - 1), v), ArchiveError);
        }
        if (v >= 26) {
            std::string bad = Unscrambled(bytes);
            // The marker is the last byte of the unscrambled record. The size does not change, so
            // the original four length bytes can be put back in front.
            bad.back() = '\x00';
            // Scrambling runs from the end to the front, so that bad[i - 1] is still plain when it
            // is used.
            for (size_t i = bad.size(); i-- > 1;) bad[i] = char(bad[i] ^ bad[i - 1]);
            bad = bytes.substr(0, 4) + bad;
            CServerEntry wrong(fresh);
            EXPECT_THROW(Read(wrong, bad, v), ArchiveError);
        }
    }
}

TEST_F(EntryRecordTest, RoundTripKeepsUserDataAndSealsPasswords) {
    CServerEntry e(registry, Host("10.0.0.1", 27015), 27016, CServerUserData());
    e.password = "joinpw";
    e.passwordSave = 1;
    e.rconPassword = "rconpw";
    e.rconSave = 1;
    e.adminModKey = "key";
    e.adminModPassword = "adminpw";
    e.adminModSave = 1;
    e.multiRconEnabled = 1;
    e.multiRcon = {{"multipw", "one"}};
    e.comment = "c";
    e.reservedSlots = 2;
    e.rconUser = "u";
    e.rconPort = 5;
    e.dontAdd = 0;
    e.State().info.name = "Srv";
    e.State().infoTime = 10;
    const std::string bytes = Write(e);
    // The search needs the unscrambled bytes; in the scrambled ones even an unsealed password
    // would not be found.
    const std::string plain = Unscrambled(bytes);
    for (const char* secret : {"joinpw", "rconpw", "adminpw", "multipw"})
        EXPECT_EQ(plain.find(secret), std::string::npos) << secret;

    CServerStateRegistry other(context);
    CServerEntry back(other);
    Read(back, bytes);
    // The casts limit the comparison to the user data. Query port and server state lie outside it
    // and are checked separately.
    EXPECT_EQ(static_cast<const CServerUserData&>(back), static_cast<const CServerUserData&>(e));
    EXPECT_EQ(back.QueryPort(), 27016);
    EXPECT_EQ(back.State().info.name, "Srv");

    // Without the save flags nothing of the passwords is stored.
    e.passwordSave = e.rconSave = e.adminModSave = 0;
    CServerEntry unsaved(other);
    Read(unsaved, Write(e));
    EXPECT_TRUE(unsaved.password.empty());
    EXPECT_TRUE(unsaved.rconPassword.empty());
    EXPECT_TRUE(unsaved.adminModPassword.empty());

    // Sealed with another user's key: the password reads as empty.
    e.passwordSave = 1;
    // Sealing happens during this call, so it must come before the other box is put in use.
    const std::string sealed = Write(e);
    platform::SecretBox otherBox{settings.Dir() / "other.key"};
    // From here to the end of the test this box replaces the fixture's. A password it cannot open
    // must not spoil the rest of the record, as the comment shows.
    platform::ScopedSecretBox useOther{otherBox};
    CServerEntry foreign(other);
    Read(foreign, sealed);
    EXPECT_TRUE(foreign.password.empty());
    EXPECT_EQ(foreign.comment, "c");
}

TEST_F(EntryRecordTest, ScramblingAndBlobLimits) {
    // 41 42 43 scrambles to 41 03 01; a 1-byte blob stays as it is.
    const std::string bytes("\x03\0\0\0\x41\x03\x01", 7);
    std::string b = bytes.substr(4);
    for (size_t i = 1; i < b.size(); ++i) b[i] = char(b[i] ^ b[i - 1]);
    EXPECT_EQ(b, "ABC");
    CServerEntry e(registry);
    EXPECT_THROW(Read(e, std::string("\0\0\0\0", 4)), ArchiveError);          // empty blob
    // The length bytes are low byte first: 01 90 01 00 is 0x19001, or 102401. That many bytes do
    // follow, so the refusal comes from the size limit and not from a short read.
    EXPECT_THROW(Read(e, std::string("\x01\x90\x01\0", 4) + std::string(102401, 'x')), ArchiveError);  // too long
    EXPECT_THROW(Read(e, std::string("\x01\0\0\0\x05", 5)), ArchiveError);    // one byte, not a record

    // A negative rule count is refused.
    CServerEntry good(registry, Host("10.0.0.1", 27015), 0, CServerUserData());
    good.State().rules.Add("a", "b");
    std::string plain = Unscrambled(Write(good));
    // Looks for a count of 1 in four bytes, then "a" and "b", each behind a length byte: 4+2+2 = 8
    // bytes. The literal is split because a and b are hex digits and would otherwise be taken into
    // the \x01 escapes.
    const size_t at = plain.find(std::string("\x01\0\0\0\x01" "a\x01" "b", 8));
    ASSERT_NE(at, std::string::npos);
    // Four FF bytes are -1 as a signed 32-bit count. Replacing four bytes by four leaves
    // everything behind them in place.
    plain.replace(at, 4, "\xFF\xFF\xFF\xFF");
    for (size_t i = plain.size(); i-- > 1;) plain[i] = char(plain[i] ^ plain[i - 1]);
    const uint32_t n = uint32_t(plain.size());
    // The length is copied in the host's byte order, which fits the record's low-byte-first form
    // on a little-endian machine.
    EXPECT_THROW(Read(e, std::string(reinterpret_cast<const char*>(&n), 4) + plain), ArchiveError);
}

TEST_F(EntryRecordTest, OversizedStateIsSavedWithoutItsLists) {
    CServerEntry e(registry, Host("10.0.0.1", 27015), 0, CServerUserData());
    e.comment = "kept";
    e.State().info.name = "Big";
    e.State().infoTime = 10;
    // The values alone come to 3000 * 40 = 120000 bytes, more than a blob may hold.
    for (int i = 0; i < 3000; ++i) e.State().rules.Add("rule" + std::to_string(i), std::string(40, 'v'));
    const std::string bytes = Write(e);
    // The extra 4 is the length in front of the blob, which does not count towards the limit.
    EXPECT_LE(bytes.size(), 4u + CServerEntry::kMaxBlobBytes);
    CServerStateRegistry other(context);
    CServerEntry back(other);
    Read(back, bytes);
    EXPECT_EQ(back.comment, "kept");
    EXPECT_EQ(back.State().info.name, "Big");
    EXPECT_TRUE(back.State().rules.empty());
}

TEST_F(EntryRecordTest, NeverAnsweredServerKeepsWhatTheFileHolds) {
    // infoTime is left unset here, unlike in the tests above, and that is what makes this a server
    // that never answered.
    CServerEntry e(registry, Host("10.0.0.1", 27015), 0, CServerUserData());
    CServerState& s = e.State();
    s.info.name = "Quiet";
    s.info.map = "q3dm1";
    s.ping = 80;
    s.SetGameKind(6);
    s.rules.Add("secure", "1");
    s.masterReportTime = 777;
    s.Rcon().AddMap("q3dm1", "q3dm1");
    s.Rcon().mapsTime = 5;
    const std::string bytes = Write(e);
    CServerStateRegistry other(context);
    CServerEntry back(other);
    Read(back, bytes);
    const CServerState& t = back.State();
    EXPECT_EQ(t.info.name, "Quiet");
    EXPECT_EQ(t.info.map, "q3dm1");
    EXPECT_EQ(t.ping, 80);
    EXPECT_EQ(t.GetGameKind(), 6);
    EXPECT_EQ(t.rules.GetStringOr("secure", ""), "1");
    EXPECT_EQ(t.masterReportTime, 777);
    // RconIfAny can return null, so this has to stop the test before the pointer is followed.
    ASSERT_NE(t.RconIfAny(), nullptr);
    EXPECT_EQ(t.RconIfAny()->maps.size(), 1u);
}

}  // namespace
