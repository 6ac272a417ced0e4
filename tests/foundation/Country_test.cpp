/*
 * Tests the table that ties two-letter country codes to names and flag files. Init takes the flag
 * files first and then the names, so the records come in that order, and a second Init replaces
 * what was there. Lookups take a code in either case and give -1 or an empty text for one they do
 * not know. The later tests cover the built-in name list, the program-wide table and the trace
 * line Init writes to the console.
 */
#include "foundation/text/Country.h"

#include "foundation/events/DebugLog.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(CCountryTable, CodesMapToSlotsAndBack) {
    struct Case {
        std::string code;
        // The first letter times 26 plus the second, both counted from 0: DE is 3 * 26 + 4 = 82
        // and ZZ 25 * 26 + 25 = 675, the last slot. The codes with [ and @ hold the ASCII
        // neighbours of Z and A, which a range check off by one would let in.
        int slot;
    } cases[] = {
        {"AA", 0}, {"aa", 0}, {"DE", 3 * 26 + 4}, {"dE", 3 * 26 + 4}, {"ZZ", 675},
        {"D", -1}, {"DEU", -1}, {"1A", -1}, {"A1", -1}, {"", -1}, {"D[", -1}, {"@A", -1},
        {"\xC3\x84", -1}, {std::string("D\0", 2), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCountryTable::CodeToIndex(c.code), c.slot) << c.code;
        if (c.slot >= 0) {
            std::string upper = c.code;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_EQ(CCountryTable::IndexToCode(c.slot), upper);
        }
    }
    EXPECT_EQ(CCountryTable::IndexToCode(-1), "");
    EXPECT_EQ(CCountryTable::IndexToCode(676), "");
}

TEST(CCountryTable, FlagsFirstThenNamesFirstNameWins) {
    TempDir flags;
    // Two letters and .png, in either case, make a flag; catalonia.png, us.gif and e1.png give no
    // record.
    for (const char* file : {"fr.png", "an.png", "DE.PNG", "catalonia.png", "us.gif", "e1.png"})
        WriteFile(flags / file, "");
    // DE comes three times and the first name stays, so neither the second name nor the empty one
    // replaces Germany. X is no valid code and adds nothing.
    const CountryNameEntry names[] = {
        {"FR", "France"}, {"DE", "Germany"}, {"US", "United States"},
        {"DE", "Deutschland"}, {"X", "Nowhere"}, {"de", ""},
    };
    CCountryTable table;
    table.Init(flags.path().string(), names);

    std::vector<std::string> codes;
    for (const CCountry& c : table.Records()) codes.push_back(c.code);
    // The three flags in code order, then US, which only the names bring.
    EXPECT_EQ(codes, (std::vector<std::string>{"AN", "DE", "FR", "US"}));

    // Either case finds the same record; invalid or unknown codes find none.
    EXPECT_EQ(table.Find("de"), 1);
    EXPECT_EQ(table.Find("DE"), 1);
    for (const char* code : {"D", "DEU", "1A", "D1", "ZZ", ""}) EXPECT_EQ(table.Find(code), -1) << code;

    EXPECT_EQ(table[1].name, "Germany");
    EXPECT_EQ(table[1].GetDisplayName(), "Germany (DE)");
    // The path keeps the file's own spelling, as a case-sensitive file system would not find
    // de.png.
    EXPECT_EQ(table.GetFlagFile("de"), flags.path().string() + "/DE.PNG");

    // A flag no name names: a record with an empty name.
    EXPECT_TRUE(table.Get("AN")->HasFlag());
    EXPECT_EQ(table.GetName("AN"), "");
    // A name without a flag: a record without one.
    EXPECT_EQ(table.GetName("us"), "United States");
    EXPECT_FALSE(table.Get("US")->HasFlag());
    EXPECT_EQ(table.GetFlagFile("US"), "");
    EXPECT_EQ(table.GetName("XX"), "");

    // Add upper-cases and gives the existing record; invalid codes give none.
    const CCountry* us = table.Get("US");
    EXPECT_EQ(table.Add("us"), us);
    EXPECT_EQ(table.Add("u1"), nullptr);
    CCountry* added = table.Add("zz");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->code, "ZZ");
    EXPECT_EQ(table.Get("US"), us);  // records do not move
    EXPECT_EQ(table.Find("zz"), 4);

    // Building again starts afresh; a missing flag folder gives no flags.
    table.Init(flags.path().string() + "/none", names);
    // The names alone give FR, DE and US. AN had only a flag and is gone, as is the added ZZ.
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.Find("AN"), -1);
}

TEST(CCountryTable, TheCompiledInNamesAndTheProgramsTable) {
    auto names = IsoCountryNames();
    ASSERT_GE(names.size(), 240u);
    // is_sorted lets equal neighbours pass, so this proves the order but not that a code occurs
    // once.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return std::string_view(a.code) < std::string_view(b.code);
    }));
    for (const CountryNameEntry& e : names) {
        EXPECT_NE(CCountryTable::CodeToIndex(e.code), -1) << e.code;
        EXPECT_STRNE(e.name, "") << e.code;
    }

    g_CountryTable.Init();
    EXPECT_EQ(GetCountryName("de"), "Germany");
    EXPECT_EQ(GetCountryName("KR"), "South Korea");
    EXPECT_EQ(GetCountryName("CI"), "C\xC3\xB4te d'Ivoire");
    EXPECT_EQ(GetCountryName("QQ"), "");
    EXPECT_EQ(GetCountryName("D"), "");
    // The flag checks run only where the default folder holds de.png; the names above must come
    // out right without it.
    if (std::filesystem::exists(std::string(kDefaultFlagFolder) + "/de.png")) {
        EXPECT_EQ(g_CountryTable.GetFlagFile("DE"), std::string(kDefaultFlagFolder) + "/de.png");
        EXPECT_EQ(g_CountryTable[0].code, "AD");  // flags come first, by code
    }
}

TEST(CCountryTable, InitTracesTheTimeSpentOnTheNames) {
    // This clock moves only when told to, so the time traced is 0ms however slow the run is.
    platform::ManualClock clock;
    platform::ScopedClock installed(clock);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    OpenConsole(fds[1]);
    CCountryTable table;
    table.Init("/nonexistent");
    CloseConsole();
    char buffer[256];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "CountryCodes: 0ms\n");
    close(fds[0]);
    close(fds[1]);
}
