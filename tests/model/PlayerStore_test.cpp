/*
 * Holds a compact player store to the behaviour of the plain player list. Several tests make the
 * same change to a store and to a list beside it, then compare them record by record through
 * ExpectSame, so the list defines what is right. Full supplies records with extreme values and
 * Quake records with few fields set, which together cover wide, narrow and absent values. Heap
 * size is checked too, because saving memory must survive edits and removals.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/data/Archive.h"
#include "model/PlayerStore.h"

namespace {

// Fields are compared one by one. A field added to the record needs a line here and a value in
// Full, or its loss in the store would go unnoticed.
void ExpectSame(const CPlayerInfo& a, const CPlayerInfo& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_TRUE(a.nameColors == b.nameColors);
    EXPECT_EQ(a.frags, b.frags);
    EXPECT_EQ(a.deaths, b.deaths);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.kills, b.kills);
    EXPECT_EQ(a.honor, b.honor);
    EXPECT_EQ(a.skill, b.skill);
    EXPECT_EQ(a.ping, b.ping);
    EXPECT_EQ(a.loss, b.loss);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.fragsChange, b.fragsChange);
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.bot, b.bot);
    EXPECT_EQ(a.relay, b.relay);
    EXPECT_EQ(a.aliveState, b.aliveState);
    EXPECT_EQ(a.role, b.role);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.team, b.team);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.userId, b.userId);
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.qport, b.qport);
    EXPECT_EQ(a.fragsChangeTick, b.fragsChangeTick);
    EXPECT_TRUE(a.globalId == b.globalId);
    EXPECT_EQ(a.relayNumbers[0], b.relayNumbers[0]);
    EXPECT_EQ(a.relayNumbers[1], b.relayNumbers[1]);
    EXPECT_EQ(a.relayNumbers[2], b.relayNumbers[2]);
    EXPECT_EQ(a.health, b.health);
    EXPECT_EQ(a.armor, b.armor);
    // Counters that were made but hold zeros differ from counters never made, though their values
    // read alike, so IsSet is compared apart from the values.
    EXPECT_EQ(a.counters.IsSet(), b.counters.IsSet());
    EXPECT_EQ(a.counters.Get().stats, b.counters.Get().stats);
    EXPECT_EQ(a.counters.Get().damageHealth, b.counters.Get().damageHealth);
    EXPECT_EQ(a.counters.Get().damageArmor, b.counters.Get().damageArmor);
}

// The sizes are asserted first so that the loop cannot index past the end of the store. A failed
// assertion leaves this helper only, and the calling test goes on.
void ExpectSame(const CPlayerStore& store, const CPlayerList& list) {
    ASSERT_EQ(store.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(store[i], list[i]);
        // Name is a second way to the same value and must agree with the whole record.
        EXPECT_EQ(store.Name(i), list[i].name);
    }
}

// Every field away from its absent value, at the ends of its range.
CPlayerInfo Full(int variant) {
    CPlayerInfo p;
    p.name = std::string(200, char('a' + variant));  // a length of two bytes
    p.nameColors = ColorRuns(9, ColorRun{7, ColorRun::kDefaultColor});
    p.frags = variant ? INT32_MIN : INT32_MAX - 1;
    p.deaths = -1;
    p.score = 0;
    p.kills = INT32_MIN;
    p.honor = 5;
    p.skill = -5;
    p.ping = INT16_MIN;
    p.loss = INT16_MAX;
    p.slot = 0;
    p.number = 255;
    p.fragsChange = -128;
    p.selected = 1;
    p.bot = 1;
    p.relay = 1;
    p.aliveState = 3;
    p.role = 7;
    p.address = "10.0.0.1:27005";
    p.team = "Blue Team";
    p.model = "sarge/default";
    p.time = -1;
    p.userId = UINT32_MAX;
    p.rate = 25000;
    p.qport = 1;
    p.fragsChangeTick = 0x80000000u;
    p.globalId = CGlobalPlayerID::FromSteam("STEAM_0:1:5");
    // Entry 1 keeps its default, so an unset number lies between two set ones.
    p.relayNumbers[0] = -1;
    p.relayNumbers[2] = INT16_MAX;
    p.health = 255;
    p.armor = 0;
    // The first Edit makes the counters and the second changes the same ones; damageHealth is left
    // at its default.
    p.counters.Edit().stats = {1, -2, INT32_MAX, INT32_MIN};
    p.counters.Edit().damageArmor = -7;
    return p;
}

// Sets three fields and leaves the rest absent, the case in which the store should be smallest.
CPlayerInfo Quake(std::string name, int frags) {
    CPlayerInfo p;
    p.name = std::move(name);
    p.frags = frags;
    p.ping = 50;
    return p;
}

TEST(PlayerStore, EveryFieldComesBackAsItWent) {
    CPlayerInfo colorsOnly;
    colorsOnly.nameColors = {{3, 0x0000FF}};
    CPlayerInfo zeroCounters;
    zeroCounters.counters.Edit();  // made but zero: still made
    // Empty, full and nearly empty records lie next to each other, so a wrong record length or a
    // value carried over from a neighbour would show.
    const CPlayerList list{CPlayerInfo(), Full(0), Full(1), Quake("", 0), colorsOnly, zeroCounters};
    CPlayerStore store(list);
    ExpectSame(store, list);
    EXPECT_EQ(store.ToList().size(), list.size());
    CPlayerInfo reused = Full(1);  // a reused record keeps none of its old values
    store.Get(0, reused);
    ExpectSame(reused, CPlayerInfo());
}

TEST(PlayerStore, AQueryAnswersPlayersTakeAFewBytesEach) {
    CPlayerList list;
    for (int i = 0; i < 12; ++i) list.push_back(Quake("Player " + std::to_string(i) + "xxxxx", i * 3));
    const CPlayerStore store(list);
    // mask, name, frags and ping: the name and 5 bytes, and the table's 4.
    EXPECT_LE(store.HeapBytes(), 12 * (13 + 5 + 4) + 32);
}

TEST(PlayerStore, EditsInPlaceAppendedOrCompacted) {
    CPlayerList mirror{Quake("a", 1), Quake("b", 2), Quake("c", 3)};
    CPlayerStore store(mirror);
    // Same size: in place.
    const size_t before = store.HeapBytes();
    // Frags go from 2 to 4, which need equal room, so the record is overwritten where it lies and
    // the heap size must not change.
    store.Edit(1, [](CPlayerInfo& p) { p.frags = 4; });
    mirror[1].frags = 4;
    ExpectSame(store, mirror);
    EXPECT_EQ(store.HeapBytes(), before);
    // Longer and shorter by turns: old bytes are reclaimed, the rest stays.
    for (int round = 0; round < 2000; ++round) {
        // Records take turns by 3 and long names come every 7 rounds. Rounds 0, 7 and 14 thus hit
        // records 0, 1 and 2, and each one grows and shrinks many times.
        const size_t i = size_t(round % 3);
        mirror[i].name = std::string(size_t(round % 7 == 0 ? 300 : 2), char('a' + round % 26));
        mirror[i].team = round % 2 ? "red" : "";
        store.Set(i, mirror[i]);
    }
    ExpectSame(store, mirror);
    // The loop writes 286 names of 300 characters, some 85,000 bytes, so this bound fails if
    // replaced records are never reclaimed.
    EXPECT_LT(store.HeapBytes(), 4096u);

    store.RemoveAt(1);
    mirror.erase(mirror.begin() + 1);
    ExpectSame(store, mirror);
    // Later records move down on removal, so index 0 is a different player each time.
    store.RemoveAt(0);
    store.RemoveAt(0);
    EXPECT_TRUE(store.empty());
    // An emptied store gives its memory back and does not keep a spare buffer.
    EXPECT_EQ(store.HeapBytes(), 0u);
}

TEST(PlayerStore, LookupsAndMergesMatchTheList) {
    CPlayerInfo spaced = Quake(" Sp ", 9);
    spaced.number = 7;
    CPlayerList old{Quake("Ann", 5), spaced, Quake("Bob", 1)};
    old[0].number = 3;
    CPlayerStore store(old);
    EXPECT_EQ(store.FindByName("Bob"), 2);
    EXPECT_EQ(store.FindByName("Sp"), -1);
    // Passing true ignores the blanks around a stored name; without it " Sp " does not match "Sp".
    EXPECT_EQ(store.FindByName("Sp", true), 1);
    EXPECT_EQ(store.FindById(7), 1);
    EXPECT_EQ(store.FindById(0), 2);  // a record without a number is number 0
    EXPECT_EQ(store.FindById(9), -1);
    // Blanks count here: " Sp " is 4 long, the other names 3.
    EXPECT_EQ(store.GetMaxNameLength(), 4);
    EXPECT_EQ(store.GetFieldMaskUnion(), old.GetFieldMaskUnion());
    EXPECT_EQ(store.GetFieldMaskIntersection(), old.GetFieldMaskIntersection());

    // A new answer: the store keeps what only the old records knew, as the list does.
    CPlayerList newer{Quake("Bob", 4), Quake("Cy", 0)};
    newer[0].team = "red";
    CPlayerList expected = old;
    // The list gets the same replacement at the same time value, because that time may end up in
    // the records.
    expected.Replace(CPlayerList(newer), 1000);
    store.Replace(CPlayerList(newer), 1000);
    ExpectSame(store, expected);
    // Bob went from 1 frag to 4. He also moved from index 2 to index 0, so the old record must be
    // found by who he is and not by position.
    EXPECT_EQ(store[0].fragsChange, 3);

    // A partial answer updates the known players only.
    CPlayerList update{Quake("Cy", 8), Quake("Zed", 1)};
    expected.Merge(update, true, 2000);
    store.Merge(update, true, 2000);
    ExpectSame(store, expected);
}

TEST(PlayerStore, ArchiveFormIsTheListsAndDamageIsAnError) {
    const CPlayerList list{Full(0), Quake("q", 1), CPlayerInfo()};
    for (const int version : {15, 16, 24, 25, 28}) {
        SCOPED_TRACE(version);
        ArchiveWriter listWriter, storeWriter;
        Archive listOut(listWriter), storeOut(storeWriter);
        CPlayerList copy = list;
        SerializePlayerList(listOut, copy, version);
        CPlayerStore store(list);
        SerializePlayerStore(storeOut, store, version);
        // Equal bytes mean that data saved from a list can be loaded into a store and the other
        // way round.
        EXPECT_EQ(storeWriter.Bytes(), listWriter.Bytes());

        ArchiveReader reader(storeWriter.Bytes());
        Archive in(reader);
        CPlayerStore back;
        SerializePlayerStore(in, back, version);
        ArchiveReader listReader(listWriter.Bytes());
        Archive listIn(listReader);
        CPlayerList listBack;
        SerializePlayerList(listIn, listBack, version);
        // The store is compared with the list as read back, not with the original, so the check
        // holds even for a version that does not carry each field.
        ExpectSame(back, listBack);
    }
    // Read as a signed 16-bit number these two bytes are -1. Such a count has to raise an error
    // and must not be used as a size.
    const std::string negative("\xFF\xFF", 2);
    ArchiveReader reader(negative);
    Archive in(reader);
    CPlayerStore store(list);
    EXPECT_THROW(SerializePlayerStore(in, store, 28), ArchiveError);
}

TEST(PlayerStore, EqualityFollowsTheRecords) {
    const CPlayerList list{Quake("a", 1), Full(0)};
    CPlayerStore a(list), b(list);
    EXPECT_TRUE(a == b);
    b.Edit(0, [](CPlayerInfo& p) { p.frags = 2; });
    EXPECT_FALSE(a == b);
    // Setting the old value again restores equality, so the history of edits does not count.
    b.Edit(0, [](CPlayerInfo& p) { p.frags = 1; });
    EXPECT_TRUE(a == b);
    // A record with nothing set still counts as a record and makes the stores differ.
    b.Add(CPlayerInfo());
    EXPECT_FALSE(a == b);
}

}  // namespace
