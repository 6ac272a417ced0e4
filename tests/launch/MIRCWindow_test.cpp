/*
 * Checks how mIRC-style commands and channel messages become raw IRC lines, without a network. The
 * fixture installs a fake directory of connections, and a window that holds only the number 1
 * finds the first fake endpoint through it. Tests give the window a command, then take the lines
 * the endpoint recorded; taking them also empties the record, so each check sees only what was
 * sent since the last one. Later tests cover byte encoding, sending to chosen channels, the format
 * variables and the stored form of a window.
 */
#include <gtest/gtest.h>

#include "foundation/data/Archive.h"
#include "foundation/text/VariableList.h"
#include "launch/MIRCWindow.h"
#include "launch/irc/IrcDirectory.h"
#include "FakeIrc.h"

using Lines = std::vector<std::string>;
using namespace std::string_literals;

namespace {

using testsupport::FakeDirectory;
using testsupport::FakeEndpoint;

class MIRCWindowTest : public ::testing::Test {
protected:
    FakeDirectory directory;
    // Declared after the directory it is given and so destroyed before it. The window below gets
    // no directory passed in and depends on this one being in place.
    ScopedIrcDirectory scoped{directory};
    FakeEndpoint& irc = directory.endpoints[0];
    CMIRCWindow window{1};
};

}  // namespace

TEST_F(MIRCWindowTest, CommandsBecomeIrcLines) {
    // The \x01 is a literal of its own because a hex escape takes in every hex digit that follows,
    // and the A of ACTION is one. The fake endpoint is in #a and #c, so /amsg and /ame give two
    // lines each.
    const std::pair<std::string, Lines> cases[] = {
        {"/msg #c hello there", {"PRIVMSG #c :hello there"}},
        {"/MSG Bob hi", {"PRIVMSG Bob :hi"}},
        {"/describe #c waves", {"PRIVMSG #c :\x01" "ACTION waves\x01"}},
        {"/amsg gg", {"PRIVMSG #a :gg", "PRIVMSG #c :gg"}},
        {"/ame is off", {"PRIVMSG #a :\x01" "ACTION is off\x01", "PRIVMSG #c :\x01" "ACTION is off\x01"}},
        {"/away playing CS", {"AWAY :playing CS"}},
        {"/away", {"AWAY"}},
        {"/tnick Gamer", {"NICK Gamer"}},
        {"/nick Back", {"NICK Back"}},
        {"/join #clan key", {"JOIN #clan key"}},
        {"/part #clan see you", {"PART #clan :see you"}},
        {"/notice Bob psst", {"NOTICE Bob :psst"}},
        {"/mode #c +m", {"MODE #c +m"}},
        {"/topic #c new topic", {"TOPIC #c :new topic"}},
        {"/quote WHOIS Bob", {"WHOIS Bob"}},
        {"/raw PRIVMSG #c :raw", {"PRIVMSG #c :raw"}},
        // A substituted name with a line break stays one line.
        {"/msg #c joined: Evil\r\nQUIT :x", {"PRIVMSG #c :joined: Evil  QUIT :x"}},
    };
    for (const auto& [command, lines] : cases) {
        EXPECT_TRUE(window.SendCommand(command.c_str())) << command;
        EXPECT_EQ(irc.Take(), lines) << command;
    }
    // Unknown commands, plain text and targets that are lists or trailing text.
    for (const char* refused : {"/whatever x", "hello", "/msg a,b hi", "/msg :x hi", "/msg", "/nick", "/quote"}) {
        // A refusal has to show twice: in the result and in an empty record, so that no half-built
        // line goes out.
        EXPECT_FALSE(window.SendCommand(refused)) << refused;
        EXPECT_TRUE(irc.Take().empty()) << refused;
    }
}

TEST_F(MIRCWindowTest, ProbeLengthLimitAndLongTextSplitAtCharacters) {
    // Null and empty text only ask whether the window could send: the answer is true on a
    // registered connection, and no line goes out.
    EXPECT_TRUE(window.SendCommand(nullptr));
    EXPECT_TRUE(window.SendCommand(""));
    EXPECT_TRUE(irc.Take().empty());
    irc.registered = false;
    EXPECT_FALSE(window.SendCommand(""));
    irc.registered = true;
    EXPECT_FALSE(CMIRCWindow(7).SendCommand(""));
    EXPECT_FALSE(CMIRCWindow().SendCommand("/away"));

    const std::string head = "/msg #c ";
    // The head is 8 characters long, so this command has exactly kMaxCommand characters, the
    // longest one taken. The next has one more and is refused.
    EXPECT_TRUE(window.SendCommand((head + std::string(CMIRCWindow::kMaxCommand - head.size(), 'x')).c_str()));
    EXPECT_FALSE(window.SendCommand((head + std::string(CMIRCWindow::kMaxCommand - head.size() + 1, 'x')).c_str()));
    irc.Take();

    // 1,000 bytes of two-byte characters: several lines, none cutting one, every byte kept.
    std::string text;
    for (int i = 0; i < 500; ++i) text += "\xC3\xB6";
    ASSERT_TRUE(window.SendCommand((head + text).c_str()));
    const Lines lines = irc.Take();
    // A line holds at most 410 bytes, 12 of them the prefix, which leaves 398 for text. Two lines
    // carry 796 bytes at most, so 1,000 need a third.
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.rfind("PRIVMSG #c :", 0), 0u);
        EXPECT_LE(line.size(), 410u);
        const std::string body = line.substr(12);
        // Bytes of the form 10xxxxxx continue a UTF-8 character, as 0xB6 does here; a body must
        // begin with a leading byte such as 0xC3.
        EXPECT_NE(static_cast<uint8_t>(body[0]) & 0xC0, 0x80) << "a line starts inside a character";
        joined += body;
    }
    EXPECT_EQ(joined, text);
}

