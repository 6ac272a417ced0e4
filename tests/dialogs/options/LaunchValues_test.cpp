// The Connecting and mIRC pages' values without windows: defaults and round
// trips on an isolated settings file, the program dialog's check-box rule,
// the running programs offered, the messenger rows and the channel list.
#include <gtest/gtest.h>

#include "dialogs/options/ConnectingValues.h"
#include "dialogs/options/MircValues.h"
#include "foundation/text/Translator.h"
#include "support/FakePluginList.h"
#include "support/IsolatedSettings.h"

using namespace options;

namespace {

// The default language is loaded in the constructor's body, after the members exist, so `scoped`
// is handed a translator that has no language loaded yet. Members go in reverse order: `scoped`
// must stay declared after `translator`, or it would outlive the object it refers to. `settings`
// gives each test its own settings file, so a first Read finds nothing stored and yields the
// defaults.
class LaunchValuesTest : public ::testing::Test {
protected:
    LaunchValuesTest() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }
    CTranslator translator;
    ScopedTranslator scoped{translator};
    testsupport::IsolatedSettings settings;
};

TEST_F(LaunchValuesTest, ConnectingDefaultsAndRoundTrip) {
    ConnectingValues values;
    values.Read();
    EXPECT_EQ(values.connectionExit, 0u);
    // One EXPECT_FALSE over an "or" covers three flags: it fails as soon as one of them is on by
    // default.
    EXPECT_FALSE(values.changeICQMessage || values.icqMinimize || values.cheatingDeathStart);
    EXPECT_EQ(values.icqMessage, "------------------- QVOX Away Message ----------------\r\n"
                                 "Playing <GAME> on <SERVERNAME> (<SERVERADDR>) (Password <PPASSWORD>)");
    EXPECT_TRUE(values.programs.entries.empty());

    // Each value set from here on differs from its default, so a field that Write or Read left out
    // would show up in `back`. `icqMinimize` stays off on purpose, to catch a flag stored under
    // another's name.
    values.connectionExit = ConnectingValues::kExitNothing;
    values.changeICQMessage = values.cheatingDeathVSMClose = true;
    values.icqMessage = "away";
    values.cheatingDeathDir = "/opt/cd";
    ExeAppEntry entry;
    entry.file = "/usr/bin/voice";
    entry.flags = ExeAppEntry::kOnConnect | ExeAppEntry::kKillOnReturn;
    entry.priority.SetKind(CProcessPriority::High);
    entry.requiredRule = "sv_voice";
    // The second entry is a blank one. The list must come back with two entries, so an entry
    // without a file is neither dropped nor allowed to end the list.
    values.programs.entries = {entry, ExeAppEntry{}};
    values.Write();
    ConnectingValues back;
    back.Read();
    EXPECT_EQ(back.connectionExit, 3u);
    EXPECT_TRUE(back.changeICQMessage && back.cheatingDeathVSMClose && !back.icqMinimize);
    EXPECT_EQ(back.icqMessage, "away");
    EXPECT_EQ(back.cheatingDeathDir, "/opt/cd");
    ASSERT_EQ(back.programs.entries.size(), 2u);
    EXPECT_EQ(back.programs.entries[0].requiredRule, "sv_voice");
    EXPECT_EQ(back.programs.entries[0].priority.GetKind(), CProcessPriority::High);

    // A damaged list, or one of a later version, reads as none and is kept
    // until the user enters programs.
    for (const std::string stored : {std::string("\x02\x05\x00", 3), std::string("\x03\x00\x00\x00\x00", 5)}) {
        // Both strings hold zero bytes, so they are built with their lengths, 3 and 5; taken as
        // plain literals they would end at the first zero. For the same reason the size is passed
        // along with the data.
        CRegistrySettings::WriteBinary("Settings", "ExeAppList", stored.data(), stored.size());
        // In the first round `back` still holds the two entries from above, so Read has to empty
        // the list as well as refuse the stored one.
        back.Read();
        EXPECT_TRUE(back.programs.entries.empty());
        EXPECT_TRUE(back.programsRefused);
        // With the list refused and no entries, Write must leave the stored bytes alone; writing
        // the empty list would destroy what another version had saved.
        back.Write();
        std::string after;
        CRegistrySettings::ReadBinaryArray("Settings", "ExeAppList", after);
        EXPECT_EQ(after, stored);
    }
    // The loop leaves `programsRefused` set. One entered program is enough for Write to replace
    // the refused bytes, and the next Read then clears the mark.
    back.programs.entries = {entry};
    back.Write();
    back.Read();
    EXPECT_FALSE(back.programsRefused);
    EXPECT_EQ(back.programs.entries.size(), 1u);
}

