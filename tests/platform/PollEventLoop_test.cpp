/*
 * Runs the shared event loop contract on PollEventLoop and checks that callbacks may remove
 * watches while events are being handed out.
 */
#include "platform/PollEventLoop.h"

#include "platform/EventLoopContract.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::EventLoop;
using platform::PollEventLoop;

namespace eventloop_contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Poll, EventLoopContract, PollEventLoop);
}

TEST(PollEventLoop, WatchMayRemoveItselfAndOthers) {
    PollEventLoop loop;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    int calls = 0;
    EventLoop::Id a = 0, b = 0;
    // Both watches are ready in the same round; whichever runs first removes the other, so one
    // call is expected, not two.
    a = loop.WatchFd(sv[0], EventLoop::Readable, [&](unsigned) { ++calls; loop.Unwatch(a); loop.Unwatch(b); });
    b = loop.WatchFd(sv[0], EventLoop::Readable, [&](unsigned) { ++calls; loop.Unwatch(a); loop.Unwatch(b); });
    loop.RunOnce(100);
    EXPECT_EQ(calls, 1);
    close(sv[0]);
    close(sv[1]);
}
