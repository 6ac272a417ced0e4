/*
 * Feeds command-line words to the option parser and checks the name, value and value flag it makes
 * of them. A leading dash makes a word an option, the first colon splits off the value, and names
 * come back in upper case.
 */
#include "foundation/events/ProgramOptions.h"

#include <gtest/gtest.h>

TEST(ProgramOptions, WordsToOptions) {
    struct Case {
        std::string word;
        const char* name;  // null: not an option
        const char* value;
        bool hasValue;
    } cases[] = {
        {"-DEBUGCONSOLE", "DEBUGCONSOLE", "", false},
        {"-debugConsole", "DEBUGCONSOLE", "", false},
        {"-PATH:/home/me/My Servers/", "PATH", "/home/me/My Servers/", true},
        {"-url:qvox://1.2.3.4:27015/?Name=A:B", "URL", "qvox://1.2.3.4:27015/?Name=A:B", true},
        {"-Port:", "PORT", "", true},
        {"-", "", "", false},
        {"-:x", "", "x", true},
        {"PATH:/tmp", nullptr, "", false},
        {"", nullptr, "", false},
        {"--gnu-style", "-GNU-STYLE", "", false},
    };
    for (const Case& c : cases) {
        auto options = ParseProgramOptions(std::vector<std::string>{c.word});
        if (!c.name) {
            EXPECT_TRUE(options.empty()) << c.word;
            continue;
        }
        // A lone "-" still yields one option, with an empty name; hasValue is what tells "-Port:"
        // from "-Port".
        ASSERT_EQ(options.size(), 1u) << c.word;
        EXPECT_EQ(options[0].name, c.name) << c.word;
        EXPECT_EQ(options[0].value, c.value) << c.word;
        EXPECT_EQ(options[0].hasValue, c.hasValue) << c.word;
    }
}

TEST(ProgramOptions, LaterWordsOverride) {
    const char* argv[] = {"qvox", "-PATH:/a", "file.sl", "-TRAY", "-path:/b", nullptr};
    auto options = ParseProgramOptions(5, argv);
    // Both PATH words stay in the list, around TRAY, and "file.sl" is dropped; the lookup returns
    // the later one, "/b".
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[1].name, "TRAY");
    ASSERT_NE(FindProgramOption(options, "PATH"), nullptr);
    EXPECT_EQ(FindProgramOption(options, "PATH")->value, "/b");
    EXPECT_EQ(FindProgramOption(options, "SL"), nullptr);
}
