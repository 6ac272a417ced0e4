/*
 * Defines the behaviour shared by the event loops as typed tests, which run against whichever loop
 * type a suite supplies. A test sets up its watches, timers or posts first and then runs the loop
 * on its own thread through RunGuarded or RunFor; callbacks report back through captured locals.
 * RunGuarded is for tests whose callbacks quit the loop, RunFor for those that check that nothing
 * more happens within a set time.
 */
#pragma once
// What every platform::EventLoop must do; each implementation's suite
// instantiates these tests with INSTANTIATE_TYPED_TEST_SUITE_P.
#include "platform/EventLoop.h"
#include "platform/HandlerScope.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace eventloop_contract {

// Owns one descriptor and closes it at the end of the scope, also when a failed assertion leaves
// the test early; -1 means none.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

template <class Loop>
class EventLoopContract : public ::testing::Test {
protected:
    using Id = platform::EventLoop::Id;
    // Runs until the test quits the loop; a guard timer ends a hanging test.
    int RunGuarded() {
        bool timedOut = false;
        // The callback writes to a local of this function, so the timer has to be removed before
        // returning. Left in place, it could also end a later run.
        Id guard = loop.AddTimer(5000, [&] {
            timedOut = true;
            loop.Quit(-1);
        });
        int code = loop.Run();
        loop.RemoveTimer(guard);
        EXPECT_FALSE(timedOut) << "the loop did not quit";
        return code;
    }
    void RunFor(int ms) {
        // Timers repeat, so this one is removed after the run. A callback that quits the loop ends
        // the wait early.
        Id stop = loop.AddTimer(ms, [&] { loop.Quit(); });
        loop.Run();
        loop.RemoveTimer(stop);
    }
    Loop loop;
};
TYPED_TEST_SUITE_P(EventLoopContract);

TYPED_TEST_P(EventLoopContract, PostFromAnotherThreadWakesTheLoop) {
    std::string order;
    // The posts may arrive before Run starts or while it is waiting; both have to work. Both calls
    // run on the loop's thread, in the order they were posted, and the second one's 7 comes back
    // as the result of Run.
    std::thread t([&] {
        this->loop.Post([&] { order += 'a'; });
        this->loop.Post([&] {
            order += 'b';
            this->loop.Quit(7);
        });
    });
    EXPECT_EQ(this->RunGuarded(), 7);
    t.join();
    EXPECT_EQ(order, "ab");
}

