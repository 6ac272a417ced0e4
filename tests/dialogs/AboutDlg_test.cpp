// The About box: credits with version and build time, the picture from
// "splash.bmp" or drawn, and the links from the settings.
#include "dialogs/AboutDlg.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <fstream>
#include <random>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/Translator.h"
#include "program/BuildTime.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/controls/SmallControls.h"

namespace {

using testsupport::FakeUserInterface;

class AboutDlgTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the texts are loaded once the translator is
    // already in use. A dialog made in a test finds them ready.
    AboutDlgTest() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }
    // The temporary folder takes the place of the one searched for "splash.bmp", so each test
    // decides whether there is a picture.
    CAboutDlg::Services Services() { return {&ui, folder.path()}; }

    CTranslator translator;
    ScopedTranslator scoped{translator};
    testsupport::IsolatedSettings settings;
    testsupport::TempDir folder;
    FakeUserInterface ui;
};

TEST_F(AboutDlgTest, CreditsNameVersionFirstAndBuildTimeLast) {
    CAboutDlg dialog(Services());
    const QStringList lines = dialog.CreditsEdit()->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 39);
    const std::string version = CStringEx::LoadTranslated(101);
    // Without this check a missing string 101 would go unnoticed, since the first line would then
    // be compared with an equally empty version.
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(lines.front().toStdString(), "\t\t\tQVOX " + version);
    EXPECT_EQ(lines.back().toStdString(), std::string("Creation-Time: ") + BuildTimeText() + " ");
    EXPECT_TRUE(dialog.CreditsEdit()->isReadOnly());
    // No percent sign may remain, which shows that each placeholder of the credits was filled in.
    EXPECT_EQ(AboutCreditsText("v", "t").find("%"), std::string::npos);
}

TEST_F(AboutDlgTest, LinksHiddenWhileTheirSettingsAreEmpty) {
    {
        CAboutDlg dialog(Services());
        // A child widget counts as visible only when its window is shown, so without show() the
        // checks below would pass for any setting.
        dialog.show();
        for (int i = 0; i < CAboutDlg::kLinkCount; ++i) EXPECT_FALSE(dialog.Link(i)->isVisible()) << i;
    }
    // Written before the next dialog is built. Only link 0 gets a target, so links 1 and 2 have to
    // stay hidden.
    CRegistrySettings::WriteString("Settings", "UrlHomePage", "https://example.invalid/");
    CAboutDlg dialog(Services());
    dialog.show();
    CStaticEx* link = dialog.Link(0);
    ASSERT_TRUE(link->isVisible());
    EXPECT_FALSE(dialog.Link(1)->isVisible());
    EXPECT_FALSE(dialog.Link(2)->isVisible());
    EXPECT_EQ(link->text(), QStringLiteral("https://example.invalid/"));
    // The click goes to the fake interface, which records the address instead of opening a
    // browser.
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_EQ(ui.urls, std::vector<std::string>{"https://example.invalid/"});
    EXPECT_TRUE(link->IsVisited());
}

TEST_F(AboutDlgTest, RefusedLinkTargetNeverReachesTheOpener) {
    CRegistrySettings::WriteString("Settings", "UrlSponsor", "file:///etc/passwd");
    CAboutDlg dialog(Services());
    // Called directly because the dialog is not shown and a mouse click needs a visible link. The
    // file address gives one message to the user and no entry in urls.
    dialog.Link(2)->OnClicked();
    EXPECT_TRUE(ui.urls.empty());
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(AboutDlgTest, SplashBmpShowsAtItsLogicalSize) {
    QImage splash(64, 48, QImage::Format_RGB32);
    splash.fill(QColor(255, 0, 0));
    // Has to be on disk before the dialog is built from the folder.
    ASSERT_TRUE(splash.save(QString::fromStdString((folder / "splash.bmp").string()), "BMP"));
    CAboutDlg dialog(Services());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage grab = testsupport::Grab(dialog.Picture());
    // The red area measures exactly 64 by 48, so the picture is neither stretched to its label nor
    // cut off.
    EXPECT_EQ(testsupport::ColorBounds(grab, QColor(255, 0, 0)).size(), QSize(64, 48));
    testsupport::SaveImage(testsupport::Grab(&dialog), "splash");
}

TEST_F(AboutDlgTest, UnreadableSplashLeavesThePictureEmptySilently) {
    std::string noise(4096, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(93);
    for (char& c : noise) c = char(random());
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // the dialog reads it.
    std::ofstream(folder / "splash.bmp", std::ios::binary) << noise;
    CAboutDlg dialog(Services());
    // A splash file that can't be read does not bring back the drawn picture; that one appears
    // only when the file is absent, as the next test shows.
    EXPECT_TRUE(dialog.Picture()->pixmap().isNull());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(AboutDlgTest, DrawnPictureWithoutSplashInLightAndDark) {
    CRegistrySettings::WriteString("Settings", "UrlHomePage", "https://example.invalid/");
    CRegistrySettings::WriteString("Settings", "UrlSponsor", "https://sponsor.invalid/");
    for (const auto& [name, palette] :
         {std::pair{"light", testsupport::LightPalette()}, std::pair{"dark", testsupport::DarkPalette()}}) {
        // Set before the dialog is built, so that both the drawing and the link colours come from
        // this palette, and put back at the end of each round.
        testsupport::ScopedPalette scoped(palette);
        CAboutDlg dialog(Services());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_FALSE(dialog.Picture()->pixmap().isNull());
        const QImage picture = testsupport::Grab(dialog.Picture());
        EXPECT_GT(testsupport::CountColor(picture, Qt::white, 40), 100) << name;
        // Blue links on a light window, the palette's link colour on a dark one.
        const QColor link = std::string(name) == "light" ? QColor(0, 0, 255) : palette.color(QPalette::Link);
        // Any match is enough here: the letters are thin and smoothed, so few pixels have the full
        // link colour.
        EXPECT_GT(testsupport::CountColor(testsupport::Grab(dialog.Link(0)), link, 60), 0) << name;
        testsupport::SaveImage(testsupport::Grab(&dialog), name);
    }
}

}  // namespace
