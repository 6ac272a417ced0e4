// The sheet's rules without widgets: only pages shown are written, a refusing
// page stops everything before a write, OK fires "Settings" once, Cancel
// after Apply fires nothing.
#include "dialogs/options/SheetState.h"

#include <gtest/gtest.h>

#include "foundation/events/Events.h"

using options::SheetState;

namespace {

// Runs SheetState with three made-up pages and a real event source, and records which pages get
// written and how often the event fires. A test marks pages as shown or modified, then calls Ok,
// Apply or Cancel and compares the records. The listener also checks that both event arguments are
// 0.
struct CountingListener final : CEventListener {
    int count = 0;
    void OnEvent(int, intptr_t a, intptr_t b) override {
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
        ++count;
    }
};

// The page callbacks capture this, so a Sheet must stay where it was built and not be copied or
// moved. With refusing at -1 no page refuses, as the indexes start at 0.
struct Sheet {
    Sheet() {
        settings.Connect(&listener, "test");
        for (size_t i = 0; i < 3; ++i)
            state.Add({[this, i] { return refusing != int(i); }, [this, i] { written.push_back(i); }});
    }
    CEventSource settings{kEventSettings};
    CountingListener listener;
    // Takes the address of settings, which therefore has to be declared earlier.
    SheetState state{&settings};
    std::vector<size_t> written;
    int refusing = -1;
};

TEST(SheetState, OkWritesOnlyShownPagesAndFiresOnce) {
    Sheet sheet;
    sheet.state.Shown(0);
    EXPECT_FALSE(sheet.state.ApplyEnabled());
    // Nothing changed: OK still writes the shown page and fires.
    EXPECT_EQ(sheet.state.Ok(), std::nullopt);
    EXPECT_EQ(sheet.written, std::vector<size_t>{0});
    EXPECT_EQ(sheet.listener.count, 1);

    sheet.written.clear();
    sheet.state.Shown(2);
    sheet.state.Modified(2);
    EXPECT_TRUE(sheet.state.ApplyEnabled());
    EXPECT_EQ(sheet.state.Ok(), std::nullopt);
    // Page 0 was shown before the first Ok and still counts as shown, so it is written again
    // although only page 2 was modified.
    EXPECT_EQ(sheet.written, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(sheet.listener.count, 2);
}

TEST(SheetState, ApplyThenCancelKeepsTheWritesAndFiresNothing) {
    Sheet sheet;
    sheet.state.Shown(1);
    sheet.state.Modified(1);
    EXPECT_EQ(sheet.state.Apply(), std::nullopt);
    EXPECT_FALSE(sheet.state.ApplyEnabled());
    EXPECT_EQ(sheet.written, std::vector<size_t>{1});
    sheet.state.Cancel();
    EXPECT_EQ(sheet.listener.count, 0);
}

TEST(SheetState, RefusingPageStopsBeforeAnyWrite) {
    Sheet sheet;
    for (size_t i = 0; i < 3; ++i) sheet.state.Shown(i);
    sheet.state.Modified(0);
    sheet.refusing = 2;
    // The result is the index of the refusing page. Pages 0 and 1 would have passed, yet nothing
    // is written, so the checks run before the first write.
    EXPECT_EQ(sheet.state.Ok(), std::optional<size_t>(2));
    EXPECT_TRUE(sheet.written.empty());
    EXPECT_EQ(sheet.listener.count, 0);
    EXPECT_TRUE(sheet.state.ApplyEnabled());
    // Mended, it goes through.
    sheet.refusing = -1;
    EXPECT_EQ(sheet.state.Apply(), std::nullopt);
    // Apply writes all three shown pages, not just page 0, the one modified.
    EXPECT_EQ(sheet.written, (std::vector<size_t>{0, 1, 2}));
}

}  // namespace
