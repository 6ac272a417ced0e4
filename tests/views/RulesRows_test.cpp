// The rule-description files and the rules view's rows without widgets, on a
// controller whose remote-console sends are recorded.
#include "views/RulesRows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/games/GameDef.h"
#include "engine/controller/ControllerTestSupport.h"
#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"
#include "support/TestSupport.h"
#include "views/RuleDescriptions.h"
#include "views/ViewDialogs.h"

namespace {

using controllertest::ControllerFixture;

// Warnings read their texts from the default string table.
struct DefaultTexts {
    // Both members exist before this body runs, so the strings go into a translator that use was
    // already built from. translator has to be declared first: use needs it at construction and is
    // destroyed before it.
    DefaultTexts() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }
    CTranslator translator;
    ScopedTranslator use{translator};
};

class FakeHost : public IRulesHost {
public:
    bool IsShown() const override { return shown; }
    bool shown = true;
};

class FakeClipboard : public IClipboard {
public:
    bool SetText(std::string_view t) override {
        text = t;
        ++sets;
        return true;
    }
    std::string text;
    // Counts the calls, because text alone cannot show that a refused copy left the clipboard
    // alone when the same text was copied just before.
    int sets = 0;
};

class FakeDialogs : public CMissingViewDialogs {
public:
    explicit FakeDialogs(core::IUserInterface& ui) : CMissingViewDialogs(ui) {}
    // Notes the request as key=value before answering, so a test can tell a dialog that was
    // cancelled from one that never opened.
    std::optional<std::string> ChangeRule(const std::string& key, const std::string& value) override {
        asked.push_back(key + "=" + value);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<std::string> asked;
};

class NullHeader : public IColumnHeader {
public:
    int ColumnWidth(int) const override { return -1; }
    void ShowColumn(int, bool) override {}
    void SetColumn(int, int, int, int) override {}
};

// Binary mode keeps line feeds from being rewritten on Windows, and the temporary stream closes at
// the end of the statement, so the file is complete when Start loads the folder.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Tests write their rule files first and then call Start, which reads the folder once; a file
// written later would not be seen. The member order matters too: hooked comes before
// rconController, and rconController and clipboard before rows, because each is built from the
// earlier ones.
class RulesRowsTest : public ControllerFixture {
protected:
    RulesRowsTest() {
        // The game table keeps a plain pointer to this member, so rconDef_ is declared first of
        // the members and outlives the controller and the rows.
        games.defs[GameKind::HL].RconData = &rconDef_;
        rulesDir_ = settings.Dir() / "Rules";
        std::filesystem::create_directories(rulesDir_);
    }
    ~RulesRowsTest() override { rows.DisconnectAll(); }

    ServerControllerServices Hooked() {
        ServerControllerServices hooked = services;
        // Takes the place of the real send and notes text, flags and option separated by blanks,
        // so friendly fire set to 1 is recorded as mp_friendlyfire "1" 1 0.
        hooked.sendRcon = [this](CServerEntry&, std::string_view text, uint32_t flags, int option) {
            sent.push_back(std::string(text) + " " + std::to_string(flags) + " " + std::to_string(option));
        };
        return hooked;
    }

    // Loads the files, adds the columns and makes a cstrike server with the
    // rules current.
    void Start(const std::vector<std::pair<std::string, std::string>>& rules,
               const std::vector<std::pair<std::string, std::string>>& second = {}, const char* gameDir = "CStrike",
               int kind = GameKind::HL) {
        // The descriptions have to be set before AddColumns, since each loaded file gets a column
        // of its own, with ids counting up from kRulesColumnFirstFile.
        rows.SetDescriptions(RuleDescriptions::LoadFolder(rulesDir_.string(), games, warnings));
        rows.SetHost(&host);
        rows.SetDialogs(&dialogs);
        rows.SetWindowTextColor(0x000000);
        rows.Columns().Attach(&rows, &header, CRegistryKey(), "Rules");
        rows.AddColumns();
        rows.Columns().LoadSettings();

        CServerEntry e = Answering("10.0.0.1", 27015, kind);
        e.rconPassword = "pw";
        e.rconOldProtocol = 1;
        CServerState& s = e.State();
        // The default CStrike differs in case from the cstrike in the rule file names, so a shown
        // league column also proves that mods are compared without case.
        s.info.gameDir = gameDir;
        for (const auto& [name, value] : rules) s.rules.Add(name, value);
        for (const auto& [name, value] : second) s.infoRules.Add(name, value);
        s.rulesTime = context.Now();
        rconController.SetCurrentServer(e, kServerChangeAll, nullptr);
        rows.Start();
    }
    // Turns a column id into its index in the manager's list, which the cell getters take; -1 if
    // no column has the id. The cast is there because the fixture's method is const and Columns()
    // is not.
    int CellOf(int id) const {
        const auto& columns = const_cast<RulesRows&>(rows).Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return int(i);
        return -1;
    }
    bool IsShownColumn(int id) const {
        const int cell = CellOf(id);
        return cell >= 0 && const_cast<RulesRows&>(rows).Columns().Columns()[size_t(cell)].shown;
    }

