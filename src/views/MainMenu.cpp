/*
 * Turns flat tables of menu rows into a menu bar. Each row names the full path of its pop-up, and
 * one walk over the rows creates a pop-up when its path first appears and appends the row's action
 * or a separator to it. Actions are asked of the command router by number, and a second table then
 * puts shortcuts on actions that get no menu entry here. Translation of the bar comes last. The
 * main window's builder is the general one called with the two tables held here.
 */
#include "views/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <map>

#include "ui/Commands.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

namespace {

// The copy items' captions are the current server's texts, set when the
// pop-up opens, so they are not translated (no "!").
const MainMenuItem kItems[] = {
    {"!ID_FILE_POPUP=61378 &File", 32825, "!Minimize to System Tray (no traffic)", {Qt::CTRL | Qt::Key_M}, CommandOwner::Frame},
    {"!ID_FILE_POPUP=61378 &File", 32854, "!Minimize to System Tray", {}, CommandOwner::Frame},
    {"!ID_FILE_POPUP=61378 &File", 0, "", {}, CommandOwner::Frame},
    {"!ID_FILE_POPUP=61378 &File", 32847, "!&Global Player ID Database Editor...", {Qt::CTRL | Qt::Key_W}, CommandOwner::Application},
    {"!ID_FILE_POPUP=61378 &File", 32892, "!View Connect Log", {}, CommandOwner::Frame},
    {"!ID_FILE_POPUP=61378 &File|!ID_ADVANCED_POPUP=62800 Advanced", 32863, "!Reresolve all domains", {}, CommandOwner::Application},
    {"!ID_FILE_POPUP=61378 &File|!ID_ADVANCED_POPUP=62800 Advanced", 32819, "!Send Console Message to IP (experimental)...", {}, CommandOwner::Frame},
    {"!ID_FILE_POPUP=61378 &File|!ID_ADVANCED_POPUP=62800 Advanced", 32888, "!Import Rcon Log File...", {}, CommandOwner::Application},
    {"!ID_FILE_POPUP=61378 &File|!ID_ADVANCED_POPUP=62800 Advanced", 32891, "!Capture", {}, CommandOwner::Application},
    {"!ID_FILE_POPUP=61378 &File|!ID_ADVANCED_POPUP=62800 Advanced", 32894, "!Start QVOX LAN Server", {}, CommandOwner::Application},
    {"!ID_FILE_POPUP=61378 &File|!ID_ADVANCED_POPUP=62800 Advanced", 32910, "!Reload Config Files", {}, CommandOwner::Application},
    {"!ID_FILE_POPUP=61378 &File", 0, "", {}, CommandOwner::Frame},
    {"!ID_FILE_POPUP=61378 &File", 32912, "!Logout && Exit", {}, CommandOwner::Frame},
    {"!ID_FILE_POPUP=61378 &File", 57665, "!E&xit", {}, CommandOwner::Window},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 40018, "!&New...", {}, CommandOwner::Application},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 40015, "!&Open...", {}, CommandOwner::Application},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 40016, "!&Delete", {}, CommandOwner::Bar},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 0, "", {}, CommandOwner::Frame},
    {"!ID_SERVERLIST_POPUP=11256 Server list|!ID_IMPORT_POPUP=11494 Import", 32831, "!Import <- SSLF", {}, CommandOwner::Application},
    {"!ID_SERVERLIST_POPUP=11256 Server list|!ID_IMPORT_POPUP=11494 Import", 32829, "!Import <- HL Server (favsrvs.dat)", {}, CommandOwner::Application},
    {"!ID_SERVERLIST_POPUP=11256 Server list|!ID_IMPORT_POPUP=11494 Import", 32905, "!Steam favorites", {}, CommandOwner::Application},
    {"!ID_SERVERLIST_POPUP=11256 Server list|!ID_EXPORT_POPUP=62801 Export", 32828, "!Export -> SSLF", {}, CommandOwner::Bar},
    {"!ID_SERVERLIST_POPUP=11256 Server list|!ID_EXPORT_POPUP=62801 Export", 32830, "!Export -> HL Server (favsrvs.dat)", {}, CommandOwner::Bar},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 32897, "!Multi Server Insert...", {Qt::CTRL | Qt::Key_I}, CommandOwner::Frame},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 0, "", {}, CommandOwner::Frame},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 32876, "!Refresh", {Qt::Key_F5}, CommandOwner::Frame, true},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 32880, "!Update", {Qt::Key_F6}, CommandOwner::Frame},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 0, "", {}, CommandOwner::Frame},
    {"!ID_SERVERLIST_POPUP=11256 Server list", 32879, "!Properties...", {Qt::CTRL | Qt::Key_O}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32769, "!&Connect...", {Qt::CTRL | Qt::Key_G}, CommandOwner::Application},
    {"!ID_SERVER_POPUP=62802 &Server|!ID_COPY_POPUP=61273 Copy", 32778, "!Address", {}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server|!ID_COPY_POPUP=61273 Copy", 32779, "!Address and name", {}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server|!ID_COPY_POPUP=61273 Copy", 32780, "!Link", {}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32827, "!Delete", {Qt::CTRL | Qt::Key_D}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32835, "!Move to server list", {}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32836, "!Copy to server list", {}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32889, "!Select All", {Qt::CTRL | Qt::Key_A}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 0, "", {}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32873, "!Search Player/Server with Vantor...", {}, CommandOwner::Application},
    {"!ID_SERVER_POPUP=62802 &Server|!ID_FIND_POPUP=61389 Find", 32877, "!Server Name", {Qt::CTRL | Qt::Key_F}, CommandOwner::Bar},
    {"!ID_SERVER_POPUP=62802 &Server|!ID_FIND_POPUP=61389 Find", 32886, "!Player", {}, CommandOwner::Bar},
    {"!ID_SERVER_POPUP=62802 &Server|!ID_FIND_POPUP=61389 Find", 32887, "!Rule", {}, CommandOwner::Bar},
    {"!ID_SERVER_POPUP=62802 &Server", 0, "", {}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32878, "!Properties...", {Qt::CTRL | Qt::Key_P}, CommandOwner::Frame},
    {"!ID_SERVER_POPUP=62802 &Server", 32900, "!Trace Route...", {Qt::CTRL | Qt::Key_T}, CommandOwner::Frame},
    {"!ID_SETTINGS_POPUP=62803 S&ettings", 32775, "!&Settings...", {}, CommandOwner::Frame},
    {"!ID_SETTINGS_POPUP=62803 S&ettings|!ID_SORT_POPUP=62804 Sort Server List", 40008, "!Unsorted", {}, CommandOwner::Application, true},
    {"!ID_SETTINGS_POPUP=62803 S&ettings|!ID_SORT_POPUP=62804 Sort Server List", 40009, "!Name", {}, CommandOwner::Application, true},
    {"!ID_SETTINGS_POPUP=62803 S&ettings|!ID_SORT_POPUP=62804 Sort Server List", 40010, "!IP/Port", {}, CommandOwner::Application, true},
    {"!ID_SETTINGS_POPUP=62803 S&ettings|!ID_SORT_POPUP=62804 Sort Server List", 40011, "!Game + Name", {}, CommandOwner::Application, true},
    {"!ID_SETTINGS_POPUP=62803 S&ettings|!ID_SORT_POPUP=62804 Sort Server List", 40012, "!Game + IP/Port", {}, CommandOwner::Application, true},
    {"!ID_SETTINGS_POPUP=62803 S&ettings", 32895, "!Change Settings Password...", {}, CommandOwner::Frame},
    {"!ID_VIEW_POPUP=62805 &View", 40013, "!&Rcon Section", {Qt::CTRL | Qt::Key_R}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32846, "!Server List", {Qt::CTRL | Qt::Key_L}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32875, "!Rules", {Qt::CTRL | Qt::Key_U}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32890, "!Buddy List", {Qt::CTRL | Qt::Key_B}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 0, "", {}, CommandOwner::Frame},
    {"!ID_VIEW_POPUP=62805 &View", 32773, "!Password", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32842, "!Admin-Mod Password", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32843, "!Player Name", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32882, "!Filter", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32772, "!Comment", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32771, "!Reserved Slots", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 59392, "!&Toolbar", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 59393, "!S&tatus Bar", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 0, "", {}, CommandOwner::Frame},
    {"!ID_VIEW_POPUP=62805 &View", 32896, "!Ping Graph", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 32902, "!Display colors in player and server names", {}, CommandOwner::Frame, true},
    {"!ID_VIEW_POPUP=62805 &View", 0, "", {}, CommandOwner::Frame},
    {"!ID_VIEW_POPUP=62805 &View", 32893, "!View Manager...", {}, CommandOwner::Frame},
    {"!ID_HELP_POPUP=62806 &?", 57664, "!&About QVOX...", {}, CommandOwner::Application},
    {"!ID_HELP_POPUP=62806 &?", 0, "", {}, CommandOwner::Frame},
    {"!ID_HELP_POPUP=62806 &?", 32837, "!Readme (German)", {}, CommandOwner::Application},
    {"!ID_HELP_POPUP=62806 &?", 32838, "!Readme (English)", {}, CommandOwner::Application},
    {"!ID_HELP_POPUP=62806 &?", 32774, "!Homepage (German)", {}, CommandOwner::Application},
    {"!ID_HELP_POPUP=62806 &?", 32850, "!Homepage (English)", {}, CommandOwner::Application},
    {"!ID_HELP_POPUP=62806 &?", 32881, "!IRC channel", {}, CommandOwner::Application},
};

