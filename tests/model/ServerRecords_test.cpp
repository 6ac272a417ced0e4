/*
 * Checks the rule, player and add-on records a server answer is kept in, along with their archive
 * forms. Rule tests edit a list and compare it with one built afresh, then check the prepared-name
 * finder against the list's plain search. Player tests cover the field mask and the two merge
 * modes, where a flag chooses between updating known players and taking over the incoming list.
 * Archive tests build the expected bytes by hand, read them into a list that already holds
 * something, and write the records back, so reader and writer are checked against the same
 * independent bytes.
 */
#include "model/ServerRecords.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/Str.h"

namespace {

// Bytes of the stored forms, built by hand from the field tables.
struct Bytes {
    std::string b;
    Bytes& u8(uint8_t v) { b += char(v); return *this; }
    // Low byte first, so 300 (0x012C) is stored as 2C 01; u32 builds on this and keeps the same
    // order.
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    // The length goes into a single byte, so this suits short strings. A text of 300 bytes needs
    // the 0xFF escape and a 16-bit length, which the rule list test spells out by hand.
    Bytes& str(const std::string& s) { u8(uint8_t(s.size())); b += s; return *this; }
};

CRuleList Rules(std::initializer_list<CServerRule> rules) { return CRuleList(rules); }

// The digits 1 and 0 decide by themselves, whatever follows them ("1abc", "0x"), while words must
// match whole: "yes " with a trailing blank is a failure.
TEST(RuleList, GetBoolReadsTheKnownWordsAndLeavesTheDefaultOtherwise) {
    struct {
        const char* value;
        int want;  // 1 true, 0 false, -1 failure with the default kept
    } cases[] = {{"TRUE", 1}, {"Yes", 1}, {"wahr", 1}, {"1abc", 1}, {"0", 0},     {"FALSCH", 0}, {"no", 0},
                 {"false", 0}, {"0x", 0}, {"2", -1},  {"", -1},     {"yes ", -1}, {"on", -1}};
    for (const auto& c : cases) {
        CRuleList rules = Rules({{"sv_x", c.value}});
        // Both defaults are tried because a failure has to leave out untouched; with a single
        // default, a stray write of that same value would go unnoticed.
        for (bool def : {false, true}) {
            bool out = def;
            EXPECT_EQ(rules.GetBool("SV_X", out), c.want >= 0) << c.value;
            EXPECT_EQ(out, c.want < 0 ? def : c.want == 1) << c.value;
        }
    }
    bool out = true;
    EXPECT_FALSE(Rules({}).GetBool("sv_x", out));
    EXPECT_TRUE(out);
}

TEST(RuleList, RemoveTakesTheFirstMatchIgnoringCase) {
    CRuleList rules = Rules({{"a", "1"}, {"Name", "2"}, {"name", "3"}});
    // "Name" at index 1 goes and "name" moves up into its place; one call removes one rule, even
    // when a double follows.
    rules.Remove("NAME");
    EXPECT_EQ(rules, Rules({{"a", "1"}, {"name", "3"}}));
    rules.Remove("absent");
    EXPECT_EQ(rules.size(), 2u);
}

TEST(RuleList, EditsKeepTheOrderAndTheArchiveForm) {
    CRuleList rules = Rules({{"a", "1"}, {"", "empty name"}});
    // A last name without a value is dropped; an empty value counts.
    rules.AddSeparated("b\\2\\c\\\\d", '\\');
    // The separated text added b=2 and c with an empty value and dropped d, so the list now reads
    // a, the empty name, b, c. Index 2 in the next call is therefore b.
    rules.SetValue(0, std::string(300, 'v'));  // longer: the rule's text moves
    rules.SetValue(2, "");                     // shorter: stays in place
    // Both arguments refer to text inside the list that is being extended, so Add must still read
    // them correctly if its storage moves while it grows.
    rules.Add(rules[0].name, rules[2].value);  // the list's own text
    rules.RemoveAt(1);
    const CRuleList expected = Rules({{"a", std::string(300, 'v')}, {"b", ""}, {"c", ""}, {"a", ""}});
    EXPECT_EQ(rules, expected);
    EXPECT_EQ(rules.back(), (CServerRule{"a", ""}));

    // A 32-bit count, then name and value as counted strings.
    Bytes form;
    // A value of 300 bytes does not fit the one-byte length, so 0xFF announces a 16-bit length in
    // front of the text.
    form.u32(4).str("a").u8(0xFF).u16(300);
    form.b += std::string(300, 'v');
    form.str("b").str("").str("c").str("").str("a").str("");
    ArchiveWriter writer;
    Archive out(writer);
    SerializeRuleList(out, rules);
    EXPECT_EQ(writer.Bytes(), form.b);
    ArchiveReader reader(form.b);
    Archive in(reader);
    // Reading has to replace what the list held; a leftover "stale" rule would make the comparison
    // below fail.
    CRuleList back = Rules({{"stale", "x"}});
    SerializeRuleList(in, back);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(back, expected);
}

// Leading white space and one sign are accepted and reading stops at the first other character.
// Large numbers keep their low 32 bits instead of saturating: 4294967297 is 2^32 + 1 and gives 1,
// and twenty nines, 10^20 - 1, give 1661992959.
TEST(RuleList, GetIntReadsLikeAtoiAndWraps) {
    struct {
        const char* value;
        int32_t want;
    } cases[] = {{"abc", 0},          {"  42xyz", 42},           {"-17", -17},       {"+5", 5},
                 {"\t\n 9", 9},       {"--1", 0},                {"2147483648", INT32_MIN},
                 {"4294967297", 1},   {"-2147483648", INT32_MIN}, {"99999999999999999999", 1661992959}};
    for (const auto& c : cases) {
        int32_t out = 777;
        // The result tells whether the rule exists, not whether its value is a number: "abc"
        // returns true and stores 0. An absent rule returns false and leaves out alone.
        EXPECT_TRUE(Rules({{"x", c.value}}).GetInt("x", out)) << c.value;
        EXPECT_EQ(out, c.want) << c.value;
    }
    int32_t out = 777;
    EXPECT_FALSE(Rules({}).GetInt("x", out));
    EXPECT_EQ(out, 777);
    EXPECT_EQ(Rules({{"a", "1"}, {"A", "2"}}).GetIntOr("a", 9), 1);
    // The second argument is the index to start from, so the match at 0 is passed over and "A" at
    // 1 is found.
    EXPECT_EQ(Rules({{"a", "1"}, {"A", "2"}}).Find("a", 1), 1);
    EXPECT_EQ(Rules({}).GetStringOr("a", "def"), "def");
}

TEST(RuleFinder, FindsWhatTheListFindsAndKeepsItAcrossTake) {
    // Names of one length and one last letter, cases apart, doubles, an
    // empty name and a name longer than the length slots.
    const CRuleList original = Rules({{"fraglimit", "1"},      {"TimeLimit", "2"}, {"timelimit", "3"},
                                      {"", "4"},               {"sv_hostname", "5"}, {"SV_HOSTNAME", "6"},
                                      {std::string(40, 'x'), "7"}, {"mapname", "8"}, {"g_needpass", "yes"}});
    const std::string_view names[] = {"timelimit", "sv_hostname", "", std::string_view("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"),
                                      "mapname", "absent", "TIMELIMIT", "fraglimiT", "g_needpass", "roundlimit"};
    CRuleList rules = original;
    const CRuleNames prepared(names);
    CRuleFinder find(rules, prepared);
    // The finder is asked by position in names, not by text, and has to agree with the list's own
    // search, including -1 for the absent names.
    for (size_t j = 0; j < std::size(names); ++j) EXPECT_EQ(find.Find(j), rules.Find(names[j])) << names[j];
    EXPECT_EQ(find.IntOr(0, 9), 2);
    EXPECT_EQ(find.IntOr(5, 9), 9);
    EXPECT_EQ(find.StringOr(4), "8");
    EXPECT_EQ(find.StringOr(5, "def"), "def");
    bool password = false;
    EXPECT_TRUE(find.GetBool(8, password));
    EXPECT_TRUE(password);

    // Taking a rule moves the later ones up; a double of the taken name is
    // found next, also after a second take before it.
    std::string value;
    // names[1] is "sv_hostname", whose first match holds "5". Once that rule is gone, the same
    // position must lead to "SV_HOSTNAME" with "6".
    EXPECT_TRUE(find.Take(rules, 1, value));
    EXPECT_EQ(value, "5");
    // This removes "TimeLimit" from index 1, in front of the rule found for position 1, so the
    // finder must correct that index as well. Positions 0 and 6 fold to the same name, and both
    // must now reach the double holding "3".
    EXPECT_TRUE(find.Take(rules, 0, value));
    EXPECT_EQ(value, "2");
    EXPECT_FALSE(find.Take(rules, 5, value));
    for (size_t j = 0; j < std::size(names); ++j) EXPECT_EQ(find.Find(j), rules.Find(names[j])) << names[j];
    EXPECT_EQ(find.StringOr(1), "6");
    EXPECT_EQ(find.StringOr(6), "3");
    EXPECT_EQ(rules.size(), original.size() - 2);
}

TEST(RuleFinder, ComparesWholeNamesOfEveryLengthFoldingLettersOnly) {
    // Rule names that differ from the wanted ones in one byte, first, middle
    // or last, by a letter's case (found) or by the case bit of a non-letter
    // (not found); the lengths cover the short, word and long compares.
    for (size_t n = 1; n <= 18; ++n) {
        const std::string wanted = std::string("g_friendlyfire_a@b[c").substr(0, n);
        for (size_t at : {size_t(0), n / 2, n - 1}) {
            std::string upper = wanted, other = wanted;
            upper[at] = AsciiToUpper(wanted[at]);
            // Flipping 0x20 changes the case of a letter but turns '@' (0x40) into '`' (0x60) and
            // '_' (0x5F) into 0x7F. A compare that simply ignored this bit would take those for
            // equal.
            other[at] = char(wanted[at] ^ 0x20);
            const bool letter = upper[at] != wanted[at];
            // At a letter both rules match, since other and upper are then the same text, and
            // index 0 wins. At a non-letter upper equals wanted and other does not, so the answer
            // is 1.
            const CRuleList rules = Rules({{other, "1"}, {upper, "2"}});
            const std::string_view names[] = {wanted};
            const CRuleNames prepared(names);
            const int expected = letter ? 0 : 1;  // a letter's other case is found first
            EXPECT_EQ(rules.Find(wanted), expected) << wanted << " " << at;
            EXPECT_EQ(CRuleFinder(rules, prepared).Find(0), expected) << wanted << " " << at;
        }
    }
}

// Without a frags argument the record keeps the no-value marker, so a player with just a name sets
// no bit in the field mask.
CPlayerInfo Player(const char* name, int32_t frags = CPlayerInfo::kNoValue) {
    CPlayerInfo p;
    p.name = name;
    p.frags = frags;
    return p;
}

TEST(PlayerInfo, FieldMaskHasOneBitPerCarriedField) {
    CPlayerInfo p;
    EXPECT_EQ(p.GetFieldMask(), 0u);
    p.health = 100;  // full health counts as not reported
    EXPECT_EQ(p.GetFieldMask(), 0u);
    p.time = 1;
    // Zero is a reported value for frags, ping and slot, so each of these still sets its bit
    // below.
    p.frags = 0;
    p.ping = 0;
    p.team = "CT";
    p.counters.Edit().stats.suicides = 1;
    p.health = 50;
    p.slot = 0;
    p.userId = 3;
    p.globalId = CGlobalPlayerID::Make(CGlobalPlayerID::kIP, 0);
    p.bot = 1;
    EXPECT_EQ(p.GetFieldMask(), uint32_t(kPlayerTime | kPlayerFrags | kPlayerPing | kPlayerTeam | kPlayerStatsField |
                                         kPlayerHealth | kPlayerSlot | kPlayerUserId | kPlayerGlobalId | kPlayerBot));
    CPlayerList list;
    EXPECT_EQ(list.GetFieldMaskUnion(), 0u);
    // An empty list yields all ones, the neutral start for combining masks with AND. A caller that
    // reads this as "all players carry the field" has to rule out the empty list first.
    EXPECT_EQ(list.GetFieldMaskIntersection(), 0xFFFFFFFFu);
    list.Add(p);
    list.Add(Player("b", 3));
    EXPECT_EQ(list.GetFieldMaskUnion(), p.GetFieldMask());
    EXPECT_EQ(list.GetFieldMaskIntersection(), uint32_t(kPlayerFrags));
}

TEST(PlayerInfo, MergeKeepsTheFragsMarkerWhileFragsStay) {
    CPlayerList list;
    list.Add(Player("Bob", 10));
    CPlayerList rise;
    rise.Add(Player("Bob", 12));
    // The last argument is the tick stored with the change: frags rise from 10 to 12, so the
    // marker becomes +2 at 5000.
    list.Merge(rise, false, 5000);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].frags, 12);
    EXPECT_EQ(list[0].fragsChange, 2);
    EXPECT_EQ(list[0].fragsChangeTick, 5000u);

    CPlayerList same;
    same.Add(Player("Bob", 12));
    // The score is still 12, so the earlier marker must survive: tick 9000 is not stored and the
    // change is not reset to 0.
    list.Merge(same, false, 9000);
    EXPECT_EQ(list[0].fragsChange, 2);
    EXPECT_EQ(list[0].fragsChangeTick, 5000u);

    CPlayerList fall;
    fall.Add(Player("Bob", INT32_MIN));
    list.Merge(fall, false, 9500);  // a difference beyond 8 bits keeps its low byte
    // The subtraction is unsigned because the signed one would overflow: 0x80000000 - 12 is
    // 0x7FFFFFF4, whose low byte 0xF4 reads as -12.
    EXPECT_EQ(list[0].fragsChange, int8_t(uint8_t(uint32_t(INT32_MIN) - 12u)));
}