    RconDataDef rconDef_{};
    std::filesystem::path rulesDir_;
    std::vector<std::string> sent;
    std::vector<std::string> warnings;
    ServerControllerServices hooked = Hooked();
    CServerController rconController{hooked};
    FakeHost host;
    FakeClipboard clipboard;
    FakeDialogs dialogs{ui};
    NullHeader header;
    RulesRows rows{rconController, ui, clipboard};
};

// The name is read from the right: extension, game, mod, and whatever is left is the league, so
// My.League.dod.HL.cfg gives My.League. Extension and game ignore case. An unknown game refuses
// the file instead of being taken as the mod.
TEST(RuleDescriptions, FileNamesGiveLeagueModAndGame) {
    ScopedGameTable table;
    const GameTable& games = CurrentGameTable();
    struct Case {
        const char* file;
        bool accepted;
        const char* league;
        const char* mod;
        int kind;
    };
    const Case cases[] = {
        {"ESL.cstrike.HL.cfg", true, "ESL", "cstrike", GameKind::HL},
        {"ESL.cstrike.hl.CFG", true, "ESL", "cstrike", GameKind::HL},
        {"My.League.dod.HL.cfg", true, "My.League", "dod", GameKind::HL},
        {"CB.baseq3.Q3.cfg", true, "CB", "baseq3", GameKind::Q3},
        {"CB.cstrike.cfg", true, "CB", "cstrike", GameKind::HL},  // one dot: Half-Life
        {"ESL.cfg", false, "", "", 0},                            // no dot
        {"ESL.cstrike.NoSuchGame.cfg", false, "", "", 0},
        {"ESL.cstrike.HL.txt", false, "", "", 0},
    };
    for (const Case& c : cases) {
        const auto file = RuleDescriptions::ParseFileName(c.file, games);
        ASSERT_EQ(file.has_value(), c.accepted) << c.file;
        if (!file) continue;
        EXPECT_EQ(file->name, c.league) << c.file;
        EXPECT_EQ(file->mod, c.mod) << c.file;
        EXPECT_EQ(file->gameKind, c.kind) << c.file;
        EXPECT_EQ(file->fileName, c.file);
    }
}

TEST(RuleDescriptions, LinesNeedThreeWordsAndAnUpperCaseFlag) {
    DefaultTexts texts;
    RuleDescriptionFile file;
    std::vector<std::string> warnings;
    RuleDescriptions::ParseContent(
        "// comment\r\n"
        "mp_friendlyfire 1 FALSE\r\n"
        "\n"
        "sv_cheats 0\n"                        // line 4: two words
        "mp_timelimit 20 true\n"               // line 5: lower case
        "\"sv password\" \"a b\" TRUE\n"       // line 6: a blank in the name
        "say;quit 1 TRUE\n"                    // line 7: a command separator
        "hostname \"x\\\"y\" TRUE\n"           // line 8: a quote in the value
        "\"mp_c4timer\" \"3\\t5\" TRUE\n"      // line 9: a control byte in the value
        "mp_freezetime \"\" TRUE",             // line 10, no line feed: an empty value
        "/r/ESL.cstrike.HL.cfg", file, warnings);
    ASSERT_EQ(file.entries.size(), 2u);
    EXPECT_EQ(file.entries[0].name, "mp_friendlyfire");
    EXPECT_EQ(file.entries[0].value, "1");
    EXPECT_FALSE(file.entries[0].tolerant);
    EXPECT_EQ(file.entries[1].name, "mp_freezetime");
    EXPECT_TRUE(file.entries[1].tolerant);
    EXPECT_EQ(file.Find("MP_FRIENDLYFIRE"), &file.entries[0]);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Warning: Invalid parameter count in file '/r/ESL.cstrike.HL.cfg' at line 4:\n\n'sv_cheats 0'",
                            "Warning: Invalid line in file '/r/ESL.cstrike.HL.cfg':\n\n'mp_timelimit 20 true' (line 5)",
                            "Warning: Invalid line in file '/r/ESL.cstrike.HL.cfg':\n\n'\"sv password\" \"a b\" TRUE' (line 6)",
                            "Warning: Invalid line in file '/r/ESL.cstrike.HL.cfg':\n\n'say;quit 1 TRUE' (line 7)",
                            "Warning: Invalid line in file '/r/ESL.cstrike.HL.cfg':\n\n'hostname \"x\\\"y\" TRUE' (line 8)",
                            "Warning: Invalid line in file '/r/ESL.cstrike.HL.cfg':\n\n'\"mp_c4timer\" \"3\\t5\" TRUE' (line 9)",
                        }));
}