TEST(ConnectingValues, CheatingDeathFolder) {
    // The file name is cut off together with the separator before it, and a path that does not end
    // in both comes back whole. "/opt/xcdeath.exe" ends in the right letters but has an "x" before
    // them, so it stays; "/cdeath.exe" loses everything and gives an empty folder.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/opt/cd/cdeath.exe", "cdeath.exe", "/opt/cd"},
        {"/opt/cd/cdeath.exe", "other.exe", "/opt/cd/cdeath.exe"},
        {"/opt/xcdeath.exe", "cdeath.exe", "/opt/xcdeath.exe"},
        {"cdeath.exe", "cdeath.exe", "cdeath.exe"},
        {"/cdeath.exe", "cdeath.exe", ""},
    };
    for (const auto& [path, file, folder] : cases) EXPECT_EQ(ConnectingValues::CheatingDeathFolder(path, file), folder);
}

TEST(ConnectingValues, ProgramDialogCheckRule) {
    struct Case {
        const char* name;
        ExeAppChecks in;
        bool wait, kill, waitEnabled, killEnabled;
    };
    // The two enabled marks keep their defaults here, so the values expected in the table have to
    // come from ApplyRule.
    const auto checks = [](bool c, bool w, bool k) {
        ExeAppChecks x;
        x.onConnect = c;
        x.wait = w;
        x.killOnReturn = k;
        return x;
    };
    // W wins over K when both are set, K needs C, and a K that stays disables W. Unticking C
    // therefore clears and disables K, while W is still free to be ticked.
    const Case cases[] = {
        {"defaults", ExeAppChecks{}, false, false, true, true},
        {"W ticked clears and disables K", checks(true, true, false), true, false, true, false},
        {"K and W both stored: K goes", checks(true, true, true), true, false, true, false},
        {"K ticked clears W and disables it", checks(true, false, true), false, true, false, true},
        {"C unticked disables K", checks(false, false, true), false, false, true, false},
        {"W without C", checks(false, true, false), true, false, true, false},
    };
    // Each case is copied because ApplyRule changes the checks in place and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.in.ApplyRule();
        EXPECT_EQ(c.in.wait, c.wait);
        EXPECT_EQ(c.in.killOnReturn, c.kill);
        EXPECT_EQ(c.in.waitEnabled, c.waitEnabled);
        EXPECT_EQ(c.in.killEnabled, c.killEnabled);
    }
    // 0x1F is 11111 in binary and returns as 10111: bit 0x08 is dropped while 0x04 is set. 0x1B is
    // 11011, without 0x04, so its 0x08 survives the same trip.
    EXPECT_EQ(ExeAppChecks::FromFlags(0x1F).Flags(), 0x17);
    EXPECT_EQ(ExeAppChecks::FromFlags(0x1B).Flags(), 0x1B);
}

TEST(ConnectingValues, RunningExecutablesAbsoluteAndOncePerName) {
    std::vector<RunningProcess> processes;
    for (const char* path : {"/usr/bin/Tool", "", "relative/tool", "/usr/bin/tool", "C:\\Games\\hl.exe",
                             "/usr/bin/other", "c:\\games\\HL.EXE"})
        processes.push_back({{}, path});
    // Seven paths go in and three come out. The empty and the relative one are dropped, and paths
    // that differ in case alone count as one, the first spelling being kept. A drive letter with
    // backslashes counts as absolute, and the order of first appearance stays.
    EXPECT_EQ(RunningExecutables(processes),
              (std::vector<std::string>{"/usr/bin/Tool", "C:\\Games\\hl.exe", "/usr/bin/other"}));
}

