// The Filter page's rules: fields of a filter and back, the saved-filter
// name's synchronisation, Add and Del, Apply, and the add-on boxes.
#include "dialogs/listprops/FilterPageModel.h"

#include <gtest/gtest.h>

#include "config/games/GameDef.h"
#include "foundation/text/Country.h"
#include "foundation/text/Translator.h"

using namespace listprops;

namespace {

// Two filters are saved before each test: "Fast" (ping 80) at index 0 and "Full" (at least 10
// players) at index 1. The model works on the fixture's own listFilter and saved list, so a test
// sets listFilter before Open and can read the results of Add, Del and Apply straight from these
// members.
class FilterModelTest : public ::testing::Test {
protected:
    FilterModelTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        static const CountryNameEntry names[] = {{"DE", "Germany"}};
        countries.Init("/nonexistent", names);
        fast.name = "Fast";
        fast.maxPing = 80;
        saved.Add(fast);
        full.name = "Full";
        full.players = {10, -1};
        saved.Add(full);
    }
    FilterPageModel Model() {
        return FilterPageModel(listFilter, saved, countries, [this] { ++fired; });
    }

    CTranslator translator;
    ScopedTranslator scoped{translator};
    CCountryTable countries;
    CServerFilterList saved;
    CServerFilter fast;
    CServerFilter full;
    CServerFilter listFilter;
    int fired = 0;
};

TEST_F(FilterModelTest, FieldsOfAFilterAndBack) {
    listFilter.maxPing = 0;
    listFilter.country = "DE";
    listFilter.password = 3;
    listFilter.teamScore = {-1, 50};
    listFilter.addOns = {{"amx", 1}, {"bot", 0}};
    FilterFields f = FilterFields::Of(listFilter, countries);
    // A stored ping of 0 leaves the check off, and the edit then offers 100 instead of showing 0.
    EXPECT_FALSE(f.pingEnabled);
    EXPECT_EQ(f.ping, "100");
    EXPECT_EQ(f.password, 1);
    EXPECT_EQ(countries[f.country].code, "DE");
    // The ranges lie flat, a minimum at each even index and its maximum behind it: players at 0
    // and 1, slots at 2 and 3, free slots at 4 and 5. The team score is pair 6, so its maximum is
    // at 2 * 6 + 1 = 13. A bound of -1 shows as empty text.
    EXPECT_EQ(f.ranges[13], "50");
    EXPECT_EQ(AddOnsText(f.addOns), "+amx, -bot");
    EXPECT_EQ(AddOnsText({}), "None");
    CServerFilter back = f.Build("", countries);
    EXPECT_TRUE(back.IsEqual(listFilter));
    EXPECT_EQ(back.addOns, listFilter.addOns);

    // The check off stores 0 whatever the edit holds; on, the edit's value.
    f.ping = "250";
    EXPECT_EQ(f.Build("", countries).maxPing, 0);
    f.pingEnabled = true;
    EXPECT_EQ(f.Build("", countries).maxPing, 250);
    f.ranges[0] = "x1";
    f.ranges[1] = "12ab";
    // Only the digits at the start survive: "x1" has none and becomes empty, "12ab" becomes "12".
    f.CutRanges();
    EXPECT_EQ(f.ranges[0], "");
    EXPECT_EQ(f.ranges[1], "12");
}

TEST_F(FilterModelTest, PingOutsideOneTo3000IsRefusedOnlyWhileChecked) {
    FilterPageModel m = Model();
    m.Open();
    // Both limits are allowed themselves. Unlike a range, a ping is not cut to its leading digits,
    // so "9x" is refused as a whole.
    for (const auto& [ping, refused] : {std::pair{"1", false}, std::pair{"3000", false}, std::pair{"0", true},
                                        std::pair{"3001", true}, std::pair{"", true}, std::pair{"9x", true}}) {
        m.fields.ping = ping;
        m.fields.pingEnabled = true;
        EXPECT_EQ(m.PingRefused(), refused) << ping;
        m.fields.pingEnabled = false;
        EXPECT_FALSE(m.PingRefused());
    }
}

