// The stored list of programs run around a join: its versions byte by byte,
// read from the settings, and the flag letters the settings page shows.
#include "launch/ExeAppList.h"

#include <gtest/gtest.h>

#include "foundation/data/Archive.h"
#include "foundation/settings/RegistrySettings.h"
#include "support/IsolatedSettings.h"

using namespace std::string_literals;

namespace {

// Reads into a list that already holds an entry. Serialize must replace what is there, so a
// leftover would show as a wrong count. An ArchiveError passes through to the caller.
CExeAppList Load(const std::string& bytes) {
    ArchiveReader reader(bytes);
    Archive ar(reader);
    CExeAppList list;
    list.entries.resize(1);  // a stale entry
    list.Serialize(ar);
    return list;
}

// Puts a one-byte length before the text, so "-x" becomes 02 2D 78; the text has to be short
// enough for that.
std::string Counted(const std::string& text) { return char(text.size()) + text; }

TEST(ExeAppList, VersionsAndRoundTrip) {
    // Path, parameters and flag byte are common to the three versions. The flag value 5 is
    // kOnConnect and kWait together.
    const std::string entry0 = Counted("/usr/bin/tool") + Counted("-x") + '\x05';
    // Its last three zeros follow a \x03 below and complete the priority 3 as four bytes, low byte
    // first.
    const std::string priority(4, '\0');
    // Each case begins with its version and a count of 1 in four bytes, low byte first. Version 1
    // adds the priority, version 2 the required rule.
    const std::string cases[] = {
        std::string("\x00\x01\x00\x00\x00", 5) + entry0,
        std::string("\x01\x01\x00\x00\x00", 5) + entry0 + "\x03" + priority.substr(1),
        std::string("\x02\x01\x00\x00\x00", 5) + entry0 + "\x03" + priority.substr(1) + Counted("sv_cheats"),
    };
    for (size_t version = 0; version < std::size(cases); ++version) {
        SCOPED_TRACE(version);
        const CExeAppList list = Load(cases[version]);
        ASSERT_EQ(list.entries.size(), 1u);
        const ExeAppEntry& e = list.entries[0];
        EXPECT_EQ(e.file, "/usr/bin/tool");
        EXPECT_EQ(e.parameters, "-x");
        EXPECT_EQ(e.flags, ExeAppEntry::kOnConnect | ExeAppEntry::kWait);
        EXPECT_EQ(e.priority.GetKind(), version >= 1 ? 3 : 0);
        EXPECT_EQ(e.requiredRule, version >= 2 ? "sv_cheats" : "");
    }
    // A newer version reads as an empty list; version 2 is written.
    EXPECT_TRUE(Load(std::string("\x03\x01\x00\x00\x00", 5) + entry0).entries.empty());
    CExeAppList list = Load(cases[2]);
    ArchiveWriter writer;
    Archive ar(writer);
    list.Serialize(ar);
    EXPECT_EQ(writer.Bytes(), cases[2]);
    // A count larger than the bytes could hold is refused before anything is made.
    EXPECT_THROW(Load(std::string("\x02\xFF\xFF\xFF\x7F", 5)), ArchiveError);
}

// Bits above the low five have no letter: 0xE2 is 1110 0010, and of its low five bits just the one
// for R is set.
TEST(ExeAppList, FlagLettersInTheOrderCRWKT) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, ""}, {ExeAppEntry::kOnConnect | ExeAppEntry::kWait, "CW"}, {0x1F, "CRWKT"}, {0x18, "KT"}, {0xE2, "R"}};
    for (const auto& [flags, letters] : cases) {
        ExeAppEntry entry;
        entry.flags = flags;
        EXPECT_EQ(entry.FlagLetters(), letters) << int(flags);
    }
}

TEST(ExeAppList, StoredVersionsAreReadFromTheSettings) {
    testsupport::IsolatedSettings settings;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<ExeAppEntry> expected;
    };
    // The s suffix keeps the zero bytes, at which a plain literal would end. The 9 and the 6 are
    // the lengths of the texts behind them.
    const std::string head = "\x01\x00\x00\x00"s "\x09/bin/tool" "\x06-x <A>" "\x05"s;
    // "\x02" and "cd" are separate literals because c and d are hex digits and would otherwise
    // become part of the escape.
    const Case cases[] = {
        {"v0", "\x00"s + head, {{"/bin/tool", "-x <A>", 5, CProcessPriority(), ""}}},
        {"v1", "\x01"s + head + "\x03\x00\x00\x00"s, {{"/bin/tool", "-x <A>", 5, CProcessPriority(3), ""}}},
        {"v2", "\x02"s + head + "\x01\x00\x00\x00"s "\x02" "cd",
         {{"/bin/tool", "-x <A>", 5, CProcessPriority(1), "cd"}}},
        {"v3 runs nothing", "\x03"s + head + "\x01\x00\x00\x00"s "\x02" "cd", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CRegistrySettings::WriteBinary("Settings", "ExeAppList", c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(CExeAppList::Read().entries, c.expected);
    }

    // The settings still hold the last case, version 3, so the list is empty.
    CExeAppList list = CExeAppList::Read();
    EXPECT_TRUE(list.entries.empty());
    // A count of 0x7FFFFFFF with nothing behind it makes Serialize throw, as tested above; Read
    // gives an empty list instead.
    const std::string damaged = "\x02\xff\xff\xff\x7f"s;
    ASSERT_TRUE(CRegistrySettings::WriteBinary("Settings", "ExeAppList", damaged.data(), damaged.size()));
    EXPECT_TRUE(CExeAppList::Read().entries.empty());
}

// An entry takes at least 44 bytes besides the digits of its number, so 120 of them pass 5000.
// Flags and priorities cycle through 32 and 5 values.
TEST(ExeAppList, LongListIsWrittenAsVersionTwoAndReadWhole) {
    testsupport::IsolatedSettings settings;
    CExeAppList list;
    for (int i = 0; i < 120; ++i)
        list.entries.push_back({"/usr/games/tool" + std::to_string(i), "--server <SERVERADDR>", uint8_t(i % 32),
                                CProcessPriority(i % 5), i % 2 ? "sv_rule" : ""});
    ASSERT_TRUE(CRegistrySettings::WriteExeAppList(list));
    std::string raw;
    CRegistrySettings::ReadBinaryArray("Settings", "ExeAppList", raw);
    EXPECT_GT(raw.size(), 5000u);
    EXPECT_EQ(raw[0], '\x02');
    EXPECT_EQ(CExeAppList::Read().entries, list.entries);
}

}  // namespace
