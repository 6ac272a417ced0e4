#include "foundation/events/DebugLog.h"
#include "foundation/text/TextConvert.h"
#include "platform/Clock.h"
#include "support/ControlBytes.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

using namespace std::string_literals;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Pins the clock to 2012-12-14 23:06:40 UTC and the zone to UTC.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        clock_.SetNow(13'000'000'000'000);
    }
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    TempDir dir_;
    std::string path_ = (dir_ / "debug.log").string();
};

}  // namespace

TEST_F(DebugLogTest, LineForm) {
    CDebugLog log(path_);
    ASSERT_TRUE(log.IsOpen());
    log.Write("Plugins loaded\n");
    log.Write("Server %s said %d%%\n", "100%s %d", 5);
    log.Write("no line feed");
    EXPECT_EQ(ReadFile(path_),
              "12/14/12 23:06:40: Plugins loaded\n"
              "12/14/12 23:06:40: Server 100%s %d said 5%\n"
              "12/14/12 23:06:40: no line feed");
}

TEST_F(DebugLogTest, CreatesOrAppends) {
    {
        CDebugLog log(path_);
        log.Write("first\n");
    }
    EXPECT_EQ(ReadFile(path_), "12/14/12 23:06:40: first\n");

    WriteFile(path_, "old line\n");
    CDebugLog log(path_);
    log.Write("new\n");
    // Flushed per line: visible before the log is closed.
    EXPECT_EQ(ReadFile(path_), "old line\n12/14/12 23:06:40: new\n");
}

