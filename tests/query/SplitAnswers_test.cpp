/*
 * Checks how answers that arrive in several datagrams are put together again. Small builders make
 * the parts in each header form, and the parts go either through a query object's ParseAnswer or
 * straight into CPendingAnswers, which holds the unfinished collections between datagrams. A
 * manual clock drives the sweep that ends old collections, some by dropping them and some by
 * handing them to objects from a factory. The last test runs captured answers through the same
 * path in many arrival orders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "QueryHarness.h"
#include "foundation/data/ByteReader.h"
#include "platform/Clock.h"

using namespace std::string_literals;
using querytest::Address;
using querytest::Bytes;
using querytest::RecordingQuery;

namespace {

const std::string kSplit = "\xfe\xff\xff\xff"s;
// Starts the payload of a first part, since the joined answer must itself look like an unsplit
// one.
const std::string kFF = "\xff\xff\xff\xff"s;
const CEndpoint kServer = Address(10, 0, 0, 5, 27015);

// Half-Life form: the byte after the id holds number and total.
std::string HalfLifePart(uint32_t id, int number, int total, const std::string& payload) {
    // The number goes in the high four bits and the total in the low four: part 1 of 2 is 0x12.
    // Neither may exceed 15, or the fields run into each other.
    return Bytes().Text(kSplit).U32(id).U8(static_cast<uint8_t>(number << 4 | total)).Text(payload);
}

// Source form: total, number, and in today's form a 16-bit size.
std::string SourcePart(uint32_t id, int number, int total, const std::string& payload, bool withSize) {
    Bytes b;
    // With a total of 2 this byte is 0x02, the same as the Half-Life byte for part 0 of 2, so it
    // cannot tell the two forms apart alone.
    b.Text(kSplit).U32(id).U8(static_cast<uint8_t>(total)).U8(static_cast<uint8_t>(number));
    // The same value goes into each part however short its payload is, so these tests also show
    // that it need not match the real length.
    if (withSize) b.U16(0x04e0);
    return b.Text(payload);
}

// The tables outlive the query objects: parts fed one by one can meet only there.
class SplitAnswers : public testing::Test {
protected:
    // Feeds one datagram to a fresh unbound query object, as the controller does.
    bool Feed(const std::string& datagram, std::vector<std::pair<std::string, bool>>* logLines = nullptr) {
        RecordingQuery q(kServer, &tables);
        bool used = q.ParseAnswer(datagram);
        if (logLines) *logLines = q.logLines;
        return used;
    }

    platform::ManualClock clock;
    // Must stay below the clock, which has to exist before the tables are built on it.
    CPendingAnswers tables{clock};
};

}  // namespace

// Parts are joined by their number, not by arrival. Both rounds use the id 0x1408, which works
// because a completed set leaves the table.
TEST_F(SplitAnswers, HalfLifeFormInEitherOrder) {
    const std::string first = HalfLifePart(0x1408, 0, 2, kFF + "lhello ");
    const std::string second = HalfLifePart(0x1408, 1, 2, "world\n"s + '\0');
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        std::vector<std::pair<std::string, bool>> lines;
        // A part that completes nothing makes ParseAnswer return false, although it was stored.
        EXPECT_FALSE(Feed(reversed ? second : first));
        EXPECT_EQ(tables.splitAnswers.Size(), 1u);
        EXPECT_TRUE(Feed(reversed ? first : second, &lines));
        EXPECT_EQ(lines, (std::vector<std::pair<std::string, bool>>{{"hello world\n", false}}));
        EXPECT_EQ(tables.splitAnswers.Size(), 0u);
    }
}

TEST_F(SplitAnswers, SourceFormsOfSixAndEightBytesInEitherOrder) {
    for (bool withSize : {false, true}) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << withSize << reversed);
            const std::string first = SourcePart(0x7d01, 0, 2, kFF + "A\x01\x02", withSize);
            const std::string second = SourcePart(0x7d01, 1, 2, "\x03\x04", withSize);
            EXPECT_FALSE(Feed(reversed ? second : first));
            // Made by hand, not through Feed, because the flags and the challenge are read
            // afterwards. The challenge is cut in the middle, 01 02 in one part and 03 04 in the
            // other.
            RecordingQuery q(kServer, &tables);
            EXPECT_TRUE(q.ParseAnswer(reversed ? first : second));
            EXPECT_EQ(q.flags, uint32_t(QF_CHALLENGE));
            EXPECT_EQ(q.challenge, 0x04030201);
            EXPECT_EQ(tables.splitAnswers.Size(), 0u);
        }
    }
}

TEST_F(SplitAnswers, ChangedTotalStartsOverAndIdsAreApart) {
    PendingAnswerKey key;
    // AddSplitPart expects the datagram without its four marker bytes, hence substr(4) at each
    // call.
    EXPECT_FALSE(tables.AddSplitPart(kServer, HalfLifePart(7, 0, 2, kFF + "a").substr(4), key));
    // The same id with another total drops the part collected so far.
    EXPECT_FALSE(tables.AddSplitPart(kServer, HalfLifePart(7, 1, 3, "b").substr(4), key));
    // False here proves the drop: had "a" been kept from the set of two, parts 0, 1 and 2 would
    // now be complete.
    EXPECT_FALSE(tables.AddSplitPart(kServer, HalfLifePart(7, 2, 3, "c").substr(4), key));
    // Another id meanwhile.
    EXPECT_FALSE(tables.AddSplitPart(kServer, HalfLifePart(8, 1, 2, "y").substr(4), key));
    EXPECT_EQ(tables.splitAnswers.Size(), 2u);
    auto whole = tables.AddSplitPart(kServer, HalfLifePart(7, 0, 3, kFF + "a").substr(4), key);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, kFF + "abc");
    whole = tables.AddSplitPart(kServer, HalfLifePart(8, 0, 2, kFF + "x").substr(4), key);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, kFF + "xy");
    // The same id from another address is another set.
    EXPECT_FALSE(tables.AddSplitPart(Address(10, 0, 0, 6, 27015), HalfLifePart(9, 0, 2, kFF).substr(4), key));
    // Number and total would complete the set, but its other half came from 10.0.0.6.
    EXPECT_FALSE(tables.AddSplitPart(kServer, HalfLifePart(9, 1, 2, "z").substr(4), key));
}

TEST_F(SplitAnswers, HostileHeadersAreRefusedOrBounded) {
    PendingAnswerKey key;
    // Numbers count from 0, so the highest valid one is the total minus 1: part 2 of 2 and part 15
    // of 15 are already too high. The top bit of the id marks a compressed set.
    const std::string refused[] = {
        HalfLifePart(1, 0, 0, kFF + "a"),          // total 0
        HalfLifePart(1, 0, 1, kFF + "a"),          // total 1
        Bytes().Text(kSplit).U32(1).U8(0x10).Text(kFF).str(),  // the byte 16: part 1 of 0
        HalfLifePart(1, 3, 2, "a"),                 // number past the total
        HalfLifePart(1, 15, 15, "a"),
        SourcePart(1, 2, 2, "a", true),
        SourcePart(1, 9, 5, "a", false),
        SourcePart(0x80000001, 0, 2, kFF + "a", true),  // compressed
        SourcePart(0x80000001, 1, 2, "a", true),
        kSplit + "\x01\x02\x03\x04"s,               // no count byte
        kSplit + "\x01"s,
        kSplit,
    };
    for (const std::string& datagram : refused) {
        SCOPED_TRACE(testing::PrintToString(datagram));
        EXPECT_FALSE(tables.AddSplitPart(kServer, datagram.substr(4), key));
        EXPECT_FALSE(Feed(datagram));
        // A refused part must not even open a collection, or bad headers alone could fill the
        // table.
        EXPECT_EQ(tables.splitAnswers.Size(), 0u);
    }

    // First parts too short to tell the header's form: read within bounds.
    for (const char* payload : {"", "\xff", "\xff\xff", "\xff\xff\xff"}) {
        // Part 1 goes in first, so that the short first part arrives as the last one missing and
        // the header's form has to be judged from it.
        EXPECT_FALSE(Feed(SourcePart(3, 1, 2, "x", false)));
        EXPECT_FALSE(Feed(Bytes().Text(kSplit).U32(3).U8(2).U8(0).Text(payload)));
        // Each round uses the id 3 again, so nothing may remain from the one before.
        tables.splitAnswers.Clear();
    }

    // Thousands of fresh ids from one address: the oldest go first.
    for (uint32_t id = 0; id < 5000; ++id) {
        // Each datagram is part 1 of 2 with an id of its own, so no set can complete and only the
        // limit on collections keeps the table small.
        EXPECT_FALSE(tables.AddSplitPart(kServer, HalfLifePart(id, 1, 2, "x").substr(4), key));
    }
    EXPECT_EQ(tables.splitAnswers.Size(), CPendingAnswers::kMaxCollections);

    // A set that would hold more than the cap is dropped.
    tables.splitAnswers.Clear();
    const std::string big(6000, 'x');
    // Part 0 is never sent, so the set cannot complete. Ten parts hold 60000 bytes; the eleventh
    // would make it 66000.
    for (int number = 1; number < 15; ++number)
        EXPECT_FALSE(tables.AddSplitPart(kServer, HalfLifePart(77, number, 15, big).substr(4), key));
    EXPECT_EQ(tables.splitAnswers.Size(), 1u);  // dropped at the 11th part, then started anew
    EXPECT_LE(tables.splitAnswers.begin()->second.Bytes(), CPendingAnswers::kMaxCollectionBytes);
}

TEST_F(SplitAnswers, StaleCollectionsGoAcrossTheWrapOfTheTick) {
    PendingAnswerKey key;
    // 256 ms before the tick wraps. After 999 ms it reads 743, less than the start, so an age has
    // to be taken as an unsigned difference; comparing the ticks directly would go wrong.
    clock.SetTick(0xFFFFFF00u);
    // A part of 0 bytes counts as missing: this set never completes.
    tables.AddSplitPart(kServer, HalfLifePart(5, 0, 2, kFF + "a").substr(4), key);
    tables.AddSplitPart(kServer, HalfLifePart(5, 1, 2, "").substr(4), key);
    EXPECT_EQ(tables.splitAnswers.Size(), 1u);
    const PendingAnswerKey gsKey{kServer.ip, kServer.port, 3, PF_GS};
    // These two kinds live longer than split parts: 3000 ms against 1000 ms, each measured from
    // the collection's start.
    tables.gsAnswers.FindOrCreate(gsKey, tables.Now()).packets.push_back("\\a\\b");
    tables.gs3SplitAnswers.FindOrCreate({kServer.ip, kServer.port, 0, PF_GS2}, tables.Now());

    clock.Advance(999);
    // No factory is needed here, as these kinds are simply dropped when their time is up.
    tables.CheckPendingAnswers({});
    EXPECT_EQ(tables.splitAnswers.Size(), 1u);
    clock.Advance(1);  // past the wrap
    tables.CheckPendingAnswers({});
    EXPECT_EQ(tables.splitAnswers.Size(), 0u);
    EXPECT_EQ(tables.gsAnswers.Size(), 1u);
    // 2999 ms since the start; the next millisecond ends both.
    clock.Advance(1999);
    tables.CheckPendingAnswers({});
    EXPECT_EQ(tables.gsAnswers.Size(), 1u);
    EXPECT_EQ(tables.gs3SplitAnswers.Size(), 1u);
    clock.Advance(1);
    tables.CheckPendingAnswers({});
    EXPECT_EQ(tables.gsAnswers.Size(), 0u);
    EXPECT_EQ(tables.gs3SplitAnswers.Size(), 0u);
}

// Unreal rules and players have no sign of completion in this test, so age finishes them: at 250
// ms each collection is given to an object of its own, which then gets OnQueryFinished.
TEST_F(SplitAnswers, UnrealCollectionsCompleteThroughTheFactory) {
    // What each object the factory made carried when it finished.
    struct Finished {
        CEndpoint address;
        uint16_t gamePort;
        uint32_t flags;
        QueryParseFamily family;
        CRuleList infoValues;
        size_t players;
    };
    std::vector<Finished> finished;
    struct Spy : RecordingQuery {
        Spy(const CEndpoint& a, uint16_t port, std::vector<Finished>& out) : RecordingQuery(a), gamePort_(port), out_(out) {}
        void OnQueryFinished() override {
            // Copies everything out at once, since the object belongs to the caller of the factory
            // and may be gone before the test looks.
            out_.push_back({address, gamePort_, flags, parseFamily, infoValues, players.size()});
        }
        uint16_t gamePort_;
        // Refers to the test's own vector, which has to outlive every Spy.
        std::vector<Finished>& out_;
    };
    // The return type is written out because nullptr and a pointer to Spy would give the lambda
    // two different ones.
    const QueryFactory factory = [&](const CEndpoint& address, uint16_t gamePort) -> std::unique_ptr<CServerQuery> {
        if (address.port == 9999) return nullptr;  // no server listed there
        return std::make_unique<Spy>(address, gamePort, finished);
    };

    // 16 ms before the wrap, so the wait of 250 ms runs across it.
    clock.SetTick(0xFFFFFFF0u);
    Ut2PendingRules& rules = tables.ut2PendingRules.FindOrCreate(kServer, tables.Now());
    // Comes back as the extra rule "QueryProtocol" with the text "0x7F", next to the rules that
    // were collected.
    rules.protocol = 0x7f;
    rules.gamePort = 7777;
    rules.rules.Add("AdminName", "x");
    Ut2PendingPlayers& players = tables.ut2PendingPlayers.FindOrCreate(kServer, tables.Now());
    players.gamePort = 7777;
    players.players.Add(CPlayerInfo());
    // The factory returns null for port 9999; the collection must go all the same, or it would be
    // tried again at every sweep.
    tables.ut2PendingRules.FindOrCreate(Address(10, 0, 0, 5, 9999), tables.Now());

    clock.Advance(249);
    tables.CheckPendingAnswers(factory);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(tables.ut2PendingRules.Size(), 2u);
    clock.Advance(1);
    tables.CheckPendingAnswers(factory);
    // Rules and players of one server are not merged: two objects finish, the rules first, each
    // with only its own flag.
    ASSERT_EQ(finished.size(), 2u);
    CRuleList expectedRules;
    expectedRules.Add("AdminName", "x");
    expectedRules.Add("QueryProtocol", "0x7F");
    EXPECT_EQ(finished[0].address, kServer);
    EXPECT_EQ(finished[0].gamePort, 7777);
    EXPECT_EQ(finished[0].flags, uint32_t(QF_INFO_VALUES));
    EXPECT_EQ(finished[0].family, PF_UT2);
    EXPECT_EQ(finished[0].infoValues, expectedRules);
    EXPECT_EQ(finished[1].flags, uint32_t(QF_PLAYERS));
    EXPECT_EQ(finished[1].family, PF_UT2);
    EXPECT_EQ(finished[1].players, 1u);
    // The unlisted server's collection went without an object.
    EXPECT_EQ(tables.ut2PendingRules.Size(), 0u);
    EXPECT_EQ(tables.ut2PendingPlayers.Size(), 0u);
}

namespace {

// Whether a reassembled answer holds exactly the rules or players its count
// announces, and nothing after them.
bool CountMatches(const std::string& answer) {
    // Works as a check on the joining: a lost, doubled or misplaced part would shift the fields,
    // so that the reader runs past the end or stops short of it.
    ByteReader in(answer);
    if (in.U32LE() != 0xFFFFFFFFu) return false;
    const uint8_t type = in.U8();
    if (type == 'E') {
        for (int n = in.U16LE(); n > 0; --n) {
            in.NulText();
            in.NulText();
        }
    } else if (type == 'D') {
        // A player is an index byte, a name with its zero byte, and two fields of four bytes. One
        // player named "ab" takes 12 bytes, so the whole answer has 18 with prefix, type and
        // count.
        for (int n = in.U8(); n > 0; --n) {
            in.U8();
            in.NulText();
            in.I32LE();
            in.FloatLE();
        }
    } else {
        return false;
    }
    // Tested only after the loops, so a count that is too high shows up here as an overrun.
    return !in.Overrun() && in.AtEnd();
}

}  // namespace

TEST_F(SplitAnswers, CapturedSplitAnswersReassembleInAnyOrder) {
    const char* games[] = {"Cs15", "Cs16", "Cscz", "Dod", "Css", "Dods", "Gmod", "Hl2dm", "L4d", "L4d2", "Tf2"};
    int sets = 0;
    for (const char* game : games) {
        for (const querytest::CapturedRound& round : querytest::LoadCaptured(game)) {
            SCOPED_TRACE(round.name);
            // The parts of each set, by split id.
            std::map<std::string, std::vector<std::string>> bySet;
            for (const std::string& datagram : round.datagrams)
                if (datagram.starts_with(kSplit)) bySet[datagram.substr(4, 4)].push_back(datagram);
            for (auto& [id, parts] : bySet) {
                // next_permutation stops after the last order in sequence, so starting from the
                // sorted one is what lets it reach them all.
                std::sort(parts.begin(), parts.end());
                // At most 24 orders are tried, which covers every order of up to four parts;
                // larger sets get the first 24.
                int orders = 0;
                do {
                    tables.splitAnswers.Clear();
                    PendingAnswerKey key;
                    std::optional<std::string> whole;
                    for (size_t i = 0; i < parts.size(); ++i) {
                        whole = tables.AddSplitPart(kServer, std::string_view(parts[i]).substr(4), key);
                        // Only the last part to arrive may yield the answer, whichever part that
                        // is.
                        EXPECT_EQ(whole.has_value(), i + 1 == parts.size());
                    }
                    ASSERT_TRUE(whole);
                    EXPECT_TRUE(CountMatches(*whole)) << querytest::ToHex(whole->substr(0, 16));
                } while (std::next_permutation(parts.begin(), parts.end()) && ++orders < 24);
                ++sets;
            }
        }
    }
    // Without captures the loops check nothing, so the test reports itself as skipped, not passed.
    if (sets == 0) GTEST_SKIP() << "no captured answers here";
}
