/*
 * Checks the steps a line goes through on its way in and out, without a socket or a clock. On the
 * way in, the splitter cuts chunks of bytes into lines and ParseIrcLine breaks a line into prefix,
 * command and parameters. On the way out, IrcCleanLine makes a text fit to be one line and
 * CIrcSendQueue decides when it may go. The queue is given the time in milliseconds as an
 * argument, so the tests can pick any moment.
 */
#include <gtest/gtest.h>

#include "launch/irc/IrcLine.h"
#include "launch/irc/IrcSendQueue.h"

using namespace std::string_literals;

TEST(IrcLine, ReadsPrefixCommandParametersAndTrailingText) {
    struct Case {
        std::string_view line;
        bool ok;
        std::string prefix, command;
        std::vector<std::string> params;
        std::string nick;
    };
    // The rows fix these rules: the command is put in upper case, several spaces separate like
    // one, a lone colon at the end gives an empty last parameter, and the nick is the prefix up to
    // its first ! or @, or all of it.
    const Case cases[] = {
        {":nick!user@host PRIVMSG #chan :hello there", true, "nick!user@host", "PRIVMSG", {"#chan", "hello there"}, "nick"},
        {"PING :irc.example", true, "", "PING", {"irc.example"}, ""},
        {":srv 001 me :Welcome", true, "srv", "001", {"me", "Welcome"}, "srv"},
        {":srv 433 * qvox :Nickname is already in use", true, "srv", "433", {"*", "qvox", "Nickname is already in use"}, "srv"},
        {"join  #a   #b", true, "", "JOIN", {"#a", "#b"}, ""},
        {":n KICK #c victim :", true, "n", "KICK", {"#c", "victim", ""}, "n"},
        {":x@h QUIT", true, "x@h", "QUIT", {}, "x"},
        {"", false, "", "", {}, ""},
        {":onlyprefix", false, "onlyprefix", "", {}, ""},
        {"   ", false, "", "", {}, ""},
    };
    for (const Case& c : cases) {
        IrcMessage m;
        EXPECT_EQ(ParseIrcLine(c.line, m), c.ok) << c.line;
        // Fields are compared for accepted lines only; what a refused line leaves in the message
        // is not tested.
        if (!c.ok) continue;
        EXPECT_EQ(m.prefix, c.prefix) << c.line;
        EXPECT_EQ(m.command, c.command) << c.line;
        EXPECT_EQ(m.params, c.params) << c.line;
        EXPECT_EQ(m.Nick(), c.nick) << c.line;
    }
}

TEST(IrcLine, SplitterCutsLinesAndDropsOverlongOnesWhole) {
    CIrcLineSplitter splitter;
    std::vector<std::string> lines;
    const auto take = [&lines](std::string_view l) { lines.emplace_back(l); };
    splitter.Feed("PING :a\r\nPI", take);
    splitter.Feed("NG :b\n", take);
    // 600 bytes before the line feed, fed in pieces: gone whole, counted.
    splitter.Feed(std::string(300, 'x'), take);
    splitter.Feed(std::string(300, 'y') + "\r\nPING :c\r\n", take);
    // The longest allowed line, its CR LF included.
    const std::string longest(kIrcMaxLine - 2, 'z');
    // The splitter's limit includes the line end: kIrcMaxLine - 2 characters and CR LF just fit,
    // while the next line, with two more characters and a bare line feed, is one byte over. The
    // unfinished "partial" is neither delivered nor counted as dropped.
    splitter.Feed(longest + "\r\n", take);
    splitter.Feed(longest + "zz\n", take);
    splitter.Feed("partial", take);
    EXPECT_EQ(lines, (std::vector<std::string>{"PING :a", "PING :b", "PING :c", longest}));
    EXPECT_EQ(splitter.Dropped(), 2u);
}

TEST(IrcLine, ALineToSendCannotHoldALineBreakOrNul) {
    // CR, LF and NUL each become one space, so the QUIT stays text and cannot turn into a command
    // of its own. The s suffix keeps the part after the NUL in the string.
    EXPECT_EQ(IrcCleanLine("PRIVMSG #a :x\r\nQUIT\0y"s), std::string("PRIVMSG #a :x  QUIT y"));
    EXPECT_EQ(IrcCleanLine(std::string(600, 'a')).size(), kIrcMaxLine - 2);
    // Formatting codes pass unchanged.
    EXPECT_EQ(IrcCleanLine("\x02" "b\x03" "4c\x0f"), "\x02" "b\x03" "4c\x0f");
}

TEST(IrcSendQueue, BurstThenOneLinePerInterval) {
    CIrcSendQueue queue({5, 2000});
    for (int i = 0; i < 9; ++i) queue.Push("L" + std::to_string(i), 0);
    // (time, lines that may go then)
    const std::pair<uint32_t, int> steps[] = {{0, 5}, {1999, 0}, {2000, 1}, {3000, 0}, {4000, 1}, {9000, 2}};
    int sent = 0;
    for (const auto& [time, expected] : steps) {
        int now = 0;
        std::string line;
        while (queue.TakeDue(time, line)) {
            EXPECT_EQ(line, "L" + std::to_string(sent + now));
            ++now;
        }
        EXPECT_EQ(now, expected) << "at " << time;
        sent += now;
    }
    EXPECT_EQ(queue.Size(), 0u);
    // Quiet for long enough, the whole burst is there again.
    for (int i = 0; i < 7; ++i) queue.Push("M", 30000);
    std::string line;
    int burst = 0;
    while (queue.TakeDue(30000, line)) ++burst;
    EXPECT_EQ(burst, 5);
    EXPECT_EQ(queue.MsToNext(30000), 2000);
}

TEST(IrcSendQueue, BoundedAndStaleLinesDropped) {
    CIrcSendQueue queue;
    for (size_t i = 0; i < CIrcSendQueue::kMaxLines; ++i) EXPECT_TRUE(queue.Push("L" + std::to_string(i), 0));
    // False means that a line was lost, not that the new one was refused: the oldest, L0, makes
    // room for it, so the size stays the same and L1 is now first.
    EXPECT_FALSE(queue.Push("last", 10));
    EXPECT_EQ(queue.Size(), CIrcSendQueue::kMaxLines);
    std::string first;
    ASSERT_TRUE(queue.TakeDue(10, first));
    EXPECT_EQ(first, "L1");

    CIrcSendQueue waiting;
    waiting.Push("old", 1000);
    waiting.Push("new", 30000);
    // "old" is exactly 60000 ms old here and may stay for one more millisecond.
    EXPECT_EQ(waiting.DropStale(61000), 0u);
    EXPECT_EQ(waiting.MsToStale(61000), 1);
    EXPECT_EQ(waiting.DropStale(61001), 1u);
    EXPECT_EQ(waiting.Size(), 1u);
}