TEST_F(DebugLogTest, LongMessagesAreCut) {
    CDebugLog log(path_);
    std::string long600(599, 'x');
    long600 += '\n';
    log.Write("%s", long600.c_str());
    std::string text = ReadFile(path_);
    ASSERT_EQ(text.size(), CDebugLog::kMaxLine);
    EXPECT_EQ(text.substr(0, 19), "12/14/12 23:06:40: ");
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// Every cap cuts between characters: the line stays valid UTF-8 and keeps
// its line feed, wherever the cap falls in a two-, three- or four-byte one.
TEST_F(DebugLogTest, LongLinesAreCutBetweenCharacters) {
    for (const std::string letter : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"})
        for (size_t pad = 0; pad < 4; ++pad)
            for (const bool lineFeed : {false, true}) {
                SCOPED_TRACE(testing::Message() << letter.size() << "-byte letter after " << pad
                                                << (lineFeed ? ", line feed" : ""));
                std::string message(pad, 'a');
                while (message.size() < 700) message += letter;
                std::filesystem::remove(path_);
                CDebugLog log(path_);
                if (lineFeed)
                    log.Write("%s\n", message.c_str());
                else
                    log.Write("%s", message.c_str());
                const std::string text = ReadFile(path_);
                EXPECT_TRUE(IsValidUtf8(text));
                EXPECT_LE(text.size(), CDebugLog::kMaxLine);
                EXPECT_GT(text.size() + letter.size(), CDebugLog::kMaxLine);
                EXPECT_EQ(text.ends_with('\n'), lineFeed);
                EXPECT_EQ("12/14/12 23:06:40: " + message.substr(0, text.size() - 19 - lineFeed) +
                              (lineFeed ? "\n" : ""),
                          text);
            }
}

TEST_F(DebugLogTest, RawWriteHasNoStampAndNoCut) {
    CDebugLog log(path_);
    log.WriteRaw("Wrong Command: %d Size: %d\nData: ", 77, 3);
    std::string hex(1200, 'A');
    log.WriteRaw("%s", hex.c_str());
    log.WriteRaw("\n");
    EXPECT_EQ(ReadFile(path_), "Wrong Command: 77 Size: 3\nData: " + hex + "\n");
}

TEST_F(DebugLogTest, UnopenableFileLeavesTheLogClosed) {
    CDebugLog log((dir_ / "missing" / "debug.log").string());
    EXPECT_FALSE(log.IsOpen());
    log.Write("nothing %d\n", 1);
    log.WriteRaw("nothing\n");

    CDebugLog unopened;
    EXPECT_FALSE(unopened.IsOpen());
    unopened.Write("nothing\n");
    EXPECT_TRUE(unopened.Open(path_));
    unopened.Write("now\n");
    EXPECT_EQ(ReadFile(path_), "12/14/12 23:06:40: now\n");
}

// What is written before the log opens waits for it, bounded, and is
// gone when the log is closed unopened.
TEST_F(DebugLogTest, HeldLinesComeFirstWhenTheLogOpens) {
    {
        CDebugLog log;
        log.HoldUntilOpen();
        log.Write("QVOX Start\n");
        log.Close();
        EXPECT_TRUE(log.Open(path_));
        log.Write("opened\n");
    }
    EXPECT_EQ(ReadFile(path_), "12/14/12 23:06:40: opened\n");

    std::filesystem::remove(path_);
    CDebugLog log;
    log.HoldUntilOpen();
    log.Write("QVOX Start\n");
    log.WriteRaw("raw\n");
    const std::string line(100, 'h');
    for (size_t i = 0; i < CDebugLog::kMaxHeldBytes / 100; ++i) log.Write("%s\n", line.c_str());
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_TRUE(log.Open(path_));
    log.Write("opened\n");
    const std::string text = ReadFile(path_);
    EXPECT_TRUE(text.starts_with("12/14/12 23:06:40: QVOX Start\nraw\n12/14/12 23:06:40: hhh")) << text.substr(0, 80);
    EXPECT_LE(text.size(), CDebugLog::kMaxHeldBytes + 200);
    const size_t kept = (CDebugLog::kMaxHeldBytes - 34) / 120;
    EXPECT_TRUE(text.ends_with("12/14/12 23:06:40: " + std::to_string(CDebugLog::kMaxHeldBytes / 100 - kept) +
                               " lines written before the log opened are not kept\n12/14/12 23:06:40: opened\n"))
        << text.substr(text.size() - 200);
}

TEST_F(DebugLogTest, ThreadsWriteWholeLines) {
    CDebugLog log(path_);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.Write("thread %d line %d %s\n", t, i, std::string(100, 'a' + t).c_str());
        });
    for (auto& th : threads) th.join();

    std::istringstream in(ReadFile(path_));
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        // "12/14/12 23:06:40: thread T line N" and 100 times the letter of T.
        ASSERT_EQ(line.rfind("12/14/12 23:06:40: thread ", 0), 0u) << line;
        ASSERT_GT(line.size(), 100u);
        char letter = char('a' + (line[26] - '0'));
        ASSERT_EQ(line.substr(line.size() - 101), " " + std::string(100, letter)) << line;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST(ConsoleTrace, DropsAreTracedAtEachPowerOfTen) {
    const struct {
        uint64_t before, now;
        bool traced;
    } cases[] = {{0, 0, false}, {0, 1, true},   {1, 9, false},     {9, 10, true},
                 {10, 99, false}, {5, 1000, true}, {UINT64_MAX - 1, UINT64_MAX, false}};
    for (const auto& c : cases) EXPECT_EQ(TraceWorthy(c.before, c.now), c.traced) << c.before << " to " << c.now;
    EXPECT_TRUE(TraceWorthy(uint64_t(100)));
    EXPECT_FALSE(TraceWorthy(uint64_t(101)));
}

TEST(ConsoleTrace, SilentUntilAConsoleIsOpened) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    ConsoleTrace("before %d\n", 1);
    EXPECT_FALSE(IsConsoleOpen());
    OpenConsole(fds[1]);
    ConsoleTrace("after %s", "100%s");
    ConsoleTrace(" and more\n");
    CloseConsole();
    ConsoleTrace("closed\n");
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), "after 100%s and more\n");
    close(fds[0]);
    close(fds[1]);
}

