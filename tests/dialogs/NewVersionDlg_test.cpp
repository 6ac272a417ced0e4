// The new-version notice: what it shows with and without an updater, its
// layout in both palettes, the German texts, and the port's answer.
#include "dialogs/NewVersionDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/controls/SmallControls.h"

namespace {

// Checks the notice as a widget and then through its port. The dialog's form depends on two
// settings, UpdaterCommand and UrlHomePage, so each must be written before the dialog is built;
// the fixture starts with an updater and the default language. Clicks on the link end in ui.urls.
// The port's test finds the window among the application's top-level widgets and gets the choice
// through a callback.
class NewVersionDlgTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so settings is already in place when the command
    // is written.
    NewVersionDlgTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        CRegistrySettings::WriteString("Settings", "UpdaterCommand", "/usr/bin/qvox-updater");
    }
    // The widget's rectangle in the dialog's coordinates.
    static QRect In(const QWidget* dialog, const QWidget* child) {
        return QRect(child->mapTo(dialog, QPoint(0, 0)), child->size());
    }

    // Declared before scoped, which refers to it. A test can load another language into this same
    // object later, as GermanTexts does, without installing it again.
    CTranslator translator;
    ScopedTranslator scoped{translator};
    testsupport::IsolatedSettings settings;
    testsupport::FakeUserInterface ui;
};

TEST_F(NewVersionDlgTest, ShowsTheVersionAndOffersInstall) {
    CNewVersionDlg dialog("2.0", "beta", &ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "New version available");
    // Version and label are joined into one text: "2.0" and "beta" give "2.0 (beta)".
    EXPECT_EQ(dialog.VersionEdit()->text(), "2.0 (beta)");
    EXPECT_TRUE(dialog.VersionEdit()->isReadOnly());
    EXPECT_TRUE(dialog.Text()->text().startsWith("A new QVOX version is available for download now."));
    EXPECT_EQ(dialog.InstallButton()->text(), "Install");
    EXPECT_TRUE(dialog.InstallButton()->isVisible());
    EXPECT_TRUE(dialog.InstallButton()->isDefault());
    EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
    // Unlike the login window's links, which exist but stay hidden, this one is not created at
    // all, so callers must test for null.
    EXPECT_EQ(dialog.HomePageLink(), nullptr);

    // Inside the window, apart from each other and from the edit, in either
    // palette; the edit's text is drawn in its field.
    const QRect inside = dialog.rect();
    const QRect install = In(&dialog, dialog.InstallButton());
    const QRect cancel = In(&dialog, dialog.CancelButton());
    const QRect edit = In(&dialog, dialog.VersionEdit());
    for (const QRect& r : {install, cancel, edit, In(&dialog, dialog.Text())}) EXPECT_TRUE(inside.contains(r));
    EXPECT_FALSE(install.intersects(cancel));
    EXPECT_FALSE(install.intersects(edit) || cancel.intersects(edit));
    EXPECT_GE(install.width(), install.height());
    testsupport::ForEachPaletteGrab(&dialog, [&](const QImage& grab, const QPalette& colours, bool dark) {
        const QImage field = testsupport::GrabPart(grab, &dialog, dialog.VersionEdit());
        EXPECT_GT(testsupport::CountColor(field, colours.color(QPalette::Text), 60), 10) << dark;
        const QImage text = testsupport::GrabPart(grab, &dialog, dialog.Text());
        // The notice is a label, so its colour is WindowText, where the edit uses Text. It is much
        // longer than the version and has to show more than 50 matching pixels instead of 10.
        EXPECT_GT(testsupport::CountColor(text, colours.color(QPalette::WindowText), 60), 50) << dark;
    });
}

TEST_F(NewVersionDlgTest, TextsOfTheDatagramAreNeverMarkup) {
    CNewVersionDlg dialog("<b>2.0</b>", "<a href='x'>beta</a>", &ui);
    // The tags must come out letter for letter. The dialog need not be shown, as the edit's text
    // is set on construction.
    EXPECT_EQ(dialog.VersionEdit()->text(), "<b>2.0</b> (<a href='x'>beta</a>)");
}

