// Replies of the Metamod and Metamod:Source plug-in managers through the
// Half-Life and Source handlers: the plug-in tables, cut at fixed columns
// that short lines do not reach, and every result message with its failure
// mark.
#include <gtest/gtest.h>

#include "DialectServer.h"

namespace {

using testsupport::DialectServer;

// Only widens: a text longer than its column is kept whole and would push the later columns to the
// right. "amxmodx_mm_i386.so" fills its 18 characters exactly.
std::string Pad(std::string text, size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

// The rows as "ID|value|value...", in the column order.
std::vector<std::string> Rows(const CServerRconData& rcon) {
    // plugins[0] describes the columns and plugins[1] holds the rows; the name of a column is the
    // key of its value in a row. A value the row lacks prints as empty text, so a short row ends
    // in bare bars.
    std::vector<std::string> out;
    for (const CConfigValue& row : rcon.plugins[1].GetVector()) {
        std::string text = std::to_string(row.GetEntry("ID").GetInt());
        for (const CConfigValue& column : rcon.plugins[0].GetVector())
            text += "|" + row.GetEntry(column.GetEntry("Name").StringView()).GetString();
        out.push_back(text);
    }
    return out;
}

// The titles stand at the offsets where the row's fields begin: 6, 23, 28, 34, 52, 62, 67 and 73.
const std::string kMetaHeader = "      description      stat pend  file              vers      src  load  unlod";

TEST(MetaModReply, MetamodTable) {
    const std::string row = " [ 1] " + Pad("AMX Mod X", 17) + Pad("RUN", 5) + Pad("-", 6) + Pad("amxmodx_mm_i386.so", 18) +
                            Pad("v1.8.2", 10) + Pad("ini", 5) + Pad("Start", 6) + "ANY  ";
    // Row 12 ends inside the first column. The next three lines must give no row: two never close
    // their bracket and one has nothing after it.
    const std::string table = "Currently loaded plugins:\n" + kMetaHeader + "\n" + row +
                              "\n [12] Short\n [ 3 x\n[4]\n0123456789[1\n [ 5] ends in the summary\n";
    DialectServer s(RconProtocol::HL, {});
    EXPECT_EQ(s.Reply(table + "3 plugins, 1 running\n"), RLK_META_LIST);
    ASSERT_EQ(s.Rcon().plugins[0].GetSize(), 8u);
    EXPECT_EQ(s.Rcon().plugins[0].GetElement(7).GetEntry("Name").GetString(), "unloadable");
    EXPECT_EQ(s.Rcon().plugins[0].GetElement(7).GetEntry("Size").GetInt(), 75);
    // The description takes 17 characters from offset 6, so "ends in the summary" splits after
    // "summa" and "ry" lands in the status column at offset 23.
    const std::vector<std::string> rows = {"1|AMX Mod X|RUN|-|amxmodx_mm_i386.so|v1.8.2|ini|Start|ANY",
                                           "12|Short|||||||", "5|ends in the summa|ry||||||"};
    EXPECT_EQ(Rows(s.Rcon()), rows);
    EXPECT_EQ(int64_t(s.Rcon().pluginsTime), DialectServer::kNow);

    // After an echo line: read, but not the list kind. A wrong header reads nothing.
    s.clock.Advance(10);
    // The four rows are 1, 12, 5 and 7: a new table replaces the three rows of the last one
    // instead of adding to them.
    EXPECT_EQ(s.Reply("meta list\n" + table + " [ 7] last\nsummary\n"), RLK_REPLY);
    EXPECT_EQ(Rows(s.Rcon()).size(), 4u);
    s.clock.Advance(10);
    // One space after the header is enough to make it wrong. The four rows stay, and the time
    // stays at kNow + 10 although the clock has moved on to kNow + 20.
    EXPECT_EQ(s.Reply("Currently loaded plugins:\n" + kMetaHeader + " \n" + row + "\n1 plugin\n"), RLK_REPLY);
    EXPECT_EQ(Rows(s.Rcon()).size(), 4u);
    EXPECT_EQ(int64_t(s.Rcon().pluginsTime), DialectServer::kNow + 10);
}

TEST(MetaModReply, MetamodSourceTable) {
    const std::string header = "-Id- Name                  Version     Author           Status  ";
    DialectServer s(RconProtocol::HL2, {});
    // "[02] Small" with its 10 characters gives a row, while "[03] Tin" with 8 gives none, nor
    // does the line whose bracket never closes. The ID is read as a number, so "[01]" becomes 1.
    EXPECT_EQ(s.Reply(header + "\n[01] Sample Plugin         1.0.0.1     Someone          running\n"
                               "[02] Small\n[03] Tin\n[04 xxxxxxx\n"
                               "Listed 2 plugins.\n"),
              RLK_META_LIST);
    EXPECT_EQ(Rows(s.Rcon()), (std::vector<std::string>{"1|Sample Plugin|1.0.0.1|Someone|running", "2|Small|||"}));
    EXPECT_EQ(s.Rcon().plugins[0].GetElement(0).GetEntry("Size").GetInt(), 100);
}

struct ResultCase {
    std::string text;
    int kind;
    bool failure;
};

// Each case gets a server of its own, so no line or table of an earlier reply can affect the
// result. Only the failure bit is compared; other flags on the line do not matter here.
void ExpectResults(RconProtocol protocol, const std::vector<ResultCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DialectServer s(protocol, {});
        EXPECT_EQ(s.Reply(c.text), c.kind);
        EXPECT_EQ((s.Last().flags & kLineFailure) != 0, c.failure);
    }
}

// Messages that both handlers must read alike; both result tests append them to their own. A
// plug-in that waits to become active is no failure, but one that was opened and could not attach
// is. "Loaded plugin 'x'" without "successfully" stays a plain reply. For a refresh the first line
// gives the kind and the second decides the failure.
const std::vector<ResultCase> kLoadCases = {
    {"Couldn't parse 'meta load' arguments: x\n", RLK_META_LOAD, true},
    {"Couldn't resolve given path into a file: x\n", RLK_META_LOAD, true},
    {"Plugin 'x' already in current list; use reload\n", RLK_META_LOAD, true},
    {"Couldn't add plugin 'x' to list; see log\n", RLK_META_LOAD, true},
    {"Loaded plugin 'x', but will wait to become active\n", RLK_META_LOAD, false},
    {"Plugin 'x' couldn't attach; only allowed during map change\n", RLK_META_LOAD, true},
    {"Opened plugin 'x', but failed to attach; see log\n", RLK_META_LOAD, true},
    {"Couldn't load plugin 'x'\n", RLK_META_LOAD, true},
    {"Loaded plugin 'x' successfully\n", RLK_META_LOAD, false},
    {"Loaded plugin 'x'\n", RLK_REPLY, false},
    {"Refreshing the plugins on demand...\nRefresh failed.\n", RLK_META_REFRESH, true},
    {"Refreshing the plugins on demand...\nDone.\n", RLK_META_REFRESH, false},
};

TEST(MetaModReply, MetamodResults) {
    // A delayed unload or reload carries the failure mark just like a failed one. Forced unloads
    // have a kind of their own, though their failure text differs from the plain one only by the
    // leading word.
    std::vector<ResultCase> cases = {
        {"Paused plugin 'x'\n", RLK_META_PAUSE, false},
        {"Pause failed for plugin 'x'\n", RLK_META_PAUSE, true},
        {"Unpaused plugin 'x'\n", RLK_META_UNPAUSE, false},
        {"Unpause failed for plugin 'x'\n", RLK_META_UNPAUSE, true},
        {"Unloaded plugin 'x'\n", RLK_META_UNLOAD, false},
        {"Unload delayed for plugin 'x'\n", RLK_META_UNLOAD, true},
        {"Unload failed for plugin 'x'\n", RLK_META_UNLOAD, true},
        {"Forced unload plugin 'x'\n", RLK_META_FORCE_UNLOAD, false},
        {"Forced unload failed for plugin 'x'\n", RLK_META_FORCE_UNLOAD, true},
        {"Reloaded plugin 'x'\n", RLK_META_RELOAD, false},
        {"Reload delayed for plugin 'x'\n", RLK_META_RELOAD, true},
        {"Reload failed for plugin 'x'\n", RLK_META_RELOAD, true},
        {"Retry succeeded for plugin 'x'\n", RLK_META_RETRY, false},
        {"Retry failed for plugin 'x'\n", RLK_META_RETRY, true},
        {"Cleared failed plugin 'x'\n", RLK_META_CLEAR, false},
        {"Clear failed for plugin 'x'\n", RLK_META_CLEAR, true},
    };
    cases.insert(cases.end(), kLoadCases.begin(), kLoadCases.end());
    ExpectResults(RconProtocol::HL, cases);
}

TEST(MetaModReply, MetamodSourceResults) {
    // Success is mostly told by plug-in number here, while many failures use the same words as
    // Metamod. Three similar endings must be kept apart: "Plugin 3 unloaded", "Plugin 3 force
    // unloaded" and "All plugins unloaded", the last being the clear kind. An error while
    // reloading counts as a failed retry.
    std::vector<ResultCase> cases = {
        {"Plugin 3 has been paused.\n", RLK_META_PAUSE, false},
        {"Pause failed for plugin 'x'\n", RLK_META_PAUSE, true},
        {"Plugin 3 has been unpaused.\n", RLK_META_UNPAUSE, false},
        {"Unpause failed for plugin 'x'\n", RLK_META_UNPAUSE, true},
        {"Plugin 3 unloaded.\n", RLK_META_UNLOAD, false},
        {"Unload delayed for plugin 'x'\n", RLK_META_UNLOAD, true},
        {"Unload failed for plugin 'x'\n", RLK_META_UNLOAD, true},
        {"Plugin 3 force unloaded.\n", RLK_META_FORCE_UNLOAD, false},
        {"Forced unload failed for plugin 'x'\n", RLK_META_FORCE_UNLOAD, true},
        {"Retry succeeded for plugin 'x'\n", RLK_META_RETRY, false},
        {"Error reloading plugin: x\n", RLK_META_RETRY, true},
        {"All plugins unloaded.\n", RLK_META_CLEAR, false},
        {"Paused plugin 'x'\n", RLK_REPLY, false},  // Metamod's own words
    };
    cases.insert(cases.end(), kLoadCases.begin(), kLoadCases.end());
    ExpectResults(RconProtocol::HL2, cases);
}

}  // namespace
