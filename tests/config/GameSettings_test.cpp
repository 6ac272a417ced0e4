/*
 * Exercises the settings a game keeps in the registry store: folder, exe, parameters, priority,
 * account and map list. Values are written through a game record and then read back either through
 * the record or raw from the store, which shows the name and type they were saved under. The
 * install folder test goes the other way and seeds a Wine registry and a configuration before
 * loading, because the load is what fills in folders. The fixture gives each test its own store
 * and game table, so nothing carries over.
 */
#include <gtest/gtest.h>

#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "foundation/settings/RegistrySettings.h"
#include "GameTableTestSupport.h"
#include "support/IsolatedSettings.h"

using testsupport::WriteFile;

namespace {

// An isolated settings file, Wine prefix and secret key per test.
class GameSettingsTest : public ::testing::Test {
protected:
    // Reads the value past the game's own getters, so a test can check how it is stored. If there
    // is no such value, the untouched default comes back.
    platform::RegValue Stored(std::string_view name) {
        platform::RegValue value;
        CRegistrySettings::OpenKey(kGameSettingsSection).QueryValue(name, value);
        return value;
    }
    // A Wine prefix's machine registry holding keys of the form
    // {path, value name, text}.
    void WriteWineRegistry(const std::vector<std::array<std::string, 3>>& values) {
        // Key paths go into the file as given, so callers must already double their backslashes.
        // Values are escaped here: C:\Games is written as C:\\Games. Quotes are not escaped, so a
        // value must not contain any.
        std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
        for (const auto& [path, name, value] : values) {
            std::string escaped;
            for (char c : value) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
            // An empty name selects the key's default value, which this format writes as a bare @.
            text += "\n[" + path + "] 1621345678\n" + (name.empty() ? "@" : "\"" + name + "\"") + "=\"" + escaped +
                    "\"\n";
        }
        std::filesystem::create_directories(settings_.WinePrefix());
        WriteFile(settings_.WinePrefix() / "system.reg", text);
    }

    // Members are built in this order. dir_ refers into settings_ and must come after it, and
    // table_ comes last so that it is destroyed while the isolated settings still exist.
    testsupport::IsolatedSettings settings_;
    const std::filesystem::path& dir_ = settings_.Dir();
    ScopedGameTable table_;
};

}  // namespace

TEST_F(GameSettingsTest, ValuesAreNamedByThePrefix) {
    CGameDef game{};
    game.Id = "HLWON";
    game.DefaultFileName = "hl.exe";
    // With no RegAcronym the id is the prefix, so "HLWON" and "Dir" give "HLWONDir".
    EXPECT_EQ(game.GetSettingName("Dir"), "HLWONDir");
    EXPECT_EQ(game.GetGameDir(), "");
    // Nothing is stored yet, so these are the defaults; only the exe takes its default from the
    // record.
    EXPECT_EQ(game.GetExeFile(), "hl.exe");
    EXPECT_EQ(game.GetPriority().GetKind(), CProcessPriority::Unchanged);
    EXPECT_EQ(game.GetParam(), "");

    game.SetGameDir("C:\\Games\\HL");
    game.SetExeFile("hl2.exe");
    game.SetParam("-console \"+name x\"");
    game.SetPriority(CProcessPriority(CProcessPriority::High));
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "HLWONDir"), "C:\\Games\\HL");
    EXPECT_EQ(game.GetExeFile(), "hl2.exe");
    EXPECT_EQ(game.GetParam(), "-console \"+name x\"");
    EXPECT_EQ(Stored("HLWONPriority").type, platform::kRegDword);
    EXPECT_EQ(game.GetPriority().GetKind(), CProcessPriority::High);

    // Two games with one acronym share their values.
    CGameDef other{};
    other.Id = "Other";
    other.RegAcronym = "HLWON";
    // The acronym wins over the id, so this reads "HLWONDir" and not "OtherDir".
    EXPECT_EQ(other.GetGameDir(), "C:\\Games\\HL");
}

TEST_F(GameSettingsTest, AccountPasswordIsProtected) {
    CGameDef game{};
    game.Id = "BF2";
    game.RegAcronym = "BF2";
    EXPECT_FALSE(game.HasAccount());
    game.SetAccount("me", "secret", "Player");
    EXPECT_TRUE(game.HasAccount());
    EXPECT_EQ(Stored("BF2AccountPassword").type, platform::kRegBinary);
    // The raw bytes are searched, since a binary type alone would not show that the text was
    // changed.
    EXPECT_EQ(Stored("BF2AccountPassword").data.find("secret"), std::string::npos);
    std::string name, password, player;
    game.GetAccount(name, password, player);
    EXPECT_EQ(name, "me");
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(player, "Player");

    // An empty name is no account, whatever else is stored.
    game.SetAccount("", "secret", "");
    // Only the name decides whether there is an account; the password passed with it makes no
    // difference.
    EXPECT_FALSE(game.HasAccount());

    // A password of an earlier version, in the clear, is read and protected.
    CRegistrySettings::WriteString("Settings", "BF2AccountPassword", "old");
    game.GetAccount(name, password, player);
    EXPECT_EQ(password, "old");
    // Reading has a side effect here: GetAccount returned the plain text and wrote it back in
    // binary form. The second read below goes through that new form and must give the same
    // password.
    EXPECT_EQ(Stored("BF2AccountPassword").type, platform::kRegBinary);
    game.GetAccount(name, password, player);
    EXPECT_EQ(password, "old");
}