TEST(RuleDescriptions, ManyWarningsShowTenAndCountTheRest) {
    DefaultTexts texts;
    std::vector<std::string> warnings;
    for (int i = 1; i <= 13; ++i) warnings.push_back("w" + std::to_string(i));
    const std::string text = RuleDescriptions::WarningsText(warnings);
    EXPECT_EQ(text.substr(0, 10), "w1\n\nw2\n\nw3");
    EXPECT_NE(text.find("w10"), std::string::npos);
    EXPECT_EQ(text.find("w11"), std::string::npos);
    EXPECT_NE(text.find("... and 3 more warnings."), std::string::npos);
    EXPECT_EQ(RuleDescriptions::WarningsText({"one"}), "one");
}

// Unsigned decimals compare by value, so 1.50 equals 1.5 and an empty text counts as 0. A sign or
// a second dot makes the value plain text, which has to match exactly: -1 and -1.0 differ, as do
// 1.2.3 and 1.2.30.
TEST(RulesRows, ValuesMatchAsNumbersOrExactTexts) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    const Case cases[] = {
        {"1", "1", true},       {"1", "1.0", true},   {"1", "01", true},      {"", "0", true},
        {"0", "1", false},      {"-1", "-1.0", false}, {"-1", "-1", true},    {"abc", "ABC", false},
        {"1.50", "1.5", true},  {".5", "0.5", true},  {"1.2.3", "1.2.3", true}, {"1.2.3", "1.2.30", false},
        {"99999999999999999999999", "099999999999999999999999", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RulesRows::ValuesMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
        EXPECT_EQ(RulesRows::ValuesMatch(c.b, c.a), c.match) << c.b << " / " << c.a;
    }
}

TEST_F(RulesRowsTest, AFileAddsAColumnListedOnlyForItsGameAndMod) {
    WriteFile(rulesDir_ / "ESL.cstrike.HL.cfg", "// ESL rules\nmp_friendlyfire 1 FALSE\nmp_timelimit 20 TRUE\n");
    WriteFile(rulesDir_ / "Other.cstrike.HL.cfg", "sv_cheats 0 FALSE\n");
    WriteFile(rulesDir_ / "Bad.cstrike.HL.cfg", "sv_cheats 0\nmp_timelimit 20 true\n");  // no entries: dropped
    Start({{"mp_friendlyfire", "0"}, {"mp_timelimit", "25"}, {"sv_gravity", "800"}});
    // Bad sorts before ESL but has no valid entry, so it takes no index and ESL stays at 0.
    ASSERT_EQ(rows.Descriptions().size(), 2u);
    // Both come from the Bad file: one for the line of two words, one for the lower-case flag.
    EXPECT_EQ(warnings.size(), 2u);
    const int esl = kRulesColumnFirstFile;  // files in name order: ESL, Other
    EXPECT_EQ(rows.Descriptions()[0].name, "ESL");
    EXPECT_TRUE(IsShownColumn(esl));
    EXPECT_FALSE(IsShownColumn(esl + 1));  // listed, not shown by default
    // State 0 means listed but hidden, 2 not listed at all.
    EXPECT_EQ(rows.ColumnState(esl + 1), 0);

    // Another mod or another game: not listed.
    for (auto [dir, kind] : {std::pair<const char*, int>{"dod", GameKind::HL}, {"cstrike", GameKind::Q3}}) {
        // This is a copy of the entry, yet ColumnState sees the change, because copies share one
        // state. That is why the loop puts the mod and the game back: each pass then differs from
        // the file in one thing only.
        CServerEntry e = rconController.GetCurrentServer();
        e.State().info.gameDir = dir;
        e.State().SetGameKind(kind);
        EXPECT_EQ(rows.ColumnState(esl), 2) << dir;
        e.State().info.gameDir = "cstrike";
        e.State().SetGameKind(GameKind::HL);
    }
}