TEST(MessengerRows, BuildChooseAndApply) {
    testsupport::FakePluginList plugins = testsupport::FakePluginList::TwoMessengers();
    MessengerRows rows;
    rows.Build(plugins);
    ASSERT_EQ(rows.Rows().size(), 2u);  // the plug-in without a messenger has no row
    EXPECT_EQ(rows.CellText(0, false), "Online");
    EXPECT_EQ(rows.CellText(0, true), "-");
    EXPECT_EQ(rows.CellText(1, true), "Away");
    // The return column offers "-" in front of the states, so its list index is the state plus
    // one: "-" is index 0 and state -1, "Busy" is index 3 and state 2. The other column has no
    // such shift.
    const MessengerRows::Choices choices = rows.ChoicesFor(0, true);
    EXPECT_EQ(choices.items, (std::vector<std::string>{"-", "Online", "Away", "Busy"}));
    EXPECT_EQ(choices.selected, 0);
    EXPECT_EQ(rows.ChoicesFor(1, false).selected, 2);
    // Choose reports whether the row changed, so picking the entry already selected gives false.
    EXPECT_FALSE(rows.Choose(0, true, 0));  // "-" again
    EXPECT_TRUE(rows.Choose(0, true, 3));
    EXPECT_EQ(rows.CellText(0, true), "Busy");
    EXPECT_TRUE(rows.Choose(1, true, 0));
    EXPECT_EQ(rows.Rows()[1].ret, -1);
    rows.Apply(plugins);
    // Apply passes on both columns of both rows, changed or not: {15, 0, 0} and {16, 0, 2} were
    // never touched. The middle number tells the column, 1 being the return one.
    EXPECT_EQ(plugins.stored, (std::vector<testsupport::FakePluginList::Stored>{
                                  {15, 0, 0}, {15, 1, 2}, {16, 0, 2}, {16, 1, -1}}));
    // A new build drops the choices not applied.
    rows.Choose(0, false, 1);
    rows.Build(plugins);
    EXPECT_EQ(rows.CellText(0, false), "Online");
    // Two plug-ins of one messenger are told apart by their plug-in names.
    plugins.plugins[1].messenger->displayName = "ICQ";
    rows.Build(plugins);
    EXPECT_EQ(rows.Rows()[0].name, "ICQ (ICQ)");
    EXPECT_EQ(rows.Rows()[1].name, "ICQ (Jabber)");
    // No active plug-in: no rows, no calls.
    for (auto& plugin : plugins.plugins) plugin.entry.active = false;
    // The earlier Apply left four records behind; without clearing them the last check could not
    // show that this Apply made no calls.
    plugins.stored.clear();
    rows.Build(plugins);
    rows.Apply(plugins);
    EXPECT_TRUE(rows.Rows().empty());
    EXPECT_TRUE(plugins.stored.empty());
}

TEST_F(LaunchValuesTest, MircDefaultsRoundTripAndChannels) {
    MircValues values;
    values.Read();
    EXPECT_EQ(values.awayMsg,
              "I'm playing <GAME> on <SERVERNAME> (<SERVERADDR>) (Password <PPASSWORD>) with QVOX");
    EXPECT_EQ(values.connectMsg,
              "is playing <GAME> on <SERVERNAME> (<SERVERADDR>) (Password <PPASSWORD>) with QVOX");
    EXPECT_EQ(values.returnMsg, "returned from playing <GAME> with QVOX");
    EXPECT_EQ(values.nick, "Name^<GAMEACRONYM>");
    EXPECT_EQ(values.channelList, "#channel1 #channel2");
    // The default channel type makes no use of the list, so the field is off although it has a
    // default text. Changing the type alone turns it on.
    EXPECT_FALSE(values.ChannelListEnabled());
    values.channelType = MircValues::kNotTheseChannels;
    EXPECT_TRUE(values.ChannelListEnabled());
    // The line break has to survive the settings file, since this field holds several commands,
    // one to a line.
    values.extraConnect = "/join #a\r\n/msg #a hi";
    values.nickEnable = true;
    values.Write();
    MircValues back;
    back.Read();
    EXPECT_EQ(back.extraConnect, values.extraConnect);
    EXPECT_TRUE(back.nickEnable);
    EXPECT_EQ(back.channelType, 2u);

    // Channels are stored with spaces between them and shown with ", ". A comma inside a name is
    // shown as "\,", so that "#a,b #c" is still two channels when the shown text is split again.
    const std::tuple<const char*, const char*, const char*> channels[] = {
        // stored, shown, stored again
        {"#channel1 #channel2", "#channel1, #channel2", "#channel1 #channel2"},
        {"#a,b #c", "#a\\,b, #c", "#a,b #c"},
        {"", "", ""},
    };
    for (const auto& [stored, shown, again] : channels) {
        EXPECT_EQ(MircValues::ShownChannels(stored), shown);
        EXPECT_EQ(MircValues::StoredChannels(shown), again);
    }
}

}  // namespace
