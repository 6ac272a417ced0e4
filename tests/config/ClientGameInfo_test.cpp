/*
 * Checks how application records are read from the text of ClientGameInfo.vdf and looked up by
 * game directory. The first test hands the text straight to the parser. The other two go through
 * an archive on disk: they pack the text into a small gcf file in a temporary directory and pass
 * its path with each lookup, which loads the records on first use of that path. When the archive
 * gives no records, the lookup works from a built-in table instead.
 */
#include "config/steam/ClientGameInfo.h"

#include "config/GcfTestArchive.h"
#include "foundation/events/DebugLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

using testsupport::GcfTestArchive;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Application 20 is dropped for its NoServers "1" and 50 for its empty gamedir, while "0" and ""
// keep 30 and 240. Application 40 has nothing but a gamedir, so its record shows the defaults.
// Four records remain.
const char kClientGameInfo[] = R"("ClientGameInfo"
{
	"Apps"
	{
		"10"
		{
			"gamedir"		"cstrike"
			"homepage"		"http://www.counter-strike.net/"
			"serverbrowsername"	"Counter-Strike"
			"dependantOnApp"	"70"
		}
		"20" {
			"gamedir" "tfc"
			"NoServers" "1"
		}
		"30" {
			"gamedir" "dod"
			"NoServers" "0"
		}
		"40" {
			"gamedir" "dmc"
		}
		"50" {
			"gamedir" ""
		}
		"240" {
			"gamedir" "cstrike_beta"
			"NoServers" ""
		}
	}
}
)";

void WritePlatformGcf(const std::filesystem::path& path, const std::string& vdf) {
    GcfTestArchive gcf;
    uint32_t steam = gcf.AddFolder(0, "steam");
    gcf.AddFile(steam, "ClientGameInfo.vdf", vdf);
    WriteFile(path, gcf.Build());
}

// Every record ends in a space, so the expected strings do too. The order of the records is
// compared along with their contents.
std::string DirsOf(const std::vector<CClientGameInfo::Record>& records) {
    std::string dirs;
    for (const auto& r : records) dirs += r.gameDir + ":" + std::to_string(r.appId) + " ";
    return dirs;
}

}  // namespace

TEST(ClientGameInfo, ParsesApplicationsSkippingNoServersAndEmptyGameDirs) {
    std::vector<CClientGameInfo::Record> records;
    ASSERT_TRUE(CClientGameInfo::ParseRecords(kClientGameInfo, records));
    // Applications come in the iteration order of the configuration hash.
    EXPECT_EQ(DirsOf(records), "cstrike_beta:240 cstrike:10 dod:30 dmc:40 ");
    // The indices rely on the order checked just above: 1 is cstrike and 3 is dmc.
    const CClientGameInfo::Record& cs = records[1];
    EXPECT_EQ(cs.homepage, "http://www.counter-strike.net/");
    EXPECT_EQ(cs.serverBrowserName, "Counter-Strike");
    EXPECT_EQ(cs.dependantOnApp, 70);
    const CClientGameInfo::Record& dmc = records[3];
    EXPECT_EQ(dmc.homepage, "undef");
    EXPECT_EQ(dmc.serverBrowserName, "undef");
    EXPECT_EQ(dmc.dependantOnApp, 0);

    // Cleared so that the last check proves that none of the three refused texts, an empty Apps,
    // an unclosed brace and a wrong root name, left a record behind.
    records.clear();
    EXPECT_FALSE(CClientGameInfo::ParseRecords("\"ClientGameInfo\" {\n\"Apps\" {\n}\n}\n", records));
    EXPECT_FALSE(CClientGameInfo::ParseRecords("\"ClientGameInfo\" {", records));
    EXPECT_FALSE(CClientGameInfo::ParseRecords("Other {\nApps {\n1 {\ngamedir x\n}\n}\n}\n", records));
    EXPECT_TRUE(records.empty());
}

TEST(ClientGameInfo, LooksUpGameDirsInTheArchiveAndFallsBackToValve) {
    TempDir dir;
    std::filesystem::create_directories(dir / "steamapps");
    const std::string platform = (dir / "steamapps" / "platform.gcf").string();
    WritePlatformGcf(platform, kClientGameInfo);

    CClientGameInfo info;
    EXPECT_EQ(info.FindByGameDir(platform, "cstrike").appId, 10);
    EXPECT_EQ(info.FindByGameDir(platform, "dod").appId, 30);
    EXPECT_EQ(info.FindByGameDir(platform, "tfc").appId, 70);  // NoServers
    // Game directories are matched with case, so this one falls back to valve although cstrike is
    // listed.
    const CClientGameInfo::Record& fallback = info.FindByGameDir(platform, "CStrike");
    EXPECT_EQ(fallback.appId, 70);
    EXPECT_EQ(fallback.gameDir, "valve");
    // The fallback is not added to the records read from the archive.
    EXPECT_EQ(info.GetRecords().size(), 4u);

    // The same path is not read again; a path that differs, even in case only, is.
    std::filesystem::remove(platform);
    // The archive is gone, so a hit can only come from the records kept in info.
    EXPECT_EQ(info.FindByGameDir(platform, "cstrike").appId, 10);
    const std::string otherCase = (dir / "SteamApps" / "platform.gcf").string();
    EXPECT_EQ(info.FindByGameDir(otherCase, "dod").appId, 30);  // built-in table now
    // The built-in table replaces the four records instead of joining them.
    EXPECT_EQ(info.GetRecords().size(), 8u);
}

TEST(ClientGameInfo, UnreadableArchivesGiveTheBuiltInTableAndAWarning) {
    TempDir dir;
    WritePlatformGcf(dir / "broken.gcf", "\"ClientGameInfo\" {\n");
    WriteFile(dir / "novdf.gcf", GcfTestArchive().Build());
    WriteFile(dir / "notgcf.gcf", "plain text");
    // In turn: no file, a vdf that does not parse, an archive without the vdf, and a file that is
    // no archive.
    for (const char* name : {"missing.gcf", "broken.gcf", "novdf.gcf", "notgcf.gcf"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        OpenConsole(fds[1]);
        CClientGameInfo info;
        EXPECT_EQ(info.FindByGameDir(path, "cstrike").appId, 10);
        EXPECT_EQ(info.FindByGameDir(path, "czero").dependantOnApp, 10);
        EXPECT_EQ(info.FindByGameDir(path, "nothing").gameDir, "valve");
        CloseConsole();
        // With the write end closed, the read below meets the end of the pipe instead of waiting
        // forever if no warning was written.
        close(fds[1]);
        std::string console(4096, '\0');
        // A failed read returns -1, which is clamped to 0 and leaves an empty string.
        console.resize(size_t(std::max<ssize_t>(0, read(fds[0], console.data(), console.size()))));
        close(fds[0]);
        // Three lookups with the same path give exactly one warning.
        EXPECT_EQ(console, "Warning: Cannot read ClientGameInfo.vdf from '" + path + "': Using default values\n");
        EXPECT_EQ(DirsOf(info.GetRecords()),
                  "valve:70 czero:80 cstrike:10 dod:30 tfc:20 dmc:40 gearbox:50 ricochet:60 ");
    }
}