TEST_F(RulesRowsTest, CellsShowPrescribedValuesAndColourMismatches) {
    WriteFile(rulesDir_ / "ESL.cstrike.HL.cfg",
              "mp_friendlyfire 1 FALSE\nmp_timelimit 20 TRUE\nsv_gravity 800 FALSE\nmp_c4timer 35 TRUE\n");
    // 800.0 matches 800 as a number, while the empty mp_c4timer counts as 0 and so differs from
    // 35. The two timers are tolerant and friendly fire is strict. The rule of the second list is
    // not in the file, so its cell is empty and keeps the default colour.
    Start({{"mp_friendlyfire", "0"}, {"mp_timelimit", "25"}, {"sv_gravity", "800.0"}, {"mp_c4timer", ""}},
          {{"mp_autoteambalance", "1"}});
    const int cell = CellOf(kRulesColumnFirstFile);
    ASSERT_EQ(rows.RowCount(), 5);
    struct Expect {
        const char* no;
        const char* name;
        const char* prescribed;
        ColorRef color;
    };
    const Expect expected[] = {
        {"01", "mp_friendlyfire", "1", RulesRows::kStrictColor},
        {"02", "mp_timelimit", "20", RulesRows::kTolerantColor},
        {"03", "sv_gravity", "800", kDefaultColor},
        {"04", "mp_c4timer", "35", RulesRows::kTolerantColor},
        {"05", "mp_autoteambalance", "", kDefaultColor},
    };
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(rows.GetItemText(r, CellOf(kRulesColumnNo)), expected[r].no);
        EXPECT_EQ(rows.GetItemText(r, CellOf(kRulesColumnKey)), expected[r].name);
        EXPECT_EQ(rows.GetItemText(r, cell), expected[r].prescribed);
        EXPECT_EQ(rows.GetCellTextColor(r, cell), expected[r].color) << r;
    }
    // The second list's rows come last, darkened 90:10 towards the window text.
    EXPECT_EQ(rows.GetItemBkColor(0, 0xFFFFFF), 0xFFFFFFu);
    // White is mixed with the black set in Start, 255 * 0.9, so each channel drops to 229.
    EXPECT_EQ(rows.GetItemBkColor(4, 0xFFFFFF), BlendColor(0xFFFFFF, 0x000000, 90, 10));
    EXPECT_EQ(rows.GetListIntensity(), kFullIntensity);

    // Rules older than 30 s draw the list faded at the next refill.
    clock.Advance(30001);
    // The rules got their time in Start, so they are now 30001 ms old, one past the limit.
    rows.FillList(false);
    EXPECT_EQ(rows.GetListIntensity(), RulesRows::kOldIntensity);
}

TEST_F(RulesRowsTest, RefillsOnlyOnRuleChangesWhileShown) {
    Start({{"a", "1"}});
    ASSERT_EQ(rows.RowCount(), 1);
    rconController.GetCurrentServer().State().rules.Add("b", "2");
    host.shown = false;
    rconController.serverSource.Fire(nullptr, kServerChangeRules, 0);
    EXPECT_EQ(rows.RowCount(), 1);
    host.shown = true;
    // The view is shown again, but a change of players does not concern the rules, and the change
    // missed while hidden is not made up for either.
    rconController.serverSource.Fire(nullptr, kServerChangePlayers, 0);
    EXPECT_EQ(rows.RowCount(), 1);
    rconController.serverSource.Fire(nullptr, kServerChangeRules, 0);
    EXPECT_EQ(rows.RowCount(), 2);
}

TEST_F(RulesRowsTest, LeagueRulesSendOnlyMissingOrDifferentRules) {
    WriteFile(rulesDir_ / "ESL.cstrike.HL.cfg",
              "mp_friendlyfire 1 FALSE\nmp_timelimit 20 TRUE\nsv_gravity 800 FALSE\nmp_c4timer 35 TRUE\n");
    // Friendly fire differs and the C4 timer is missing, so these two are sent, in file order.
    // MP_TIMELIMIT with 20.0 counts as set: names match without case and values as numbers.
    Start({{"mp_friendlyfire", "0"}, {"MP_TIMELIMIT", "20.0"}, {"sv_gravity", "800"}});
    const auto menu = rows.BuildMenu(0);
    const auto league = std::find_if(menu.begin(), menu.end(), [](const RulesMenuItem& i) { return i.text == "ESL"; });
    ASSERT_NE(league, menu.end());
    EXPECT_EQ(league->command, kRulesLeague);
    // The row is -1 because a league command works on the whole list, not on one row.
    rows.RunCommand(league->command, -1);
    EXPECT_EQ(sent, (std::vector<std::string>{"mp_friendlyfire \"1\" 1 0", "mp_c4timer \"35\" 1 0"}));

    // Without RCON access nothing goes.
    sent.clear();
    rconController.GetCurrentServer().rconPassword.clear();
    // The command is run although its menu item would be grey: it checks the access itself.
    rows.RunCommand(league->command, -1);
    EXPECT_TRUE(sent.empty());
    for (const RulesMenuItem& item : rows.BuildMenu(0))
        if (item.text == "ESL" || item.command == kRulesChangeValue) {
            EXPECT_FALSE(item.enabled);
        }
}

