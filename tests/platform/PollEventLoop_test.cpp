#include "platform/PollEventLoop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using platform::EventLoop;
using platform::PollEventLoop;

TEST(PollEventLoop, PostFromAnotherThreadWakesTheLoop) {
    PollEventLoop loop;
    int ran = 0;
    std::thread t([&] { loop.Post([&] { ++ran; loop.Quit(7); }); });
    EXPECT_EQ(loop.Run(), 7);
    t.join();
    EXPECT_EQ(ran, 1);
}

TEST(PollEventLoop, WatchMayRemoveItselfAndOthers) {
    PollEventLoop loop;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    int calls = 0;
    EventLoop::Id a = 0, b = 0;
    a = loop.WatchFd(sv[0], EventLoop::Readable, [&](unsigned) { ++calls; loop.Unwatch(a); loop.Unwatch(b); });
    b = loop.WatchFd(sv[0], EventLoop::Readable, [&](unsigned) { ++calls; loop.Unwatch(a); loop.Unwatch(b); });
    loop.RunOnce(100);
    EXPECT_EQ(calls, 1);
    close(sv[0]);
    close(sv[1]);
}

TEST(PollEventLoop, TimerRepeatsUntilRemoved) {
    PollEventLoop loop;
    int ticks = 0;
    EventLoop::Id id = 0;
    id = loop.AddTimer(1, [&] {
        if (++ticks == 3) { loop.RemoveTimer(id); loop.Quit(); }
    });
    ASSERT_NE(id, 0u);
    loop.Run();
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(loop.AddTimer(0, [] {}), 0u);
}
