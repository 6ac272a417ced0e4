/*
 * Drives the IRC connections dialog and its edit form over isolated settings, and checks what the
 * widgets show as well as what reaches the settings. Each test builds its own Fixture and starts
 * the connections before it opens a dialog on them. One test carries values from the form through
 * the dialog, then reads them back from the stored settings, the connection set and the list's
 * columns. The other grabs both windows under a light and a dark palette and measures the images.
 * Stored connections are read by numbers from 1, while the dialog's rows count from 0.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include "dialogs/IrcConnectionsDlg.h"
#include "foundation/net/HostNameLookup.h"
#include "launch/irc/IrcConnections.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"

namespace {

struct Fixture {
    testsupport::IsolatedSettings settings;
    platform::PollEventLoop loop;
    // The order of the members matters: the lookup takes the loop, and the connections take both,
    // so each is built before its user and destroyed after it.
    HostNameLookup lookup{loop};
    CIrcConnections connections{{loop, platform::CurrentClock(), lookup, [](const std::string&) {}}};
};

}  // namespace

TEST(IrcConnectionsDlg, AddEditAndRemoveLandInTheSettingsWithThePasswordProtected) {
    Fixture f;
    f.connections.Start();
    CIrcConnectionsDlg dialog(f.connections);

    CIrcConnectionDlg edit(IrcConnectionSettings{}, &dialog);
    EXPECT_EQ(edit.PasswordEdit()->echoMode(), QLineEdit::Password);
    edit.NameEdit()->setText("Home");
    edit.HostEdit()->setText(" irc.example ");
    edit.PasswordEdit()->setText("sesame");
    // The quotes keep a name with a space together, so this text gives two channels, not three.
    edit.ChannelsEdit()->setText("#a \"#b c\"");
    IrcConnectionSettings values = edit.Values();
    EXPECT_EQ(values.host, "irc.example");
    EXPECT_EQ(values.channels, (std::vector<std::string>{"#a", "#b c"}));
    values.autoConnect = false;  // nothing to connect to here
    dialog.AddConnection(values);

    EXPECT_EQ(IrcConnectionSettings::Read(1), values);
    // Read gives the password back in plain, so only the raw file can show that it is not stored
    // that way.
    EXPECT_EQ(testsupport::ReadFile(f.settings.SettingsFile()).find("sesame"), std::string::npos);
    ASSERT_EQ(f.connections.Count(), 1u);
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), QStringLiteral("irc.example:6697 (TLS)"));
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(2), QStringLiteral("idle"));

    values.name = "Second";
    dialog.AddConnection(values);
    values.port = 6667;
    values.tls = false;
    dialog.ReplaceConnection(0, values);
    EXPECT_EQ(IrcConnectionSettings::Read(1).port, 6667u);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), QStringLiteral("irc.example:6667"));

    dialog.RemoveConnection(0);
    EXPECT_EQ(IrcConnectionSettings::Read(1).name, "Second");
    // The second connection moved up to number 1; its old number must read as empty, or it would
    // be stored twice.
    EXPECT_TRUE(IrcConnectionSettings::Read(2).host.empty());
    EXPECT_EQ(f.connections.Count(), 1u);
}

TEST(IrcConnectionsDlg, BothWindowsLookTidyInLightAndDark) {
    Fixture f;
    IrcConnectionSettings values;
    values.name = "Home";
    values.host = "irc.example";
    values.autoConnect = false;
    IrcConnectionSettings::WriteAll({values});
    f.connections.Start();
    for (const bool dark : {false, true}) {
        // In force before either window is built, and until both are grabbed.
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        CIrcConnectionsDlg dialog(f.connections);
        dialog.show();
        const QImage list = testsupport::Grab(&dialog);
        testsupport::SaveImage(list, dark ? "list-dark" : "list-light");
        EXPECT_GE(list.width() / list.devicePixelRatio(), 560);
        // The list's base colour fills most of the list.
        const QColor base = (dark ? testsupport::DarkPalette() : testsupport::LightPalette()).color(QPalette::Base);
        EXPECT_GT(testsupport::CountColor(list, base), list.width() * list.height() / 4);

        CIrcConnectionDlg edit(values, &dialog);
        edit.show();
        const QImage form = testsupport::Grab(&edit);
        testsupport::SaveImage(form, dark ? "edit-dark" : "edit-light");
        EXPECT_LT(form.width() / form.devicePixelRatio(), 700);
    }
}
