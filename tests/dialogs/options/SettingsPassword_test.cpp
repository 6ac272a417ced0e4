// The settings password without widgets: the prompt's check and the change
// flow against an isolated settings file.
#include "dialogs/options/SettingsPassword.h"

#include <gtest/gtest.h>

#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"

using options::SettingsPasswordRules;

namespace {

// Sets, checks and removes the password through SettingsPasswordRules, and looks at the stored
// bytes to confirm each step. Change stores a digest or removes it, and MayOpen calls its prompt
// only if a password is set and reports a wrong one through the user interface. The tests mostly
// use a new rules object for each call, so what links the calls is the settings store. The fixture
// counts prompts, which lets a test prove that the user was not asked at all.
class SettingsPasswordTest : public ::testing::Test {
protected:
    SettingsPasswordTest() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }

    static std::string StoredHex() {
        std::string bytes;
        CRegistrySettings::ReadBinaryArray("Settings", "SettingsPassword", bytes);
        return testsupport::ToHex(bytes);
    }
    // The prompt answered with typed (none: cancelled); whether the sheet opens.
    bool Open(std::optional<std::string> typed) {
        return SettingsPasswordRules().MayOpen(
            [&] {
                ++prompts;
                return typed;
            },
            ui);
    }

    // Declared before scoped, which refers to it, and so destroyed after it.
    CTranslator translator;
    ScopedTranslator scoped{translator};
    testsupport::IsolatedSettings settings;
    testsupport::FakeUserInterface ui;
    int prompts = 0;
};

TEST_F(SettingsPasswordTest, NewPasswordIsItsDigestAndLocksTheSheet) {
    SettingsPasswordRules rules;
    EXPECT_FALSE(rules.OldPasswordEnabled());
    EXPECT_TRUE(Open(std::nullopt));
    EXPECT_EQ(prompts, 0);
    // No password set: the disabled old field's text does not matter.
    EXPECT_EQ(rules.Change("", "p\xc3\xa4ss", "p\xc3\xa4ss"), 0u);
    EXPECT_EQ(StoredHex(), "9cb017269b4d82e205ab28e304372ea6");  // md5sum of the UTF-8 bytes
    // A new object sees the password, so the state comes from the store and not from the object
    // that changed it.
    EXPECT_TRUE(SettingsPasswordRules().OldPasswordEnabled());

    EXPECT_FALSE(Open(std::nullopt));  // cancelled: nothing said
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(Open("pass"));
    // One message in total: the wrong password produced it, the cancelled prompt added none.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Invalid Password");
    EXPECT_TRUE(Open("p\xc3\xa4ss"));
    // Cancelled, wrong and right make three; the first Open came before any password existed and
    // did not prompt.
    EXPECT_EQ(prompts, 3);
}

TEST_F(SettingsPasswordTest, RefusalsWriteNothing) {
    ASSERT_EQ(SettingsPasswordRules().Change("", "secret", "secret"), 0u);
    EXPECT_EQ(StoredHex(), "5ebe2294ecd0e0f08eab7690d2a6ee69");
    // Comparing the whole file catches a write to any entry, not just to the password.
    const std::string before = testsupport::ReadFile(settings.SettingsFile());
    struct Case {
        const char* old;
        const char* fresh;
        const char* confirm;
        unsigned refusal;
    };
    // The third case matters because an empty new password means removal: without the right old
    // one it must be refused, or anyone could clear the password.
    const Case cases[] = {
        {"secret", "new1", "new2", SettingsPasswordRules::kStrMismatch},
        {"wrong", "new", "new", SettingsPasswordRules::kStrInvalidPassword},
        {"", "", "", SettingsPasswordRules::kStrInvalidPassword},
        // The mismatch is found first, even with a wrong old password.
        {"wrong", "a", "b", SettingsPasswordRules::kStrMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        EXPECT_EQ(SettingsPasswordRules().Change(c.old, c.fresh, c.confirm), c.refusal);
        EXPECT_EQ(testsupport::ReadFile(settings.SettingsFile()), before);
    }
}

TEST_F(SettingsPasswordTest, EmptyNewPasswordRemovesIt) {
    ASSERT_EQ(SettingsPasswordRules().Change("", "secret", "secret"), 0u);
    EXPECT_EQ(SettingsPasswordRules().Change("secret", "", ""), 0u);
    // Removal leaves no digest bytes, rather than the digest of an empty string.
    EXPECT_EQ(StoredHex(), "");
    EXPECT_TRUE(Open("anything"));
    EXPECT_EQ(prompts, 0);
}

TEST_F(SettingsPasswordTest, DigestOfAnotherLengthIsNoPassword) {
    // 15 bytes are one short of an MD5 digest's 16, so the entry counts as no password and the
    // sheet opens without a prompt.
    CRegistrySettings::WriteBinary("Settings", "SettingsPassword", "0123456789abcde", 15);
    EXPECT_FALSE(SettingsPasswordRules().OldPasswordEnabled());
    EXPECT_TRUE(Open("x"));
    EXPECT_EQ(prompts, 0);
}

}  // namespace
