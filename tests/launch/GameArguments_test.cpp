/*
 * Checks how the facts of a launch become a game's argument list, and what the game would then
 * read from it. Facts and variables go into PrepareGameArguments, which fills the list and may
 * write cfg files into the mod folder; the simpler tests compare list and files directly. For
 * difficult values ReadAsTheGame models the game's parsing, with ConsoleCommands as its console,
 * so that the resulting commands can be compared. GameFolder carries the folder and collects
 * written files and notices. The last tests cover removing those files, arguments for other
 * programs and quoting a console line.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "foundation/text/Translator.h"
#include "foundation/text/VariableList.h"
#include "launch/GameArguments.h"
#include "model/GameFiles.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

// One row of the first two argument tests: facts go in, the exact list comes out. An empty files
// means that no cfg file is needed, and the Half-Life test counts the folder's files against it.
struct ArgumentCase {
    const char* what;
    GameLaunchFacts facts;
    StringList expected;
    // The files written into the mod folder: name and content.
    std::vector<std::pair<std::string, std::string>> files = {};
};

// The common starting point, from which a case takes something away or alters it. Placeholders
// stay in the text until substitution. serverPassworded is not set here, which is why the HL
// result of the first test has no password although entryHasPassword is true.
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
    f.gameDir = "my-mod";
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

// The hyphen in "pa-ss" matters below: it decides that a Half-Life password goes through a file.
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
    // The folder object lasts only for this call, so its notices and list of written files are
    // lost to the caller; tests that need them make their own GameFolder.
    GameFolder folder{modDir};
    return PrepareGameArguments(facts, vars, folder, args, error);
}

}  // namespace

// Order and grouping depend on the type. UT joins address, password and name into one argument;
// Parameter puts the address last; BF puts it before the game folder and can begin with the
// account; a Steam game gets -applaunch and its number in front. The entry's own "+rate 25000" is
// passed for HL alone.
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
             f.entryHasPassword = f.playerNameOption = false;
             f.gameDir.clear();
             f.gameParam.clear();
         }),
         {"127.0.0.1:7777"}},
        {"Steam game", With(ConnectType::Parameter, [](GameLaunchFacts& f) {
             f.steamAppId = 240;
             f.entryHasPassword = f.playerNameOption = false;
             f.gameDir.clear();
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

// A command whose value holds a hyphen or an at sign moves into a cfg file, and +exec with the
// file's name takes its place: "+name a@b +x y" becomes +exec qvoxtmp0.cfg +x y, with name "a@b"
// in the file. Words that begin with a hyphen, like -5 and -x, stay where they are.
TEST(GameArgumentsTest, HalfLifeGroupsTheGameWouldSplitGoThroughFiles) {
    testsupport::IsolatedSettings settings;
    // Clears what Facts adds to a Half-Life line, so that +connect remains. change has to run
    // last, or the folder and parameters it sets would be cleared again.
    const auto bare = [](auto change) {
        GameLaunchFacts f = Facts(ConnectType::HL);
        f.gameDir.clear();
        f.gameParam.clear();
        f.entryParam.clear();
        change(f);
        return f;
    };
    const ArgumentCase cases[] = {
        {"password with a hyphen", bare([](GameLaunchFacts& f) { f.serverPassworded = true; }),
         {"+exec", "qvoxtmp0.cfg", "+connect", "127.0.0.1:27015"},
         {{"qvoxtmp0.cfg", "password \"pa-ss\""}}},
        {"-5 and -game my-mod never need a file",
         bare([](GameLaunchFacts& f) { f.entryParam = "+fps_max 100 -5 -x"; f.gameDir = "my-mod"; }),
         {"-game", "my-mod", "+connect", "127.0.0.1:27015", "+fps_max", "100", "-5", "-x"}, {}},
        {"a value with an at sign", bare([](GameLaunchFacts& f) { f.entryParam = "+name a@b +x y"; }),
         {"+connect", "127.0.0.1:27015", "+exec", "qvoxtmp0.cfg", "+x", "y"}, {{"qvoxtmp0.cfg", "name \"a@b\""}}},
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
        // The count catches a file written without need, which the check of the expected contents
        // would miss.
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
    EXPECT_EQ(testsupport::ReadFile(mod.path() / "qvoxtmp1.cfg"), "connect \"my-server:27015\"");
}

// The list holds +connect and two files of fixed names, one for the admin-mod password and one for
// the aliases. Each wait alias repeats the one before it four times, so w64 makes 4 x 4 x 4 = 64
// waits, which gives the status output time to arrive before condump writes the console out.
TEST(GameArgumentsTest, HalfLifeGameFolderFiles) {
    testsupport::IsolatedSettings settings;
    testsupport::TempDir mod;
    GameLaunchFacts f = Facts(ConnectType::HL);
    f.gameParam.clear();
    f.entryParam.clear();
    f.gameDir.clear();
    f.adminModKey = "_pw";
    f.adminModPassword = "adm in";
    f.wonIdDbQuery = true;
    StringList args;
    std::string error;
    ASSERT_TRUE(Arguments(f, Variables("127.0.0.1:27015"), mod.path(), args, error));
    EXPECT_EQ(args, (StringList{"+connect", "127.0.0.1:27015", "+exec", "qvoxadminmod.cfg", "+exec", "woniddb.cfg"}));
    EXPECT_EQ(testsupport::ReadFile(mod.path() / "qvoxadminmod.cfg"), "setinfo \"_pw\" \"adm in\"");
    for (const char* name : {"qvoxadminmod.cfg", "woniddb.cfg"}) {
        struct stat st {};
        ASSERT_EQ(stat((mod.path() / name).c_str(), &st), 0);
        // The mask leaves just the permission bits: the owner may read and write, nobody else may
        // do either, as one of the files holds a password.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(testsupport::ReadFile(mod.path() / "woniddb.cfg"),
              "alias w4 \"wait; wait; wait; wait\"\r\nalias w16 \"w4; w4; w4; w4\"\r\n"
              "alias w64 \"w16; w16; w16; w16\"\r\nalias qvoxdb \"status; w64; condump\"\r\n"
              "alias qvoxdb_add \"status; w64; condump\"\r\n");
}

// The failures differ in what they stop. An unknown type, or a cfg file for a password that can't
// be written, makes the call fail with a message; the alias file leaves a notice and the launch
// goes on without it.
TEST(GameArgumentsTest, FailuresGiveTheirMessages) {
    testsupport::IsolatedSettings settings;
    // The expected messages are those of the default language, so it is loaded and put in force
    // for this scope.
    CTranslator translator;
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator useTranslator{translator};
    StringList args;
    std::string error;
    GameFolder none;
    EXPECT_FALSE(BuildGameArguments(Facts(ConnectType::None), none, args, error));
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
    GameFolder folder{mod};
    EXPECT_FALSE(BuildGameArguments(f, folder, built, error));
    EXPECT_EQ(error, "Can't create file '" + (mod / "qvoxadminmod.cfg").string() + "'");
    // A failed alias file is no reason to stop, but it is said, and the game
    // is not told to run what is not there.
    f.adminModKey.clear();
    f.wonIdDbQuery = true;
    // Succeeds although serverPassworded is still set and the folder can't hold files:
    // BuildGameArguments writes the admin-mod and alias files, while the qvoxtmp files come later,
    // in PrepareGameArguments.
    EXPECT_TRUE(BuildGameArguments(f, folder, built, error));
    EXPECT_EQ(folder.notices, StringList{"Can't create file '" + (mod / "woniddb.cfg").string() + "'"});
    EXPECT_EQ(std::count(built.begin(), built.end(), "woniddb.cfg"), 0);
    EXPECT_TRUE(folder.written.empty());
}

namespace {

// ---- what the game makes of its arguments ----------------------------------

using Command = StringList;  // one console command, as words

// Splits console text into commands the way the game's console does: a
// command ends at a line break or at a ";" outside double quotes; a word in
// double quotes may hold blanks; "//" outside quotes starts a comment to the
// end of the line; there are no escapes.
std::vector<Command> ConsoleCommands(std::string_view text) {
    // The text is read once, character by character, in one of three states: comment, quoted or
    // plain. Words collect until a command ends, and empty commands are dropped. For example, name
    // "a b";quit gives {name, a b} and {quit}.
    std::vector<Command> commands;
    Command words;
    std::string word;
    // inWord is kept apart from word being empty, because "" is a word without characters and has
    // to count.
    bool inWord = false, quoted = false;
    const auto endWord = [&] {
        if (inWord) words.push_back(word);
        word.clear();
        inWord = false;
    };
    const auto endCommand = [&] {
        endWord();
        if (!words.empty()) commands.push_back(words);
        words.clear();
    };
    bool comment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (comment) {
            // A comment doesn't discard the words before it: they wait until the line ends and
            // then form the command.
            if (c != '\n' && c != '\r') continue;
            comment = false;
            endCommand();
        } else if (quoted) {
            if (c == '"') {
                quoted = false;
                endWord();
            } else if (c == '\n' || c == '\r') {
                // An open quote ends with its line, so a line break within a value would start a
                // new command even inside quotes.
                quoted = false;
                endCommand();
            } else {
                word += c;
            }
        } else if (c == '"') {
            endWord();
            quoted = inWord = true;
        } else if (c == ';' || c == '\n' || c == '\r') {
            endCommand();
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            comment = true;
        } else if (static_cast<unsigned char>(c) <= ' ') {
            // Blanks, tabs and other control characters, NUL among them, separate words. The cast
            // keeps bytes above 127 from turning negative and counting as blanks where char is
            // signed.
            endWord();
        } else {
            word += c;
            inWord = true;
        }
    }
    endCommand();
    return commands;
}

struct GameView {
    std::vector<Command> commands;  // with the cfg files it executes read in
    StringList options;             // arguments of "-" and a letter, and the one after "-game"
};

// The game joins its arguments with blanks (the system quotes one with a
// blank and puts a backslash before a quote, as for a Windows program) and
// runs the text from every "+" up to the next "+" (for the Half-Life family
// also up to the next "-") as console text; "exec <file>" runs the file.
GameView ReadAsTheGame(const StringList& args, const std::filesystem::path& modDir, bool cutAtHyphen) {
    GameView view;
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option needs a letter after the hyphen, so -5 and -=Me=- are values. Whole arguments
        // are looked at here; a hyphen further inside one can still cut a command below.
        if (arg.size() > 1 && arg[0] == '-' && std::isalpha(static_cast<unsigned char>(arg[1]))) {
            view.options.push_back(arg);
            if (arg == "-game" && i + 1 < args.size()) view.options.push_back(args[i + 1]);
        }
        if (i) line += ' ';
        // An empty argument needs quotes too, or it would vanish between two blanks.
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quote) line += '"';
        for (char c : arg) {
            // The backslash means nothing to ConsoleCommands, so a quote within a value still ends
            // the quoted word there.
            if (c == '"') line += '\\';
            line += c;
        }
        if (quote) line += '"';
    }
    std::string text;
    // A "+", or with cutAtHyphen a "-", ends a piece even inside quotes: +connect my-server:27015
    // yields just connect my. A value that needed a file and didn't get one thus shows up as a
    // changed command.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '+') continue;
        size_t end = i + 1;
        while (end < line.size() && line[end] != '+' && !(cutAtHyphen && line[end] == '-')) ++end;
        text += line.substr(i + 1, end - i - 1) + "\n";
        // One step back, because the loop's increment then lands on the character that ended the
        // piece, which may be the next "+".
        i = end - 1;
    }
    for (const Command& c : ConsoleCommands(text)) {
        // A file's commands take the place of its exec line, one level deep. An exec of a file
        // that isn't in the folder stays in the result, so running something like evil.cfg would
        // fail the comparison.
        if (c.size() == 2 && c[0] == "exec" && std::filesystem::exists(modDir / c[1])) {
            for (const Command& inner : ConsoleCommands(testsupport::ReadFile(modDir / c[1])))
                view.commands.push_back(inner);
        } else {
            view.commands.push_back(c);
        }
    }
    return view;
}

// A row either names in refused the placeholder that the error has to mention, and its commands
// are then not looked at, or gives the exact commands and options the game should end up with.
struct HostileCase {
    const char* what;
    ConnectType type;
    std::string field;  // the placeholder changed, or "GAMEDIR" for the server's folder
    std::string value;
    // Refused: the message names this; otherwise the commands and options.
    std::string refused;
    std::vector<Command> commands = {};
    StringList options = {};
};

}  // namespace

// Each case changes one value: either the launch is refused, or the game must read the value as
// one word of the intended command. Half-Life can pass "+", "-" and blanks through cfg files;
// Parameter has no files and refuses more. An unsuitable server folder is different: it is left
// out and the launch goes on.
TEST(GameArgumentsTest, HostileValuesAreRefusedOrReachTheGameAsTheValuesTheyAre) {
    testsupport::IsolatedSettings settings;
    CTranslator translator;
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator useTranslator{translator};
    using T = ConnectType;
    const Command connect{"connect", "10.0.0.1:27015"};
    const std::string kb4(4096, 'p');
    // "p-" repeated 2048 times puts a hyphen at every second place, and each of them would cut the
    // command on a Half-Life line.
    std::string hyphens4;
    while (hyphens4.size() < 4096) hyphens4 += "p-";
    const std::string folder4(4096, 'a');
    const HostileCase cases[] = {
        // The server's game folder: a plain folder name, or the game starts without one.
        {"folder with a +", T::HL, "GAMEDIR", "valve+exec evil.cfg", "", {connect}, {}},
        {"folder with a blank", T::HL, "GAMEDIR", "valve +exec evil.cfg", "", {connect}, {}},
        {"folder that is an option", T::HL, "GAMEDIR", "-dev", "", {connect}, {}},
        {"folder up the tree", T::HL, "GAMEDIR", "../../.steam", "", {connect}, {}},
        {"folder with a line break", T::HL, "GAMEDIR", "valve\nquit", "", {connect}, {}},
        {"folder of 4 KB", T::HL, "GAMEDIR", folder4, "", {connect}, {}},
        {"plain folder", T::HL, "GAMEDIR", "my-mod_2.1", "", {connect}, {"-game", "my-mod_2.1"}},
        {"Parameter: folder with a +", T::Parameter, "GAMEDIR", "baseq3+quit", "",
         {{"set", "password", "pw"}, {"set", "name", "me"}, connect}},
        {"Parameter: plain folder", T::Parameter, "GAMEDIR", "osp", "",
         {{"set", "fs_game", "osp"}, {"set", "password", "pw"}, {"set", "name", "me"}, connect}},
        // A password from a link: its "+", "-" and blanks go through a file.
        {"password with a +", T::HL, "PASSWORD", "pw+bind w quit", "", {{"password", "pw+bind w quit"}, connect}},
        {"password that is a command", T::HL, "PASSWORD", "+exec evil.cfg", "", {{"password", "+exec evil.cfg"}, connect}},
        {"password that is an option", T::HL, "PASSWORD", "-dev", "", {{"password", "-dev"}, connect}},
        {"password with a blank", T::HL, "PASSWORD", "pa ss", "", {{"password", "pa ss"}, connect}},
        {"password of 4 KB", T::HL, "PASSWORD", kb4, "", {{"password", kb4}, connect}},
        {"password of 4 KB with hyphens", T::HL, "PASSWORD", hyphens4, "", {{"password", hyphens4}, connect}},
        // "//" starts a comment where the game reads it unquoted.
        {"password with a comment", T::HL, "PASSWORD", "a-b//c", "", {{"password", "a-b//c"}, connect}},
        {"password with a comment and no hyphen", T::HL, "PASSWORD", "ab//c", "", {{"password", "ab//c"}, connect}},
        {"password that is a comment", T::HL, "PASSWORD", "// x", "", {{"password", "// x"}, connect}},
        // What no file and no command line can hold.
        {"password closing the quote", T::HL, "PASSWORD", "\";bind w quit;\"", "<PASSWORD>"},
        {"password with a ;", T::HL, "PASSWORD", "pw;quit", "<PASSWORD>"},
        {"password with CR", T::HL, "PASSWORD", "pw\rquit", "<PASSWORD>"},
        {"password with LF", T::HL, "PASSWORD", "pw\nquit", "<PASSWORD>"},
        {"password with NUL", T::HL, "PASSWORD", std::string("pw\0quit", 7), "<PASSWORD>"},
        // Without cfg files ("Parameter"), a "+" or a leading "-" is refused too.
        {"Parameter: password with a +", T::Parameter, "PASSWORD", "pw+quit", "<PASSWORD>"},
        {"Parameter: password that is an option", T::Parameter, "PASSWORD", "-dev", "<PASSWORD>"},
        {"Parameter: password with a comment", T::Parameter, "PASSWORD", "a//b", "<PASSWORD>"},
        {"Parameter: name with a ;", T::Parameter, "PLAYERNAME", "me;quit", "<PLAYERNAME>"},
        {"Parameter: name with a quote", T::Parameter, "PLAYERNAME", "me\" +quit", "<PLAYERNAME>"},
        {"Parameter: name in dashes", T::Parameter, "PLAYERNAME", "-=Me=-", "",
         {{"set", "password", "pw"}, {"set", "name", "-=Me=-"}, connect}},
        {"Parameter: name that is an option", T::Parameter, "PLAYERNAME", "-condebug", "<PLAYERNAME>"},
        {"Parameter: name with a blank", T::Parameter, "PLAYERNAME", "Mr -Me", "",
         {{"set", "password", "pw"}, {"set", "name", "Mr -Me"}, connect}},
        {"Parameter: name of 4 KB", T::Parameter, "PLAYERNAME", kb4, "",
         {{"set", "password", "pw"}, {"set", "name", kb4}, connect}},
        {"Parameter: address from a link", T::Parameter, "CONNECTADDRPORT", "10.0.0.1:27015+quit", "<CONNECTADDRPORT>"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        GameLaunchFacts f;
        f.type = c.type;
        if (c.type == T::HL) {
            // For HL the password is passed only if the server is known to need one; in the other
            // HL cases connect is the single command expected.
            f.serverPassworded = c.field == "PASSWORD";
        } else {
            f.game = {"+set", "fs_game", "<GAMEDIR>"};
            f.password = {"+set", "password", "<PASSWORD>"};
            f.name = {"+set", "name", "<PLAYERNAME>"};
            f.connect = {"+connect", "<CONNECTADDRPORT>"};
            f.entryHasPassword = f.playerNameOption = true;
        }
        std::map<std::string, std::string> values{
            {"PASSWORD", "pw"}, {"PLAYERNAME", "me"}, {"CONNECTADDRPORT", "10.0.0.1:27015"}, {"GAMEDIR", ""}};
        values[c.field] = c.value;
        // The folder is needed twice: the variable fills <GAMEDIR>, while an empty gameDir keeps
        // the folder's options out of the list altogether.
        if (c.field == "GAMEDIR") f.gameDir = c.value;
        CVariableList vars;
        for (const auto& [name, value] : values) vars.AddText(name, value);

        testsupport::TempDir mod;
        GameFolder folder{mod.path()};
        StringList args;
        std::string error;
        const bool ok = PrepareGameArguments(f, vars, folder, args, error);
        if (!c.refused.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
            EXPECT_NE(error.find("Nothing was started"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        // Half-Life also cuts commands at a hyphen. For Parameter this is off, so the name "Mr
        // -Me" stays in one piece.
        const GameView view = ReadAsTheGame(args, mod.path(), c.type == T::HL);
        EXPECT_EQ(view.commands, c.commands);
        EXPECT_EQ(view.options, c.options);
        // Every file is the user's alone and holds no ";" (the values hold none).
        for (const std::filesystem::path& file : folder.written) {
            EXPECT_EQ(testsupport::ReadFile(file).find(';'), std::string::npos) << file;
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        }
    }
}

TEST(GameArgumentsTest, AdminModValuesTheFileCannotHoldStopTheJoin) {
    testsupport::IsolatedSettings settings;
    CTranslator translator;
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator useTranslator{translator};
    // The first password holds "+", "-" and blanks and still comes through, as the cfg file has it
    // in quotes. A value with a double quote or a line break can't be held that way, so the launch
    // stops and the message says whether key or password is at fault.
    const struct {
        const char* key;
        std::string password;
        const char* refused;  // null: written
    } cases[] = {
        {"_pw", "pw+bind w quit -x", nullptr},
        {"_pw", "\" ;bind w quit;\"", "the admin-mod password"},
        {"_pw", "pw\nquit", "the admin-mod password"},
        {"_pw\";quit", "pw", "the admin-mod key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        GameLaunchFacts f;
        f.type = ConnectType::HL;
        f.adminModKey = c.key;
        f.adminModPassword = c.password;
        testsupport::TempDir mod;
        GameFolder folder{mod.path()};
        StringList args;
        std::string error;
        CVariableList vars;
        vars.AddText("CONNECTADDRPORT", "10.0.0.1:27015");
        const bool ok = PrepareGameArguments(f, vars, folder, args, error);
        if (c.refused) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
            // A refused value leaves no file behind, not even an empty one.
            EXPECT_FALSE(std::filesystem::exists(mod / "qvoxadminmod.cfg"));
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(ReadAsTheGame(args, mod.path(), true).commands,
                  (std::vector<Command>{{"connect", "10.0.0.1:27015"}, {"setinfo", c.key, c.password}}));
    }
}

// Of the eight paths passed in, four go: two numbered files, the admin-mod file and the alias
// file. The name needs digits between qvoxtmp and .cfg, so qvoxtmp.cfg and qvoxtmpx.cfg stay.
TEST(GameArgumentsTest, OnlyTheLaunchsOwnFilesAreRemoved) {
    testsupport::TempDir mod;
    std::vector<std::filesystem::path> files;
    for (const char* name : {"qvoxtmp0.cfg", "qvoxtmp12.cfg", "qvoxadminmod.cfg", "woniddb.cfg", "config.cfg",
                             "qvoxtmp.cfg", "qvoxtmpx.cfg"}) {
        testsupport::WriteFile(mod / name, "x");
        files.push_back(mod / name);
    }
    // The name matches a numbered file, but this is a link and not a regular file, so it is left
    // alone.
    std::filesystem::create_symlink(mod / "config.cfg", mod / "qvoxtmp3.cfg");
    files.push_back(mod / "qvoxtmp3.cfg");
    EXPECT_EQ(RemoveGameFolderFiles(files), 4u);
    // symlink_status looks at each path itself, so the link is checked and not the file it leads
    // to.
    for (const char* kept : {"config.cfg", "qvoxtmp.cfg", "qvoxtmpx.cfg", "qvoxtmp3.cfg"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(mod / kept))) << kept;
}

// What counts is who wrote the hyphen at the start of a word. If the value brings it, the program
// could take the value for an option, and the call fails; if the user's own text comes first, as
// in log<SERVERNAME> or -<SERVERNAME>, the word passes. This is stricter than for a game's player
// name, where -=Me=- goes through.
TEST(ProgramArgumentsTest, AValueNeverMakesAnOptionWord) {
    const struct {
        const char* parameters;
        std::string name;  // the server's name
        StringList words;  // none: refused
    } cases[] = {
        {"<SERVERNAME>", "--output=evil.log", {}},
        {"-n <SERVERNAME>", "-x", {}},
        {"<SERVERNAME>", "--", {}},
        {"log<SERVERNAME>", "-x", {"log-x"}},
        {"--name=<SERVERNAME>", "-x", {"--name=-x"}},
        {"-<SERVERNAME>", "v", {"-v"}},  // the user's own option
        {"<SERVERNAME> <MAP>", "Clan -x", {"Clan -x", "q3dm17"}},
        {"<SERVERNAME> <MAP>", "-=Clan=- --x", {}},
        {"<SERVERNAME>", "-1", {}},
        {"<SERVERNAME>", "-?", {}},
        {"<SERVERNAME>", "-@opts", {}},
        {"<SERVERNAME>", "-", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters + (" / " + c.name));
        CVariableList vars;
        vars.AddText("SERVERNAME", c.name);
        vars.AddText("MAP", "q3dm17");
        // A blank in a value doesn't split the word: "Clan -x" stays one argument, with its hyphen
        // in the middle.
        StringList words;
        std::string field;
        const bool ok = ProgramArguments(c.parameters, vars, words, field);
        EXPECT_EQ(ok, !c.words.empty());
        if (ok)
            EXPECT_EQ(words, c.words);
        else
            EXPECT_EQ(field, "<SERVERNAME>");
    }
}

// The command word stays bare and each value after it gets quotes, even an empty one, which would
// otherwise disappear from the command.
TEST(ConsoleLineTest, EveryValueQuotedOrNone) {
    EXPECT_EQ(core::ConsoleLine({"password", "a-b//c"}), "password \"a-b//c\"");
    EXPECT_EQ(core::ConsoleLine({"setinfo", "_pw", ""}), "setinfo \"_pw\" \"\"");
    // The console has no escapes: nothing holds a quote or ends the line.
    EXPECT_EQ(core::ConsoleLine({"name", "a\"b"}), std::nullopt);
    EXPECT_EQ(core::ConsoleLine({"name", "a\nquit"}), std::nullopt);
    // The length is given because the string would otherwise end at the NUL.
    EXPECT_EQ(core::ConsoleLine({"name", std::string("a\0b", 3)}), std::nullopt);
}
