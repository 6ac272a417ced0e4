// The menu bar built from the command table: every command of the menu once,
// with its key, pop-up and owner; the router's actions carry the keys; the
// pop-up titles are translated and the keys are not.
#include "views/MainMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <set>

#include "foundation/text/Translator.h"
#include "program/AppCommands.h"
#include "ui/Commands.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "views/FrameCommands.h"

namespace {

// What one menu command must look like in the table. The rows of kMenu are written out by hand
// instead of being derived from MainMenuItems(), so a change to an id, key, pop-up or owner there
// fails here until it is repeated in kMenu.
struct Expected {
    int id;
    // Compared with QKeySequence::toString(), whose default is the portable form, such as
    // "Ctrl+M". An empty string stands for a command without a key, because an empty sequence
    // prints as nothing.
    const char* key;
    const char* popup;  // the top pop-up's English title
    CommandOwner owner;
};

// Short names keep several commands on one line of the table below.
constexpr CommandOwner F = CommandOwner::Frame, A = CommandOwner::Application, B = CommandOwner::Bar,
                       W = CommandOwner::Window;

// The menu of the main window, command by command.
const Expected kMenu[] = {
    {32825, "Ctrl+M", "&File", F}, {32854, "", "&File", F}, {32847, "Ctrl+W", "&File", A},
    {32892, "", "&File", F}, {32863, "", "&File", A}, {32819, "", "&File", F}, {32888, "", "&File", A},
    {32891, "", "&File", A}, {32894, "", "&File", A}, {32910, "", "&File", A}, {32912, "", "&File", F},
    {57665, "", "&File", W}, {40018, "", "Server list", A}, {40015, "", "Server list", A},
    {40016, "", "Server list", B}, {32831, "", "Server list", A}, {32829, "", "Server list", A},
    {32905, "", "Server list", A}, {32828, "", "Server list", B}, {32830, "", "Server list", B},
    {32897, "Ctrl+I", "Server list", F}, {32876, "F5", "Server list", F}, {32880, "F6", "Server list", F},
    {32879, "Ctrl+O", "Server list", F}, {32769, "Ctrl+G", "&Server", A}, {32778, "", "&Server", F},
    {32779, "", "&Server", F}, {32780, "", "&Server", F}, {32827, "Ctrl+D", "&Server", F},
    {32835, "", "&Server", F}, {32836, "", "&Server", F}, {32889, "Ctrl+A", "&Server", F},
    {32873, "", "&Server", A}, {32877, "Ctrl+F", "&Server", B}, {32886, "", "&Server", B},
    {32887, "", "&Server", B}, {32878, "Ctrl+P", "&Server", F}, {32900, "Ctrl+T", "&Server", F},
    {32775, "", "S&ettings", F}, {40008, "", "S&ettings", A}, {40009, "", "S&ettings", A},
    {40010, "", "S&ettings", A}, {40011, "", "S&ettings", A}, {40012, "", "S&ettings", A},
    {32895, "", "S&ettings", F}, {40013, "Ctrl+R", "&View", F}, {32846, "Ctrl+L", "&View", F},
    {32875, "Ctrl+U", "&View", F}, {32890, "Ctrl+B", "&View", F}, {32773, "", "&View", F},
    {32842, "", "&View", F}, {32843, "", "&View", F}, {32882, "", "&View", F}, {32772, "", "&View", F},
    {32771, "", "&View", F}, {59392, "", "&View", F}, {59393, "", "&View", F}, {32896, "", "&View", F},
    {32902, "", "&View", F}, {32893, "", "&View", F}, {57664, "", "&?", A}, {32837, "", "&?", A},
    {32838, "", "&?", A}, {32774, "", "&?", A}, {32850, "", "&?", A}, {32881, "", "&?", A},
};

// A default QKeyCombination marks an item without a key. Passed on to QKeySequence it would make a
// sequence of one unknown key, which is not equal to the empty shortcut of an action without a
// key, so it is turned into an empty sequence first.
QKeySequence KeyOf(const MainMenuItem& item) {
    return item.key == QKeyCombination() ? QKeySequence() : QKeySequence(item.key);
}

// The top pop-up's English title of a table row.
QString TopTitle(const MainMenuItem& item) {
    // The pop-up is a path of titles separated by '|', and section 0 is the outermost: a path that
    // begins "Server list|" gives "Server list".
    QString top = QString::fromLatin1(item.popup).section(QLatin1Char('|'), 0, 0);
    // A leading '!' starts a prefix that runs to the first space. Section 1 to the end keeps
    // everything after that space, so a title that itself has spaces, such as "Server list", stays
    // whole.
    if (top.startsWith(QLatin1Char('!'))) top = top.section(QLatin1Char(' '), 1);
    return top;
}

// Checks both directions: equal sizes together with a find for each expected id leave no room for
// a missing or an extra command, as long as kMenu names each id once.
TEST(MainMenu, TheTableHoldsEveryCommandOnce) {
    std::map<int, const MainMenuItem*> rows;
    for (const MainMenuItem& item : MainMenuItems()) {
        // Rows with id 0 carry no command and may occur repeatedly; in the map they would count as
        // duplicates.
        if (item.id == 0) continue;
        // emplace leaves an existing entry alone and returns false in second, so a repeated id is
        // reported while the first row stays for the checks below.
        EXPECT_TRUE(rows.emplace(item.id, &item).second) << "twice: " << item.id;
    }
    EXPECT_EQ(rows.size(), std::size(kMenu));
    for (const Expected& e : kMenu) {
        auto it = rows.find(e.id);
        // Must stop the test, because the next line dereferences the iterator.
        ASSERT_NE(it, rows.end()) << e.id;
        const MainMenuItem& item = *it->second;
        EXPECT_EQ(KeyOf(item).toString(), QString::fromLatin1(e.key)) << e.id;
        EXPECT_EQ(TopTitle(item), QString::fromLatin1(e.popup)) << e.id;
        EXPECT_EQ(item.owner, e.owner) << e.id;
    }

    // Every command the frame serves has an item or a key, the tray's own
    // "Open" aside; so does every application command but the updater.
    std::set<int> reachable;
    // Rows with id 0 need no filter here: the set is only asked for the ids listed below.
    for (const MainMenuItem& item : MainMenuItems()) reachable.insert(item.id);
    // A command may be reachable by its key alone, so the window's keys count as much as the menu.
    for (const MainMenuItem& item : MainWindowKeys()) reachable.insert(item.id);
    // The list is kept by hand. A new command is not checked until its constant is added here.
    for (int id : std::initializer_list<int>{framecmd::kTrayNoTraffic, framecmd::kTray, framecmd::kViewConnectLog,
                   framecmd::kSendConsoleMessage, framecmd::kLogoutExit, framecmd::kMultiServerInsert,
                   framecmd::kRefresh, framecmd::kUpdate, framecmd::kListProperties, framecmd::kCopyAddress,
                   framecmd::kCopyAddressName, framecmd::kCopyUrl, framecmd::kDeleteServers, framecmd::kSelectAll,
                   framecmd::kServerProperties, framecmd::kTraceRoute, framecmd::kSettings,
                   framecmd::kChangeSettingsPassword, framecmd::kViewRconSection, framecmd::kViewServerList,
                   framecmd::kViewRules, framecmd::kViewBuddyList, framecmd::kViewPassword,
                   framecmd::kViewAdminModPassword, framecmd::kViewPlayerName, framecmd::kViewFilter,
                   framecmd::kViewComment, framecmd::kViewReservedSlots, framecmd::kViewToolBar,
                   framecmd::kViewStatusBar, framecmd::kViewPingGraph, framecmd::kViewColoredNames,
                   framecmd::kViewManager, framecmd::kViewNext, framecmd::kViewPrevious, core::kCmdConnect,
                   core::kCmdOpenList, core::kCmdNewList, core::kCmdImportHL, core::kCmdImportSSLF,
                   core::kCmdImportSteam, core::kCmdPlayerDatabase, core::kCmdResolveHosts, core::kCmdImportRconLog,
                   core::kCmdCapture, core::kCmdLanServer, core::kCmdReloadConfig, core::kCmdAbout,
                   core::kCmdHomePage, core::kCmdHomePageEnglish, core::kCmdReadmeGerman, core::kCmdReadmeEnglish,
                   core::kCmdIrcChannel, core::kCmdPlayerSearch, core::kCmdSortUnsorted, core::kCmdSortGameIpPort})
        EXPECT_TRUE(reachable.count(id)) << id;
}

// The members are built in the order they are declared, before the constructor's body runs:
// translator, its scope, window, router. They go in reverse, so the router ends before the window
// it was given, and the scope before its translator.
class MainMenuTest : public ::testing::Test {
protected:
    // English is loaded before the menu is built, which gives the tests known titles to start
    // from. menuBar() creates the window's bar on this first call.
    MainMenuTest() {
        translator_.LoadLanguage(CTranslator::kDefaultLanguage);
        BuildMainMenu(window_.menuBar(), router_);
    }
    // Counts the top titles from the left, from 0 for "&File" to 5 for "&?". An index outside that
    // range is an error in at(), not a null result.
    QMenu* Popup(int index) { return window_.menuBar()->actions().at(index)->menu(); }

