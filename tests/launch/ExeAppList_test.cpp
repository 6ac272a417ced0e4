// The stored list of programs run around a join: its versions byte by byte,
// and the flag letters the settings page shows.
#include "launch/ExeAppList.h"

#include <gtest/gtest.h>

#include "foundation/data/Archive.h"

namespace {

CExeAppList Load(const std::string& bytes) {
    ArchiveReader reader(bytes);
    Archive ar(reader);
    CExeAppList list;
    list.entries.resize(1);  // a stale entry
    list.Serialize(ar);
    return list;
}

std::string Counted(const std::string& text) { return char(text.size()) + text; }

TEST(ExeAppList, VersionsAndRoundTrip) {
    const std::string entry0 = Counted("/usr/bin/tool") + Counted("-x") + '\x05';
    const std::string priority(4, '\0');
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

TEST(ExeAppList, FlagLettersInTheOrderCRWKT) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, ""}, {ExeAppEntry::kOnConnect | ExeAppEntry::kWait, "CW"}, {0x1F, "CRWKT"}, {0x18, "KT"}, {0xE2, "R"}};
    for (const auto& [flags, letters] : cases) {
        ExeAppEntry entry;
        entry.flags = flags;
        EXPECT_EQ(entry.FlagLetters(), letters) << int(flags);
    }
}

}  // namespace