TEST(PlayerInfo, MergeCopiesOnlyWhatIsMissingUnlessOverwriting) {
    CPlayerInfo older = Player("Bob", 1);
    older.ping = 50;
    older.team = "T";
    older.aliveState = 2;
    older.selected = 1;
    older.counters.Edit().stats.kills = 3;
    older.counters.Edit().damageArmor = 7;
    CPlayerInfo newer = Player("Bob", 1);
    newer.ping = 60;

    CPlayerInfo m = newer;
    // Here the receiver is the newer record: its ping of 60 stays, and the older one fills in just
    // the gaps such as team, alive state and counters.
    m.Merge(older, false, 0);
    EXPECT_EQ(m.ping, 60);
    EXPECT_EQ(m.team, "T");
    EXPECT_EQ(m.aliveState, 2);
    EXPECT_EQ(m.selected, 1);
    EXPECT_EQ(m.counters.Get().stats.kills, 3);
    EXPECT_EQ(m.counters.Get().damageArmor, 7);
    // The log counters are the record's own: a copy changes apart.
    CPlayerInfo copy = m;
    // The copy goes to 4 while m stays at 3. The assignment brings m to 4, and the next step moves
    // the copy alone to 5; shared counters would show 5 in both.
    ++copy.counters.Edit().stats.kills;
    m = copy;
    ++copy.counters.Edit().stats.kills;
    EXPECT_EQ(m.counters.Get().stats.kills, 4);
    EXPECT_EQ(copy.counters.Get().stats.kills, 5);
    EXPECT_FALSE(newer.counters.IsSet());

    CPlayerInfo o = older;
    o.number = 4;
    CPlayerInfo incoming = newer;
    incoming.number = 9;
    incoming.name = "other";
    // Overwriting replaces the fields the incoming record carries, but the number and name that
    // identify the receiver stay, and so does its selection.
    o.Merge(incoming, true, 0);
    EXPECT_EQ(o.ping, 60);
    EXPECT_EQ(o.team, "T");  // the incoming record carries no team
    EXPECT_EQ(o.number, 4);
    EXPECT_EQ(o.name, "Bob");
    EXPECT_EQ(o.selected, 1);
}

