#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/text/Translator.h"
#include "foundation/text/VariableList.h"
#include "launch/GameArguments.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

struct ArgumentCase {
    const char* what;
    GameLaunchFacts facts;
    StringList expected;
    // The files written into the mod folder: name and content.
    std::vector<std::pair<std::string, std::string>> files = {};
};

GameLaunchFacts Facts(ConnectType type) {
    GameLaunchFacts f;
    f.type = type;
    f.game = {"-mod", "<GAMEDIR>"};
    f.password = {"?password=<PASSWORD>"};
    f.name = {"?name=<PLAYERNAME>"};
    f.connect = {"<CONNECTADDRPORT>"};
    f.account = {"-user", "<ACCOUNTNAME>"};
    f.gameParam = "-windowed \"+set a b\"";
    f.entryParam = "+rate 25000";
    f.serverHasGameDir = true;
    f.entryHasPassword = true;
    f.playerNameOption = true;
    return f;
}

template <typename Change>
GameLaunchFacts With(ConnectType type, Change change) {
    GameLaunchFacts f = Facts(type);
    change(f);
    return f;
}

CVariableList Variables(std::string_view address) {
    CVariableList vars;
    vars.AddText("CONNECTADDRPORT", address);
    vars.AddText("PASSWORD", "pa-ss");
    vars.AddText("PLAYERNAME", "me");
    vars.AddText("GAMEDIR", "my-mod");
    vars.AddText("ACCOUNTNAME", "acc");
    return vars;
}

// Build, substitute and (for "HL") the option groups, as a launch does.
bool Arguments(const GameLaunchFacts& facts, const CVariableList& vars, const std::filesystem::path& modDir,
               StringList& args, std::string& error) {
    if (!BuildGameArguments(facts, modDir, args, error)) return false;
    SubstituteArguments(args, vars);
    return facts.type != ConnectType::HL || PassOptionGroups(args, modDir, error);
}

}  // namespace

TEST(GameArgumentsTest, ArgumentsByConnectType) {
    testsupport::IsolatedSettings settings;
    const auto ut = [](auto change) { return With(ConnectType::UT, change); };
    const ArgumentCase cases[] = {
        {"UT: one argument", Facts(ConnectType::UT), {"127.0.0.1:7777?password=pa-ss?name=me", "-windowed", "+set a b"}},
        {"UT without entry password", ut([](GameLaunchFacts& f) { f.entryHasPassword = false; }),
         {"127.0.0.1:7777?name=me", "-windowed", "+set a b"}},
        {"UT without name option", ut([](GameLaunchFacts& f) { f.playerNameOption = false; f.gameParam.clear(); }),
         {"127.0.0.1:7777?password=pa-ss"}},
        {"Parameter order", Facts(ConnectType::Parameter),
         {"-mod", "my-mod", "?password=pa-ss", "?name=me", "-windowed", "+set a b", "127.0.0.1:7777"}},
        {"BF order with account", With(ConnectType::BF, [](GameLaunchFacts& f) { f.useAccount = true; }),
         {"-user", "acc", "?password=pa-ss", "?name=me", "-windowed", "+set a b", "127.0.0.1:7777", "-mod", "my-mod"}},
        {"BF without game dir, password or name",
         With(ConnectType::BF, [](GameLaunchFacts& f) {
             f.serverHasGameDir = f.entryHasPassword = f.playerNameOption = false;
             f.gameParam.clear();
         }),
         {"127.0.0.1:7777"}},
        {"Steam game", With(ConnectType::Parameter, [](GameLaunchFacts& f) {
             f.steamAppId = 240;
             f.serverHasGameDir = f.entryHasPassword = f.playerNameOption = false;
             f.gameParam.clear();
         }),
         {"-applaunch", "240", "127.0.0.1:7777"}},
        {"HL: no password reported, none passed", Facts(ConnectType::HL),
         {"-game", "my-mod", "+connect", "127.0.0.1:7777", "-windowed", "+set a b", "+rate", "25000"}},
    };
    const CVariableList vars = Variables("127.0.0.1:7777");
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir mod;
        StringList args;
        std::string error;
        ASSERT_TRUE(Arguments(c.facts, vars, mod.path(), args, error)) << error;
        EXPECT_EQ(args, c.expected);
    }
}