    CTranslator translator_;
    ScopedTranslator scoped_{translator_};
    QMainWindow window_;
    CCommandRouter router_{&window_};
};

// Compares whole lists of titles, so their order counts too.
TEST_F(MainMenuTest, TheBarTheActionsAndTheirKeys) {
    QStringList titles;
    for (QAction* action : window_.menuBar()->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&File", "Server list", "&Server", "S&ettings", "&View", "&?"}));

    for (const MainMenuItem& item : MainMenuItems()) {
        if (item.id == 0) continue;
        QAction* action = router_.FindAction(item.id);
        // Stops here on a missing action, as the checks after it dereference the pointer.
        ASSERT_NE(action, nullptr) << item.id;
        EXPECT_EQ(ControlId(action), item.id);
        EXPECT_EQ(action->isCheckable(), item.checkable) << item.id;
        EXPECT_EQ(action->shortcut(), KeyOf(item)) << item.id;
    }
    EXPECT_EQ(router_.FindAction(framecmd::kViewNext)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    EXPECT_EQ(router_.FindAction(framecmd::kViewPrevious)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));

    // Items show their command's text once the pop-up opens; nothing serves
    // the commands here, so they are disabled.
    QMenu* list = Popup(1);
    // The signal is raised by hand, so the items are brought up to date as on opening without a
    // pop-up appearing on screen.
    emit list->aboutToShow();
    QAction* refresh = router_.FindAction(framecmd::kRefresh);
    // QMenu draws the part after the tab in the shortcut column, so the key is part of the item's
    // text as well as its shortcut.
    EXPECT_EQ(refresh->text(), QStringLiteral("Refresh\tF5"));
    EXPECT_FALSE(refresh->isEnabled());
    QStringList sub;
    for (QAction* action : list->actions())
        if (action->menu()) sub << action->text();
    EXPECT_EQ(sub, (QStringList{"Import", "Export"}));
}

// The constructor has already built the menu in English. The language changes afterwards, so this
// tests that TranslateMenuBar retitles existing pop-ups in place.
TEST_F(MainMenuTest, GermanTitlesSameKeys) {
    translator_.LoadLanguage(0x0407);
    TranslateMenuBar(window_.menuBar());
    QStringList titles;
    for (QAction* action : window_.menuBar()->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&Datei", "Serverliste", "&Server", "&Einstellungen", "&Ansicht", "&?"}));
    QStringList sub;
    // Collects only the pop-ups directly inside the first four top menus, from left to right,
    // which fixes the order of the list expected below.
    for (QMenu* popup : {Popup(0), Popup(1), Popup(2), Popup(3)})
        for (QAction* action : popup->actions())
            if (action->menu()) sub << action->text();
    EXPECT_EQ(sub, (QStringList{"Erweitert", "Importieren", "Exportieren", "Kopieren", "Suchen",
                                "Serverliste sortieren"}));
    // The keys are compared again after the switch, since only the texts may follow the language.
    EXPECT_EQ(router_.FindAction(framecmd::kRefresh)->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(router_.FindAction(framecmd::kSelectAll)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
}

}  // namespace