// Only the number and the key of these rows are read when the bar is built; path and text stay
// empty because nothing is added to a menu. Moved into kItems unchanged, such a row would create a
// pop-up with an empty title on the bar.
const MainMenuItem kKeys[] = {
    {"", 32903, "", {Qt::CTRL | Qt::Key_Tab}, CommandOwner::Frame},
    {"", 32904, "", {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab}, CommandOwner::Frame},
};

}  // namespace

// The span points into a static array, so a caller may keep it for the program's whole run.
// Separator rows are part of it, so a search by command number must pass over the rows with id 0.
std::span<const MainMenuItem> MainMenuItems() { return kItems; }
std::span<const MainMenuItem> MainWindowKeys() { return kKeys; }

void BuildMainMenu(QMenuBar* bar, CCommandRouter& router) { BuildMenuBar(bar, router, kItems, kKeys); }

// Walks items once to make the menus, then keys once to set shortcuts. The bar must not be null,
// and a second call on the same bar would append a second set of pop-ups, since the map of known
// paths lasts for one call.
void BuildMenuBar(QMenuBar* bar, CCommandRouter& router, std::span<const MainMenuItem> items,
                  std::span<const MainMenuItem> keys) {
    // Keyed by the whole path rather than the title, so pop-ups with the same title under
    // different parents stay apart. The pointers are borrowed: Qt makes the bar or the parent menu
    // the owner of each menu.
    std::map<QString, QMenu*> popups;
    // The pop-up of a path, made (with its parents) on first use, so the
    // pop-ups stand in the order of the table.
    const auto popupOf = [&](const QString& path, const auto& self) -> QMenu* {
        // Rows of one pop-up need not stand together. File comes back after its Advanced rows, and
        // this lookup then returns the first File menu instead of adding a second one.
        if (auto it = popups.find(path); it != popups.end()) return it->second;
        // Cutting at the last bar leaves the parent's complete path on the left: "A|B|C" gives the
        // title "C" and the parent path "A|B".
        const qsizetype split = path.lastIndexOf(QLatin1Char('|'));
        // Without a bar, split is -1 and mid(0) returns the whole path, so a top-level title needs
        // no case of its own.
        const QString title = path.mid(split + 1);
        // A lambda cannot name itself, hence the self argument. Each recursion drops one title and
        // ends at a path without a bar, so a parent is made and stored before its child.
        QMenu* menu = split < 0 ? bar->addMenu(title) : self(path.left(split), self)->addMenu(title);
        SetControlId(menu->menuAction(), 0, title);
        if (split < 0) TranslateMenuOnShow(menu);
        router.WatchMenu(menu);
        popups.emplace(path, menu);
        return menu;
    };
    for (const MainMenuItem& item : items) {
        // Resolved before the separator test, so a separator row placed first would still create
        // its pop-up at that spot.
        QMenu* menu = popupOf(QString::fromLatin1(item.popup), popupOf);
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        // The settings below change the router's own action, so they hold wherever that action is
        // shown. If two rows had the same number, the later row's caption and checkable flag would
        // win.
        QAction* action = router.Action(item.id);
        SetControlId(action, item.id, QString::fromLatin1(item.text));
        action->setCheckable(item.checkable);
        // An empty {} in the table equals a default QKeyCombination, meaning no key. Skipping it
        // leaves a shortcut the action already has in place instead of overwriting it.
        if (item.key != QKeyCombination()) action->setShortcut(QKeySequence(item.key));
        menu->addAction(action);
    }
    // Unlike the loop above there is no test for an empty key, so each row passed in keys must
    // have one.
    for (const MainMenuItem& item : keys) router.Action(item.id)->setShortcut(QKeySequence(item.key));
    // Comes last because the pop-ups must be on the bar before their titles can be translated.
    TranslateMenuBar(bar);
}