TEST_F(GameSettingsTest, InstallFoldersComeFromTheWineRegistry) {
    // The first value carries arguments after the exe. Loading splits it into the folder
    // C:\Games\HL and the file hl.exe and drops "-game cstrike".
    WriteWineRegistry({
        {"Software\\\\Valve\\\\Half-Life", "InstallPath", "C:\\Games\\HL\\hl.exe -game cstrike"},
        {"Software\\\\Q3", "", "D:\\Quake III Arena"},
    });
    GameConfigCopy copy;
    // The last part of a RegKey is the value name and the rest is the key. A trailing backslash
    // leaves that name empty, which selects the default value. Keys are tried in order, so Q3
    // passes over the one that does not exist and takes folder and exe from the second.
    copy.Write("Custom.cfg",
               "['Games']['Q3']['InstallPathKeys'] = vector("
               "  { ['RegKey'] = 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing\\Path'; ['FileName'] = 'x.exe'; },"
               "  { ['RegKey'] = 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Q3\\'; ['FileName'] = 'quake3.exe'; });"
               "['Games']['UT']['InstallPathKeys'] = vector("
               "  { ['RegKey'] = 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Valve\\Half-Life\\InstallPath'; ['FileName'] = 'x'; });");
    // Bound before the load and read after it, so the test relies on the row keeping its address.
    const CGameDef& ut = g_GameDefs[GameKind::UT];
    // Must be stored before the load. UT's key does exist in the registry, so only this stored
    // folder keeps the load from using it, and the exe name stays at its default too.
    CRegistrySettings::WriteString("Settings", "UTDir", "/stored/by/user");

    std::string error;
    ASSERT_TRUE(LoadGameConfig(copy.Dir(), error)) << error;
    const CGameDef& hl = g_GameDefs[GameKind::HL];
    EXPECT_EQ(hl.GetGameDir(), "C:\\Games\\HL");
    EXPECT_EQ(hl.GetExeFile(), "hl.exe");
    const CGameDef& q3 = g_GameDefs[GameKind::Q3];
    EXPECT_EQ(q3.GetGameDir(), "D:\\Quake III Arena");
    EXPECT_EQ(q3.GetExeFile(), "quake3.exe");
    EXPECT_EQ(ut.GetGameDir(), "/stored/by/user") << "a stored folder is never replaced";
    EXPECT_EQ(ut.GetExeFile(), "UnrealTournament.exe");
}

TEST_F(GameSettingsTest, MapListsAreStoredOnlyForGamesWithAnArchiveType) {
    CGameDef quake{};
    quake.Id = "Q3";
    quake.MapListType = MapArchiveType::PK3;
    quake.MapListExtension = "bsp";
    EXPECT_TRUE(quake.GetMapList().empty());
    // One entry uses slashes and the other backslashes and a blank, so the stored form must keep
    // all of these apart from its own separators.
    const std::vector<std::string> maps = {"baseq3/q3dm1", "valve\\maps\\with blank"};
    quake.SetMapList(maps);
    EXPECT_EQ(quake.GetMapList(), maps);
    // The name is compared without case against the last part of an entry, after either kind of
    // slash: "Q3DM1" matches "baseq3/q3dm1".
    EXPECT_TRUE(quake.HasMap("Q3DM1"));
    EXPECT_TRUE(quake.HasMap("with blank"));
    EXPECT_FALSE(quake.HasMap("q3dm2"));
    // Without an extension there is nothing to look for, so a scan finds no maps even though the
    // archive type is set.
    quake.MapListExtension = nullptr;
    EXPECT_TRUE(quake.ScanMapList(dir_.string()).empty());

    // A game without a type keeps nothing and ignores what is stored under its name.
    CGameDef hl{};
    hl.Id = "HLWON";
    hl.SetMapList(maps);
    // The fallback "none" comes back, which shows that SetMapList wrote no value at all rather
    // than an empty one.
    EXPECT_EQ(CRegistrySettings::ReadString(kGameSettingsSection, "HLWONMaps", "none"), "none");
    CRegistrySettings::WriteString(kGameSettingsSection, "HLWONMaps", "stored");
    std::filesystem::create_directories(dir_ / "hl" / "cstrike" / "maps");
    WriteFile(dir_ / "hl" / "cstrike" / "maps" / "de_dust.bsp", "");
    hl.SetGameDir((dir_ / "hl").string());
    // Without an archive type the list is read from the game folder: cstrike/maps/de_dust.bsp
    // becomes "cstrike\de_dust", with the maps folder and the extension left out.
    EXPECT_EQ(hl.GetMapList(), std::vector<std::string>{"cstrike\\de_dust"});
    EXPECT_TRUE(hl.HasMap("de_dust"));
    EXPECT_FALSE(hl.HasMap("stored"));
    // The same folder gives nothing here, so the list above does not come from ScanMapList.
    EXPECT_TRUE(hl.ScanMapList((dir_ / "hl").string()).empty());
}