TYPED_TEST_P(EventLoopContract, UdpDatagramOnLoopbackReachesAWatch) {
    Fd rx{socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    Fd tx{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    ASSERT_GE(rx.fd, 0);
    ASSERT_GE(tx.fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(rx.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    // The port was left at 0, so the system picked one at bind; this reads it back into addr as
    // the target for sendto.
    ASSERT_EQ(getsockname(rx.fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    std::string got;
    sockaddr_in from{};
    // Declared before the watch, because the callback needs the id that WatchFd is about to
    // return. The callback runs from the loop, by which time id is set.
    typename TestFixture::Id id = 0;
    id = this->loop.WatchFd(rx.fd, platform::EventLoop::Readable, [&](unsigned ready) {
        EXPECT_TRUE(ready & platform::EventLoop::Readable);
        char buf[64];
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(rx.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n > 0) got.assign(buf, size_t(n));
        this->loop.Unwatch(id);
        this->loop.Quit();
    });
    // Sent before the loop runs: the datagram waits in the socket's buffer, and the loop has to
    // notice data that was already there.
    ASSERT_EQ(sendto(tx.fd, "\xFF\xFF\xFF\xFFping", 8, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 8);
    this->RunGuarded();
    EXPECT_EQ(got, "\xFF\xFF\xFF\xFFping");
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
}

TYPED_TEST_P(EventLoopContract, WatchMayRemoveItselfAndAnother) {
    Fd a[2], b[2];
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    a[0].fd = sv[0], a[1].fd = sv[1];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    b[0].fd = sv[0], b[1].fd = sv[1];
    ASSERT_EQ(write(a[1].fd, "x", 1), 1);
    ASSERT_EQ(write(b[1].fd, "x", 1), 1);
    int calls = 0;
    typename TestFixture::Id wa = 0, wb = 0;
    // Both sockets are readable when the loop starts, so both events may be collected in one
    // round. Whichever callback runs first removes both watches, and the other must not be called
    // even if its event is already waiting.
    auto both = [&](unsigned) {
        ++calls;
        this->loop.Unwatch(wa);
        this->loop.Unwatch(wb);
    };
    wa = this->loop.WatchFd(a[0].fd, platform::EventLoop::Readable, both);
    wb = this->loop.WatchFd(b[0].fd, platform::EventLoop::Readable, both);
    this->RunFor(50);
    EXPECT_EQ(calls, 1);
}

TYPED_TEST_P(EventLoopContract, WritableUntilTheEventsChange) {
    Fd s{socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    int calls = 0;
    typename TestFixture::Id id = 0;
    // The socket stays writable throughout, so a second call would show that the old events were
    // still in use.
    id = this->loop.WatchFd(s.fd, platform::EventLoop::Writable, [&](unsigned ready) {
        EXPECT_EQ(ready, unsigned(platform::EventLoop::Writable));
        ++calls;
        this->loop.SetWatchEvents(id, platform::EventLoop::Readable);  // nothing to read
    });
    this->RunFor(50);
    EXPECT_EQ(calls, 1);
    this->loop.Unwatch(id);
}

// The watch asks for Readable alone, yet the closed peer has to be reported as Error without being
// requested.
TYPED_TEST_P(EventLoopContract, HangUpIsReportedAsError) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd mine{sv[0]};
    close(sv[1]);
    unsigned seen = 0;
    typename TestFixture::Id id = 0;
    id = this->loop.WatchFd(mine.fd, platform::EventLoop::Readable, [&](unsigned ready) {
        seen = ready;
        this->loop.Unwatch(id);
        this->loop.Quit();
    });
    this->RunGuarded();
    EXPECT_TRUE(seen & platform::EventLoop::Error);
}

// A watch set to no events is paused: not even an error reaches it until it
// asks for events again (else a paused watch on a broken socket would spin).
TYPED_TEST_P(EventLoopContract, PausedWatchHearsNothing) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd mine{sv[0]};
    // The byte stays readable after the peer closes, so the resumed watch has to report Readable
    // and Error together.
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    close(sv[1]);
    int calls = 0;
    unsigned seen = 0;
    typename TestFixture::Id id = 0;
    id = this->loop.WatchFd(mine.fd, platform::EventLoop::Readable, [&](unsigned ready) {
        ++calls;
        seen = ready;
        this->loop.Unwatch(id);
        this->loop.Quit();
    });
    // Paused before the loop first runs, while both conditions already hold, so any call in the
    // next 50 ms breaks the pause.
    this->loop.SetWatchEvents(id, 0);
    this->RunFor(50);
    EXPECT_EQ(calls, 0);
    this->loop.SetWatchEvents(id, platform::EventLoop::Readable);
    this->RunGuarded();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen & platform::EventLoop::Readable);
    EXPECT_TRUE(seen & platform::EventLoop::Error);
}

TYPED_TEST_P(EventLoopContract, TimerRepeatsUntilRemoved) {
    int ticks = 0;
    typename TestFixture::Id id = 0;
    id = this->loop.AddTimer(1, [&] {
        // The timer removes itself from its own callback on the third tick, which has to be
        // allowed.
        if (++ticks == 3) {
            this->loop.RemoveTimer(id);
            this->loop.Quit();
        }
    });
    ASSERT_NE(id, 0u);
    this->RunGuarded();
    // A 1 ms timer that was still alive would tick again within these 20 ms and push the count
    // past 3.
    this->RunFor(20);
    EXPECT_EQ(ticks, 3);
    // Intervals of zero or less are refused with id 0, so 0 can stand for no timer.
    EXPECT_EQ(this->loop.AddTimer(0, [] {}), 0u);
    EXPECT_EQ(this->loop.AddTimer(-5, [] {}), 0u);
}

// Watches, timers and posted calls all run as handlers, where nothing may
// wait for the user: a posted call comes from one of the others.
TYPED_TEST_P(EventLoopContract, WatchesTimersAndPostedCallsRunAsHandlers) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The read end stays open for the whole test; closing it would put the write end into an error
    // state.
    Fd read{ends[0]}, write{ends[1]};
    std::string seen;
    auto note = [&](char c) {
        seen += c;
        seen += platform::InHandler() ? '+' : '-';
    };
    typename TestFixture::Id watch = 0, timer = 0;
    // An empty pipe is writable at once, so w comes first and posts p. The timer waits 50 ms to
    // let both run before t ends the loop. The plus signs show that InHandler was true each time,
    // and it has to be false again once Run returns.
    watch = this->loop.WatchFd(write.fd, platform::EventLoop::Writable, [&](unsigned) {
        note('w');
        this->loop.Unwatch(watch);
        this->loop.Post([&] { note('p'); });
    });
    timer = this->loop.AddTimer(50, [&] {
        note('t');
        this->loop.RemoveTimer(timer);
        this->loop.Quit();
    });
    this->RunGuarded();
    EXPECT_EQ(seen, "w+p+t+");
    EXPECT_FALSE(platform::InHandler());
}

// A new test in this suite has to be named here as well; gtest reports an error for one that is
// defined but not listed.
REGISTER_TYPED_TEST_SUITE_P(EventLoopContract, PostFromAnotherThreadWakesTheLoop,
                            UdpDatagramOnLoopbackReachesAWatch, WatchMayRemoveItselfAndAnother,
                            WritableUntilTheEventsChange, HangUpIsReportedAsError, PausedWatchHearsNothing,
                            TimerRepeatsUntilRemoved, WatchesTimersAndPostedCallsRunAsHandlers);

}  // namespace eventloop_contract
