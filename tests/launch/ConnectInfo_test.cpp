/*
 * Checks that the record of a join survives being stored in the settings and loaded into a fresh
 * object. The helpers build a sample record, turn it into bytes and compare two records field by
 * field. One test goes through Store and Load with the protected form; the other writes plain,
 * shortened bytes in its place, to see how Load treats a record without the later fields and one
 * that is cut too short.
 */
#include <gtest/gtest.h>

#include "foundation/settings/RegistrySettings.h"
#include "launch/ConnectInfo.h"
#include "platform/Secret.h"
#include "support/IsolatedSettings.h"

using namespace std::string_literals;

namespace {

// Stands for a function of the run that wrote the record. Its text must not turn up after loading,
// because a function pointer means nothing in another process.
unsigned WriterRule(std::string_view, const std::vector<std::string>&, std::string& value, void*) {
    value = "from the writing run";
    return CVariableList::Found;
}

CConnectInfo SampleRecord() {
    CConnectInfo info;
    info.AddText("PASSWORD", "se cret");
    info.AddText("CONNECTADDRPORT", "127.0.0.1:27015", true);
    info.AddCallback("RULE", &WriterRule, nullptr);
    info.rules.Add("sv_cheats", "0");
    info.rules.Add("mp_timelimit", "30");
    info.startTime = 13000000000123;
    info.killOnReturn = {{4242, 99887766}, {77, 5}};
    info.savedNick = "nick";
    info.mircWindow = CMIRCWindow(2);
    info.desktopWidth = 1920;
    info.desktopHeight = -1080;
    info.gameFiles = {"/games/hl/cstrike/qvoxtmp0.cfg", "/games/hl/cstrike/qvoxadminmod.cfg"};
    return info;
}

std::string Archived(CConnectInfo& info) {
    ArchiveWriter writer;
    Archive ar(writer);
    info.Serialize(ar);
    return writer.Take();
}

void ExpectSameRecord(const CConnectInfo& a, const CConnectInfo& b) {
    EXPECT_EQ(a.Substitute("<PASSWORD> <CONNECTADDRPORT>"), b.Substitute("<PASSWORD> <CONNECTADDRPORT>"));
    EXPECT_EQ(a.rules.GetStringOr("mp_timelimit", "-"), b.rules.GetStringOr("mp_timelimit", "-"));
    EXPECT_EQ(a.startTime.Value(), b.startTime.Value());
    EXPECT_EQ(a.savedNick, b.savedNick);
    EXPECT_EQ(a.mircWindow, b.mircWindow);
    EXPECT_EQ(a.desktopWidth, b.desktopWidth);
    EXPECT_EQ(a.desktopHeight, b.desktopHeight);
}

}  // namespace

TEST(ConnectInfoTest, StoredProtectedAndReadBackWithRulesBoundToTheRecord) {
    testsupport::IsolatedSettings settings;
    CConnectInfo written = SampleRecord();
    ASSERT_TRUE(written.Store());

    std::string raw;
    CRegistrySettings::ReadBinaryArray(nullptr, "TmpConnectInfo", raw);
    EXPECT_TRUE(platform::SecretBox::IsProtected(raw));
    EXPECT_EQ(raw.find("se cret"), std::string::npos);

    CConnectInfo read;
    ASSERT_TRUE(read.Load());
    ExpectSameRecord(written, read);
    EXPECT_EQ(read.killOnReturn, written.killOnReturn);
    EXPECT_EQ(read.gameFiles, written.gameFiles);
    // The writing run's callback is never called; RULE reads the stored rules.
    EXPECT_EQ(read.Substitute("<RULE(mp_timelimit)>/<RULE(none)>"), "30/");
    // RULE in the copy has to read the copy's own rules; were it still bound to those of read,
    // clearing them would leave the result empty.
    CConnectInfo copy = read;
    read.rules.clear();
    EXPECT_EQ(copy.Substitute("<RULE(sv_cheats)>"), "0");

    CConnectInfo::Discard();
    EXPECT_FALSE(read.Load());
}

TEST(ConnectInfoTest, PlainRecordIsReadAndItsProcessesStayUnverifiable) {
    testsupport::IsolatedSettings settings;
    CConnectInfo written = SampleRecord();
    std::string bytes = Archived(written);
    // A record as the original layout has it: no start times and game files
    // after the desktop size.
    size_t tail = 2 * 8 + 2;  // the start times, the count of files
    // Each path takes one length byte and its characters, so 18 + 31 + 35 = 84 bytes come off the
    // end.
    for (const std::string& file : written.gameFiles) tail += 1 + file.size();
    bytes.resize(bytes.size() - tail);
    ASSERT_TRUE(CRegistrySettings::WriteBinary(nullptr, "TmpConnectInfo", bytes.data(), bytes.size()));

    CConnectInfo read;
    ASSERT_TRUE(read.Load());
    ExpectSameRecord(written, read);
    ASSERT_EQ(read.killOnReturn.size(), 2u);
    // Without a stored start time the process id is kept with 0, which can't tell the old process
    // from a later one with the same number.
    EXPECT_EQ(read.killOnReturn[0], (platform::ProcessId{4242, 0}));
    EXPECT_TRUE(read.gameFiles.empty());

    // Cut inside the fields: nothing is replaced.
    bytes.resize(bytes.size() - 5);
    ASSERT_TRUE(CRegistrySettings::WriteBinary(nullptr, "TmpConnectInfo", bytes.data(), bytes.size()));
    CConnectInfo untouched = SampleRecord();
    EXPECT_FALSE(untouched.Load());
    EXPECT_EQ(untouched.savedNick, "nick");
}
