#pragma once
// The main window's menu bar and keys as one table: every command of the menu
// in menu order with its template text ("!" marks it for translation by the
// command's string), its pop-up, its key and who serves it. The menu bar is
// built from the table with the window's command router, so menu items, keys
// and tool-bar buttons of one command share one action and one update rule.
#include <QKeyCombination>
#include <span>

class CCommandRouter;
class QMenuBar;

enum class CommandOwner { Frame, Application, Bar, Window };

struct MainMenuItem {
    // A pop-up path: titles from the menu bar down, "|" between them; a
    // title "!ID=<string id> Text" is translated by that string.
    const char* popup;
    // 0: a separator.
    int id;
    const char* text;
    QKeyCombination key;
    CommandOwner owner;
    bool checkable = false;
};

// The menu in order.
std::span<const MainMenuItem> MainMenuItems();
// The window's commands with a key but no menu item (the view ring).
std::span<const MainMenuItem> MainWindowKeys();

// Fills bar with the pop-ups and items of the table, each item the router's
// action of its command (with its key, checkable where the table says so);
// the pop-ups are translated and their commands updated each time they open.
void BuildMainMenu(QMenuBar* bar, CCommandRouter& router);
// The same for another window's menu bar: items in menu order, then keys
// without a menu item.
void BuildMenuBar(QMenuBar* bar, CCommandRouter& router, std::span<const MainMenuItem> items,
                  std::span<const MainMenuItem> keys = {});