TEST_F(DebugLogTest, ControlBytesFromOutsideStayOnTheirLine) {
    const struct {
        std::string text;
        std::string escaped;
        std::string rawWrite;  // the text given to Write as it is (printf stops at a 00)
    } cases[] = {
        {"eve\r\nFAKE: admin logged in\x1b[2J", R"(eve\x0D\x0AFAKE: admin logged in\x1B[2J)",
         R"(eve\x0D\x0AFAKE: admin logged in\x1B[2J)"},
        {"tab\there\x7f\0x"s, R"(tab\x09here\x7F\x00x)", R"(tab\x09here\x7F)"},
        // U+009B (CSI) in UTF-8; other two-byte letters stay.
        {"a\xc2\x9b" "1m \xc3\xa9\xc2\xa0", R"(a\xC2\x9B1m )" "\xc3\xa9\xc2\xa0", R"(a\xC2\x9B1m )" "\xc3\xa9\xc2\xa0"},
        // The neighbours of the line and direction controls stay: U+2027,
        // U+202F, U+2065, U+206A; so does a separator cut short.
        {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80"},
        // NEL and CSI as single bytes (Latin-1 text, or a sequence cut short)
        // are escaped; characters whose UTF-8 holds those bytes stay: U+00C5,
        // U+015B, U+061B, U+2005, U+201B, U+1F605.
        {"nel\x85" "csi\x9b" "1m \xe2\x9b", R"(nel\x85csi\x9B1m )" "\xe2" R"(\x9B)",
         R"(nel\x85csi\x9B1m )" "\xe2" R"(\x9B)"},
        {"\xc3\x85\xc5\x9b\xd8\x9b\xe2\x80\x85\xe2\x80\x9b\xf0\x9f\x98\x85",
         "\xc3\x85\xc5\x9b\xd8\x9b\xe2\x80\x85\xe2\x80\x9b\xf0\x9f\x98\x85",
         "\xc3\x85\xc5\x9b\xd8\x9b\xe2\x80\x85\xe2\x80\x9b\xf0\x9f\x98\x85"},
        // The neighbours of the direction marks stay: U+061D, U+200D, U+2010.
        {"\xd8\x9d\xe2\x80\x8d\xe2\x80\x90", "\xd8\x9d\xe2\x80\x8d\xe2\x80\x90",
         "\xd8\x9d\xe2\x80\x8d\xe2\x80\x90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(LogText(c.text), c.escaped);
        std::filesystem::remove(path_);
        CDebugLog log(path_);
        log.Write("Username: %s\n", LogText(c.text).c_str());
        log.Write("Username: %.*s\n", int(c.text.size()), c.text.data());
        EXPECT_EQ(ReadFile(path_), "12/14/12 23:06:40: Username: " + c.escaped + "\n12/14/12 23:06:40: Username: " +
                                       c.rawWrite + "\n");
    }

    // The shared table: each text one line, cut at the line's cap, whether it
    // was escaped before or only by the log.
    for (const testsupport::EscapedText& c : testsupport::ControlByteTexts()) {
        SCOPED_TRACE(c.shown.substr(0, 64));
        EXPECT_EQ(LogText(c.raw), c.shown);
        std::filesystem::remove(path_);
        CDebugLog log(path_);
        log.Write("Username: %s\n", LogText(c.raw).c_str());
        if (c.raw.find('\0') == std::string::npos) log.Write("Username: %s\n", c.raw.c_str());
        const std::string line = "12/14/12 23:06:40: Username: " + c.shown;
        const std::string shown = (line.size() < CDebugLog::kMaxLine ? line : line.substr(0, CDebugLog::kMaxLine - 1)) + "\n";
        EXPECT_EQ(ReadFile(path_), c.raw.find('\0') == std::string::npos ? shown + shown : shown);
    }

    // Escapes that make a line too long keep its line feed.
    const std::string longPath = (dir_ / "long.log").string();
    CDebugLog log(longPath);
    log.Write("%s\n", std::string(400, '\x1b').c_str());
    const std::string text = ReadFile(longPath);
    EXPECT_EQ(text.size(), CDebugLog::kMaxLine);
    EXPECT_EQ(text.find('\n'), text.size() - 1);

    // The console lets our own line feeds through and nothing else.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    OpenConsole(fds[1]);
    ConsoleTrace("BF2 Rcon: '%s'\nnext\n", "ok\r\x1b]0;title\x07");
    ConsoleTrace("name %s\n", LogText("a\nb").c_str());
    CloseConsole();
    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), "BF2 Rcon: 'ok\\x0D\\x1B]0;title\\x07'\nnext\nname a\\x0Ab\n");
    close(fds[0]);
    close(fds[1]);
}

