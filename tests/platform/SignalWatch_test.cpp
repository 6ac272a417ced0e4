/*
 * Checks that signals reach a handler run by the event loop and that closing the watch restores
 * the old handlers.
 */
#include "platform/SignalWatch.h"

#include "platform/PollEventLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

TEST(SignalWatch, SignalsReachTheLoopThread) {
    platform::PollEventLoop loop;
    std::vector<int> seen;
    {
        platform::SignalWatch watch(loop, [&](int signal) {
            seen.push_back(signal);
            if (seen.size() == 2) loop.Quit(3);
        });
        // One watch at a time: a second throws.
        EXPECT_THROW(platform::SignalWatch(loop, [](int) {}), std::logic_error);
        // Raised before Run starts, so they must be kept until then.
        raise(SIGTERM);
        raise(SIGINT);
        EXPECT_EQ(loop.Run(), 3);
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT}));

    // Afterwards the previous handlers are back.
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}