TEST_F(NewVersionDlgTest, WithoutAnUpdaterThePackageManagerIsNamed) {
    // Replaces the command written by the fixture's constructor, before either dialog is built.
    CRegistrySettings::WriteString("Settings", "UpdaterCommand", "");
    {
        CNewVersionDlg dialog("2.0", "beta", &ui);
        dialog.show();
        EXPECT_FALSE(dialog.InstallButton()->isVisible());
        // Install is hidden rather than missing, and Cancel takes over as the default button, so
        // Enter still has a visible target.
        EXPECT_TRUE(dialog.CancelButton()->isDefault());
        EXPECT_TRUE(dialog.Text()->text().contains("package manager"));
        EXPECT_EQ(dialog.HomePageLink(), nullptr);
    }
    CRegistrySettings::WriteString("Settings", "UrlHomePage", "https://example.invalid/qvox");
    CNewVersionDlg dialog("2.0", "beta", &ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // An assertion and not an expectation, because the pointer is used in the lines below.
    ASSERT_NE(dialog.HomePageLink(), nullptr);
    EXPECT_TRUE(dialog.HomePageLink()->isVisible());
    EXPECT_TRUE(dialog.rect().contains(In(&dialog, dialog.HomePageLink())));
    testsupport::SaveImage(testsupport::Grab(&dialog), "homepage");
    QTest::mouseClick(dialog.HomePageLink(), Qt::LeftButton);
    EXPECT_EQ(ui.urls, (std::vector<std::string>{"https://example.invalid/qvox"}));
}

TEST_F(NewVersionDlgTest, GermanTexts) {
    // Reloads the translator that scoped already installed; it has to happen before the dialog
    // takes its texts.
    translator.LoadLanguage(0x0407);
    CNewVersionDlg dialog("2.0", "beta", &ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Neue Version verfügbar");
    EXPECT_TRUE(dialog.Text()->text().startsWith("Eine neue QVOX-Version"));
    EXPECT_EQ(dialog.InstallButton()->text(), "Installieren");
    EXPECT_EQ(dialog.CancelButton()->text(), "Abbrechen");
    // The longer texts still fit.
    for (QWidget* w : {static_cast<QWidget*>(dialog.InstallButton()), static_cast<QWidget*>(dialog.CancelButton())}) {
        EXPECT_TRUE(dialog.rect().contains(In(&dialog, w)));
        // A button narrower than its size hint would cut its text. "Installieren" has 12 letters
        // where "Install" has 7, so a width fixed for English would fail here.
        EXPECT_GE(w->width(), w->sizeHint().width());
    }
    EXPECT_FALSE(In(&dialog, dialog.InstallButton()).intersects(In(&dialog, dialog.CancelButton())));
    testsupport::SaveImage(testsupport::Grab(&dialog), "de");
}

TEST_F(NewVersionDlgTest, ThePortAnswersWhetherInstallWasChosen) {
    CNewVersionDialogs port(&ui);
    std::vector<bool> answers;
    // Both returns build the same QPointer type, since the lambda's return type is deduced from
    // them. A null result means that no notice is visible.
    const auto shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CNewVersionDlg*>(w); d && d->isVisible()) return QPointer<CNewVersionDlg>(d);
        return QPointer<CNewVersionDlg>();
    };
    for (const bool install : {true, false}) {
        // Returns while the window is still open, so the test can look it up and click; the answer
        // comes later through the callback.
        port.ShowNewVersion("2.0", "beta", [&](bool chosen) { answers.push_back(chosen); });
        QPointer<CNewVersionDlg> dialog = shown();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isModal());
        (install ? dialog->InstallButton() : dialog->CancelButton())->click();
        // No event loop runs here, so a deletion requested with deleteLater() would stay pending.
        // Sending the DeferredDelete events by hand carries it out, and the null pointer then
        // shows that the closed window does not linger.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }
    // One answer for each window, in order. The extra parentheses keep the macro from splitting
    // its arguments at the comma in the braces.
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

}  // namespace