TEST_F(RulesRowsTest, ChangeValueChecksNameAndValue) {
    Start({{"g_motd", "hello"}, {"bad name", "1"}, {"x;quit", "1"}});
    // Key order: rows sorted by the number (no sort key stored).
    dialogs.answer = "new \\ motd";
    rows.ChangeRule(0);
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"g_motd=hello"});
    // The backslash goes out unchanged inside the quotes; unlike a quote or a line break it is not
    // refused.
    EXPECT_EQ(sent, std::vector<std::string>{"g_motd \"new \\ motd\" 1 0"});

    // A value with a quote or a line break is refused with a message.
    for (const char* value : {"a\"; quit", "a\nquit"}) {
        sent.clear();
        dialogs.answer = value;
        const size_t messages = ui.messages.size();
        rows.ChangeRule(0);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(ui.messages.size(), messages + 1);
    }
    // Names the server could turn into more than one command are never offered.
    dialogs.asked.clear();
    // Row 1 has a blank in its name and row 2 a semicolon. RunCommand goes past the menu, so the
    // check has to hold in the command too.
    for (int row : {1, 2}) {
        EXPECT_FALSE(rows.CanChangeRule(row));
        rows.RunCommand(kRulesChangeValue, row);
    }
    EXPECT_TRUE(dialogs.asked.empty());
    // Cancel sends nothing.
    sent.clear();
    dialogs.answer.reset();
    rows.ChangeRule(0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(RulesRowsTest, CopyTextsAndTheGreyedPopupBelowTheLastRow) {
    Start({{"a", "1"}, {"b", "x y"}});
    EXPECT_EQ(rows.CopyText(kRulesCopyKey, 1), "b");
    EXPECT_EQ(rows.CopyText(kRulesCopyValue, 1), "x y");
    EXPECT_EQ(rows.CopyText(kRulesCopyBoth, 1), "b \"x y\"");
    // Each line ends in CR LF, the last included, and the given row does not matter. The key list
    // below has separators between the names only.
    EXPECT_EQ(rows.CopyText(kRulesCopyAll, 1), "a \"1\"\r\nb \"x y\"\r\n");
    EXPECT_EQ(rows.CopyText(kRulesCopyAllKeys, 1), "\"a\", \"b\"");
    rows.RunCommand(kRulesCopyAll, 0);
    EXPECT_EQ(clipboard.text, "a \"1\"\r\nb \"x y\"\r\n");

    // Below the last row: the Copy pop-up and all its items, All Rules included, are grey.
    const auto menu = rows.BuildMenu(-1);
    ASSERT_EQ(menu[0].kind, RulesMenuItem::kPopupBegin);
    EXPECT_EQ(menu[0].text, "Copy");
    for (size_t i = 0; menu[i].kind != RulesMenuItem::kPopupEnd; ++i)
        if (menu[i].kind != RulesMenuItem::kSeparator) {
            EXPECT_FALSE(menu[i].enabled) << menu[i].text;
        }
    const int sets = clipboard.sets;
    rows.RunCommand(kRulesCopyAll, -1);
    EXPECT_EQ(clipboard.sets, sets);
}

TEST_F(RulesRowsTest, SortsByTheColumnsKeys) {
    Start({{"b", "2"}, {"a", "3"}, {"c", "1"}});
    // OnColumnClick takes an index among the shown columns, so the index from CellOf has to be
    // converted first.
    const int key = rows.Columns().ShownIndexOf(CellOf(kRulesColumnKey));
    rows.Columns().OnColumnClick(key);
    std::vector<std::string> names;
    for (int r = 0; r < rows.RowCount(); ++r) names.push_back(rows.RowAt(r)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    const int value = rows.Columns().ShownIndexOf(CellOf(kRulesColumnValue));
    rows.Columns().OnColumnClick(value);
    names.clear();
    for (int r = 0; r < rows.RowCount(); ++r) names.push_back(rows.RowAt(r)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "a"}));
}

}  // namespace
