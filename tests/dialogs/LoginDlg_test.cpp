// The login window's widgets: masked password, links only with addresses,
// Enter as Login, the check boxes written when clicked, the look in both
// palettes, and the port's results.
#include "dialogs/LoginDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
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

// Drives the login window and its port with real Qt events, against settings and a user interface
// that belong to the test. The usual path is to write the settings, build the window from
// Services(), show it, and wait until it is exposed before geometry or clicks are checked. The
// effects are read back from the settings, from ui.urls and from the window's result. The last
// test goes through CQtLoginDialog instead, whose Open() answers at once, blocks, or returns with
// the window open, depending on the settings and on whether an event loop runs.
class LoginDlgTest : public ::testing::Test {
protected:
    master::CLoginController::Services Services() {
        master::CLoginController::Services services(loop, connection, timer1000, management);
        services.workingDir = settings.Dir();
        return services;
    }
    // mapTo() needs dialog to be an ancestor of child. The rectangles then share one coordinate
    // system, so they can be tested against each other and against dialog->rect().
    static QRect In(const QWidget* dialog, const QWidget* child) {
        return QRect(child->mapTo(dialog, QPoint(0, 0)), child->size());
    }

    // Members are built in this order and destroyed in reverse: connection comes last because its
    // initialiser uses loop, clock, timer100 and management.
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
    // The section is spelt "Managment" here and wherever the window reads it; a corrected spelling
    // in one place would leave the fields below unfilled.
    CRegistrySettings::WriteString("Managment", "UserEMail", "me@example.org");
    CRegistrySettings::WriteDword("Managment", "SavePassword", 1);
    CRegistrySettings::WriteLoginPassword("s3cret");
    CQVOX_Login dialog(Services(), ui);
    // AutoLogin is not set, so Open() returns false and the test goes on to show the window
    // itself.
    EXPECT_FALSE(dialog.Open());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "QVOX Login");
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(dialog.EmailEdit()->text(), "me@example.org");
    EXPECT_EQ(dialog.PasswordEdit()->Password(), "s3cret");
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    // displayText() is what the edit draws, so this checks the masking itself and not just the
    // mode that asks for it.
    EXPECT_NE(dialog.PasswordEdit()->displayText(), "s3cret");
    EXPECT_TRUE(dialog.SavePasswordBox()->isChecked());
    EXPECT_FALSE(dialog.AutoLoginBox()->isChecked());
    EXPECT_TRUE(dialog.LoginButton()->isDefault());
    // No addresses: no links.
    EXPECT_FALSE(dialog.RegisterLink()->isVisible());
    // A child of a hidden window is never visible, so these checks say something about the links
    // only because the window is already shown.
    EXPECT_FALSE(dialog.ForgotLink()->isVisible());

    // Inside the window and apart, in either palette; the edits follow it.
    const QRect login = In(&dialog, dialog.LoginButton());
    const QRect offline = In(&dialog, dialog.OfflineButton());
    // The list type is spelt out because the accessors return pointers to different widget
    // classes, from which a braced list cannot deduce one element type.
    for (const QWidget* w : std::initializer_list<const QWidget*>{dialog.EmailEdit(), dialog.PasswordEdit(),
                                                                  dialog.AutoLoginBox(), dialog.SavePasswordBox(),
                                                                  dialog.LoginButton(), dialog.OfflineButton()})
        EXPECT_TRUE(dialog.rect().contains(In(&dialog, w)));
    EXPECT_FALSE(login.intersects(offline));
    testsupport::ForEachPaletteGrab(&dialog, [&](const QImage& grab, const QPalette& colours, bool dark) {
        const QImage field = testsupport::GrabPart(grab, &dialog, dialog.EmailEdit());
        // More than half of the field must have the palette's base colour: a grab of 200 by 24
        // pixels has 4800, so over 2400 must match. The next check asks for more than 10 in the
        // text colour, which shows that the address is drawn.
        EXPECT_GT(testsupport::CountColor(field, colours.color(QPalette::Base), 16), field.width() * field.height() / 2)
            << dark;
        EXPECT_GT(testsupport::CountColor(field, colours.color(QPalette::Text), 60), 10) << dark;
    });
}

TEST_F(LoginDlgTest, EveryTextInTheChosenLanguage) {
    CTranslator german;
    german.LoadLanguage(0x0407);
    // Installed before the window is built. german is declared first and so outlives both the
    // scope and the window.
    ScopedTranslator scoped(german);
    // With both addresses set the links are visible too, so the saved picture shows every text.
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
    // The captions of the two edits are looked for among all the labels, so their order does not
    // matter; a failure prints the texts found.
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
    // The click must reach the fake user interface with the address of this link, and only that
    // one: the vector is compared whole.
    QTest::mouseClick(dialog.ForgotLink(), Qt::LeftButton);
    EXPECT_EQ(ui.urls, std::vector<std::string>{"https://example.invalid/forgot"});
    testsupport::SaveImage(testsupport::Grab(&dialog), "links");

    // On the box itself: a box stretched wider than its text takes no click
    // at its middle with a narrow font.
    const auto click = [](QAbstractButton* box) {
        // Half the height is used for both coordinates, which lands on the indicator at the left
        // end: a box 20 pixels high is clicked at (10, 10), however wide it is.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    };
    click(dialog.AutoLoginBox());
    // The default passed to each read is the opposite of the expected value, 0 where 1 is expected
    // and 1 where 0 is, so a value that was never written fails the check.
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 0), 1u);
    click(dialog.SavePasswordBox());
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "SavePassword", 0), 1u);
    // The second click on the same box clears it; the 0 must be written as well, not just the 1.
    click(dialog.AutoLoginBox());
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 1), 0u);
}

