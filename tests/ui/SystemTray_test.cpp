/*
 * Tests CSystemTray against a fake backend, so no desktop tray is needed. The fake logs the calls
 * it receives and can send clicks; a click travels through CSystemTray to the command target set
 * on the window, which records the ids it is told to run. The tests read both logs, which also
 * shows calls that were left out. A backend's availability has to be set before Create.
 */
#include "ui/controls/SystemTray.h"

#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/Translator.h"
#include "ui/Commands.h"

namespace {

// Keeps the last icon and text it was given. Add reports success, so the failing case is produced
// through available instead.
struct FakeTray : ITrayBackend {
    bool available = true;
    std::vector<std::string> calls;
    QIcon shown;
    QString tip;
    bool IsAvailable() const override { return available; }
    bool Add(const QIcon& icon, const QString& text) override {
        calls.push_back("add");
        shown = icon;
        tip = text;
        return true;
    }
    void Remove() override { calls.push_back("remove"); }
    void SetIcon(const QIcon& icon) override {
        calls.push_back("icon");
        shown = icon;
    }
    // Plays the user's part by passing a click to the base, as a real backend would.
    void Click(Click click) { Clicked(click); }
};

struct RecordingTarget : ICommandTarget {
    std::vector<int> ran;
    // Accepts just the two commands of the tray menu and leaves the state untouched.
    bool UpdateCommand(int id, CommandState&) override {
        return id == CSystemTray::kOpenCommand || id == CSystemTray::kExitCommand;
    }
    void RunCommand(int id) override { ran.push_back(id); }
};

QIcon Solid(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

struct Tray {
    // Owned by the unique_ptr given to tray below; this pointer is only for looking at the fake.
    // It must be declared first, because the initializer of tray reads it.
    FakeTray* fake = new FakeTray;
    CSystemTray tray{std::unique_ptr<ITrayBackend>(fake)};
    QWidget window;
    RecordingTarget target;
    // The target is tied to the window and not to the tray, so commands reach it through the
    // window passed to Create.
    Tray() { SetCommandTarget(&window, &target); }
};

TEST(SystemTray, HideShowAndIconsWhileHidden) {
    Tray t;
    // 12 characters, 50 times x and an emoji of two UTF-16 units make 64, with the emoji at
    // indexes 62 and 63.
    const QString tip = QStringLiteral("QVOX v0.1.0 ") + QString(50, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    ASSERT_EQ(tip.size(), 63 + 1);  // the pair straddles the limit
    ASSERT_TRUE(t.tray.Create(&t.window, tip, Solid(Qt::red)));
    // Cutting at 63 would leave half of the emoji, so the tip ends before it, at 62.
    EXPECT_EQ(t.fake->tip, tip.left(62));
    EXPECT_EQ(CSystemTray::CutTip(QStringLiteral("QVOX v0.1.0")), QStringLiteral("QVOX v0.1.0"));

    t.tray.ShowIcon();  // shown already
    t.tray.HideIcon();
    t.tray.HideIcon();
    const QIcon grey = CSystemTray::GreyIcon(Solid(Qt::red));
    EXPECT_TRUE(t.tray.SetIcon(grey));  // kept while hidden
    t.tray.ShowIcon();
    // The repeated show and hide add nothing to the log. There is no "icon" entry either: an icon
    // set while hidden is stored and arrives with the next add.
    EXPECT_EQ(t.fake->calls, (std::vector<std::string>{"add", "remove", "add"}));
    // Copies of one QIcon share their cache key, so equal keys prove that this very icon was
    // handed over.
    EXPECT_EQ(t.fake->shown.cacheKey(), grey.cacheKey());
    const QColor g = grey.pixmap(16, 16).toImage().pixelColor(4, 4);
    EXPECT_TRUE(g.red() == g.green() && g.green() == g.blue() && g.red() > 0) << g.name().toStdString();

    t.tray.RemoveIcon();
    EXPECT_EQ(t.fake->calls.back(), "remove");
    // After RemoveIcon a new icon is refused, unlike after HideIcon, where it was kept.
    EXPECT_FALSE(t.tray.SetIcon(grey));
}

TEST(SystemTray, WithoutATrayCreateFailsAndNothingHappens) {
    Tray t;
    t.fake->available = false;
    EXPECT_FALSE(t.tray.Create(&t.window, QStringLiteral("QVOX"), Solid(Qt::red)));
    t.tray.HideIcon();
    t.tray.ShowIcon();
    EXPECT_FALSE(t.tray.SetIcon(Solid(Qt::blue)));
    t.fake->Click(ITrayBackend::Click::Double);
    // Not even a remove may reach a backend that was never added to.
    EXPECT_TRUE(t.fake->calls.empty());
    EXPECT_TRUE(t.target.ran.empty());
}

TEST(SystemTray, ClicksRunTheDefaultCommand) {
    Tray t;
    ASSERT_TRUE(t.tray.Create(&t.window, QStringLiteral("QVOX"), Solid(Qt::red)));
    t.fake->Click(ITrayBackend::Click::Double);
    t.fake->Click(ITrayBackend::Click::Double);
    EXPECT_EQ(t.target.ran, (std::vector<int>{32826, 32826}));
    // A tray that reports a single activation before the double click.
    t.target.ran.clear();
    // Both clicks belong to one gesture, so together they run the command once, not twice.
    t.fake->Click(ITrayBackend::Click::Single);
    t.fake->Click(ITrayBackend::Click::Double);
    EXPECT_EQ(t.target.ran, (std::vector<int>{32826}));
    t.fake->Click(ITrayBackend::Click::Middle);
    EXPECT_EQ(t.target.ran.size(), 1u);
}

TEST(SystemTray, RightClickShowsTheTranslatedMenu) {
    CTranslator german;
    german.LoadLanguage(0x0407);
    ScopedTranslator scoped(german);
    Tray t;
    ASSERT_TRUE(t.tray.Create(&t.window, QStringLiteral("QVOX"), Solid(Qt::red)));
    QStringList texts;
    bool openIsDefault = false;
    QObject::connect(&t.tray, &CSystemTray::menuShown, &t.tray, [&](QMenu* menu) {
        for (const QAction* action : menu->actions()) texts << action->text();
        openIsDefault = menu->defaultAction() == menu->actions().first();
        // The zero timer fires once the event loop runs again, when the menu is open and can take
        // keys. With the menu as context, the call is dropped if the menu is gone by then.
        QTimer::singleShot(0, menu, [menu] {
            menu->setActiveAction(menu->actions().last());
            QTest::keyClick(menu, Qt::Key_Return);
        });
    });
    // The checks follow at once, so the menu must have been answered when this returns. That needs
    // an event loop running inside the click.
    t.fake->Click(ITrayBackend::Click::Right);
    const QString open = QString::fromStdString(german.GetString(32826));
    ASSERT_FALSE(open.isEmpty());
    // The empty text in the middle is the separator. The exit string is compared only up to a tab.
    EXPECT_EQ(texts, (QStringList{open, QString(), QString::fromStdString(german.GetString(57665)).section('\t', 0, 0)}));
    EXPECT_NE(open, QStringLiteral("&Open"));
    EXPECT_TRUE(openIsDefault);
    EXPECT_EQ(t.target.ran, (std::vector<int>{57665}));
}

}  // namespace
