/*
 * Tests the server filter on three levels: deciding whether an entry is shown, reading and writing
 * one filter record, and keeping a named list of filters in a file. The matching tests change one
 * condition at a time on a prepared entry. The record tests feed hand-made bytes for versions 0 to
 * 2 to Serialize. The list tests go through Load, edits and Save in a temporary directory, and
 * watch above all that a file which could not be read in full keeps its bytes. Load has to come
 * first, since a list that was not loaded writes nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "model/ServerEntry.h"
#include "model/ServerFilter.h"
#include "model/ServerState.h"
#include "platform/AtomicFile.h"
#include "support/TestSupport.h"

namespace {

// Little-endian bytes written by hand from the record table, not by the
// archive writer under test.
struct Bytes {
    // The bytes gathered so far. The functions below append to it and return the object, so a
    // record can be written as one chain in field order.
    std::string b;
    Bytes& u8(uint8_t v) { b += char(v); return *this; }
    // Low byte first: 0x1234 is appended as 34 12. u32 builds on this by sending its low half
    // before its high half.
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    // The length goes into a single byte, so a text must be no longer than 255 bytes.
    Bytes& str(std::string_view s) { u8(uint8_t(s.size())); b += s; return *this; }
};

// Holds one entry that a default filter shows: it has just answered, has 5 of 10 players and no
// limits set. A test then changes only what it is about.
class FilterTest : public ::testing::Test {
protected:
    FilterTest() {
        CHostAddress a;
        EXPECT_TRUE(a.SetHost("10.0.0.1", false));
        a.endpoint.port = 27015;
        // The address must be set before the state is touched; until then the entry refers to the
        // registry's dummy state and not to one of its own.
        entry.SetAddress(a, 0, false);
        CServerState& s = entry.State();
        s.infoTime = clock.NowMs1601();
        s.SetGameKind(1);
        s.info.gameDir = "cstrike";
        s.info.map = "de_dust";
        s.info.players = 5;
        s.info.maxPlayers = 10;
        s.locationShort = "DE";
    }
    CServerState& S() { return entry.State(); }

    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
};

TEST(FilterRange, PlainAndUnlimitedContainment) {
    // -1 leaves an end of the range open. Contains compares the number as it is, while
    // ContainsLimit takes 0 to mean no limit, above any upper bound. So 0 lies in {-1,50} as a
    // plain number but not as a limit, and for {10,-1} it is the other way round.
    struct Case { CServerFilterRange r; int32_t v; bool plain; bool limit; };
    const Case cases[] = {
        {{-1, -1}, 7, true, true},
        {{5, 10}, 5, true, true},
        {{5, 10}, 11, false, false},
        {{-1, 50}, 0, true, false},   // no limit fails an upper bound
        {{10, -1}, 0, false, true},   // no limit passes a lower bound
        {{0, 0}, 0, true, true},      // only servers without a limit
        {{0, 0}, 30, false, false},
        {{0, -1}, 30, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.min << "," << c.r.max << " v=" << c.v);
        EXPECT_EQ(c.r.Contains(c.v), c.plain);
        EXPECT_EQ(c.r.ContainsLimit(c.v), c.limit);
    }
}

TEST_F(FilterTest, MatchesEachTestInTurn) {
    // A case is a function that changes the filter, the state or both, and the expected answer. It
    // runs only when its turn comes, so a case that moves the clock does so after the time has
    // been reset.
    struct Case {
        const char* what;
        std::function<void(CServerFilter&, CServerState&)> set;
        bool shown;
    };
    const Case cases[] = {
        {"defaults", [](CServerFilter&, CServerState&) {}, true},
        {"silent 10.001 s after a failed query",
         [this](CServerFilter&, CServerState& s) {
             // The failure is dated now and the clock then moves on by 10001 ms, one past the 10
             // seconds a silent server is allowed. Default filters hide timeouts, so nothing needs
             // to be set on the filter.
             s.failingSince = clock.NowMs1601();
             clock.Advance(10001);
         },
         false},
        {"silent, timeouts shown",
         [this](CServerFilter& f, CServerState& s) {
             s.failingSince = clock.NowMs1601();
             clock.Advance(10001);
             // The same silence as in the case before; only this switch keeps the server visible.
             f.hideTimeouts = 0;
         },
         true},
        {"silent for exactly 10 s", [this](CServerFilter&, CServerState& s) {
             // Exactly 10000 ms still passes, so the limit itself is not yet a timeout.
             s.failingSince = clock.NowMs1601();
             clock.Advance(10000);
         }, true},
        {"ping 100.0 of 100", [](CServerFilter& f, CServerState& s) { f.maxPing = 100; s.averagePing = 100.0f; }, true},
        {"ping 100.5 of 100", [](CServerFilter& f, CServerState& s) { f.maxPing = 100; s.averagePing = 100.5f; }, false},
        {"never pinged", [](CServerFilter& f, CServerState& s) { f.maxPing = 100; s.averagePing = 0; }, true},
        {"password 1, none", [](CServerFilter& f, CServerState&) { f.password = 1; }, false},
        {"password 3 acts as 1", [](CServerFilter& f, CServerState&) { f.password = 3; }, false},
        {"password 3, locked", [](CServerFilter& f, CServerState& s) { f.password = 3; s.info.password = 1; }, true},
        {"password 2, none", [](CServerFilter& f, CServerState&) { f.password = 2; }, true},
        {"other game", [](CServerFilter& f, CServerState&) { f.game = 2; }, false},
        {"same game", [](CServerFilter& f, CServerState&) { f.game = 1; }, true},
        {"mod in other case", [](CServerFilter& f, CServerState&) { f.mod = "CStrike"; }, true},
        {"map in other case", [](CServerFilter& f, CServerState&) { f.map = "DE_DUST"; }, true},
        {"other map", [](CServerFilter& f, CServerState&) { f.map = "de_dust2"; }, false},
        {"country in other case", [](CServerFilter& f, CServerState&) { f.country = "de"; }, false},
        {"country", [](CServerFilter& f, CServerState&) { f.country = "DE"; }, true},
        {"players 6..", [](CServerFilter& f, CServerState&) { f.players = {6, -1}; }, false},
        {"slots ..10", [](CServerFilter& f, CServerState&) { f.slots = {-1, 10}; }, true},
        {"free slots 6..", [](CServerFilter& f, CServerState&) { f.freeSlots = {6, -1}; }, false},
        {"frag limit {-1,50} without a limit", [](CServerFilter& f, CServerState&) { f.fragLimit = {-1, 50}; }, false},
        {"frag limit {10,-1} without a limit", [](CServerFilter& f, CServerState&) { f.fragLimit = {10, -1}; }, true},
        {"frag limit {0,0} without a limit", [](CServerFilter& f, CServerState&) { f.fragLimit = {0, 0}; }, true},
        {"frag limit {0,0} with 30", [](CServerFilter& f, CServerState& s) { f.fragLimit = {0, 0}; s.limits.fragLimit = 30; }, false},
        {"team score ..50 with 40", [](CServerFilter& f, CServerState& s) { f.teamScore = {-1, 50}; s.limits.scoreLimit = 40; }, true},
        {"time limit ..20 with 30", [](CServerFilter& f, CServerState& s) { f.timeLimit = {-1, 20}; s.limits.timeLimit = 30; }, false},
        {"round limit 5.. with 3", [](CServerFilter& f, CServerState& s) { f.roundLimit = {5, -1}; s.limits.roundLimit = 3; }, false},
        {"add-on must run, runs", [](CServerFilter& f, CServerState& s) {
             // In the filter's map, 1 means the add-on must run and 0 that it must not. Names are
             // compared exactly, so "AMX" does not satisfy "amx", although mod and map ignore
             // case.
             f.addOns["amx"] = 1;
             s.info.addOns.push_back({0, "amx", "1.0", ""});
         }, true},
        {"add-on must run, other case", [](CServerFilter& f, CServerState& s) {
             f.addOns["amx"] = 1;
             s.info.addOns.push_back({0, "AMX", "1.0", ""});
         }, false},
        {"add-on must not run, runs", [](CServerFilter& f, CServerState& s) {
             f.addOns["amx"] = 0;
             s.info.addOns.push_back({0, "amx", "1.0", ""});
         }, false},
        {"add-on must not run, absent", [](CServerFilter& f, CServerState& s) {
             // Another add-on is running, which shows that 0 forbids only the one named.
             f.addOns["amx"] = 0;
             s.info.addOns.push_back({0, "metamod", "1.0", ""});
         }, true},
    };
    // Remembered because several cases advance the clock.
    const int64_t start = clock.NowMs1601();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.SetNow(start);
        // The state is shared by the whole table, so the fields that cases change are put back
        // here. A new case that touches another field needs a line of its own, or it will leak
        // into those after it.
        S().failingSince = 0;
        S().infoTime = start;
        S().averagePing = 0;
        S().info.password = 0;
        S().info.addOns.clear();
        S().limits.Reset();
        // The filter is made anew for each case and needs no such clean-up.
        CServerFilter f;
        c.set(f, S());
        EXPECT_EQ(f.Matches(entry), c.shown);
    }
}

TEST(Filter, ResetCopyAndEquality) {
    CServerFilter a;
    a.name = "mine";
    a.maxPing = 80;
    a.fragLimit = {1, 2};
    a.addOns["amx"] = 1;
    CServerFilter b = a;
    EXPECT_EQ(b.name, "mine");
    EXPECT_EQ(b.addOns.at("amx"), 1);
    b.name = "other";
    b.addOns.clear();
    // Equality is about what the filter selects, so two filters with different names can be equal.
    // Add-ons are left out too, even though they do affect matching.
    EXPECT_TRUE(a.IsEqual(b));  // name and add-ons do not count
    b.map = "De_Dust";
    EXPECT_FALSE(a.IsEqual(b));
    a.Reset();
    EXPECT_EQ(a.maxPing, 0);
    // The default for hiding timeouts is on, so Reset gives 1 here and not 0.
    EXPECT_EQ(a.hideTimeouts, 1);
    EXPECT_EQ(a.fragLimit, CServerFilterRange{});
    EXPECT_EQ(a.addOns.size(), 1u);  // left alone by Reset
}

TEST(Filter, ReadsEveryVersionFromTheTable) {
    // Builds the part that the three versions share: version, name, timeout switch, ping as 16
    // bits, game, country, seven ranges and password.
    auto common = [](int32_t v) {
        Bytes b;
        b.u32(uint32_t(v)).str("saved").u8(0).u16(150).u32(7).str("US");
        // Range r holds r and r+10, so no two are alike and a swapped pair would be noticed. The
        // first is players with {0,10}, the last teamScore with {6,16}.
        for (int r = 0; r < 7; ++r) b.u32(uint32_t(r)).u32(uint32_t(r + 10));
        b.u32(2);
        return b;
    };
    for (int v = 0; v <= 2; ++v) {
        SCOPED_TRACE(v);
        Bytes b = common(v);
        // Version 1 added mod and map; version 2 added a counted list of add-ons, each a name and
        // a byte.
        if (v >= 1) b.str("tfc").str("2fort");
        if (v == 2) b.u32(2).str("amx").u8(1).str("hlguard").u8(0);
        // One byte must remain after reading, which proves that Serialize took neither too little
        // nor too much.
        b.u8(0x5A);  // what follows the filter
        CServerFilter f;
        // Planted to tell replacing from leaving alone: version 2 must drop it, while versions 0
        // and 1 must keep it.
        f.addOns["stale"] = 1;
        ArchiveReader r(b.b);
        Archive ar(r);
        // Starts at an impossible value so that the check below proves it was filled in from the
        // bytes.
        int version = -1;
        f.Serialize(ar, version);
        EXPECT_EQ(version, v);
        EXPECT_EQ(r.Remaining(), 1u);
        EXPECT_EQ(f.name, "saved");
        EXPECT_EQ(f.hideTimeouts, 0);
        EXPECT_EQ(f.maxPing, 150);
        EXPECT_EQ(f.game, 7u);
        EXPECT_EQ(f.country, "US");
        EXPECT_EQ(f.players, (CServerFilterRange{0, 10}));
        EXPECT_EQ(f.teamScore, (CServerFilterRange{6, 16}));
        EXPECT_EQ(f.password, 2u);
        EXPECT_EQ(f.mod, v >= 1 ? "tfc" : "");
        EXPECT_EQ(f.map, v >= 1 ? "2fort" : "");
        if (v == 2) {
            EXPECT_EQ(f.addOns, (std::unordered_map<std::string, uint8_t>{{"amx", 1}, {"hlguard", 0}}));
            ArchiveWriter w;
            Archive out(w);
            f.Serialize(out, version);
            // Takes off the byte that stood behind the filter, which the writer does not produce.
            b.b.pop_back();
            // same bytes but for the order of the add-on map
            EXPECT_EQ(w.Size(), b.b.size());
            // 80 bytes is exactly the shared part: 20 up to the country, 56 for the seven ranges
            // and 4 for the password. What follows is compared only by its total size.
            EXPECT_EQ(w.Bytes().substr(0, 80), b.b.substr(0, 80));
        } else {
            EXPECT_EQ(f.addOns.size(), 1u);  // older forms have none to replace them
        }
    }
    // A version outside 0..2 stops after it, at the defaults.
    Bytes b;
    // After the four version bytes two more remain, the length and the letter, and they must stay
    // unread.
    b.u32(3).str("x");
    CServerFilter f;
    f.maxPing = 9;
    ArchiveReader r(b.b);
    Archive ar(r);
    int version = 0;
    f.Serialize(ar, version);
    EXPECT_EQ(version, 3);
    // The 9 set before reading is gone, so an unknown version still resets the filter.
    EXPECT_EQ(f.maxPing, 0);
    EXPECT_EQ(r.Remaining(), 2u);

    // An add-on count the bytes cannot hold is refused before anything is allocated.
    Bytes huge = common(2);
    // Claims 2147483647 add-ons, but only three bytes follow: a length, a letter and the value.
    huge.str("").str("").u32(0x7FFFFFFF).str("a").u8(1);
    ArchiveReader hr(huge.b);
    Archive har(hr);
    EXPECT_THROW(f.Serialize(har, version), ArchiveError);
}

TEST(FilterList, FindAddRemove) {
    CServerFilterList list;
    CServerFilter a;
    a.name = "Low ping";
    a.maxPing = 50;
    CServerFilter b;
    // Differs from the first name only in case. Both are accepted, because names are compared
    // exactly.
    b.name = "low ping";
    b.map = "de_dust";
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(b), 1);
    EXPECT_EQ(list.FindByName("low ping"), 1);
    EXPECT_EQ(list.FindByName("LOW PING"), -1);
    CServerFilter probe = b;
    probe.name = "unnamed";
    // Find goes by the filter's content, so the changed name does not matter.
    EXPECT_EQ(list.Find(probe), 1);
    EXPECT_TRUE(list.RemoveByName("Low ping"));
    EXPECT_FALSE(list.RemoveByName("Low ping"));
    // Removing the first filter moves the second from index 1 to 0. An index kept across a removal
    // is therefore no longer valid.
    EXPECT_EQ(list.Find(probe), 0);
}

TEST(FilterList, FileRoundTripEmptyAndDamaged) {
    testsupport::TempDir dir;
    const auto file = dir / "filter.dat";

    // Never loaded: nothing is written.
    CServerFilterList unloaded;
    unloaded.Add(CServerFilter());
    unloaded.Save();
    EXPECT_FALSE(std::filesystem::exists(file));

    // Missing file: empty and loaded; saved at exit.
    CServerFilterList list;
    // A missing file counts as a successful load of an empty list, which is what allows the list
    // to be written later.
    list.Load(dir.path());
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_TRUE(list.Filters().empty());
    CServerFilter a;
    a.name = "first";
    a.addOns["amx"] = 1;
    CServerFilter b;
    b.name = "second";
    b.maxPing = 70;
    list.Add(a);
    list.Add(b);
    list.Save();
    // Save also empties the list, so it belongs at the end of its use; Store is the call for
    // saving in between.
    EXPECT_TRUE(list.Filters().empty());
    const std::string saved = testsupport::ReadFile(file);
    // The count takes two bytes and the version of the first filter follows in four, all low byte
    // first.
    ASSERT_EQ(saved.substr(0, 6), std::string("\x02\0\x02\0\0\0", 6));  // count 2, version 2

    CServerFilterList back;
    back.Load(dir.path());
    ASSERT_EQ(back.Filters().size(), 2u);
    EXPECT_EQ(back.Filters()[0].addOns.at("amx"), 1);
    EXPECT_EQ(back.Filters()[1].maxPing, 70);

    // The two bytes 00 00 are an empty list.
    testsupport::WriteFile(file, std::string("\0\0", 2));
    CServerFilterList empty;
    empty.Load(dir.path());
    EXPECT_TRUE(empty.Filters().empty());

    // A file this program cannot read to its end keeps the filters before the
    // fault for the run, says why, and is never written over.
    std::string later = saved;
    // Index 2 is the low byte of that version, right behind the two count bytes.
    later[2] = 3;  // the first filter of a later version
    std::string noise(512, '\0');
    // The noise comes from a formula, so a failure can be repeated. Its first two bytes are 7 and
    // 138, a count of 35335 that 512 bytes cannot hold.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 131 + 7);
    // The last column is how many filters are still usable. Cutting three bytes spoils only the
    // second of two, giving 1. A wrong count or an extra byte leaves both readable, giving 2, yet
    // it is still reported as an error.
    const struct {
        const char* what;
        std::string bytes;
        size_t filters;
    } faults[] = {
        {"a cut last filter", saved.substr(0, saved.size() - 3), 1},
        {"a filter of version 3", later, 0},
        {"a filter of version -1", std::string("\x01\0\xFF\xFF\xFF\xFF", 6), 0},
        {"a count above the bytes", std::string("\x09\0", 2) + saved.substr(2), 2},
        {"bytes after the last filter", saved + "x", 2},
        {"random bytes", noise, 0},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        testsupport::WriteFile(file, fault.bytes);
        // The second run starts from whatever the first one left behind and must find the same
        // fault and the same filters.
        for (int run = 0; run < 2; ++run) {
            CServerFilterList damaged;
            damaged.Load(dir.path());
            EXPECT_FALSE(damaged.LoadError().empty());
            EXPECT_EQ(damaged.Filters().size(), fault.filters);
            // Add normally writes the file at once, so both this call and Save have to hold back
            // for a file with a fault.
            damaged.Add(CServerFilter());
            damaged.Save();
            EXPECT_EQ(testsupport::ReadFile(file), fault.bytes);
        }
    }
    // The file stays where it is; no renamed copy is put beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "filter.dat.damaged"));
}

TEST(FilterList, EditsAreStoredAtOnceAndAnUnreadableFileIsKept) {
    testsupport::TempDir dir;
    const auto file = dir / "filter.dat";
    // Reads the file through a separate list, so the checks see what is on disk and not what the
    // edited list holds in memory.
    auto stored = [&] {
        CServerFilterList back;
        back.Load(dir.path());
        return back.Filters();
    };
    CServerFilterList list;
    list.Load(dir.path());
    CServerFilter a;
    a.name = "low ping";
    // No Store follows: Add writes the file itself, and so does RemoveByName below.
    list.Add(a);
    ASSERT_EQ(stored().size(), 1u);
    // A change made directly in the vector goes unnoticed by the list, so Store has to be called
    // after it.
    list.Filters()[0].maxPing = 60;
    EXPECT_TRUE(list.Store());
    EXPECT_EQ(stored().at(0).maxPing, 60);
    EXPECT_TRUE(list.RemoveByName("low ping"));
    EXPECT_TRUE(stored().empty());

    // A file too large to read stays as it is, whatever is edited or saved.
    std::filesystem::remove(file);
    // resize_file needs an existing file, so a small one is written first and then stretched to
    // one byte over the limit.
    testsupport::WriteFile(file, "x");
    std::filesystem::resize_file(file, platform::kMaxTextFileBytes + 1);
    CServerFilterList unreadable;
    unreadable.Load(dir.path());
    unreadable.Add(a);
    // Store reports the refusal by returning false, while Save has no result; the file size below
    // shows that it wrote nothing either.
    EXPECT_FALSE(unreadable.Store());
    unreadable.Save();
    EXPECT_EQ(std::filesystem::file_size(file), platform::kMaxTextFileBytes + 1);
}

}  // namespace
