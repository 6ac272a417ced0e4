/*
 * Checks the texts a bot skin gives for its keys: first from a built-in table, then from a skin
 * file read over it. LoadDefaults fills the skin and, at most once per run, writes a sample file
 * into an existing BotSkins folder; the global g_WriteDefaultSkinFile carries that "once" between
 * skins. ReadFile changes only keys already known, so the tests load the defaults before it. Its
 * complaints reach the fake user interface as questions.
 */
#include <gtest/gtest.h>

#include "foundation/data/Md5Digest.h"
#include "launch/bot/BotSkin.h"
#include "support/FakeUserInterface.h"
#include "support/TestSupport.h"

using namespace std::string_literals;

namespace {

class BotSkinTest : public ::testing::Test {
protected:
    // LoadDefaults uses up this global flag, so it is set before each test and again after it;
    // otherwise the outcome would depend on which tests ran earlier.
    void SetUp() override { g_WriteDefaultSkinFile = true; }
    void TearDown() override { g_WriteDefaultSkinFile = true; }

    testsupport::TempDir work;
    testsupport::FakeUserInterface ui;
    MIRCBotSkin skin{work.path(), ui};
    std::filesystem::path sample = work / "BotSkins" / "Default.cfg.autocreate";
};

}  // namespace

TEST(BotSkinDefaults, TableAsAWholeAndTheRowsEasyToGetWrong) {
    std::string blob;
    int keys = 0;
    for (const MIRCBotSkinRow& row : g_MIRCBotSkinDefaults) {
        // Rows with a null key count as "-", so moving or dropping one changes the digest as well.
        // Any edit to the table needs a new digest below.
        blob += row.key ? row.key + "="s + row.text + "\n" : "-\n"s;
        keys += row.key != nullptr;
    }
    EXPECT_EQ(keys, 100);
    CMD5Digest digest;
    digest.Compute(blob);
    EXPECT_EQ(digest.ToHex(), "71F66059292FC13DFAD7B2D2DC24FCFF");

    // The digest only tells that something changed; these rows show where. Their uneven blanks and
    // odd spellings are part of the expected text and must not be tidied. The index counts rows
    // with a null key too.
    const std::pair<size_t, std::string> rows[] = {
        {2, "<BOLD><COLOR(9,0)>\xE6<COLOR(0,9)>\xE6<COLOR(3,9)>\xE6<COLOR(9,3)>\xE6<COLOR(1,3)>\xE6<COLOR(3,1)>"
            "\xE6<COLOR(9,1)> "},
        {3, " <COLOR(3,1)>\xE6<COLOR(1,3)>\xE6<COLOR(9,3)>\xE6<COLOR(3,9)>\xE6<COLOR(0,9)>\xE6<COLOR(9,0)>\xE6"},
        {6, "Game          : <GAME>"},
        {28, "<PLAYER(0,3)>       : <GREEN><ARG(0)>"},
        {51, "<PLAYER(0,0)>    is   capturing point <GREEN><ARG(0)>"},
        {53, "<PLAYER(0,0)>         captured  point <GREEN><ARG(0)>"},
        {63, "<PLAYER(0,0)> controle point <GREEN><ARG(1)>"},
        {80, "<PLAYER(0,0)> has captured the <BLUE>red Flag"},
        {100, "<PLAYER(0,0)> used adrenalin on <PLAYER(1,0)>"},
    };
    for (const auto& [index, text] : rows) EXPECT_EQ(g_MIRCBotSkinDefaults[index].text, text) << index;
    EXPECT_EQ(g_MIRCBotSkinDefaults[13].key, nullptr);
}

