// The values of the list properties' Main, search and web pages: loading,
// the range and day rules, and what applying writes into the list.
#include "dialogs/listprops/ListPropertiesPages.h"

#include <gtest/gtest.h>

#include "config/games/GameDef.h"
#include "foundation/text/Country.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Secret.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

using namespace listprops;

namespace {

// Gives each test an empty list, a registry of known servers and a small country table, so the
// value classes run without any window. The settings come first because the secret box keeps its
// key file in their directory, and the box must exist before it is put to use.
class ListPagesTest : public ::testing::Test {
protected:
    // France has an empty name on purpose: the combo box test expects such a country to be left
    // out.
    ListPagesTest() {
        static const CountryNameEntry names[] = {{"AT", "Austria"}, {"DE", "Germany"}, {"FR", ""}};
        countries.Init("/nonexistent", names);
    }

    testsupport::IsolatedSettings settings;
    platform::SecretBox box{settings.Dir() / "secret.key"};
    platform::ScopedSecretBox useBox{box};
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
    CServerList list{services};
    CCountryTable countries;
};

// A range field is cut at its first character that is not a digit, and what remains is stored.
// With no digits left the value is -1, meaning no bound, so "-3" becomes -1 and not 3. A number
// too large for 32 bits is held at INT32_MAX.
TEST_F(ListPagesTest, RangeTexts) {
    const struct {
        const char* typed;
        const char* cut;
        int32_t stored;
    } cases[] = {{"12ab", "12", 12}, {"-3", "", -1}, {"", "", -1}, {"x1", "", -1}, {"007", "007", 7},
                 {"99999999999", "99999999999", INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(LeadingDigits(c.typed), c.cut);
        EXPECT_EQ(RangeValue(c.typed), c.stored);
    }
    // No bound shows as an empty field, while 0 is a real bound and shows as such.
    EXPECT_EQ(RangeText(-1), "");
    EXPECT_EQ(RangeText(0), "0");
}

TEST_F(ListPagesTest, MainDaysAreOneTo255AndRefusedOtherwise) {
    list.displayName = "Mine";
    list.saveFile = "mine.sl28";
    list.autoDeleteDays = 30;
    MainValues v = MainValues::Load(list);
    EXPECT_EQ(v.name, "Mine");
    EXPECT_EQ(v.fileName, "mine.sl28");
    EXPECT_EQ(v.count, "0");
    EXPECT_EQ(v.days, "30");
    // Days are not cut the way ranges are: "12x" is refused outright instead of being read as 12.
    // The name is changed along with the days to prove that the check comes before the first
    // write.
    for (const char* bad : {"0", "256", "", "abc", "-1", "12x"}) {
        SCOPED_TRACE(bad);
        v.days = bad;
        v.name = "Changed";
        EXPECT_FALSE(v.Apply(list));
        EXPECT_EQ(list.displayName, "Mine");  // nothing written
    }
    // Both ends of the range are accepted, and blanks around the number are ignored.
    for (const auto& [text, days] : {std::pair{"1", 1}, std::pair{"255", 255}, std::pair{" 7 ", 7}}) {
        v.days = text;
        v.type = CServerList::kWebList;
        v.temporary = true;
        v.autoDelete = true;
        ASSERT_TRUE(v.Apply(list)) << text;
        EXPECT_EQ(list.autoDeleteDays, days);
    }
    // The name was set in the refused passes above and reaches the list with the first Apply that
    // succeeds.
    EXPECT_EQ(list.displayName, "Changed");
    EXPECT_EQ(list.listType, CServerList::kWebList);
    EXPECT_TRUE(list.temporary);
    EXPECT_TRUE(list.autoDelete);
    EXPECT_EQ(list.saveFile, "mine.sl28");
}

TEST_F(ListPagesTest, SearchValuesRoundTripAndApplyClearsTheLastSearch) {
    // A reference into the list, so the checks after Apply read what was written there.
    CMasterSearchParams& p = list.searchParams;
    p.game = 3;
    p.country = "DE";
    p.mod = "cstrike";
    p.players = {2, -1};
    p.freeSlots = {-1, 8};
    // Each option takes two bits, password the lowest and proxy the next. Here 3 | 2 << 2 is 11:
    // password set and on, proxy set and off.
    p.flags = 3 | 2 << 2;  // password on, proxy off
    p.lastTime = 123456;
    SearchValues v = SearchValues::Load(list, countries);
    EXPECT_EQ(v.game, 3);
    EXPECT_EQ(CountryCode(countries, v.country), "DE");
    // Players come first and free slots last, minimum before maximum. The -1 bounds turn into
    // empty texts, leaving the 2 in the first place and the 8 in the last.
    EXPECT_EQ(v.ranges, (std::array<std::string, 6>{"2", "", "", "", "", "8"}));
    EXPECT_EQ(v.password, 1);
    EXPECT_EQ(v.proxy, 0);

    v.ranges[SearchValues::SlotsMin] = "12ab";
    v.ranges[SearchValues::SlotsMax] = "-3";
    v.CutRanges();
    EXPECT_EQ(v.ranges[SearchValues::SlotsMin], "12");
    EXPECT_EQ(v.ranges[SearchValues::SlotsMax], "");
    // State 2 means that password does not matter and clears both of its bits, so the flags fall
    // from 11 to 8, the proxy pair alone. A country of -1 is stored as an empty code.
    v.password = 2;
    v.country = -1;
    v.Apply(list, countries);
    EXPECT_EQ(p.slots, (CServerFilterRange{12, -1}));
    EXPECT_EQ(p.players, (CServerFilterRange{2, -1}));
    EXPECT_EQ(p.flags, 0u | 2u << 2);
    EXPECT_EQ(p.country, "");
    // Apply resets the time of the last search, so a time from the old conditions is not kept
    // beside the new ones.
    EXPECT_EQ(p.lastTime, 0);
}

TEST_F(ListPagesTest, PairStates) {
    // The higher bit says that the option counts and the lower one gives its value. Hence 0 is the
    // indeterminate state 2, 2 is off and 3 is on.
    for (const auto& [pair, state] : {std::pair{0u, 2}, std::pair{2u, 0}, std::pair{3u, 1}}) {
        EXPECT_EQ(PairState(pair), state);
        EXPECT_EQ(StatePair(state), pair);
    }
    // Kept out of the loop because it does not round-trip: state 1 is written back as 3.
    EXPECT_EQ(PairState(1), 1);  // a stray "on" without its "set" bit still reads as on
}

TEST_F(ListPagesTest, ComboEntries) {
    // Named countries by display name, sorted, after the empty entry.
    const std::vector<ComboEntry> entries = CountryEntries(countries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (ComboEntry{"", -1}));
    EXPECT_EQ(entries[1].text, "Austria (AT)");
    EXPECT_EQ(entries[2].text, "Germany (DE)");
    // The result is a position in the entries. An unknown code falls back to 0, the empty entry.
    EXPECT_EQ(CountryEntryIndex(entries, countries, "DE"), 2);
    EXPECT_EQ(CountryEntryIndex(entries, countries, "ZZ"), 0);

    ScopedGameTable scoped;
    // The next table is filled in privately and then committed, and GameEntries reads the
    // committed one. The pointer is moved away by the commit and must not be used afterwards.
    auto table = CurrentGameTable().StartNext();
    table->defs[1].Name = "Zeta";
    table->defs[1].Flags = kGameVantor;
    table->defs[2].Name = "Alpha";
    table->defs[2].Flags = kGameVantor | kGameConnect;
    table->defs[3].Name = "Joinable";
    table->defs[3].Flags = kGameConnect;
    // The highest entry filled is 3, so the count has to be at least 4 for it to be seen.
    table->count = std::max(table->count, 4);
    CommitGameTable(std::move(table));
    // Entries are sorted by name but carry the table index, so Alpha with 2 stands before Zeta
    // with 1. Alpha has both flags and shows up in both lists.
    EXPECT_EQ(GameEntries(kGameVantor), (std::vector<ComboEntry>{{"", 0}, {"Alpha", 2}, {"Zeta", 1}}));
    EXPECT_EQ(GameEntries(kGameConnect), (std::vector<ComboEntry>{{"", 0}, {"Alpha", 2}, {"Joinable", 3}}));
}

TEST_F(ListPagesTest, ModAndMapNamesOfKnownServers) {
    const std::pair<const char*, const char*> servers[] = {{"cstrike", "de_dust"}, {"", "crossfire"}, {"cstrike", "cs_office"}};
    for (size_t i = 0; i < std::size(servers); ++i) {
        // A port of its own for each server keeps the registry from returning the same one again.
        CServerState* s = registry.FindOrCreate(testsupport::Host("10.0.0.1", uint16_t(27015 + i)).endpoint);
        s->info.gameDir = servers[i].first;
        s->info.map = servers[i].second;
    }
    // A server without a game directory counts as "Original" when the last argument is true and is
    // passed over when it is false. The mod shared by two servers is listed once.
    EXPECT_EQ(ModNames(registry, 0, true), (std::vector<std::string>{"", "Original", "cstrike"}));
    EXPECT_EQ(ModNames(registry, 0, false), (std::vector<std::string>{"", "cstrike"}));
    EXPECT_EQ(MapNames(registry, 0, "cstrike"), (std::vector<std::string>{"", "cs_office", "de_dust"}));
}

TEST_F(ListPagesTest, WebIntervalAndLastUpdate) {
    list.webUrl = "http://example.org/list.txt";
    list.webUpdateInterval = 7;
    WebValues v = WebValues::Load(list);
    EXPECT_EQ(v.interval, "7");
    EXPECT_EQ(v.lastUpdate, "-");
    // An interval below 1 or without a number is stored as 1. Apply also puts the stored number
    // back into the text, so the field shows what was kept.
    for (const auto& [typed, stored] : {std::pair{"0", 1u}, std::pair{"", 1u}, std::pair{"-4", 1u}, std::pair{"14", 14u}}) {
        v.interval = typed;
        v.Apply(list);
        EXPECT_EQ(list.webUpdateInterval, stored) << typed;
        EXPECT_EQ(v.interval, std::to_string(stored));
    }
    // The text is in local time, so the zone is fixed to keep the result the same on every
    // machine. tzset makes the C library take up the new value, which then holds for the rest of
    // the process.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2024-03-05 06:07:08 UTC
    EXPECT_EQ(LastUpdateText(platform::kUnixEpochMs1601 + 1709618828000), "05 Mar 24   06:07:08");
}

TEST_F(ListPagesTest, ReloadCommitsAndAnnouncesOnlyWhatWasRead) {
    int commits = 0;
    int announced = 0;
    services.serversChanged = [&announced](CServerList&) { ++announced; };
    testsupport::TempDir dir;
    services.workDir = dir.path();
    // Loading and saving use the same file, so the reload reads back what Save has just written.
    list.loadFile = list.saveFile = "list.sl28";
    list.loadType = list.saveType = CServerList::kNative;
    list.AddServer(CServerEntry(registry, testsupport::Host("10.0.0.9", 27015), 0, {}));
    ASSERT_TRUE(list.Save());
    // This server is added after saving, so a successful reload drops it and the size returns to
    // 1.
    list.AddServer(CServerEntry(registry, testsupport::Host("10.0.0.8", 27015), 0, {}));
    EXPECT_EQ(ReloadList(list, [&commits] { ++commits; }), "");
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_EQ(announced, 1);

    testsupport::WriteFile(dir / "list.sl28", "garbage");
    list.AddServer(CServerEntry(registry, testsupport::Host("10.0.0.8", 27015), 0, {}));
    // The commit callback runs for a failing reload as well, giving two calls in all. The list
    // keeps both of its servers, and nothing is announced because nothing was read.
    EXPECT_EQ(ReloadList(list, [&commits] { ++commits; }), "Format Error (1)");
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(list.Size(), 2u);
}

}  // namespace
