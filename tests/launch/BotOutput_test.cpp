/*
 * Checks how a bot's line, written with mIRC control codes, becomes the text sent to IRC, an HTML
 * log line and a plain log line. The first tests call the conversion and the time stamp directly.
 * The others run CMIRCBotOutput through a fake IRC directory, a clock set by hand and a settings
 * folder of their own. There StartLogs picks the base name of the logs, SendLine feeds the channel
 * and the logs, and StopLogs ends them, so a test sets the logging switch and makes the folder
 * before StartLogs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "FakeIrc.h"
#include "foundation/settings/RegistrySettings.h"
#include "launch/bot/BotOutput.h"
#include "support/ControlBytes.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

using namespace std::string_literals;

namespace {

// Gives the opening tag alone; the expected texts write each closing tag themselves, so a missing
// or misplaced one shows.
std::string Span(const char* colour, const char* background = nullptr) {
    return "<span style=\"color: #"s + colour + ";" + (background ? " background-color: #"s + background + ";" : "") +
           "\">";
}

}  // namespace

TEST(BotLine, OnePassGivesIrcHtmlAndPlain) {
    struct Case {
        std::string in, irc, html, plain;
    };
    // Codes and digits are separate literals because "\x0304" would be read as one hex escape. A
    // colour code without a background keeps the one in force: after 04,01 the code 12 still has
    // 000000 behind it. To keep two blanks apart for mIRC the current colour is repeated between
    // them, always with two digits, while the HTML and plain texts keep both blanks as they are. A
    // lone E9 byte and the UTF-8 pair C3 A9 both become &#233; in HTML, but plain keeps the bytes
    // it was given.
    const Case cases[] = {
        {"\x03" "04red\x03 plain", "\x03" "04red\x03 plain", Span("FF0000") + "red</span> plain", "red plain"},
        {"\x03" "04,01x\x03" "12y", "\x03" "04,01x\x03" "12y",
         Span("FF0000", "000000") + "x</span>" + Span("0000FC", "000000") + "y</span>", "xy"},
        // mIRC folds a run of blanks unless the colour code stands between.
        {"\x03" "04red  x", "\x03" "04red \x03" "04 x", Span("FF0000") + "red  x</span>", "red  x"},
        {" a", "\x03 a", " a", " a"},
        {"a<b>&c", "a<b>&c", "a&#60;b&#62;&#38;c", "a<b>&c"},
        {"caf\xE9 caf\xC3\xA9", "caf\xE9 caf\xC3\xA9", "caf&#233; caf&#233;", "caf\xE9 caf\xC3\xA9"},
        {"\x02" "bold", "\x02" "bold", "<b>bold</b>", "bold"},
        {"\x02" "b\x02 n", "\x02" "b\x02 n", "<b>b</b> n", "b n"},
        // Past the palette: the open span closes and none opens.
        {"\x03" "42x", "\x03" "42x", "x", "x"},
        {"\x03" "4a\x03" "42b", "\x03" "4a\x03" "42b", Span("FF0000") + "a</span>b", "ab"},
        {"\x03" "4,99a", "\x03" "4,99a", Span("FF0000") + "a</span>", "a"},
        // Plain ends the colour, not the bold.
        {"\x02\x03" "3a\x0F" "b", "\x02\x03" "3a\x0F" "b", "<b>" + Span("009300") + "a</span>b</b>", "ab"},
        // After a reset no colour comes back before a repeated blank.
        {"\x03" "04r\x0F" "a  b", "\x03" "04r\x0F" "a \x03 b", Span("FF0000") + "r</span>a  b", "ra  b"},
        // A comma not followed by a digit is text; no digit at all ends the colours.
        {"\x03" "5,x", "\x03" "5,x", Span("7F0000") + ",x</span>", ",x"},
        {"\x03,5x", "\x03,5x", ",5x", ",5x"},
        // Lone bytes that the codes keep apart join in the plain log: a C1
        // control (U+009B) or a line separator (U+2028) is escaped there. A
        // lone CSI byte is escaped in both logs.
        {"\xC2\x02\x9B" "31m\x02", "\xC2\x02\x9B" "31m\x02", R"(&#194;<b>\x9B31m</b>)", R"(\xC2\x9B31m)"},
        {"\xC2\x03" "4\x9B", "\xC2\x03" "4\x9B", "&#194;" + Span("FF0000") + R"(\x9B</span>)", R"(\xC2\x9B)"},
        {"a\xE2\x0F\x80\xA8" "b", "a\xE2\x0F\x80\xA8" "b", "a&#226;&#128;&#168;b", R"(a\xE2\x80\xA8b)"},
    };
    for (const Case& c : cases) {
        // The prefix takes the place of the time stamp. It goes before the two log texts but not
        // before the IRC text.
        const BotLineTexts out = ConvertBotLine(c.in, "S ");
        EXPECT_EQ(out.irc, c.irc) << c.in;
        EXPECT_EQ(out.html, "S " + c.html) << c.in;
        EXPECT_EQ(out.plain, "S " + c.plain) << c.in;
    }
}

TEST(BotLine, TimeStampHasEnglishMonthNames) {
    // 15 January 2026, 12:00 UTC: January in every time zone.
    const int64_t ms1601 = platform::kUnixEpochMs1601 + int64_t(1768478400) * 1000;
    const std::string stamp = BotLogTimeStamp(ms1601);
    // The whole stamp must match, including the blank at its end: the log lines are put together
    // without adding one.
    EXPECT_TRUE(std::regex_match(stamp, std::regex("1[45] Jan 2026 \\d\\d:\\d\\d:\\d\\d "))) << stamp;
}

// Members are built in the order declared and destroyed in reverse, so the settings, directory and
// clock must stay above the members made from them.
class BotOutputTest : public ::testing::Test {
protected:
    testsupport::IsolatedSettings settings;
    testsupport::FakeDirectory directory;
    ScopedIrcDirectory scoped{directory};
    platform::ManualClock clock;
    CMIRCBotOutput bot{clock};
    std::filesystem::path logDir = settings.Dir() / "logs" / "srv_27960";

    void SetUp() override {
        // The clock stands still unless a test moves it, so a stamp computed after the lines were
        // sent equals the one in the logs.
        clock.SetNow(platform::kUnixEpochMs1601 + int64_t(1768478400) * 1000);
        bot.channel = "#clan";
        bot.window = CMIRCWindow(1);
        CRegistrySettings::WriteString("Settings", "UrlHomePage", "https://qvox.example/");
    }
    std::vector<std::filesystem::path> LogFiles() const {
        std::vector<std::filesystem::path> files;
        // The directory iterator throws on a missing folder, and some tests expect no log folder
        // content at all.
        if (std::filesystem::exists(settings.Dir() / "logs"))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(settings.Dir() / "logs"))
                if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    }
};

TEST_F(BotOutputTest, LinesGoToTheChannelAndBothLogs) {
    CRegistrySettings::WriteDword("Settings", "RconSaveLogBot", 1);
    std::filesystem::create_directories(logDir);
    bot.StartLogs(logDir);
    ASSERT_FALSE(bot.logBase.empty());
    EXPECT_EQ(std::filesystem::path(bot.logBase).parent_path(), logDir);
    bot.SendLine("\x03" "04red\x03 plain <x>");
    // The closing part of the HTML page is in the file only after this call, so the files are
    // compared afterwards.
    bot.StopLogs();

    EXPECT_EQ(directory.endpoints[0].Take(), std::vector<std::string>{"PRIVMSG #clan :\x03" "04red\x03 plain <x>"});
    const std::string stamp = BotLogTimeStamp(clock.NowMs1601());
    EXPECT_EQ(testsupport::ReadFile(bot.logBase + ".bot.log"), stamp + "red plain <x>\r\n");
    EXPECT_EQ(testsupport::ReadFile(bot.logBase + ".bot.html"),
              "<html>\r\n<body><head><title>IRC log file created by QVOX (https://qvox.example/)</title></head>"
              "</body>\r\n\r\nIRC log file created by <a href='https://qvox.example/'>QVOX</a>\r\n<hr><pre>\r\n" +
                  stamp + Span("FF0000") + "red</span> plain &#60;x&#62;\r\n" +
                  "</pre><hr>\r\nIRC log file created by <a href='https://qvox.example/'>QVOX</a>\r\n"
                  "</body>\r\n</html>\r\n");
    // The mask drops the special mode bits; what is left must be read and write for the owner
    // alone, whatever the umask of the test run.
    EXPECT_EQ(std::filesystem::status(bot.logBase + ".bot.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(BotOutputTest, ServerTextsControlBytesStayOnTheirLineInBothLogs) {
    CRegistrySettings::WriteDword("Settings", "RconSaveLogBot", 1);
    std::filesystem::create_directories(logDir);
    bot.StartLogs(logDir);
    const std::vector<testsupport::EscapedText>& texts = testsupport::ControlByteTexts();
    // The bold word puts real markup beside the escaped bytes. Both logs are expected to show the
    // same text.shown, so a sample whose shown form holds '<', '>' or '&' would not fit here.
    for (const testsupport::EscapedText& text : texts) bot.SendLine("\x02" "Map\x02 " + text.raw);
    bot.StopLogs();

    const std::string stamp = BotLogTimeStamp(clock.NowMs1601());
    std::string plain, html;
    for (const testsupport::EscapedText& text : texts) {
        plain += stamp + "Map " + text.shown + "\r\n";
        html += stamp + "<b>Map</b> " + text.shown + "\r\n";
    }
    EXPECT_EQ(testsupport::ReadFile(bot.logBase + ".bot.log"), plain);
    const std::string htmlLog = testsupport::ReadFile(bot.logBase + ".bot.html");
    // With both <pre> tags in the searched text, an extra line or a stray break between them fails
    // the test.
    EXPECT_NE(htmlLog.find("<pre>\r\n" + html + "</pre>"), std::string::npos) << htmlLog;
    // The channel gets each as one line too: no line break reaches IRC. A
    // command past mIRC's length goes nowhere.
    const auto fits = [](const testsupport::EscapedText& text) {
        // The command adds 21 bytes to the raw text: 15 for "PRIVMSG #clan :" and 6 for the bold
        // "Map" and its blank. The 64 leaves slack for codes put in by the conversion, so a sample
        // should be clearly below the limit or clearly above it.
        return text.raw.size() + 64 < CMIRCWindow::kMaxCommand;
    };
    EXPECT_EQ(directory.endpoints[0].Take().size(), size_t(std::count_if(texts.begin(), texts.end(), fits)));
}

TEST_F(BotOutputTest, NoFilesWhenLoggingIsOffOrTheFolderIsMissing) {
    // Off (the default).
    std::filesystem::create_directories(logDir);
    bot.StartLogs(logDir);
    bot.SendLine("hello");
    bot.StopLogs();
    EXPECT_EQ(directory.endpoints[0].Take().size(), 1u);
    EXPECT_TRUE(LogFiles().empty());

    // On, but the server's log folder could not be made (the given path is
    // empty) or is gone.
    CRegistrySettings::WriteDword("Settings", "RconSaveLogBot", 1);
    bot.StartLogs({});
    EXPECT_TRUE(bot.logBase.empty());
    bot.SendLine("hello");
    // StartLogs does not make a missing folder: no file turns up below logs afterwards.
    bot.StartLogs(settings.Dir() / "logs" / "gone");
    bot.SendLine("hello");
    bot.StopLogs();
    EXPECT_TRUE(LogFiles().empty());
    // Take empties the record, so these are the two lines sent since logging was switched on.
    EXPECT_EQ(directory.endpoints[0].Take().size(), 2u);

    // No window: nothing sent, the log still written.
    bot.window = CMIRCWindow();
    bot.StartLogs(logDir);
    bot.SendLine("quiet");
    EXPECT_TRUE(directory.endpoints[0].Take().empty());
    // One line is enough to create both files, even before StopLogs.
    EXPECT_EQ(LogFiles().size(), 2u);
}

TEST_F(BotOutputTest, LogFilesAreNotFollowedThroughLinks) {
    CRegistrySettings::WriteDword("Settings", "RconSaveLogBot", 1);
    std::filesystem::create_directories(logDir);
    bot.StartLogs(logDir);
    const std::filesystem::path target = settings.Dir() / "elsewhere";
    // create_symlink fails if the name is taken, so this relies on StartLogs not having created
    // the file yet. The target does not exist, so a log opened through the link would create it.
    std::filesystem::create_symlink(target, bot.logBase + ".bot.log");
    bot.SendLine("x");
    EXPECT_FALSE(std::filesystem::exists(target));
}