TEST_F(BotSkinTest, SampleFileIsWrittenOncePerRunIntoAnExistingFolder) {
    // No folder: nothing written, nothing said, and the run's one chance is used.
    skin.LoadDefaults();
    EXPECT_EQ(skin.Get("Kills"), "<PLAYER(0,0)> killed <PLAYER(1,0)> with <GREEN><ARG(0)>");
    EXPECT_EQ(skin.Get("NoSuchKey"), "");
    EXPECT_FALSE(std::filesystem::exists(sample));
    EXPECT_TRUE(ui.questions.empty());

    // Sets the flag again by hand, since the load above used it up without writing anything.
    g_WriteDefaultSkinFile = true;
    std::filesystem::create_directory(work / "BotSkins");
    testsupport::WriteFile(sample, "old contents that are longer than nothing at all");
    skin.LoadDefaults();
    const std::string text = testsupport::ReadFile(sample);
    // Equality shows that the old contents were replaced, not added to.
    EXPECT_EQ(text, MIRCBotSkin::SampleText());
    EXPECT_EQ(text.find("StartText"), std::string::npos);
    EXPECT_EQ(text.find("StopText"), std::string::npos);
    // Keys are padded to 29 columns and one blank follows, so the quote stands at offset 30:
    // "Kills" has 5 letters and 24 blanks of padding.
    EXPECT_TRUE(text.starts_with("Prefix1                       \"<BOLD>"));
    EXPECT_NE(text.find("\r\nKills" + std::string(24, ' ') + " \"<PLAYER(0,0)> killed <PLAYER(1,0)> with "
                        "<GREEN><ARG(0)>\"\r\n"),
              std::string::npos);
    // CR LF throughout; 100 keys less the two empty texts, and 7 blank lines.
    size_t lines = 0, blankLines = 0;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        ++lines;
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r');
        // A line is blank if its CR comes right after another LF. In "a\r\n\r\n" the second LF is
        // at 4 and offset 2 holds the first. A blank first line has nothing before it, hence the
        // test for 1.
        blankLines += at == 1 || (at >= 3 && text[at - 2] == '\n');
    }
    EXPECT_EQ(lines, 105u);
    EXPECT_EQ(blankLines, 7u);
    EXPECT_TRUE(text.ends_with("FA_TeamGoal                   \"-\"\r\n"));

    // A second load of the run leaves the file alone.
    std::filesystem::remove(sample);
    skin.LoadDefaults();
    EXPECT_FALSE(std::filesystem::exists(sample));
}

TEST_F(BotSkinTest, SkinFileLinesSetKnownKeysAndReportTheRest) {
    skin.LoadDefaults();
    // A line needs a key and one value, quoted or not. Comments and blank lines are skipped but
    // still counted, so the numbers in the report match the file. The escape \65 is decimal and
    // gives 'A'; read as octal it would be '5'.
    const std::string file =
        "Kills \"<PLAYER(0,0)> fragged <PLAYER(1,0)>\"\r\n"  // 1
        "Suicide oops\n"                                       // 2
        "TeamKills \"a\" \"b\"\n"                              // 3
        "kills \"lower case\"\n"                               // 4
        "// Connection \"commented out\"\n"                    // 5
        "      \n"                                             // 6
        "Chat \"x\\ny\\\"z\\65\"\n"                            // 7
        "MapLoad\n"                                            // 8
        "Disconnection \"bye\"";                               // 9, no line feed
    testsupport::WriteFile(work / "mine.cfg", file);
    skin.ReadFile("mine.cfg");
    ui.DeliverAnswers();

    EXPECT_EQ(skin.Get("Kills"), "<PLAYER(0,0)> fragged <PLAYER(1,0)>");
    EXPECT_EQ(skin.Get("Suicide"), "oops");
    // A refused line changes nothing: the default stays, not the first of the two values.
    EXPECT_EQ(skin.Get("TeamKills"), "<PLAYER(0,0)> <RED>killed <PLAYER(1,0)> with <GREEN><ARG(0)>");
    EXPECT_EQ(skin.Get("kills"), "");
    EXPECT_EQ(skin.Get("Connection"), "<PLAYER(0,0)> <GRAY>connected");
    EXPECT_EQ(skin.Get("Chat"), "x\ny\"zA");
    EXPECT_EQ(skin.Get("Disconnection"), "bye");
    // All complaints about one file are gathered into a single question.
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].text,
              "Line 3: Invalid parameter count!\r\nLine 4: Key 'kills' unknown!\r\nLine 8: Invalid parameter count!\r\n");
}

TEST_F(BotSkinTest, UnreadableOrOversizedFilesAreRefusedWhole) {
    skin.LoadDefaults();
    std::string manyLines;
    // The "<=" makes one line more than the limit.
    for (size_t i = 0; i <= MIRCBotSkin::kMaxFileLines; ++i) manyLines += "Kills \"many\"\n";
    testsupport::WriteFile(work / "long.cfg", manyLines);
    // One single line, 9 bytes over the size limit, so the number of lines cannot be what refuses
    // it.
    testsupport::WriteFile(work / "big.cfg", "Kills \"" + std::string(MIRCBotSkin::kMaxFileBytes, 'x') + "\"\n");
    std::filesystem::create_directory(work / "folder.cfg");
    for (const char* name : {"missing.cfg", "long.cfg", "big.cfg", "folder.cfg"}) {
        // Cleared for each file so that a question left from the one before is not counted.
        ui.questions.clear();
        skin.ReadFile(name);
        ui.DeliverAnswers();
        ASSERT_EQ(ui.questions.size(), 1u) << name;
        EXPECT_EQ(ui.questions[0].text, "Can't open file '"s + name + "'!");
    }
    // The lines of long.cfg are valid one by one, so the default text here shows that none was
    // applied before the file was refused.
    EXPECT_EQ(skin.Get("Kills"), g_MIRCBotSkinDefaults[17].text);
}
