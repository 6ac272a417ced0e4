/*
 * Checks how registry calls are split between a settings file of the program's own and a Wine
 * prefix. Each test builds a Registry from two paths, opens or creates keys through it, and reads
 * values through the handles it fills in. Software\QVOX under the current user can be written and
 * lands in the settings file. The other keys tried here are looked up in the prefix's system.reg
 * and user.reg and refuse writing. The last test checks where both paths come from when the
 * environment decides.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// String values carry their closing NUL in the data, so the text is cut at the first one. Data
// without a NUL comes back whole, because find then returns npos.
std::string Text(const RegValue& v) { return v.data.substr(0, v.data.find('\0')); }

// Backslashes are escaped twice, once for C++ and once for the file format: four here are two in
// the file and one in the key path. Both exists in the plain branch and under Wow6432Node with
// different paths, so the value read tells which branch answered. Only64 exists in the plain
// branch alone.
const char* kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Classes\\\\qvox] 1600000000\n"
    "@=\"URL:QVOX\"\n"
    "\n"
    "[Software\\\\Games\\\\Both] 1600000000\n"
    "\"Path\"=\"C:\\\\64\"\n"
    "\n"
    "[Software\\\\Games\\\\Only64] 1600000000\n"
    "\"Path\"=\"C:\\\\only64\"\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Games\\\\Both] 1600000000\n"
    "\"Path\"=\"C:\\\\32\"\n";

}  // namespace

TEST(Registry, OwnKeysLiveInTheSettingsFile) {
    TempDir dir;
    Registry registry({dir / "settings.reg", {}});
    RegKeyHandle key;
    EXPECT_EQ(registry.Open(RegRoot::CurrentUser, "Software\\QVOX", kKeyRead, key), kRegNotFound);
    uint32_t disposition = 0;
    // The lower-case path creates the key and the mixed-case one below must find it, so key names
    // match regardless of case.
    ASSERT_EQ(registry.Create(RegRoot::CurrentUser, "software\\qvox", kKeyAllAccess, key, &disposition), kRegOk);
    EXPECT_EQ(disposition, kRegCreatedNewKey);
    ASSERT_EQ(registry.Create(RegRoot::CurrentUser, "Software\\QVOX", kKeyAllAccess, key, &disposition), kRegOk);
    EXPECT_EQ(disposition, kRegOpenedExistingKey);

    RegKeyHandle section;
    ASSERT_EQ(key.CreateSubKey("View", kKeyAllAccess, section, &disposition), kRegOk);
    EXPECT_EQ(disposition, kRegCreatedNewKey);
    // The length is passed because the bytes contain NULs; without it the string would end after
    // the first byte.
    EXPECT_EQ(section.SetValue("Toolbar", kRegDword, std::string("\1\0\0\0", 4)), kRegOk);
    RegKeyHandle reader;
    ASSERT_EQ(registry.Open(RegRoot::CurrentUser, "Software\\QVOX\\view", kKeyRead, reader), kRegOk);
    RegValue v;
    EXPECT_EQ(reader.QueryValue("TOOLBAR", v), kRegOk);
    // Access belongs to the handle, not the key: section could write this same value a moment ago.
    EXPECT_EQ(reader.SetValue("Toolbar", kRegDword, "x"), kRegAccessDenied) << "opened for reading";
    EXPECT_EQ(reader.CreateSubKey("Sub", kKeyAllAccess, section), kRegAccessDenied);
    EXPECT_EQ(key.OpenSubKey("Missing", kKeyRead, section), kRegNotFound);
    EXPECT_TRUE(registry.Settings().File() == dir / "settings.reg");
    EXPECT_EQ(RegKeyHandle().QueryValue("x", v), kRegInvalidHandle);
}

TEST(Registry, OtherKeysComeReadOnlyFromTheWinePrefix) {
    TempDir dir;
    std::filesystem::create_directory(dir / "prefix");
    WriteFile(dir / "prefix" / "system.reg", kSystemReg);
    WriteFile(dir / "prefix" / "user.reg",
              "WINE REGISTRY Version 2\n[Software\\\\Valve\\\\Steam] 1\n\"SteamPath\"=\"c:/steam\"\n");
    Registry registry({dir / "settings.reg", dir / "prefix"});
    RegKeyHandle key;
    RegValue v;

    ASSERT_EQ(registry.Open(RegRoot::CurrentUser, "Software\\Valve\\Steam", kKeyRead, key), kRegOk);
    ASSERT_EQ(key.QueryValue("SteamPath", v), kRegOk);
    EXPECT_EQ(Text(v), "c:/steam");
    EXPECT_EQ(key.SetValue("SteamPath", kRegSz, std::string("x\0", 2)), kRegAccessDenied);

    // ClassesRoot has no file of its own here; the answer is the @ line of Software\Classes\qvox
    // in system.reg.
    ASSERT_EQ(registry.Open(RegRoot::ClassesRoot, "qvox", kKeyRead, key), kRegOk);
    ASSERT_EQ(key.QueryValue("", v), kRegOk);
    EXPECT_EQ(Text(v), "URL:QVOX");

    // A 64-bit prefix answers first with what 32-bit installers wrote.
    ASSERT_EQ(registry.Open(RegRoot::LocalMachine, "SOFTWARE\\Games\\Both", kKeyRead, key), kRegOk);
    ASSERT_EQ(key.QueryValue("Path", v), kRegOk);
    EXPECT_EQ(Text(v), "C:\\32");
    // Nothing under Wow6432Node matches this key, so the lookup must go on to the plain branch.
    ASSERT_EQ(registry.Open(RegRoot::LocalMachine, "SOFTWARE\\Games\\Only64", kKeyRead, key), kRegOk);
    ASSERT_EQ(key.QueryValue("Path", v), kRegOk);
    EXPECT_EQ(Text(v), "C:\\only64");

    // This key exists and opens for reading above, so the refusal comes from the access asked for.
    EXPECT_EQ(registry.Open(RegRoot::LocalMachine, "SOFTWARE\\Games\\Both", kKeyAllAccess, key), kRegAccessDenied);
    EXPECT_EQ(registry.Create(RegRoot::LocalMachine, "SOFTWARE\\New", kKeyAllAccess, key), kRegAccessDenied);
    EXPECT_EQ(registry.Open(RegRoot::LocalMachine, "SOFTWARE\\Missing", kKeyRead, key), kRegNotFound);
    EXPECT_EQ(registry.Open(RegRoot::Users, ".DEFAULT", kKeyRead, key), kRegNotFound);
    // Neither the reads nor the refused writes may create the settings file.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.reg"));
}

TEST(Registry, WithoutAPrefixOtherKeysAreAbsent) {
    TempDir dir;
    // An empty prefix path and one naming a missing folder must behave alike: lookups find nothing
    // and the handle stays closed.
    for (std::filesystem::path prefix : {std::filesystem::path(), dir / "no-such-prefix"}) {
        Registry registry({dir / "settings.reg", prefix});
        RegKeyHandle key;
        EXPECT_EQ(registry.Open(RegRoot::LocalMachine, "SOFTWARE\\Games", kKeyRead, key), kRegNotFound);
        EXPECT_EQ(registry.Open(RegRoot::CurrentUser, "Software\\Other", kKeyRead, key), kRegNotFound);
        EXPECT_FALSE(key.IsOpen());
    }
}

TEST(Registry, DefaultLocationsFollowTheEnvironment) {
    std::string oldConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string oldPrefix = getenv("WINEPREFIX") ? getenv("WINEPREFIX") : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    setenv("WINEPREFIX", "/tmp/pfx", 1);
    RegistryLocations locations = DefaultRegistryLocations();
    EXPECT_EQ(locations.settingsFile, "/tmp/cfg/qvox/settings.reg");
    EXPECT_EQ(locations.winePrefix, "/tmp/pfx");
    // A relative XDG_CONFIG_HOME is ignored, and the settings path falls back to .config in the
    // home folder.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    unsetenv("WINEPREFIX");
    locations = DefaultRegistryLocations();
    EXPECT_EQ(locations.settingsFile, HomeDir() / ".config/qvox/settings.reg");
    EXPECT_EQ(locations.winePrefix, HomeDir() / ".wine");
    // The checks above are EXPECT, which carries on after a failure, so the variables are put back
    // for later tests. One that was set but empty comes back unset.
    oldConfig.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    oldPrefix.empty() ? unsetenv("WINEPREFIX") : setenv("WINEPREFIX", oldPrefix.c_str(), 1);
}
