// A refresh of many servers on 127.0.0.1 through the whole path tells the
// list's observer the answered rows, a batch of datagrams at a time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <set>

#include "../../query/QueryHarness.h"
#include "LoopbackServers.h"
#include "WholePath.h"
#include "config/games/GameDef.h"
#include "support/ListRowsMirror.h"

namespace {

constexpr size_t kServers = 1000;
// A block of servers that never answer: their rows must stay untold.
constexpr size_t kSilentFirst = 400;
constexpr size_t kSilentLast = 449;

const char kStatus[] =
    "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Loopback\\mapname\\q3dm17\\sv_maxclients\\16"
    "\\version\\Q3 1.32c linux-i386\\protocol\\68\n12 48 \"Alice\"\n7 61 \"Bob\"\n";

bool EnoughDescriptors(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(RowNotices, ARefreshTellsExactlyTheAnsweredRowsInBatches) {
    if (!EnoughDescriptors(kServers + 256)) GTEST_SKIP() << "too few file descriptors for the servers";
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    intaketest::LoopbackServers servers(kServers, std::string(kStatus, sizeof kStatus - 1),
                                        [](size_t i) { return i >= kSilentFirst && i <= kSilentLast; });
    ASSERT_TRUE(servers.Ok());

    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    CServerList& list = path.List();
    const int q3 = FindGameDef("Q3");
    for (size_t i = 0; i < kServers; ++i) {
        CServerEntry e(path.registry, controllertest::Host("127.0.0.1", servers.Port(i)), 0, CServerUserData());
        e.State().SetGameKind(q3);
        e.State().infoTime = path.model.Now() - 1000;  // known: refreshed, not probed
        list.AddServer(e);
    }
    testsupport::ListRowsMirror mirror(list);
    const CTimeMs start = path.model.Now();
    const uint64_t answers = kServers - (kSilentLast - kSilentFirst + 1);
    ASSERT_TRUE(path.RefreshUntil([&] { return servers.Answered() >= answers; }, 20000));
    list.refreshRequested = false;
    const auto answeredRows = [&] {
        std::set<int> rows;
        for (size_t i = 0; i < kServers; ++i)
            if (list.At(i).State().infoTime >= start) rows.insert(int(i));
        return rows;
    };
    // The last answers; under load the socket may drop one, which the
    // controller's resend then fetches again.
    path.RunUntil([&] { return answeredRows().size() >= answers; }, 15000);
    path.RunUntil([] { return false; }, 300);  // the last batch of notices

    const std::set<int> answered = answeredRows();
    for (size_t i = 0; i < kServers; ++i) {
        const CServerState& s = list.At(i).State();
        EXPECT_EQ(s.ChangeCount() != 0, s.infoTime >= start) << i;
    }
    EXPECT_EQ(answered.size(), answers);
    EXPECT_EQ(std::set<int>(mirror.changed.begin(), mirror.changed.end()), answered);
    EXPECT_EQ(mirror.Count('c'), mirror.calls.size()) << "no row came or went";
    EXPECT_TRUE(mirror.Matches());
    // Batched: far fewer calls than answers.
    EXPECT_LT(mirror.Count('c') * 3, servers.Answered()) << mirror.Count('c') << " calls";
    std::cout << mirror.Count('c') << " changed-row calls for " << servers.Answered() << " datagrams\n";
}

}  // namespace