TEST(PlayerList, UpdateNeverAddsOrDropsAndReplaceTakesTheNewOrder) {
    CPlayerList list;
    list.Add(Player("a", 1));
    list.Add(Player("b", 2));
    // The answer records do not carry the selection, so it has to pass from the old "b" to the
    // merged one.
    list[1].selected = 1;
    CPlayerList answer;
    answer.Add(Player("c", 7));
    answer.Add(Player("b", 5));
    CPlayerList updated = list;
    // With the flag set the list keeps its own players and order: "c" is ignored, "a" stays
    // although the answer lacks it, and "b" gets its new score.
    updated.Merge(answer, true, 0);
    ASSERT_EQ(updated.size(), 2u);
    EXPECT_EQ(updated[0].name, "a");
    EXPECT_EQ(updated[1].frags, 5);

    // Without the flag the answer decides membership and order: "a" is dropped and "c" comes
    // first, while "b" is matched by name and keeps its selection.
    list.Merge(answer, false, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "c");
    EXPECT_EQ(list[1].name, "b");
    EXPECT_EQ(list[1].frags, 5);
    EXPECT_EQ(list[1].selected, 1);
}

TEST(PlayerList, Lookups) {
    CPlayerList list;
    list.Add(Player(" x "));
    list.Add(Player("longest"));
    list[1].number = 7;
    EXPECT_EQ(list.FindByName("x"), -1);
    // The flag makes the search ignore the blanks around the stored name; without it " x " has to
    // be given exactly.
    EXPECT_EQ(list.FindByName("x", true), 0);
    EXPECT_EQ(list.FindByName(" x "), 0);
    EXPECT_EQ(list.FindById(7), 1);
    EXPECT_EQ(list.FindById(8), -1);
    EXPECT_EQ(list.GetMaxNameLength(), 7);
    EXPECT_EQ(CPlayerList().GetMaxNameLength(), 0);
}

