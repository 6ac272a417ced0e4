#pragma once
// Translation of windows and menus at run time. A text built with a leading
// "!" is replaced by the string whose id is the control's (or command's) id,
// from the program's translator (CTranslator::Global()). Controls are known
// by their ids and template texts (ui/ControlIds.h); translated texts are
// shown as plain text.
#include <QString>
#include <vector>

class QMenu;
class QMenuBar;
class QObject;
class QWidget;

// Groups of controls whose labels share one width: the widest of their
// translated texts (so labels of two bars line up).
using ControlGroups = std::vector<std::vector<int>>;

// A widget that translates itself (an embedded page or bar): the walk of the
// window around it leaves it and its children alone.
void SetTranslatesItself(QWidget* widget, bool translatesItself = true);
bool TranslatesItself(const QWidget* widget);

// TranslateWindow without groups.
int TranslateDialog(QWidget* window, int titleId);
// Translates the window itself as the control titleId, then every
// descendant that is not a window of its own nor translates itself. Gives the
// number of texts replaced; the fitted groups' width changes are added to
// *widthDelta when given.
int TranslateWindow(QWidget* window, int titleId, const ControlGroups* groups = nullptr, int* widthDelta = nullptr);
// One control: ids 0 and -1 never, empty texts never; texts beginning with
// "!" and the ids 1 and 2 (OK and Cancel) take the string of their id. A
// missing string leaves the text without its "!" and warns on the console.
bool TranslateControl(const ControlGroups* groups, QObject* control, QWidget* window, int id, int* widthDelta);
// Gives control the minimum width of the widest translated text of group,
// measured on the control itself, and adds the change against oldText's
// width to *widthDelta.
void FitControlGroup(const std::vector<int>& group, QWidget* window, QWidget* control, const QString& oldText,
                     int* widthDelta);
// Texts set at run time without "!": every descendant showing the English
// text of stringId gets the current language's. Gives the number replaced.
int TranslateChildTexts(QWidget* window, int stringId);

// Translates the items of menu and its sub-menus: a sub-menu titled
// "!SYMBOL=<id> Title" takes string <id>; a command item with a "!" text
// takes its command's string, shown up to the last tab before any line feed,
// with the rest as status tip (after that tab) and tool tip (after the line
// feed). Items without "!" and items whose string is missing keep their text.
void TranslateMenu(QMenu* menu);
// The pop-ups of a menu bar: their titles and items.
void TranslateMenuBar(QMenuBar* bar);
// Translates menu each time before it shows.
void TranslateMenuOnShow(QMenu* menu);

// The parts of a command string: the menu text, the status prompt and the
// tool tip ("Refresh\tF5\tRefresh server list...\nRefresh server list").
struct CommandText {
    QString menuText;
    QString statusTip;
    QString toolTip;
};
CommandText SplitCommandText(const QString& text);
