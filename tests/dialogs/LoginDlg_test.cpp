// The login window's widgets: masked password, links only with addresses,
// Enter as Login, the check boxes written when clicked, the look in both
// palettes, and the port's results.
#include "dialogs/LoginDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "master/MasterConnection.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/controls/PasswordEdit.h"
#include "ui/controls/SmallControls.h"

namespace {

class LoginDlgTest : public ::testing::Test {
protected:
    master::CLoginController::Services Services() {
        master::CLoginController::Services services(loop, connection, timer1000, management);
        services.workingDir = settings.Dir();
        return services;
    }
    static QRect In(const QWidget* dialog, const QWidget* child) {
        return QRect(child->mapTo(dialog, QPoint(0, 0)), child->size());
    }

    testsupport::IsolatedSettings settings;
    testsupport::FakeUserInterface ui;
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CEventSource timer100{kEventTimer100};
    CEventSource timer1000{kEventTimer1000};
    CEventSource management{kEventManagement};
    master::CMasterServerConnectionNew connection{
        master::CMasterServerConnectionNew::Services(loop, clock, timer100, management)};
};

TEST_F(LoginDlgTest, FieldsFromTheSettingsAndAMaskedPassword) {
    CRegistrySettings::WriteString("Managment", "UserEMail", "me@example.org");
    CRegistrySettings::WriteDword("Managment", "SavePassword", 1);
    CRegistrySettings::WriteLoginPassword("s3cret");
    CQVOX_Login dialog(Services(), ui);
    EXPECT_FALSE(dialog.Open());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "QVOX Login");
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(dialog.EmailEdit()->text(), "me@example.org");
    EXPECT_EQ(dialog.PasswordEdit()->Password(), "s3cret");
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_NE(dialog.PasswordEdit()->displayText(), "s3cret");
    EXPECT_TRUE(dialog.SavePasswordBox()->isChecked());
    EXPECT_FALSE(dialog.AutoLoginBox()->isChecked());
    EXPECT_TRUE(dialog.LoginButton()->isDefault());
    // No addresses: no links.
    EXPECT_FALSE(dialog.RegisterLink()->isVisible());
    EXPECT_FALSE(dialog.ForgotLink()->isVisible());

    // Inside the window and apart, in either palette; the edits follow it.
    const QRect login = In(&dialog, dialog.LoginButton());
    const QRect offline = In(&dialog, dialog.OfflineButton());
    for (const QWidget* w : std::initializer_list<const QWidget*>{dialog.EmailEdit(), dialog.PasswordEdit(),
                                                                  dialog.AutoLoginBox(), dialog.SavePasswordBox(),
                                                                  dialog.LoginButton(), dialog.OfflineButton()})
        EXPECT_TRUE(dialog.rect().contains(In(&dialog, w)));
    EXPECT_FALSE(login.intersects(offline));
    testsupport::ForEachPaletteGrab(&dialog, [&](const QImage& grab, const QPalette& colours, bool dark) {
        const QImage field = testsupport::GrabPart(grab, &dialog, dialog.EmailEdit());
        EXPECT_GT(testsupport::CountColor(field, colours.color(QPalette::Base), 16), field.width() * field.height() / 2)
            << dark;
        EXPECT_GT(testsupport::CountColor(field, colours.color(QPalette::Text), 60), 10) << dark;
    });
}

TEST_F(LoginDlgTest, EveryTextInTheChosenLanguage) {
    CTranslator german;
    german.LoadLanguage(0x0407);
    ScopedTranslator scoped(german);
    CRegistrySettings::WriteString("Settings", "UrlRegister", "https://example.invalid/register");
    CRegistrySettings::WriteString("Settings", "UrlForgotPassword", "https://example.invalid/forgot");
    CQVOX_Login dialog(Services(), ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "QVOX-Anmeldung");
    EXPECT_EQ(dialog.LoginButton()->text(), "Anmelden");
    EXPECT_EQ(dialog.OfflineButton()->text(), "Offline");
    EXPECT_EQ(dialog.AutoLoginBox()->text(), "Beim Start automatisch anmelden");
    EXPECT_EQ(dialog.SavePasswordBox()->text(), "Passwort speichern");
    EXPECT_EQ(dialog.RegisterLink()->text(), "Registrieren");
    EXPECT_EQ(dialog.ForgotLink()->text(), "Passwort vergessen");
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("E-Mail:") && labels.contains("Passwort:")) << labels.join('|').toStdString();
    testsupport::SaveImage(testsupport::Grab(&dialog), "de");
}

TEST_F(LoginDlgTest, LinksWithAddressesAndCheckBoxesWrittenWhenClicked) {
    CRegistrySettings::WriteString("Settings", "UrlRegister", "https://example.invalid/register");
    CRegistrySettings::WriteString("Settings", "UrlForgotPassword", "https://example.invalid/forgot");
    CQVOX_Login dialog(Services(), ui);
    dialog.Open();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.RegisterLink()->isVisible());
    EXPECT_TRUE(dialog.ForgotLink()->isVisible());
    EXPECT_FALSE(In(&dialog, dialog.RegisterLink()).intersects(In(&dialog, dialog.ForgotLink())));
    QTest::mouseClick(dialog.ForgotLink(), Qt::LeftButton);
    EXPECT_EQ(ui.urls, std::vector<std::string>{"https://example.invalid/forgot"});
    testsupport::SaveImage(testsupport::Grab(&dialog), "links");

    QTest::mouseClick(dialog.AutoLoginBox(), Qt::LeftButton);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 0), 1u);
    QTest::mouseClick(dialog.SavePasswordBox(), Qt::LeftButton);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "SavePassword", 0), 1u);
    QTest::mouseClick(dialog.AutoLoginBox(), Qt::LeftButton);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 1), 0u);
}

TEST_F(LoginDlgTest, EnterRunsTheLoginAndOfflineEnds) {
    CQVOX_Login dialog(Services(), ui);
    dialog.Open();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.EmailEdit()->setFocus();
    QTest::keyClicks(dialog.EmailEdit(), "me@example.org");
    QTest::keyClick(dialog.EmailEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.Controller().IsRunning());
    EXPECT_FALSE(dialog.EmailEdit()->isEnabled());
    EXPECT_FALSE(dialog.LoginButton()->isEnabled());
    EXPECT_TRUE(dialog.OfflineButton()->isEnabled());
    dialog.OfflineButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), master::CLoginController::kOffline);
}

TEST_F(LoginDlgTest, ThePortEndsOfflineAtOnceOrCancelled) {
    CQtLoginDialog port(Services(), ui);
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    CRegistrySettings::WriteDword("Managment", "Offline", 1);
    core::ILoginDialog::Result result = port.Run();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.choice, core::ILoginDialog::kWorkOffline);
    EXPECT_FALSE(port.IsOpen());

    CRegistrySettings::WriteDword("Managment", "AutoLogin", 0);
    bool openMeanwhile = false;
    QTimer::singleShot(0, [&] {
        openMeanwhile = port.IsOpen();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CQVOX_Login*>(w); d && d->isVisible()) d->reject();
    });
    result = port.Run();
    EXPECT_TRUE(openMeanwhile);
    EXPECT_FALSE(result.ok);
}

}  // namespace