TEST_F(FilterModelTest, TheNameFollowsTheFields) {
    // The list's filter equals a saved one: its name shows, though not chosen.
    listFilter = fast;
    // The differing name shows that the match rests on the settings alone.
    listFilter.name = "something else";
    FilterPageModel m = Model();
    m.Open();
    EXPECT_EQ(m.name, "Fast");

    // An edit that matches nothing: the saved name goes.
    m.fields.ranges[2] = "4";
    // The test writes the fields directly, so the name follows only once Sync is called.
    m.Sync();
    EXPECT_EQ(m.name, "");
    // A typed name stays through edits.
    m.name = "mine";
    m.fields.ranges[3] = "9";
    m.Sync();
    EXPECT_EQ(m.name, "mine");
    // Back to the other saved filter's settings.
    m.fields = FilterFields::Of(full, countries);
    m.Sync();
    EXPECT_EQ(m.name, "Full");

    // "<OLD>" brings back the list's filter.
    listFilter = CServerFilter();
    listFilter.slots = {4, 8};
    FilterPageModel old = Model();
    old.Open();
    // Slots 4 to 8 match no saved filter, so Open shows the list's own filter under this name.
    EXPECT_EQ(old.name, "<OLD>");
    old.fields.ranges[0] = "3";
    old.Sync();
    EXPECT_EQ(old.name, "");
    ASSERT_TRUE(old.Choose("<OLD>"));
    EXPECT_EQ(old.name, "<OLD>");
    // Choosing replaces all the fields: the "3" typed above is gone, and the slots' minimum of 4
    // is back.
    EXPECT_EQ(old.fields.ranges[0], "");
    EXPECT_EQ(old.fields.ranges[2], "4");
    ASSERT_TRUE(old.Choose("Fast"));
    EXPECT_TRUE(old.fields.pingEnabled);
    EXPECT_EQ(old.fields.ping, "80");
    EXPECT_FALSE(old.Choose("absent"));
}

TEST_F(FilterModelTest, AddAndDelEnables) {
    FilterPageModel m = Model();
    m.Open();
    const struct {
        const char* name;
        bool add;
        bool del;
    } cases[] = {{"new", true, false}, {"Fast", false, true}, {"<OLD>", false, false}, {"", true, false}};
    for (const auto& c : cases) {
        m.name = c.name;
        EXPECT_EQ(m.AddEnabled(), c.add) << c.name;
        EXPECT_EQ(m.DelEnabled(), c.del) << c.name;
    }
    m.name = "";
    EXPECT_FALSE(m.Add());  // no name
    m.name = "new";
    m.fields.ranges[4] = "2";
    ASSERT_TRUE(m.Add());
    // Index 2, behind the fixture's two filters.
    ASSERT_EQ(saved.FindByName("new"), 2);
    EXPECT_EQ(saved.Filters()[2].freeSlots.min, 2);
    EXPECT_FALSE(m.AddEnabled());
    EXPECT_TRUE(m.Del());
    EXPECT_EQ(saved.FindByName("new"), -1);
    EXPECT_FALSE(m.Del());
}

TEST_F(FilterModelTest, ApplyAssignsFiresAndNamesANamelessFilterOld) {
    FilterPageModel m = Model();
    m.Open();
    m.fields.timeout = false;
    m.fields.ranges[0] = "6";
    m.name = "typed";
    m.Apply();
    EXPECT_EQ(listFilter.players.min, 6);
    EXPECT_EQ(listFilter.hideTimeouts, 0);
    EXPECT_EQ(m.name, "<OLD>");
    EXPECT_EQ(fired, 1);
    m.name = "Fast";
    m.Apply();
    // The name stays because a filter of that name is saved, though the fields still hold the 6
    // players set above and not the settings of "Fast".
    EXPECT_EQ(m.name, "Fast");
    EXPECT_EQ(fired, 2);
}

TEST_F(FilterModelTest, AddOnBoxes) {
    // Hides the fixture's member of the same name, which keeps the translator in use.
    ScopedGameTable scoped;
    EXPECT_TRUE(AddOnBoxes({}, 1, {}).empty());
    const std::vector<AddOnBox> boxes = AddOnBoxes({"mm", "amx"}, 1, {{"amx", 1}, {"zz", 0}});
    // The boxes join the offered add-ons with those the filter names, so "zz" keeps its box though
    // it is not offered. State 2 marks an add-on the filter does not mention, and AddOnsOf leaves
    // it out again.
    EXPECT_EQ(boxes, (std::vector<AddOnBox>{{"amx", "amx", 1}, {"mm", "mm", 2}, {"zz", "zz", 0}}));
    EXPECT_EQ(AddOnsOf(boxes), (std::unordered_map<std::string, uint8_t>{{"amx", 1}, {"zz", 0}}));
}

}  // namespace
