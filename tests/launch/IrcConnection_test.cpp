/*
 * Drives a CIrcConnection from the server's side and checks what it sends, which state it is in
 * and what it keeps. Except for the reconnect test, which dials a loopback port, and the settings
 * test, which opens no connection, each test calls Make and StartOnPair on the harness and then
 * plays the server with Say or Offer. Sent() pumps the loop and returns only the lines completed
 * since its last call, so calling it also clears away what later checks should not see. Time is a
 * manual clock: tests advance it and call RunDue to reach a deadline to the millisecond.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "launch/IrcHarness.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

using Lines = std::vector<std::string>;
using State = CIrcConnection::State;

namespace {

// Channels stay unset, so the welcome brings no JOIN; the tests that expect nothing to be sent
// after 001 count on that. The real name holds a space, so it has to go out as the trailing
// parameter of USER.
IrcConnectionSettings Plain() {
    IrcConnectionSettings s;
    s.host = "127.0.0.1";
    s.tls = false;
    s.nick = "qvox";
    s.user = "u";
    s.realName = "Real Name";
    return s;
}

}  // namespace

TEST(IrcConnection, RegistersAndTracksNickChannelsAndAway) {
    IrcHarness h;
    IrcConnectionSettings s = Plain();
    s.password = "sesame";
    s.channels = {"#a", "#b"};
    h.Make(s);
    h.StartOnPair();
    EXPECT_EQ(h.Sent(), (Lines{"PASS sesame", "NICK qvox", "USER u 0 * :Real Name"}));
    EXPECT_EQ(h.connection->GetState(), State::Registering);

    // Each refusal adds one underscore to the nick tried last: qvox, qvox_, qvox__. The second
    // reply ends in a bare line feed, which has to end a line too.
    h.Say(":srv 433 * qvox :Nickname is already in use\r\n");
    h.Say(":srv 433 * qvox_ :Nickname is already in use\n");
    EXPECT_EQ(h.Sent(), (Lines{"NICK qvox_", "NICK qvox__"}));
    h.Say(":srv 001 qvox__ :Welcome\r\n");
    EXPECT_EQ(h.connection->GetState(), State::Registered);
    EXPECT_EQ(h.connection->Nick(), "qvox__");
    EXPECT_EQ(h.Sent(), (Lines{"JOIN #a", "JOIN #b"}));

    // Our own joins are recognised by the nick in the prefix, whatever its case, and the channel
    // may come as a plain or a trailing parameter. A join by another nick must leave the list
    // alone.
    h.Say(":qvox__!u@h JOIN #a\r\n:QVOX__!u@h JOIN :#b\r\n:other!x@y JOIN #c\r\n");
    EXPECT_EQ(h.connection->Channels(), (Lines{"#a", "#b"}));
    h.Say("PING :token 1\r\n");
    EXPECT_EQ(h.Sent(), (Lines{"PONG :token 1"}));
    // The kick names the new nick, so it counts as ours only if the NICK line ahead of it in the
    // same write has already been applied.
    h.Say(":qvox__!u@h NICK :qv\r\n:op!o@h KICK #a qv :bye\r\n");
    EXPECT_EQ(h.connection->Nick(), "qv");
    EXPECT_EQ(h.connection->Channels(), (Lines{"#b"}));
    h.Say(":srv 306 qv :You have been marked as being away\r\n");
    EXPECT_TRUE(h.connection->IsAway());
    h.Say(":srv 305 qv :You are no longer marked as being away\r\n:qv!u@h PART #b\r\n");
    EXPECT_FALSE(h.connection->IsAway());
    EXPECT_TRUE(h.connection->Channels().empty());

    // An overlong line is dropped whole; the next one is read.
    h.Say(std::string(600, 'x') + "\r\nPING :z\r\n");
    EXPECT_EQ(h.Sent(), (Lines{"PONG :z"}));
    EXPECT_EQ(h.connection->DroppedLines(), 1u);

    // The password never reaches the trace.
    bool masked = false;
    for (const std::string& t : h.trace) {
        EXPECT_EQ(t.find("sesame"), std::string::npos) << t;
        masked = masked || t.find("> PASS ***") != std::string::npos;
    }
    EXPECT_TRUE(masked);

    h.connection->Stop("bye now");
    EXPECT_EQ(h.Sent(), (Lines{"QUIT :bye now"}));
    EXPECT_EQ(h.connection->GetState(), State::Idle);
}

TEST(IrcConnection, OneWakeReadsWithinItsBudget) {
    IrcHarness h;
    h.Make(Plain());
    h.StartOnPair();
    h.Say(":srv 001 qvox :Welcome\r\n");
    size_t messages = 0;
    // Set after the welcome has been handled, so the count holds notices alone.
    h.connection->SetMessageHandler([&messages](const IrcMessage&) { ++messages; });
    // 18 bytes up to the text, 400 of text and CR LF make 420 bytes a message, so messages times
    // 420 is the number of bytes read as whole lines.
    const std::string notice = ":srv NOTICE qvox :" + std::string(400, 'n') + "\r\n";
    size_t offered = 0;
    while (offered < 2 * CIrcConnection::kReadBudget && h.Offer(notice) == notice.size()) offered += notice.size();
    // With less than the budget waiting, one wake could read it all and the limit below would
    // prove nothing. A notice taken only in part is not in offered; it lacks its line feed, so it
    // never becomes a message and the final equality still holds.
    ASSERT_GT(offered, CIrcConnection::kReadBudget + 4096) << "the socket took too little for the test";
    h.loop.RunOnce(0);
    EXPECT_GT(messages, 0u);
    EXPECT_LE(messages * notice.size(), CIrcConnection::kReadBudget + notice.size());
    // The rest comes with the next wakes.
    EXPECT_TRUE(h.RunUntil([&] { return messages * notice.size() == offered; }));
}

// A server that says we joined channel after channel: the configured ones
// and a few more are kept, the rest only counted.
TEST(IrcConnection, OwnJoinsPastTheKeptChannelsAreCountedNotKept) {
    IrcHarness h;
    IrcConnectionSettings s = Plain();
    s.channels = {"#Home", "#late"};
    h.Make(s);
    h.StartOnPair();
    h.Say(":srv 001 qvox :Welcome\r\n");
    h.Sent();
    std::string joins = ":qvox!u@h JOIN #HOME\r\n";
    constexpr size_t kFlood = 5000;
    for (size_t k = 0; k < kFlood; ++k) joins += ":qvox!u@h JOIN #c" + std::to_string(k) + "\r\n";
    // Again under other cases, and a configured channel after the flood.
    joins += ":QVOX!u@h JOIN #C0\r\n:qvox!u@h JOIN #home\r\n:qvox!u@h JOIN #Late\r\nPING :after\r\n";
    // The PING is the last line written, so its PONG tells that the joins before it have been
    // handled.
    ASSERT_EQ(h.Offer(joins), joins.size());
    Lines sent;
    EXPECT_TRUE(h.RunUntil([&] {
        for (std::string& line : h.Sent()) sent.push_back(std::move(line));
        return !sent.empty();
    }));
    EXPECT_EQ(sent, (Lines{"PONG :after"}));
    const Lines& kept = h.connection->Channels();
    ASSERT_EQ(kept.size(), 2 + CIrcSession::kExtraChannels);
    // The list keeps the spelling of the first join: #HOME, not the configured #Home or the later
    // #home. #Late comes after the flood and still gets a place, because configured channels do
    // not compete with the extra ones.
    EXPECT_EQ(kept.front(), "#HOME");
    EXPECT_EQ(kept.back(), "#Late");
    EXPECT_EQ(kept[1], "#c0");
    // The repeated #C0 and #home are known already, so only the flood's channels beyond
    // kExtraChannels are counted.
    const size_t unkept = kFlood - CIrcSession::kExtraChannels;
    EXPECT_EQ(h.connection->UnkeptChannels(), unkept);
    EXPECT_TRUE(std::any_of(h.trace.begin(), h.trace.end(), [](const std::string& t) {
        return t.ends_with(": in more channels than are kept: 1000 not kept");
    }));

    // A part frees a place; one of those only counted is no longer counted.
    h.Say(":qvox!u@h PART #C3\r\n:qvox!u@h PART #c4999\r\n:qvox!u@h JOIN #new\r\n");
    EXPECT_EQ(h.connection->Channels().size(), 2 + CIrcSession::kExtraChannels);
    EXPECT_EQ(h.connection->Channels().back(), "#new");
    EXPECT_EQ(h.connection->UnkeptChannels(), unkept - 1);
    h.Say(":qvox!u@h QUIT :gone\r\n");
    EXPECT_TRUE(h.connection->Channels().empty());
    EXPECT_EQ(h.connection->UnkeptChannels(), 0u);
}

TEST(IrcConnection, AServerThatNeverReadsEndsTheConnectionAtTheSendCap) {
    IrcHarness h;
    h.Make(Plain());
    // A small socket buffer fills early; from then on the PONGs pile up in the connection's own
    // buffer, which PendingBytes measures.
    h.StartOnPair(4096);
    h.Say(":srv 001 qvox :Welcome\r\n");
    // PINGs whose PONGs the server never takes.
    const std::string ping = "PING :" + std::string(400, 'p') + "\r\n";
    size_t most = 0;
    size_t sent = 0;
    // The loop ends when the connection gives up; the round limit keeps the test from hanging if
    // it never does. A ping is 408 bytes, so a round offers at most 6528.
    for (int round = 0; round < 10000 && h.connection->GetState() == State::Registered; ++round) {
        for (int i = 0; i < 16; ++i) sent += h.Offer(ping);
        h.loop.RunOnce(0);
        most = std::max(most, h.connection->PendingBytes());
    }
    EXPECT_EQ(h.connection->GetState(), State::Waiting) << sent << " bytes sent";
    EXPECT_TRUE(h.connection->StateText().starts_with("the server does not read")) << h.connection->StateText();
    EXPECT_LE(most, CIrcConnection::kSendBufferCap);
    EXPECT_EQ(h.connection->PendingBytes(), 0u);
    EXPECT_LT(sent, size_t(4) << 20);
}

TEST(IrcConnection, ANickInUseFourTimesEndsTheAttempt) {
    IrcHarness h;
    h.Make(Plain());
    h.StartOnPair();
    // The replies name x and not the nick that was tried, and they count all the same.
    for (int i = 0; i < 4; ++i) h.Say(":srv 433 * x :Nickname is already in use\r\n");
    EXPECT_EQ(h.connection->GetState(), State::Waiting);
    EXPECT_NE(h.connection->StateText().find("in use"), std::string::npos);
}

TEST(IrcConnection, QueuedLinesWaitForRegistrationThenGoPaced) {
    IrcHarness h;
    IrcConnectionSettings s = Plain();
    s.burst = 5;
    s.lineMs = 2000;
    h.Make(s);
    h.StartOnPair();
    h.Sent();
    for (int i = 1; i <= 7; ++i) h.connection->Send("PRIVMSG #a :" + std::to_string(i));
    EXPECT_TRUE(h.Sent().empty());
    // Half a minute is worth 15 lines at one per 2000 ms, yet only the burst of 5 goes at once:
    // waiting earns no more than that. It is also short of the minute after which queued lines are
    // dropped.
    h.clock.Advance(30'000);
    h.Say(":srv 001 qvox :Welcome\r\n");
    EXPECT_EQ(h.Sent(), (Lines{"PRIVMSG #a :1", "PRIVMSG #a :2", "PRIVMSG #a :3", "PRIVMSG #a :4", "PRIVMSG #a :5"}));
    h.clock.Advance(1999);
    h.connection->RunDue();
    EXPECT_TRUE(h.Sent().empty());
    h.clock.Advance(1);
    h.connection->RunDue();
    EXPECT_EQ(h.Sent(), (Lines{"PRIVMSG #a :6"}));
    h.clock.Advance(2000);
    h.connection->RunDue();
    EXPECT_EQ(h.Sent(), (Lines{"PRIVMSG #a :7"}));
}

TEST(IrcConnection, LinesNotRegisteredWithinAMinuteAreDropped) {
    IrcHarness h;
    h.Make(Plain());
    h.StartOnPair();
    h.Sent();
    h.connection->Send("PRIVMSG #a :late");
    // A line exactly 60000 ms old may still wait; one millisecond more makes it stale. It is
    // counted in DroppedLines, as overlong received lines are, and the late welcome does not bring
    // it back.
    h.clock.Advance(60'001);
    h.connection->RunDue();
    EXPECT_EQ(h.connection->QueuedLines(), 0u);
    EXPECT_EQ(h.connection->DroppedLines(), 1u);
    h.Say(":srv 001 qvox :Welcome\r\n");
    EXPECT_TRUE(h.Sent().empty());
}

TEST(IrcConnection, ConnectsAgainAfter5sDoublingUpTo5Minutes) {
    IrcHarness h;
    IrcConnectionSettings s = Plain();
    s.port = testsupport::FreeLoopbackPort();  // nobody listens there
    h.Make(s);
    h.connection->Start();
    // The delay doubles from 5 s; 160 doubled would be 320, so it stops at 300 and stays there.
    const uint32_t expected[] = {5, 10, 20, 40, 80, 160, 300, 300};
    for (uint32_t seconds : expected) {
        // The failed connect is noticed while the loop runs, so each turn runs it until the
        // connection waits again with a new retry time.
        ASSERT_TRUE(h.RunUntil([&] { return h.connection->GetState() == State::Waiting; }))
            << h.connection->StateText();
        EXPECT_EQ(h.connection->RetryAtMs() - h.clock.TickMs(), seconds * 1000);
        h.clock.Advance(seconds * 1000 - 1);
        h.connection->RunDue();
        EXPECT_EQ(h.connection->GetState(), State::Waiting);
        h.clock.Advance(1);
        h.connection->RunDue();
        EXPECT_EQ(h.connection->GetState(), State::Connecting);
    }
}

TEST(IrcConnection, SettingsRoundTripWithThePasswordProtected) {
    testsupport::IsolatedSettings settings;
    IrcConnectionSettings s = Plain();
    s.name = "Net";
    s.password = "sesame";
    // The space in the second name must not split it in two when the list is read back.
    s.channels = {"#a", "#with space"};
    ASSERT_TRUE(s.Write(2));
    EXPECT_EQ(IrcConnectionSettings::Read(2), s);
    EXPECT_EQ(testsupport::ReadFile(settings.SettingsFile()).find("sesame"), std::string::npos);
    // Number 3 was never written, so these are the defaults. TLS is on by default and off in
    // Plain(), so the comparison above also shows that a false value is stored.
    const IrcConnectionSettings defaults = IrcConnectionSettings::Read(3);
    EXPECT_TRUE(defaults.host.empty());
    EXPECT_EQ(defaults.port, 6697u);
    EXPECT_TRUE(defaults.tls);
    EXPECT_EQ(defaults.burst, 5u);
    EXPECT_EQ(defaults.lineMs, 2000u);
}