TEST(PlayerList, AddNewPlayerAppendsWithoutLookingForTheName) {
    CPlayerList players;
    // The return value is the index of the appended player, so the same name added twice gives 0
    // and then 1.
    EXPECT_EQ(AddNewPlayer(players, 3, "Al", 7, 60), 0);
    EXPECT_EQ(AddNewPlayer(players, 4, "Al", -1, 0), 1);
    const CPlayerInfo& p = players[1];
    EXPECT_EQ(p.number, 4);
    EXPECT_EQ(p.frags, -1);
    EXPECT_EQ(players[0].time, 60u);
    // Everything else is left unreported.
    CPlayerInfo fresh;
    fresh.number = 4;
    fresh.name = "Al";
    fresh.frags = -1;
    // The second player was added with time 0 and fresh never sets a time, so equal masks show
    // that a time of 0 counts as not reported.
    EXPECT_EQ(p.GetFieldMask(), fresh.GetFieldMask());
    EXPECT_EQ(p.score, CPlayerInfo::kNoValue);
    EXPECT_EQ(p.slot, 255);
}

// The last argument picks the kind, and entries of other kinds are skipped: VAC does not disturb
// the first comparison. Names are compared before versions, so "AMX" 1.0 sorts after "AM" 9.
TEST(AddOnList, CompareWalksTheAddOnsOfOneKind) {
    auto list = [](std::initializer_list<CAddOnInfo> a) { return CAddOnList(a); };
    CAddOnList amx = list({{0, "AMX", "1.0", ""}, {1, "VAC", "", ""}});
    EXPECT_EQ(amx.Compare(list({{0, "AMX", "1.0", ""}}), 0), 0);
    EXPECT_EQ(amx.Compare(list({{0, "AMX", "1.1", ""}}), 0), -1);
    EXPECT_EQ(amx.Compare(list({{0, "AM", "9", ""}}), 0), 1);  // the shorter name first
    EXPECT_EQ(amx.Compare(list({}), 0), -1);                   // the list with entries is smaller
    EXPECT_EQ(list({}).Compare(amx, 0), 1);
    EXPECT_EQ(amx.Compare(list({{0, "ZZZ", "", ""}}), 1), -1);
    EXPECT_EQ(amx.FindByName("VAC"), 1);
    EXPECT_EQ(amx.FindByName("vac"), -1);
}

