/*
 * Checks the player identifier as a value: parsing from text, printing, validity, ordering and the
 * names of its kinds. An id is a kind plus a value, and text that can't be parsed gives the
 * default id with kind 0, which prints as an empty string. Parsing and validity are separate
 * questions: some ids that parse are still not valid.
 */
#include "model/GlobalPlayerID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ID = CGlobalPlayerID;

// A wantKind of 0 marks text that must be refused.
struct ParseCase {
    int kind;  // for ParseAs; 0 = Parse
    const char* text;
    int wantKind;
    const char* wantText;  // ToString of the result
};

TEST(GlobalPlayerID, TextFormsParseAndPrint) {
    // Oversized numbers are cut, not refused: 258 is 256 + 2 and leaves 2, 4294967297 is 2^32 + 1
    // and leaves 1. The BF1942 form needs exactly 32 hex digits, with outer spaces dropped and
    // letters printed in lower case.
    const ParseCase cases[] = {
        {ID::kSteam, "STEAM_0:1:12345", ID::kSteam, "STEAM_0:1:12345"},
        {ID::kSteam, "0:1:12345", ID::kSteam, "STEAM_0:1:12345"},
        {ID::kSteam, "STEAM_VALVE_0:1:5", ID::kSteam, "STEAM_0:1:5"},
        {ID::kSteam, "VALVE_STEAM_0:1:5", 0, ""},
        {ID::kSteam, "steam_0:1:5", 0, ""},
        {ID::kSteam, "STEAM_0:1", 0, ""},
        {ID::kSteam, "STEAM_258:1:4294967297", ID::kSteam, "STEAM_2:1:1"},  // low bytes, value wraps
        {0, "12345", ID::kWONID, "12345"},
        {0, "", 0, ""},
        {0, "STEAM_1:0:77", ID::kSteam, "STEAM_1:0:77"},
        {ID::kWONID, "4294967295", ID::kWONID, "4294967295"},
        {ID::kWONID, "4294967296", ID::kWONID, "0"},
        {ID::kWONID, "12a", 0, ""},
        {ID::kWONID, "-1", 0, ""},
        {ID::kUT2003, "99", ID::kUT2003, "99"},
        {ID::kGameSpy, "7", ID::kGameSpy, "7"},
        {ID::kIP, "10.1.2.3", ID::kIP, "10.1.2.3"},
        {ID::kIP, "0.0.0.0", 0, ""},
        {ID::kIP, "255.255.255.255", 0, ""},
        {ID::kIP, "example.org", 0, ""},
        {ID::kBF1942, "  00112233445566778899AABBCCDDEEff ", ID::kBF1942, "00112233445566778899aabbccddeeff"},
        {ID::kBF1942, "00112233445566778899aabbccddeef", 0, ""},
        {ID::kBF1942, "00112233445566778899aabbccddeeff0", 0, ""},
        {ID::kBF1942, "0011223344556677889gaabbccddeeff", 0, ""},
        {9, "123", 0, ""},
    };
    for (const ParseCase& c : cases) {
        ID id = c.kind == 0 ? ID::Parse(c.text) : ID::ParseAs(c.kind, c.text);
        EXPECT_EQ(id.GetKind(), c.wantKind) << c.text;
        EXPECT_EQ(id.ToString(), c.wantText) << c.text;
        if (c.wantKind == 0) {
            EXPECT_EQ(id, ID()) << c.text;
        }
    }
    EXPECT_EQ(ID::FromSteam("STEAM_0:1:12345"), ID::FromSteam("0:1:12345"));
    // The first part of the address lands in the highest byte.
    EXPECT_EQ(ID::FromIP("1.2.3.4").GetValue(), 0x01020304u);
}

TEST(GlobalPlayerID, Validity) {
    // Bytes 4 to 7 of half are zero, and the nines after them do not make up for it. In both,
    // bytes 0 to 3 and 4 to 7 each hold something, which suffices although the last eight are
    // zero.
    uint8_t half[16] = {1, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    uint8_t both[16] = {1, 0, 0, 0, 0, 0, 0, 2};
    struct {
        ID id;
        bool valid;
    } cases[] = {
        {ID(), false},
        {ID::Make(ID::kIP, 0), true},
        {ID::Make(ID::kWONID, 0xFFFFFFFF), false},
        {ID::Make(ID::kWONID, 0), false},
        {ID::Make(ID::kWONID, 1), true},
        {ID::MakeSteam(0, 1, 0), false},
        {ID::MakeSteam(0, 0, 5), true},
        {ID::Make(ID::kUT2003, 0), false},
        {ID::Make(ID::kGameSpy, 3), true},
        {ID::MakeBF1942(half), false},
        {ID::MakeBF1942(both), true},
        {ID::Make(7, 5), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.id.IsValid(), c.valid) << c.id.ToString();
}

// The list is in the expected order, so positions predict each comparison. Values count as
// unsigned: 0x80000000 comes after 2. For Steam the first two numbers weigh more than the last, so
// (1, 1, 0) follows (1, 0, 1).
TEST(GlobalPlayerID, OrderIsByKindThenValue) {
    uint8_t low[16] = {0x10}, high[16] = {0x80};
    std::vector<ID> sorted = {
        ID::Make(ID::kIP, 1),           ID::Make(ID::kIP, 0xFFFFFFFF), ID::Make(ID::kWONID, 2),
        ID::Make(ID::kWONID, 0x80000000), ID::MakeSteam(0, 1, 9),      ID::MakeSteam(1, 0, 1),
        ID::MakeSteam(1, 1, 0),         ID::Make(ID::kUT2003, 1),      ID::MakeBF1942(low),
        ID::MakeBF1942(high),           ID::Make(ID::kGameSpy, 0),
    };
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j) {
            int want = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(sorted[i].Compare(sorted[j]), want) << i << " vs " << j;
            EXPECT_EQ(ID::Greater(sorted[i], sorted[j]), want > 0);
        }
    EXPECT_EQ(ID().Compare(ID()), 0);
    EXPECT_EQ(ID::Make(9, 1).Compare(ID::Make(9, 2)), 0);  // unknown kinds compare equal
}

// Names are accepted in any case but must match as a whole, so "STEAMX" gives 0.
TEST(GlobalPlayerID, TypeNamesRoundTrip) {
    for (int kind = 1; kind < ID::kKindCount; ++kind) {
        std::string name = ID::GetTypeName(kind);
        EXPECT_EQ(ID::ParseTypeName(name), kind);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        EXPECT_EQ(ID::ParseTypeName(name), kind);
    }
    EXPECT_STREQ(ID::GetTypeName(0), "");
    EXPECT_STREQ(ID::GetTypeName(7), "");
    EXPECT_EQ(ID::ParseTypeName("STEAMX"), 0);
    EXPECT_EQ(ID::ParseTypeName(""), 0);
}

}  // namespace
