// The options pages' values against an isolated settings file: defaults,
// round trips, the bounds that keep a value from being stored and the
// SOCKS5 password's protection.
#include "dialogs/options/OptionsValues.h"

#include <gtest/gtest.h>

#include "foundation/text/Translator.h"
#include "support/IsolatedSettings.h"

using namespace options;

namespace {

// Exercises the value structs by reading them, changing fields and writing them, then checking the
// outcome through a second struct or straight from the settings store. Dword is the direct route:
// its default 0xDEAD marks an absent entry, so "nothing written" can be told from a stored number.
// The tests that touch the store create an IsolatedSettings first, because the structs and
// CRegistrySettings share that one store. The parsing test needs no store and works on strings
// alone.
uint32_t Dword(const char* name, uint32_t def = 0xDEAD) { return CRegistrySettings::ReadDword("Settings", name, def); }

TEST(OptionsValues, DefaultsAndRoundTrips) {
    testsupport::IsolatedSettings settings;
    StartupValues startup;
    startup.Read();
    EXPECT_EQ(startup.selLastServer, 0u);
    EXPECT_TRUE(startup.autoUpdateCheck);
    EXPECT_EQ(startup.autoUpdateType, 0u);
    EXPECT_EQ(startup.selServerList, "");
    RconValues rcon;
    rcon.Read();
    EXPECT_EQ(rcon.cache, 100u);
    EXPECT_FALSE(rcon.autoAdminCommand || rcon.saveLog || rcon.saveLogChat || rcon.saveLogBotFail || rcon.saveLogBot);
    ConnectionsValues connections;
    connections.Read();
    EXPECT_EQ(connections.udpPort, 7130u);
    EXPECT_FALSE(connections.socks5Enable || connections.socks5EnableAuth);
    MiscValues misc;
    misc.Read();
    EXPECT_EQ(misc.serverAutoUpdateRate, 200u);
    EXPECT_FALSE(misc.secureMode || misc.beepEnterServer || misc.minimizeTray);

    // The braces fill the fields in declaration order, so reordering the struct's members changes
    // what this line means. kSelectThis is expected back as 2.
    startup = {StartupValues::kSelectThis, "mylist.slst", "10.0.0.1:27015", false, 1};
    startup.Write();
    // The flags alternate between true and false, so a flag stored under its neighbour's entry
    // reads back wrong.
    rcon = {250, true, false, true, false, true};
    rcon.Write();
    connections = {true, "proxy:1080", true, "me", "pw", 7131};
    // This Write reports success. Without it the read-back below would prove nothing, hence the
    // assertion.
    ASSERT_TRUE(connections.Write());
    // misc still holds what Read gave it, so fields not set here are written back unchanged;
    // manualAddMode is expected to stay false.
    misc.serverAutoUpdate = misc.noListOrderOnCapture = misc.secureMode = true;
    misc.serverAutoUpdateRate = 900;
    misc.Write();

    StartupValues startupBack;
    startupBack.Read();
    EXPECT_EQ(startupBack.selLastServer, 2u);
    EXPECT_EQ(startupBack.selServerList, "mylist.slst");
    EXPECT_EQ(startupBack.selServer, "10.0.0.1:27015");
    EXPECT_FALSE(startupBack.autoUpdateCheck);
    EXPECT_EQ(startupBack.autoUpdateType, 1u);
    RconValues rconBack;
    rconBack.Read();
    EXPECT_EQ(rconBack.cache, 250u);
    EXPECT_TRUE(rconBack.autoAdminCommand && !rconBack.saveLog && rconBack.saveLogChat && rconBack.saveLogBot);
    ConnectionsValues connectionsBack;
    connectionsBack.Read();
    EXPECT_TRUE(connectionsBack.socks5Enable && connectionsBack.socks5EnableAuth);
    EXPECT_EQ(connectionsBack.socks5Addr, "proxy:1080");
    EXPECT_EQ(connectionsBack.socks5Username, "me");
    EXPECT_EQ(connectionsBack.socks5Password, "pw");
    EXPECT_EQ(connectionsBack.udpPort, 7131u);
    MiscValues miscBack;
    miscBack.Read();
    EXPECT_TRUE(miscBack.serverAutoUpdate && miscBack.noListOrderOnCapture && miscBack.secureMode);
    EXPECT_FALSE(miscBack.manualAddMode);
    EXPECT_EQ(miscBack.serverAutoUpdateRate, 900u);
}

TEST(OptionsValues, CacheAndRateOutsideTheirBoundsKeepTheStoredValue) {
    struct Case {
        uint32_t cache;
        uint32_t storedCache;
        uint32_t rate;
        uint32_t storedRate;
    };
    // Both values have a lower bound of 10: 9 is not stored, 10 is. The rate also ends at 60000,
    // so 60001 is dropped, while a cache of 100000 is accepted.
    const Case cases[] = {{9, 100, 9, 200}, {10, 10, 10, 10}, {0, 100, 60000, 60000}, {100000, 100000, 60001, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cache);
        // A new store for each case keeps the cases apart. With a shared one, the 10 stored by the
        // second case would still be there when the third expects 100.
        testsupport::IsolatedSettings settings;
        RconValues rcon;
        rcon.Read();
        rcon.cache = c.cache;
        rcon.Write();
        MiscValues misc;
        misc.Read();
        misc.serverAutoUpdateRate = c.rate;
        misc.Write();
        // The defaults passed here equal the structs' own, so a refused value shows as 100 or 200
        // whether the entry is absent or holds the default.
        EXPECT_EQ(Dword("RconCache", 100), c.storedCache);
        EXPECT_EQ(Dword("ServerAutoUpdateRate", 200), c.storedRate);
    }
}

TEST(OptionsValues, NumbersAndPortsAsTyped) {
    struct Case {
        const char* text;
        std::optional<uint32_t> number;
        std::optional<uint16_t> port;
    };
    // Surrounding spaces are accepted; signs, trailing letters and empty text are not. 4294967296
    // is one more than a uint32_t can hold. 0 and 70000 are numbers but not ports: the port range
    // is 1 to 65535, and 70000 cut to 16 bits would pass for 4464.
    const Case cases[] = {
        {"7131", 7131, 7131},   {" 7131 ", 7131, 7131}, {"abc", {}, {}},          {"0", 0, {}},
        {"70000", 70000, {}},   {"65535", 65535, 65535}, {"1", 1, 1},             {"", {}, {}},
        {"-1", {}, {}},         {"12abc", {}, {}},       {"4294967296", {}, {}},  {"+5", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWholeNumber(c.text), c.number);
        EXPECT_EQ(ParseUdpPort(c.text), c.port);
    }
}

TEST(OptionsValues, Socks5PasswordIsNeverStoredInTheClear) {
    testsupport::IsolatedSettings settings;
    // An earlier version stored it as plain text.
    CRegistrySettings::WriteString("Settings", "Socks5Password", "hunter2-plain");
    ConnectionsValues values;
    values.Read();
    EXPECT_EQ(values.socks5Password, "hunter2-plain");
    ASSERT_TRUE(values.Write());
    // Searching the raw file rather than one entry also catches a plain copy left behind anywhere
    // in it.
    EXPECT_EQ(testsupport::ReadFile(settings.SettingsFile()).find("hunter2"), std::string::npos);
    ConnectionsValues back;
    back.Read();
    // The stored form has to be reversible, since Read must hand back the password itself.
    EXPECT_EQ(back.socks5Password, "hunter2-plain");
}

TEST(OptionsValues, UnknownLanguageIsLeftAsStored) {
    testsupport::IsolatedSettings settings;
    const std::vector<IdNamePair> languages{{0x0409, "English"}, {0x0407, "Deutsch"}};
    MiscValues misc;
    misc.Read();
    EXPECT_EQ(misc.LanguageIndex(languages), -1);  // nothing stored: 0 is no language
    misc.Write();
    // With no language stored and none chosen, Write must not create the entry, so the 0xDEAD
    // default comes back.
    EXPECT_EQ(Dword("Language"), 0xDEADu);

    // This language is stored but not in the list. The index is -1, yet Write leaves the entry
    // alone instead of replacing it with a listed one.
    CRegistrySettings::WriteDword("Settings", "Language", 0x0413);
    misc.Read();
    EXPECT_EQ(misc.LanguageIndex(languages), -1);
    misc.Write();
    EXPECT_EQ(Dword("Language"), 0x0413u);

    CRegistrySettings::WriteDword("Settings", "Language", 0x0407);
    misc.Read();
    EXPECT_EQ(misc.LanguageIndex(languages), 1);
    // Only after chosenLanguage is set does Write change the entry here, from 0x0407 at index 1 to
    // 0x0409.
    misc.chosenLanguage = 0x0409;
    misc.Write();
    EXPECT_EQ(Dword("Language"), 0x0409u);
}

}  // namespace