TEST_F(MIRCWindowTest, TextGoesOutAsUtf8) {
    for (const std::string& name : {"J\xF6rg"s, "J\xC3\xB6rg"s}) {
        ASSERT_TRUE(window.SendCommand(("/msg #c " + name).c_str()));
        EXPECT_EQ(irc.Take(), Lines{"PRIVMSG #c :J\xC3\xB6rg"});
    }
    // Conversion works byte by byte, not on the whole text: 0xE6 and 0xBB form no valid UTF-8 and
    // become two bytes each, while the valid three-byte sequence beside them is kept.
    EXPECT_EQ(IrcWireText("\xE6" "x\xBB" "\xE2\x82\xAC"), "\xC3\xA6" "x\xC2\xBB" "\xE2\x82\xAC");
}

TEST_F(MIRCWindowTest, ChannelsTitleFindAndSendToChannels) {
    StringList channels;
    std::string nick;
    EXPECT_TRUE(window.GetChannels(&channels, &nick));
    EXPECT_EQ(channels, (Lines{"#a", "#c"}));
    EXPECT_EQ(nick, "me");
    EXPECT_EQ(window.GetTitle(), "Net - me on irc.example");
    EXPECT_EQ(CMIRCWindow().GetTitle(), "");

    directory.endpoints[1].registered = false;
    std::vector<CMIRCWindow> found;
    CMIRCWindow::FindWindows(found);
    EXPECT_EQ(found, std::vector<CMIRCWindow>{CMIRCWindow(1)});
    // Both outputs still hold the first call's results, so this also shows that a failed call
    // empties them.
    EXPECT_FALSE(CMIRCWindow(2).GetChannels(&channels, &nick));
    EXPECT_TRUE(channels.empty());
    EXPECT_TRUE(nick.empty());

    const StringList wanted = {"#A", "#b"};
    // With the last argument true only joined channels count, matched without regard to case and
    // addressed by their joined spelling: #A becomes #a and #b drops out. With false the names are
    // used as given.
    EXPECT_TRUE(window.SendToChannels("hi", 0, &wanted, true));
    EXPECT_EQ(irc.Take(), Lines{"PRIVMSG #a :hi"});
    EXPECT_TRUE(window.SendToChannels("hi", 0, &wanted, false));
    EXPECT_EQ(irc.Take(), (Lines{"PRIVMSG #A :hi", "PRIVMSG #b :hi"}));
    EXPECT_TRUE(window.SendToChannels("waves", 1, nullptr, false));
    EXPECT_EQ(irc.Take(), (Lines{"PRIVMSG #a :\x01" "ACTION waves\x01", "PRIVMSG #c :\x01" "ACTION waves\x01"}));
    EXPECT_FALSE(window.SendToChannels("hi", 2, nullptr, false));
    const StringList none = {"#z"};
    EXPECT_FALSE(window.SendToChannels("hi", 0, &none, true));
    EXPECT_TRUE(irc.Take().empty());
}

TEST_F(MIRCWindowTest, FormatVariablesAndStoredForm) {
    CVariableList variables;
    AddMIRCFormatVariables(variables);
    // Colour numbers are padded to two digits, so a digit in the text that follows cannot join
    // them. Text that is no number reads as 00, and three numbers leave the variable as it stands.
    const std::pair<const char*, std::string> cases[] = {
        {"<COLOR(4)>", "\x03" "04"},     {"<COLOR(1,7)>", "\x03" "01,07"}, {"<COLOR(1,2,3)>", "<COLOR(1,2,3)>"},
        {"<COLOR(x)>", "\x03" "00"},     {"<COLOR>", "\x03"},              {"<BOLD>b<BOLD>", "\x02" "b\x02"},
        {"<RED><DEFCOLOR>", "\x03" "04\x03"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(variables.Substitute(text), expected) << text;

    CMIRCWindow stored(3), loaded;
    ArchiveWriter writer;
    Archive out(writer);
    stored.Serialize(out);
    // The length is given because the literal contains zero bytes. The window is stored as its
    // number alone, four bytes with the lowest first.
    ASSERT_EQ(writer.Bytes(), std::string("\x03\0\0\0", 4));
    ArchiveReader reader(writer.Bytes());
    Archive in(reader);
    loaded.Serialize(in);
    EXPECT_EQ(loaded, stored);
}