TEST(GameArgumentsTest, HalfLifeGroupsTheGameWouldSplitGoThroughFiles) {
    testsupport::IsolatedSettings settings;
    const auto bare = [](auto change) {
        GameLaunchFacts f = Facts(ConnectType::HL);
        f.serverHasGameDir = false;
        f.gameParam.clear();
        f.entryParam.clear();
        change(f);
        return f;
    };
    const ArgumentCase cases[] = {
        {"password with a hyphen", bare([](GameLaunchFacts& f) { f.serverPassworded = true; }),
         {"+exec", "qvoxtmp0.cfg", "+connect", "127.0.0.1:27015"},
         {{"qvoxtmp0.cfg", "password pa-ss"}}},
        {"-5 and -game my-mod never need a file",
         bare([](GameLaunchFacts& f) { f.entryParam = "+fps_max 100 -5 -x"; f.serverHasGameDir = true; }),
         {"-game", "my-mod", "+connect", "127.0.0.1:27015", "+fps_max", "100", "-5", "-x"}, {}},
        {"a value with an at sign", bare([](GameLaunchFacts& f) { f.entryParam = "+name a@b +x y"; }),
         {"+connect", "127.0.0.1:27015", "+exec", "qvoxtmp0.cfg", "+x", "y"}, {{"qvoxtmp0.cfg", "name a@b"}}},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir mod;
        StringList args;
        std::string error;
        ASSERT_TRUE(Arguments(c.facts, Variables("127.0.0.1:27015"), mod.path(), args, error)) << error;
        EXPECT_EQ(args, c.expected);
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(mod.path())) (void)entry, ++files;
        EXPECT_EQ(files, c.files.size());
        for (const auto& [name, content] : c.files) EXPECT_EQ(testsupport::ReadFile(mod.path() / name), content);
    }

    // The connect group keeps "+connect" in front; files are numbered per launch.
    testsupport::TempDir mod;
    StringList args;
    std::string error;
    ASSERT_TRUE(Arguments(bare([](GameLaunchFacts& f) { f.serverPassworded = true; }), Variables("my-server:27015"),
                          mod.path(), args, error));
    EXPECT_EQ(args, (StringList{"+exec", "qvoxtmp0.cfg", "+connect", "+exec", "qvoxtmp1.cfg"}));
    EXPECT_EQ(testsupport::ReadFile(mod.path() / "qvoxtmp1.cfg"), "connect my-server:27015");
}

TEST(GameArgumentsTest, HalfLifeGameFolderFiles) {
    testsupport::IsolatedSettings settings;
    testsupport::TempDir mod;
    GameLaunchFacts f = Facts(ConnectType::HL);
    f.gameParam.clear();
    f.entryParam.clear();
    f.serverHasGameDir = false;
    f.adminModKey = "_pw";
    f.adminModPassword = "adm in";
    f.wonIdDbQuery = true;
    StringList args;
    std::string error;
    ASSERT_TRUE(Arguments(f, Variables("127.0.0.1:27015"), mod.path(), args, error));
    EXPECT_EQ(args, (StringList{"+connect", "127.0.0.1:27015", "+exec", "qvoxadminmod.cfg", "+exec", "woniddb.cfg"}));
    EXPECT_EQ(testsupport::ReadFile(mod.path() / "qvoxadminmod.cfg"), "setinfo \"_pw\" \"adm in\"");
    struct stat st {};
    ASSERT_EQ(stat((mod.path() / "qvoxadminmod.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::ReadFile(mod.path() / "woniddb.cfg"),
              "alias w4 \"wait; wait; wait; wait\"\r\nalias w16 \"w4; w4; w4; w4\"\r\n"
              "alias w64 \"w16; w16; w16; w16\"\r\nalias qvoxdb \"status; w64; condump\"\r\n"
              "alias qvoxdb_add \"status; w64; condump\"\r\n");
}

TEST(GameArgumentsTest, FailuresGiveTheirMessages) {
    testsupport::IsolatedSettings settings;
    CTranslator translator;
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator useTranslator{translator};
    StringList args;
    std::string error;
    EXPECT_FALSE(BuildGameArguments(Facts(ConnectType::None), {}, args, error));
    EXPECT_EQ(error, "Unknown game type!");

    // A mod folder that cannot hold files (a plain file stands in its place,
    // which refuses even a privileged user).
    testsupport::TempDir dir;
    const std::filesystem::path mod = dir / "valve";
    testsupport::WriteFile(mod, "not a folder");
    GameLaunchFacts f = Facts(ConnectType::HL);
    f.serverPassworded = true;
    StringList built;
    EXPECT_FALSE(Arguments(f, Variables("127.0.0.1:27015"), mod, built, error));
    EXPECT_EQ(error, "Can't create file '" + (mod / "qvoxtmp0.cfg").string() + "'");
    f.adminModKey = "k";
    f.adminModPassword = "p";
    EXPECT_FALSE(BuildGameArguments(f, mod, built, error));
    EXPECT_EQ(error, "Can't create file '" + (mod / "qvoxadminmod.cfg").string() + "'");
    // A failed alias file is no reason to stop.
    f.adminModKey.clear();
    f.wonIdDbQuery = true;
    EXPECT_TRUE(BuildGameArguments(f, mod, built, error));
}
