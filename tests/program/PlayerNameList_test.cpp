// The player names: their stored form, order and the global instance.
#include "program/PlayerNameList.h"

#include <gtest/gtest.h>

#include "foundation/settings/RegistrySettings.h"
#include "support/IsolatedSettings.h"

namespace {

using core::CPlayerNameList;
using Names = std::vector<std::string>;

// Names are stored as numbered values in one settings section. The fixture writes and reads those
// values directly, so the tests can set up states such as gaps and can check storage without going
// through the list's own Load and Save.
class PlayerNameListTest : public ::testing::Test {
protected:
    static void Store(const std::vector<std::pair<int, std::string>>& values) {
        for (const auto& [index, name] : values)
            CRegistrySettings::WriteString(CPlayerNameList::kSection, CPlayerNameList::ValueName(size_t(index)), name);
    }
    // A missing value and an empty one both read as an empty string here, so both count as not
    // stored.
    static bool Stored(int index) {
        return !CRegistrySettings::ReadString(CPlayerNameList::kSection, CPlayerNameList::ValueName(size_t(index)))
                    .empty();
    }
    testsupport::IsolatedSettings settings;
};

TEST_F(PlayerNameListTest, LoadsUpToTheFirstMissingOrEmptyName) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> stored;
        Names expected;
    } cases[] = {
        {"a repeated name keeps its later place", {{0, "A"}, {1, "B"}, {2, "A"}}, {"B", "A"}},
        {"a gap ends the list", {{0, "A"}, {2, "C"}}, {"A"}},
        {"an empty value ends the list", {{0, "A"}, {1, ""}, {2, "C"}}, {"A"}},
        {"nothing stored", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one set of settings, so the indexes they use are cleared first;
        // otherwise a "C" left at 2 would leak into the next case.
        for (int i = 0; i < 4; ++i)
            CRegistrySettings::DeleteValue(CPlayerNameList::kSection, CPlayerNameList::ValueName(size_t(i)));
        Store(c.stored);
        CPlayerNameList list;
        // An unsaved name is put in before Load to show that Load replaces the list: with nothing
        // stored the result is empty, not "old".
        list.Add("old", false);
        list.Load();
        EXPECT_EQ(list.Names(), c.expected);
    }
}

TEST_F(PlayerNameListTest, SavingAShorterListLeavesExactlyItsNames) {
    // Index 5 is left out, so a save that stops clearing at the first gap would leave index 6
    // behind.
    Store({{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {6, "beyond a gap"}});
    CPlayerNameList list;
    for (const char* name : {"x", "y", "z"}) list.Add(name, false);
    list.Save();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Stored(i), i < 3) << i;
    // Closing the gap later never brings a stale name back.
    for (const char* name : {"4", "5", "6", "7"}) list.Add(name, true);
    // Seven names fill indexes 0 to 6. A stale value left at 6 would have been read as a name as
    // soon as 5 was filled.
    CPlayerNameList again;
    again.Load();
    EXPECT_EQ(again.Names(), (Names{"x", "y", "z", "4", "5", "6", "7"}));
}

TEST_F(PlayerNameListTest, AddMovesNamesLastAndIgnoresEmptyOnes) {
    CPlayerNameList list;
    list.Add("A", true);
    list.Add("B", true);
    list.Add("A", true);
    list.Add("", true);
    list.Add("a", true);  // names differ by case
    EXPECT_EQ(list.Names(), (Names{"B", "A", "a"}));
    CPlayerNameList stored;
    stored.Load();
    EXPECT_EQ(stored.Names(), list.Names());

    EXPECT_EQ(list.Remove("missing", true), 0);
    EXPECT_EQ(list.Remove("A", true), 1);
    stored.Load();
    EXPECT_EQ(stored.Names(), (Names{"B", "a"}));
    // Removing "A" from B, A, a moves "a" down to index 1, so the old last index has to be
    // cleared.
    EXPECT_FALSE(Stored(2));
}

// Another copy of the program shares the stored names: an Add or Remove
// goes onto the names stored now, not onto those read at start.
TEST_F(PlayerNameListTest, AddAndRemoveKeepWhatAnotherCopyStoredMeanwhile) {
    Store({{0, "Alpha"}, {1, "Beta"}});
    CPlayerNameList mine, theirs;
    mine.Load();
    theirs.Load();
    theirs.Add("Theirs", true);
    mine.Add("Mine", true);
    EXPECT_EQ(mine.Names(), (Names{"Alpha", "Beta", "Theirs", "Mine"}));
    theirs.Add("Theirs too", true);
    EXPECT_EQ(mine.Remove("Alpha", true), 1);
    CPlayerNameList stored;
    stored.Load();
    EXPECT_EQ(stored.Names(), (Names{"Beta", "Theirs", "Mine", "Theirs too"}));
}

TEST_F(PlayerNameListTest, TheLatestInstanceIsTheGlobalOne) {
    CPlayerNameList* before = CPlayerNameList::Global();
    {
        CPlayerNameList list;
        EXPECT_EQ(CPlayerNameList::Global(), &list);
    }
    // Destroying the latest instance gives the global place back to the one before it, whatever
    // that was when the test began.
    EXPECT_EQ(CPlayerNameList::Global(), before);
}

}  // namespace