TEST_F(LoginDlgTest, EnterRunsTheLoginAndOfflineEnds) {
    CQVOX_Login dialog(Services(), ui);
    dialog.Open();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.EmailEdit()->setFocus();
    QTest::keyClicks(dialog.EmailEdit(), "me@example.org");
    // The key goes to the edit and not to the button. Login is the default button, so Return in a
    // field has to start it.
    QTest::keyClick(dialog.EmailEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.Controller().IsRunning());
    // While the login runs the address and the Login button are locked, so it cannot be started
    // twice; Offline stays usable as the way out.
    EXPECT_FALSE(dialog.EmailEdit()->isEnabled());
    EXPECT_FALSE(dialog.LoginButton()->isEnabled());
    EXPECT_TRUE(dialog.OfflineButton()->isEnabled());
    dialog.OfflineButton()->click();
    // Two results differ only in case: result() is Qt's dialog code, Result() the controller's.
    // Going offline also closes with Accepted, so only Result() tells it from a login.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), master::CLoginController::kOffline);
}

TEST_F(LoginDlgTest, ThePortEndsOfflineAtOnceOrWaitsOnlyBeforeTheLoop) {
    CQtLoginDialog port(Services(), ui);
    std::vector<core::ILoginDialog::Result> ends;
    const auto record = [&](core::ILoginDialog::Result result) { ends.push_back(result); };
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    // With both values set no window is needed: the answer arrives inside Open(), which is why
    // ends is checked right after the call.
    CRegistrySettings::WriteDword("Managment", "Offline", 1);
    port.Open(record);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].ok);
    EXPECT_EQ(ends[0].choice, core::ILoginDialog::kWorkOffline);
    EXPECT_FALSE(port.IsOpen());

    // Start-up: no loop runs, so the window is the loop; closing it cancels.
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 0);
    bool openMeanwhile = false;
    // Must be armed before Open(), which blocks in this case. The timer fires inside the window's
    // own loop, notes that the port is open and rejects the window; without it Open() would not
    // return.
    QTimer::singleShot(0, [&] {
        openMeanwhile = port.IsOpen();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CQVOX_Login*>(w); d && d->isVisible()) d->reject();
    });
    port.Open(record);
    EXPECT_TRUE(openMeanwhile);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_FALSE(ends[1].ok);
    EXPECT_FALSE(port.IsOpen());

    // With the loop running (here inside a timer of it), Open returns at
    // once: the loop's timers go on, no loop runs inside another, and the
    // end comes when the user chooses.
    QEventLoop loop;
    int ticks = 0;
    int deepest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        // loopLevel() counts the nested event loops of the thread. loop.exec() alone makes it 1;
        // if Open() ran a loop of its own, a tick inside it would see 2.
        deepest = std::max(deepest, QThread::currentThread()->loopLevel());
    });
    // A tick each 10 ms gives about 30 before the answer at 300 ms. The check asks for more than
    // 5, which leaves room for a slow machine.
    tick.start(10);
    QTimer::singleShot(0, [&] {
        port.Open(record);
        EXPECT_TRUE(port.IsOpen());
        ASSERT_NE(port.Window(), nullptr);
        EXPECT_TRUE(port.Window()->isVisible());
        EXPECT_TRUE(port.Window()->isModal());
        // The second call must neither answer nor replace anything: ends still holds 2 entries at
        // 300 ms, and the click adds just one.
        port.Open(record);  // one window at a time
    });
    QTimer::singleShot(300, [&] {
        EXPECT_EQ(ends.size(), 2u);
        ASSERT_NE(port.Window(), nullptr);
        // The answer is delivered during the click, so the third entry is there on the next line
        // without another turn of the loop.
        port.Window()->OfflineButton()->click();
        ASSERT_EQ(ends.size(), 3u);
        EXPECT_TRUE(ends[2].ok);
        EXPECT_EQ(ends[2].choice, core::ILoginDialog::kWorkOffline);
        // Quits from a later turn of the loop, so that the click and this handler have returned
        // first.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(deepest, 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Window(), nullptr);

    // A window still open when the port goes closes without an answer.
    auto other = std::make_unique<CQtLoginDialog>(Services(), ui);
    QTimer::singleShot(0, [&] {
        // Opened from within the loop, since outside one Open() would block as in the start-up
        // case.
        other->Open(record);
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
    // The QPointer becomes null when the window is destroyed. No events are processed between
    // reset() and the check, so the port must delete the window directly; deleteLater() would not
    // be enough.
    QPointer<CQVOX_Login> left = other->Window();
    ASSERT_TRUE(left);
    other.reset();
    EXPECT_FALSE(left);
    EXPECT_EQ(ends.size(), 3u);
}

}  // namespace
