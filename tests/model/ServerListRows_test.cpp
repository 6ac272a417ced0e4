// What an observer of a server list hears: a copy kept from the notifications
// alone must match the list after every change, and changed rows come once
// per flush as runs of adjacent rows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "model/ServerList.h"
#include "model/ServerState.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/ListRowsMirror.h"

namespace {

using testsupport::Host;
using testsupport::ListRowsMirror;
using Call = ListRowsMirror::Call;

CEndpoint At(uint16_t port) { return Host("10.0.0.1", port).endpoint; }

class ListRowsTest : public ::testing::Test {
protected:
    CServerEntry Entry(uint16_t port, uint16_t queryPort = 0) {
        return CServerEntry(registry, Host("10.0.0.1", port), queryPort, CServerUserData());
    }
    void Fill(CServerList& l, int count) {
        // Port i lands on row i, so in a freshly filled list At(3) names the server on row 3.
        for (int i = 0; i < count; ++i) l.AddServer(Entry(uint16_t(i)));
    }

    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
};

TEST_F(ListRowsTest, EveryChangeOfTheRowsReachesTheObserver) {
    struct Case {
        const char* what;
        std::function<void(CServerList&)> change;
        std::vector<Call> calls;
    };
    // A call holds its kind, the first and last row, and for a move the target, counted before the
    // move. Row 1 going down by one is therefore inserted ahead of old row 3, giving 1, 1, 3,
    // while going up by one gives 1, 1, 0.
    const std::vector<Case> cases = {
        {"append", [&](CServerList& l) { l.AddServer(Entry(9)); }, {{'i', 5, 5}}},
        {"merge into row 2", [&](CServerList& l) { l.AddServer(Entry(2)); }, {}},
        {"merge takes the entry at its query port",
         [&](CServerList& l) { l.AddServer(Entry(1, 3)); }, {{'r', 3, 3}}},
        {"remove", [&](CServerList& l) { l.RemoveServer(At(1), 0); }, {{'r', 1, 1}}},
        {"remove all", [&](CServerList& l) { l.RemoveAll(); }, {{'r', 0, 4}}},
        {"new address drops the entry there",
         [&](CServerList& l) { l.ChangeServerAddr(At(4), Host("10.0.0.1", 0), 0); }, {{'r', 0, 0}}},
        {"down by one", [&](CServerList& l) { l.MoveServers({At(1)}, 1, true); }, {{'m', 1, 1, 3}}},
        {"up by one, two rows",
         [&](CServerList& l) { l.MoveServers({At(1), At(2)}, -1, true); }, {{'m', 1, 1, 0}, {'m', 2, 2, 1}}},
        {"to the top", [&](CServerList& l) { l.MoveServers({At(4)}, 0, false); }, {{'m', 4, 4, 0}}},
        {"to the end", [&](CServerList& l) { l.MoveServers({At(1)}, 5, false); }, {{'m', 1, 1, 5}}},
        {"to position 2 in the order given",
         [&](CServerList& l) { l.MoveServers({At(3), At(0)}, 2, false); }, {{'m', 3, 3, 2}, {'m', 0, 0, 3}}},
        {"already in place", [&](CServerList& l) { l.MoveServers({At(2)}, 2, false); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CServerList l(services);
        Fill(l, 5);
        ListRowsMirror mirror(l);
        c.change(l);
        l.FlushChanges();
        // Only inserts, removals and moves are compared here. A merge also reports its row as
        // changed, which the next test covers.
        std::erase_if(mirror.calls, [](const Call& call) { return call.kind == 'c'; });
        EXPECT_EQ(mirror.calls, c.calls);
        EXPECT_TRUE(mirror.Matches());
        // The row number an entry reports must follow every shift, not just for the rows that
        // moved.
        for (size_t i = 0; i < l.Size(); ++i) EXPECT_EQ(l.RowOf(l.At(i)), int(i));
    }
}

TEST_F(ListRowsTest, ChangedRowsComeAsRunsOncePerFlush) {
    CServerList l(services);
    Fill(l, 10);
    const CServerEntry outside = Entry(3);  // a copy of row 3, not the row
    l.MarkChanged(l.At(1));
    {
        ListRowsMirror mirror(l);
        // Marks arrive unordered and row 7 twice. Sorted and without the repeat they are 1, 2, 3,
        // 7, 9, which makes the runs 1 to 3, 7 and 9; the copy in outside adds nothing.
        for (int row : {7, 3, 1, 2, 7, 9}) l.MarkChanged(l.At(size_t(row)));
        l.MarkChanged(outside);
        EXPECT_TRUE(mirror.calls.empty()) << "nothing before the flush";
        l.FlushChanges();
        EXPECT_EQ(mirror.calls, (std::vector<Call>{{'c', 1, 3}, {'c', 7, 7}, {'c', 9, 9}}));
        l.FlushChanges();
        EXPECT_EQ(mirror.calls.size(), 3u) << "told once";

        // Marked rows are told, as numbered then, before rows move away.
        mirror.calls.clear();
        l.MarkChanged(l.At(5));
        // Removing row 0 turns row 5 into row 4, so the pending mark has to go out first under its
        // old number. The mark after it uses the new numbering.
        l.RemoveServer(At(0), 0);
        l.MarkChanged(l.At(0));
        l.FlushChanges();
        EXPECT_EQ(mirror.calls, (std::vector<Call>{{'c', 5, 5}, {'r', 0, 0}, {'c', 0, 0}}));

        // A merged entry or a new address changes its row.
        mirror.calls.clear();
        // Port 0 is gone by now, so every port sits one row higher up: port 4 on row 3 and port 6
        // on row 5.
        l.AddServer(Entry(4));
        l.ChangeServerAddr(At(6), Host("10.0.0.1", 60), 0);
        l.FlushChanges();
        EXPECT_EQ(mirror.calls, (std::vector<Call>{{'c', 3, 3}, {'c', 5, 5}}));
        EXPECT_TRUE(mirror.Matches());
    }
    // Nothing is collected without an observer.
    l.MarkChanged(l.At(2));
    // Attached after the mark was set, so it must not hear of a change from before its time.
    ListRowsMirror late(l);
    l.FlushChanges();
    EXPECT_TRUE(late.calls.empty());

    // A list deleted while observed says so last.
    auto going = std::make_unique<CServerList>(services);
    Fill(*going, 2);
    ListRowsMirror watching(*going);
    going->MarkChanged(going->At(1));
    going.reset();
    // The pending mark for row 1 is dropped: its row no longer exists by the time the observer
    // could look at it.
    EXPECT_EQ(watching.calls, (std::vector<Call>{{'g', -1, -1}}));
}

TEST_F(ListRowsTest, LoadingTellsTheRowsAtOnce) {
    CServerList saved(services);
    saved.saveType = saved.loadType = CServerList::kNative;
    saved.saveFile = saved.loadFile = "rows.lst";
    services.workDir = settings.Dir();
    for (uint16_t port = 1; port <= 4; ++port) saved.AddServer(Entry(port));
    ASSERT_TRUE(saved.Save());

    CServerList l(services);
    l.loadType = CServerList::kNative;
    l.loadFile = "rows.lst";
    Fill(l, 2);
    ListRowsMirror mirror(l);
    EXPECT_EQ(l.Load(), "");
    // There is no FlushChanges before this check: Load itself reports the two old rows going and
    // the four new ones coming, each as one run.
    EXPECT_EQ(mirror.calls, (std::vector<Call>{{'r', 0, 1}, {'i', 0, 3}}));
    EXPECT_TRUE(mirror.Matches());
}

}  // namespace