// ---- archive forms ----------------------------------------------------------

Bytes PlayerBytes(int version) {
    Bytes b;
    b.u8(3).str("Bob").u32(uint32_t(-2)).u32(61);
    if (version >= 16) b.u32(4).u32(uint32_t(CPlayerInfo::kNoValue)).u16(55).str("CT");
    // A 16-bit count of 2, then eight bytes per run: one byte, three zero bytes and a 32-bit
    // value. The zeros matter because the writer's output is compared byte for byte.
    if (version >= 25) b.u16(2).u8(3).u8(0).u8(0).u8(0).u32(0xFF).u8(0).u8(0).u8(0).u8(0).u32(0x1000000);
    return b;
}

// Has to stay in step with PlayerBytes: a field gated by a version there needs the same gate here,
// or the reading half of the archive test fails.
CPlayerInfo ExpectedPlayer(int version) {
    CPlayerInfo p = Player("Bob", -2);
    p.number = 3;
    p.time = 61;
    if (version >= 16) {
        p.deaths = 4;
        p.ping = 55;
        p.team = "CT";
    }
    if (version >= 25) p.nameColors = {{3, 0xFF}, {0, 0x1000000}};
    return p;
}

void ExpectSamePlayer(const CPlayerInfo& a, const CPlayerInfo& b) {
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.frags, b.frags);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.deaths, b.deaths);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.ping, b.ping);
    EXPECT_EQ(a.team, b.team);
    EXPECT_EQ(a.nameColors, b.nameColors);
    EXPECT_EQ(a.GetFieldMask(), b.GetFieldMask());
}

