// The parameter check list of a game's settings without widgets: which
// entries a stored text checks, the free words left, the incompatible rule,
// joining back, and the preview of the command line.
#include "dialogs/options/GameParameters.h"

#include <gtest/gtest.h>

#include "config/games/GameDef.h"

using options::CommandPreview;
using options::GameParameters;

namespace {

// 0 Console; 1 Windowed and 3 Full screen exclude each other; 2 is another
// spelling of Windowed; 4 and 5 share their words; 6 has no row of its own.
const ParamListEntry kList[] = {
    {"Console", {"-console"}, -1, -1, nullptr},
    {"Windowed", {"-window"}, 3, -1, nullptr},
    {nullptr, {"-windowed"}, -1, 1, nullptr},
    {"Full screen", {"-full"}, 1, -1, nullptr},
    {"Mode A", {"+set", "mode", "a"}, -1, -1, nullptr},
    {"Mode B", {"+set", "mode", "a"}, -1, -1, nullptr},
    {nullptr, {"-nosound"}, -1, -1, nullptr},
    {nullptr, {nullptr}, -1, -1, nullptr},
    {"After the end", {"-never"}, -1, -1, nullptr},
};

std::string Checks(const GameParameters& parameters) {
    std::string checks;
    for (const options::ParameterItem& item : parameters.Items()) checks += item.checked ? 'x' : '.';
    return checks;
}

}  // namespace

TEST(GameParameters, StoredTextChecksEntriesAndKeepsTheRest) {
    struct Case {
        const char* stored;
        const char* checks;  // Console, Windowed, Full screen, Mode A, Mode B
        const char* additional;
    };
    const Case cases[] = {
        {"", ".....", ""},
        {"-console -window", "xx...", ""},
        {"-x -window -y", ".x...", "-x -y"},
        // Another spelling checks the entry it stands for.
        {"-windowed", ".x...", ""},
        // Words of an entry in another order are no run: they stay free.
        {"mode +set a", ".....", "mode +set a"},
        {"+set a mode -console", "x....", "+set a mode"},
        // The first of two entries with the same words takes them.
        {"+set mode a", "...x.", ""},
        {"+set mode a +set mode a", "...xx", ""},
        // Words of an entry without a row are taken, and check nothing.
        {"-nosound -full", "..x..", ""},
        // Entries after the list's end are not offered.
        {"-never", ".....", "-never"},
        // Both of an excluding pair as stored: reading never unchecks.
        {"-window -full", ".xx..", ""},
        {"-console \"+name my name\" \"a\\\"b\"", "x....", "\"+name my name\" \"a\\\"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const GameParameters parameters(kList, c.stored);
        ASSERT_TRUE(parameters.HasList());
        ASSERT_EQ(parameters.Items().size(), 5u);
        EXPECT_EQ(parameters.Items()[2].name, "Full screen");
        EXPECT_EQ(parameters.Items()[2].entry, 3);
        EXPECT_EQ(Checks(parameters), c.checks);
        EXPECT_EQ(parameters.Additional(), c.additional);
        // Joined and read again: the same checks and free words.
        const GameParameters again(kList, parameters.Join());
        EXPECT_EQ(Checks(again), c.checks);
        EXPECT_EQ(again.Additional(), c.additional);
    }
}

TEST(GameParameters, CheckingUnchecksTheIncompatibleEntryOnly) {
    GameParameters parameters(kList, "-window");
    parameters.SetChecked(2, true);  // Full screen
    EXPECT_EQ(Checks(parameters), "..x..");
    parameters.SetChecked(2, false);  // unchecking checks nothing back
    EXPECT_EQ(Checks(parameters), ".....");
    parameters.SetChecked(1, true);
    parameters.SetChecked(0, true);
    parameters.SetChecked(9, true);  // no such row
    EXPECT_EQ(Checks(parameters), "xx...");
    parameters.SetChecked(2, true);
    EXPECT_EQ(Checks(parameters), "x.x..");
    parameters.SetAdditional("-zz \"two words\"");
    EXPECT_EQ(parameters.Join(), "-console -full -zz \"two words\"");
}

TEST(GameParameters, GameWithoutListKeepsEverythingFree) {
    GameParameters parameters(nullptr, "-console  +connect \"a b\"");
    EXPECT_FALSE(parameters.HasList());
    EXPECT_TRUE(parameters.Items().empty());
    EXPECT_EQ(parameters.Additional(), "-console +connect \"a b\"");
    EXPECT_EQ(parameters.Join(), "-console +connect \"a b\"");
}

TEST(CommandPreview, TemplatesByConnectType) {
    CGameDef ut{};
    ut.ConnectType = ConnectType::UT;
    ut.ParamConnect[0] = "<CONNECTADDRPORT>";
    ut.ParamPassword[0] = "?password=<PASSWORD>";
    ut.ParamName[0] = "?name=<PLAYERNAME>";

    CGameDef account{};
    account.ConnectType = ConnectType::Parameter;
    const char* const pieces[][3] = {{"+account", "<ACCOUNTNAME>", "my account"},
                                     {"+game", "<GAMEDIR>", nullptr},
                                     {"+password", "<PASSWORD>", nullptr},
                                     {"+name", "<PLAYERNAME>", nullptr},
                                     {"+connect", "<CONNECTADDRPORT>", nullptr}};
    const char** targets[] = {account.ParamAccount, account.ParamGame, account.ParamPassword, account.ParamName,
                              account.ParamConnect};
    for (size_t i = 0; i < std::size(targets); ++i) std::copy(std::begin(pieces[i]), std::end(pieces[i]), targets[i]);
    account.ParamDisplay = "-display";

    CGameDef plain{};
    plain.ConnectType = ConnectType::HL;
    plain.ParamConnect[0] = "+connect";
    plain.ParamConnect[1] = "<CONNECTADDRPORT>";

    struct Case {
        const CGameDef* game;
        const char* param;
        const char* preview;
    };
    const Case cases[] = {
        {&ut, "-log", "ut <CONNECTADDRPORT>[?password=<PASSWORD>][?name=<PLAYERNAME>]-log "},
        {&account, "-x",
         "ut [+account <ACCOUNTNAME> \"my account\"] [+game <GAMEDIR>] [+password <PASSWORD>] [+name <PLAYERNAME>] "
         "-display -x +connect <CONNECTADDRPORT>"},
        {&plain, "", "ut  +connect <CONNECTADDRPORT>"},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandPreview(*c.game, "ut", c.param), c.preview);
}