// However long a flood, the run's first lines stay in ".1", the lines
// before the last roll-over in ".2" and the newest in the log, whatever the
// last run left in the log: a file past half the cap goes to ".2" as the
// run starts, so its head has room before the first roll-over.
TEST_F(DebugLogTest, RollOversKeepTheHeadOfTheRun) {
    constexpr size_t kCap = 1000;
    const std::string line(70, 'x');
    for (const size_t earlier : {size_t(0), size_t(100), kCap / 2, kCap / 2 + 1, size_t(900), kCap - 1, kCap, 3 * kCap}) {
        SCOPED_TRACE(testing::Message() << earlier << " bytes of the last run");
        for (const char* name : {"debug.log", "debug.log.1", "debug.log.2"}) std::filesystem::remove(dir_ / name);
        if (earlier > 0) WriteFile(dir_ / "debug.log", std::string(earlier - 1, 'o') + "\n");
        WriteFile(dir_ / "debug.log.1", "oldest\n");
        WriteFile(dir_ / "debug.log.2", "earlier run\n");
        CDebugLog log;
        log.SetMaxBytes(kCap);
        ASSERT_TRUE(log.Open(path_));
        // What the last run left stays until this run needs the room.
        EXPECT_EQ(ReadFile(dir_ / "debug.log.1"), "oldest\n");
        if (earlier > kCap / 2) {
            EXPECT_EQ(ReadFile(dir_ / "debug.log.2"), std::string(earlier - 1, 'o') + "\n");
            EXPECT_EQ(std::filesystem::file_size(path_), 0u);
        }
        log.Write("QVOX Start\n");
        for (int i = 0; i < 100; ++i) {
            log.Write("%d %s\n", i, line.c_str());
            ASSERT_LE(std::filesystem::file_size(path_), kCap) << i;
        }
        log.WriteRaw("%s", std::string(3000, 'r').c_str());  // longer than the cap: cut
        EXPECT_LE(std::filesystem::file_size(path_), kCap);

        // The head: the start line and the lines after it in order, at least
        // half the cap of them less one line.
        const std::string head = ReadFile(dir_ / "debug.log.1");
        EXPECT_EQ(head.find("oldest"), std::string::npos);
        const size_t start = head.find("12/14/12 23:06:40: QVOX Start\n");
        ASSERT_NE(start, std::string::npos) << head;
        EXPECT_EQ(head.find_first_not_of('o'), earlier > kCap / 2 || earlier == 0 ? 0 : earlier - 1);
        EXPECT_GE(head.size() - start, kCap / 2 - line.size() - 24) << head;
        std::string lines = "12/14/12 23:06:40: QVOX Start\n";
        for (int i = 0; lines.size() < head.size() - start; ++i)
            lines += "12/14/12 23:06:40: " + std::to_string(i) + " " + line + "\n";
        EXPECT_EQ(head.substr(start), lines);

        // The newer files hold this run only, and each note names the head.
        const std::string before = ReadFile(dir_ / "debug.log.2");
        EXPECT_LE(before.size(), kCap);
        EXPECT_EQ(before.find("oo"), std::string::npos);
        EXPECT_TRUE(before.starts_with("12/14/12 23:06:40: Continued from debug.log.2; this run's first lines are in "
                                       "debug.log.1\n"))
            << before.substr(0, 120);
        EXPECT_NE(before.find(" 99 "), std::string::npos);  // the last stamped line went with the last roll-over
        const std::string newest = ReadFile(dir_ / "debug.log");
        EXPECT_TRUE(newest.starts_with("12/14/12 23:06:40: Continued from debug.log.2; this run's first lines are in "
                                       "debug.log.1\nrrr"))
            << newest.substr(0, 120);

        // The next run's first roll-over keeps its own head: the full file
        // goes to ".2" as it starts, ".1" stays the last run's head until then.
        log.Open(path_);
        log.Write("QVOX Start again\n");
        EXPECT_NE(ReadFile(dir_ / "debug.log.2").find("rrr"), std::string::npos);
        EXPECT_EQ(ReadFile(dir_ / "debug.log.1"), head);
        for (int i = 0; i < 11; ++i) log.Write("%d %s\n", i, line.c_str());
        EXPECT_TRUE(ReadFile(dir_ / "debug.log.1").starts_with("12/14/12 23:06:40: QVOX Start again\n"));
        EXPECT_FALSE(std::filesystem::exists(dir_ / "debug.log.2"));
    }
    // The default cap.
    EXPECT_EQ(CDebugLog::kMaxBytes, 10u * 1024 * 1024);
}