TEST(PlayerArchive, ReadsAndWritesEachVersionsForm) {
    // The form grows at 16 and at 25, so the versions sit on both sides of each step; 28 must
    // still use the form of 25.
    for (int version : {15, 16, 24, 25, 28}) {
        SCOPED_TRACE(version);
        Bytes list;
        list.u16(2);
        list.b += PlayerBytes(version).b;
        list.b += PlayerBytes(version).b;

        ArchiveReader reader(list.b);
        Archive in(reader);
        CPlayerList players;
        players.Add(Player("stale"));
        SerializePlayerList(in, players, version);
        EXPECT_TRUE(reader.AtEnd());
        ASSERT_EQ(players.size(), 2u);
        // The second player is the one checked, since it comes out right only if the first was
        // read to its exact length.
        ExpectSamePlayer(players[1], ExpectedPlayer(version));

        ArchiveWriter writer;
        Archive out(writer);
        CPlayerList written;
        // The full record is written for the old versions too, so fields the requested form does
        // not know must be left out rather than shift the bytes.
        written.Add(ExpectedPlayer(28));
        written.Add(ExpectedPlayer(28));
        SerializePlayerList(out, written, version);
        EXPECT_EQ(writer.Bytes(), list.b);
    }
}

TEST(PlayerArchive, DamagedCountsAreFormatErrors) {
    // Counts are signed 16-bit numbers: 0xFFFF reads as -1 and 0x8000 as -32768. The last case
    // claims 100 runs, 800 bytes, with nothing behind the count.
    const std::string cases[] = {
        Bytes().u16(0xFFFF).b,                           // negative player count
        Bytes().u16(3).b + PlayerBytes(28).b,            // more players than bytes
        Bytes().u16(1).u8(0).str("x").u32(0).u32(0).u32(0).u32(0).u16(0).str("").u16(0x8000).b,  // negative runs
        Bytes().u16(1).u8(0).str("x").u32(0).u32(0).u32(0).u32(0).u16(0).str("").u16(100).b,     // runs beyond data
    };
    for (const std::string& bytes : cases) {
        ArchiveReader reader(bytes);
        Archive in(reader);
        CPlayerList players;
        EXPECT_THROW(SerializePlayerList(in, players, 28), ArchiveError);
    }
}

TEST(PlayerArchive, WriterStoresAtMost32767Runs) {
    ColorRuns runs(40000, ColorRun{1, 2});
    ArchiveWriter writer;
    Archive out(writer);
    SerializeColorRuns(out, runs);
    // 32767 is the largest count the signed 16-bit field can hold; 40000 would read back as -25536
    // and be refused. The writer cuts the list instead, leaving 2 + 262136 bytes.
    EXPECT_EQ(writer.Size(), 2u + 32767u * 8u);
    ArchiveReader reader(writer.Bytes());
    Archive in(reader);
    ColorRuns back;
    SerializeColorRuns(in, back);
    EXPECT_EQ(back.size(), 32767u);
}

}  // namespace
