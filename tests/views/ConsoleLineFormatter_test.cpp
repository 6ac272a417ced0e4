// How the RCON console shows a line of the cache under its six options, and
// its command history.
#include "views/ConsoleLineFormatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/TextConvert.h"
#include "model/LogLine.h"
#include "support/IsolatedSettings.h"
#include "views/ConsoleHistory.h"

namespace {

// 2006-01-02 10:11:12 UTC in milliseconds since 1601.
constexpr int64_t kTime = (1136196672LL + 11644473600LL) * 1000;
// 25 characters long; the positions of the colour ranges below are worked out from this length.
constexpr char kPrefix[] = "L 01/02/2006 - 10:11:12: ";

class ConsoleFormatTest : public ::testing::Test {
protected:
    // The shown times are local, so the zone must be set before the first line is formatted, or
    // the expected "10:11:12" would depend on the machine.
    ConsoleFormatTest() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The defaults describe a finished line that belongs to the user: no waiting state, and origin
    // 0. Any other origin used here marks an automatic line.
    static CServerLogLine Line(int kind, std::string text, int state = kStateNone, int origin = 0) {
        return CServerLogLine(CTimeMs(kTime), kind, std::move(text), state, origin);
    }
    // Another administrator's RCON command, as the log stream brings it.
    static CServerLogLine RconLogLine() {
        CServerLogLine line = Line(RLK_LOG, std::string(kPrefix) +
                                                "Rcon: \"rcon 1234 \"***\" status\" from \"1.2.3.4:27005\"");
        line.event = std::make_unique<CLogEvent>();
        line.event->kind = LOGEVENT_RCON;
        // sizeof also counts the closing zero byte, so one is taken off to get 25.
        line.event->prefixLength = uint8_t(sizeof kPrefix - 1);
        line.event->flags = kEventFromLogStream;
        line.event->args[0] = "status";
        // Ranges count from the end of the prefix, not from the start of the text, so "Rcon"
        // starts at 0.
        line.ranges = {{0, 4, 0}};  // "Rcon"
        return line;
    }
    // A hidden line becomes a marker text, which keeps it apart from a line that is shown but
    // empty.
    static std::string Shown(const CServerLogLine& line, const ConsoleOptions& options) {
        const std::optional<ConsoleLine> shown = FormatConsoleLine(line, options);
        return shown ? shown->text : "<hidden>";
    }
};

TEST_F(ConsoleFormatTest, RconLogLinesWithoutPasswordAndPrefixOptions) {
    const CServerLogLine line = RconLogLine();
    ConsoleOptions options;
    std::optional<ConsoleLine> shown = FormatConsoleLine(line, options);
    ASSERT_TRUE(shown);
    // With the password hidden, the inner quoted command is replaced by the plain command from the
    // event, so the log's "rcon 1234" part disappears along with the password field.
    EXPECT_EQ(shown->text, std::string("10:11:12 ") + kPrefix + "Rcon: \"status\" from \"1.2.3.4:27005\"\r\n");
    const ColorRef green = MakeColorRef(0, 160, 0);
    // The time "10:11:12 " takes 9 characters and the prefix 25, so "Rcon" begins at 34. Its
    // single range becomes two entries: green from 34, and the line's own colour again from 38,
    // after the four letters.
    const std::vector<TextColorRange> prefixed = {{9 + 25, 1, green, shown->bkColor},
                                                  {9 + 29, 1, shown->textColor, shown->bkColor}};
    EXPECT_EQ(shown->ranges, prefixed);

    options.hideRconPassword = false;
    EXPECT_EQ(Shown(line, options), std::string("10:11:12 ") + line.text + "\r\n");

    options.hideRconPassword = true;
    options.translateLog = true;
    shown = FormatConsoleLine(line, options);
    EXPECT_EQ(shown->text, "10:11:12 Rcon: \"status\" from \"1.2.3.4:27005\"\r\n");
    // Translating drops the log prefix, and the ranges must move with the text: now only the 9
    // characters of the time stand before "Rcon", which ends at 13.
    EXPECT_EQ(shown->ranges[0].start, 9);
    EXPECT_EQ(shown->ranges[1].start, 13);

    // Feedback of our own commands goes with "F".
    CServerLogLine echo = RconLogLine();
    echo.event->flags |= kEventDuplicate;
    options.hideFeedback = true;
    EXPECT_EQ(Shown(echo, options), "<hidden>");
}

TEST_F(ConsoleFormatTest, ContinuationLinesAndControlBytes) {
    ConsoleOptions options;
    const CServerLogLine reply = Line(RLK_REPLY, "map: oa_dm1\nnum score\r\n 0 5\n");
    // Continuation lines are indented by 9 blanks to stand below the text and not below the time;
    // " 0 5" keeps its own blank and so starts with 10. Both kinds of line break are accepted, and
    // the last one adds no empty line.
    EXPECT_EQ(Shown(reply, options), "10:11:12 map: oa_dm1\r\n         num score\r\n          0 5\r\n");
    options.showDateTime = false;
    EXPECT_EQ(Shown(reply, options), "map: oa_dm1\r\nnum score\r\n 0 5\r\n");
    // The literal is split because a hex escape takes in every hex digit that follows, so "\x07c"
    // would be read as one number instead of the byte 7 and a "c".
    EXPECT_EQ(Shown(Line(RLK_REPLY, "a\tb\x07" "c\x1f"), options), "a<TAB>b<07>c<1F>\r\n");
    // Bytes from 128 up stay as they are.
    EXPECT_EQ(Shown(Line(RLK_REPLY, "\xe4\xf6"), options), "\xe4\xf6\r\n");
}

// A run of line breaks shows as one empty line at most, and none after
// the text.
TEST_F(ConsoleFormatTest, RunsOfLineBreaksFold) {
    const struct {
        const char* name;
        std::string text;
        const char* shown;
    } cases[] = {
        {"inside", "a\n\n\n\nb", "a\r\n\r\nb\r\n"},
        {"inside, CR LF", "a\r\n\r\n\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {"one empty line kept", "a\n\nb", "a\r\n\r\nb\r\n"},
        {"leading", "\n\n\nb", "\r\nb\r\n"},
        {"trailing", "a\n\n\n\n", "a\r\n"},
        {"line feeds only", std::string(60'000, '\n'), "\r\n"},
    };
    ConsoleOptions options;
    options.showDateTime = false;
    // The leading run shows that the text may begin with its one empty line. A text of breaks
    // alone still gives a single line end, not an empty string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Shown(Line(RLK_REPLY, c.text), options), c.shown);
    }
    // The kept empty line gets the indent too, so it consists of 9 blanks.
    options.showDateTime = true;
    EXPECT_EQ(Shown(Line(RLK_REPLY, "a\n\n\nb"), options), "10:11:12 a\r\n         \r\n         b\r\n");
}

// One line of the cache becomes at most kConsoleMaxLines lines and about
// kConsoleMaxBytes bytes; the rest is counted, and a cut never splits a
// UTF-8 character.
TEST_F(ConsoleFormatTest, ALineShowsWithinItsBounds) {
    ConsoleOptions options;
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "x\n";
    std::optional<ConsoleLine> shown = FormatConsoleLine(Line(RLK_REPLY, lines), options);
    ASSERT_TRUE(shown);
    size_t breaks = 0;
    // Steps over both characters of each line end found, so that every one counts once.
    for (size_t at = shown->text.find("\r\n"); at != std::string::npos; at = shown->text.find("\r\n", at + 2)) ++breaks;
    EXPECT_EQ(breaks, kConsoleMaxLines);
    // Cut bytes are counted in the source text: each line left out is "x\n", two bytes, and the
    // indent added for display does not count.
    EXPECT_EQ(shown->cutBytes, 2 * (3000 - kConsoleMaxLines));

    std::string umlauts;
    for (int i = 0; i < 50'000; ++i) umlauts += "\xc3\xa4";
    const struct {
        const char* name;
        std::string text;
    } wide[] = {{"UTF-8", "x" + umlauts}, {"control bytes", std::string(30'000, '\x01')}};
    // The "x" in front moves the two-byte characters to odd offsets of the source, so a cut made
    // there at an even offset would split one. A control byte is shown as four characters, "<01>",
    // so 30000 of them grow to 120000 and pass the limit only through the display.
    for (const auto& c : wide) {
        SCOPED_TRACE(c.name);
        shown = FormatConsoleLine(Line(RLK_REPLY, c.text), options);
        ASSERT_TRUE(shown);
        EXPECT_GE(shown->text.size(), kConsoleMaxBytes);
        // The limit may be passed a little, since the last character or "<01>" is written whole
        // and a line end follows.
        EXPECT_LE(shown->text.size(), kConsoleMaxBytes + 8);
        EXPECT_TRUE(IsValidUtf8(shown->text));
        EXPECT_GT(shown->cutBytes, 0u);
        // Some of the text must have been shown: a count equal to the source size would mean that
        // everything was cut.
        EXPECT_LT(shown->cutBytes, c.text.size());
    }
    // 1000 bytes are exactly 500 whole characters, so the shortened text is still valid UTF-8.
    shown = FormatConsoleLine(Line(RLK_REPLY, "x" + umlauts.substr(0, 1000)), options);
    EXPECT_EQ(shown->cutBytes, 0u);
}

TEST_F(ConsoleFormatTest, WhichLinesTheOptionsHide) {
    const struct {
        const char* name;
        int kind;
        const char* text;
        int state;
        int origin;
        bool showEmpty;
        bool hideAutomatic;
        bool shown;
    } cases[] = {
        {"empty reply", RLK_REPLY, "", kStateNone, 0, false, false, false},
        {"empty reply with E", RLK_REPLY, "", kStateNone, 0, true, false, true},
        {"empty command", RLK_REPLY, "", kStateWaiting, 0, false, false, true},
        {"automatic reply with A", RLK_REPLY, "ok", kStateNone, 1, false, true, false},
        {"automatic command with A", RLK_STATUS, "status", kStateWaiting, 1, false, true, false},
        {"user reply with A", RLK_REPLY, "ok", kStateNone, 0, false, true, true},
        {"automatic note with A", RLK_NOTE, "note", kStateNone, 1, false, true, true},
        {"automatic bad password with A", RLK_BAD_PASSWORD, "Bad", kStateNone, 1, false, true, true},
        {"automatic rejection with A", RLK_REJECTED, "Bad", kStateNone, 1, false, true, true},
    };
    // An empty text is hidden only if it is not waiting, as a waiting line is a command the user
    // should see. Hiding automatic lines covers both commands and replies, but notes, bad
    // passwords and rejections stay visible whatever their origin.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOptions options;
        options.showEmptyLines = c.showEmpty;
        options.hideAutomatic = c.hideAutomatic;
        EXPECT_EQ(FormatConsoleLine(Line(c.kind, c.text, c.state, c.origin), options).has_value(), c.shown);
    }
}

TEST_F(ConsoleFormatTest, LineColours) {
    const ColorRef none = kDefaultColor;
    CServerLogLine streamed = RconLogLine();
    CServerLogLine echoed = RconLogLine();
    echoed.SetOrigin(1);
    CServerLogLine fromReply = RconLogLine();
    // Without the stream flag the same event counts as a log line found in a reply and gets a
    // lighter background.
    fromReply.event->flags = 0;
    const struct {
        const char* name;
        const CServerLogLine* line;
        ColorRef text;
        ColorRef back;
    } cases[] = {
        {"user command", nullptr, MakeColorRef(255, 255, 255), MakeColorRef(64, 64, 64)},
        {"automatic command", nullptr, MakeColorRef(255, 255, 255), MakeColorRef(128, 128, 0)},
        {"log stream", &streamed, MakeColorRef(0, 0, 0), MakeColorRef(192, 192, 255)},
        {"log stream echo", &echoed, MakeColorRef(0, 0, 0), MakeColorRef(192, 255, 192)},
        {"log line of a reply", &fromReply, MakeColorRef(0, 0, 0), MakeColorRef(224, 224, 255)},
        {"note", nullptr, MakeColorRef(255, 0, 0), none},
        {"automatic reply", nullptr, MakeColorRef(0, 0, 0), MakeColorRef(255, 255, 192)},
        {"user reply", nullptr, none, none},
    };
    // Runs parallel to the cases, so the order must match. The three empty entries hold the places
    // of the log lines, which the cases point to themselves.
    const CServerLogLine made[] = {
        Line(RLK_REPLY, "status", kStateWaiting, 0), Line(RLK_REPLY, "status", kStateWaiting, 1),
        {}, {}, {},
        Line(RLK_NOTE, "note", kStateNone, 0), Line(RLK_REPLY, "ok", kStateNone, 1), Line(RLK_REPLY, "ok"),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::optional<ConsoleLine> shown =
            FormatConsoleLine(cases[i].line ? *cases[i].line : made[i], ConsoleOptions());
        // Stops here if the line is hidden, because the checks below would read an empty optional.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->textColor, cases[i].text);
        EXPECT_EQ(shown->bkColor, cases[i].back);
    }
}

TEST(ConsoleHistory, SentCommandReplacesTheFirstItemItBeginsAndSurvivesStoring) {
    // Declared first, so that the separate settings are in place for each Save() and Load() below.
    testsupport::IsolatedSettings settings;
    std::vector<std::string> items = {"status", "map oa_dm2 now", "map oa_dm2 later"};
    // The new command is the beginning of both map items, without regard to case. Only the first
    // of them is replaced, and the command goes to the front instead of taking its place, so
    // "status" moves down.
    ConsoleHistory::Add(items, "MAP OA_DM2");
    EXPECT_EQ(items, (std::vector<std::string>{"MAP OA_DM2", "status", "map oa_dm2 later"}));
    ConsoleHistory::Save(items);
    EXPECT_EQ(ConsoleHistory::Load(), items);

    // Only the first 16384 bytes of the value are read.
    const std::string longItem(20000, 'x');
    ConsoleHistory::Save({"first", longItem});
    const std::vector<std::string> loaded = ConsoleHistory::Load();
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded[0], "first");
    // Holds for either outcome: the long item may be missing after loading or come back cut short,
    // but it must not come back whole.
    EXPECT_LT(loaded.size() == 2 ? loaded[1].size() : 0, longItem.size());
}

}  // namespace
