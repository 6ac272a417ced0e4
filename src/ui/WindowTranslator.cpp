/*
 * Replaces marked texts in widget trees and menus with strings looked up by id in the global
 * translator. A window walk runs depth first through ForEachDescendant and hands each widget to
 * TranslateControl, which may also widen it through FitControlGroup. Menus recurse between
 * TranslateMenu and TranslatePopup. The template text is preferred to the shown one, so a later
 * run still finds the "!" that an earlier one took out of view.
 */
#include "ui/WindowTranslator.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "foundation/events/DebugLog.h"
#include "foundation/text/Translator.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"

namespace {
// Both marks are dynamic properties, so any QWidget can carry them without a subclass.
constexpr char kTranslatesItselfProperty[] = "qvoxTranslatesItself";
constexpr char kFittedWidthProperty[] = "qvoxFittedWidth";

QString TableText(int id, bool defaultOnly = false) {
    return QString::fromStdString(CTranslator::Global().GetString(unsigned(id), defaultOnly));
}

// The text the control was built with, else the one it shows.
QString SourceText(const QObject* control) {
    const QString text = TemplateText(control);
    return text.isNull() ? ControlText(control) : text;
}

// Every descendant a window walk visits, parents before their children.
template <typename Visit>
void ForEachDescendant(QWidget* parent, Visit& visit) {
    // This is the parent's live list, so visit must not create, delete or reparent direct children
    // of parent while the loop runs.
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || TranslatesItself(child)) continue;
        visit(child);
        ForEachDescendant(child, visit);
    }
}

// The width control asks for while it shows text.
int WidthWithText(QWidget* control, const QString& text) {
    // sizeHint() answers for the text the control holds, so the text is swapped in, measured and
    // put back.
    const QString shown = ControlText(control);
    SetControlText(control, text);
    const int width = control->sizeHint().width();
    SetControlText(control, shown);
    return width;
}

// The string id after "=" in a sub-menu's "!SYMBOL=<id> Title": digits
// only, at most 65535; 0 when there is none.
int PopupTitleId(const QString& text) {
    // For "!MENU=1234 File" the blank is at 10, the head is "!MENU=1234", "=" is at 5 and the
    // result is 1234.
    if (!text.startsWith(QLatin1Char('!'))) return 0;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) return 0;
    const QString head = text.left(blank);
    const qsizetype equals = head.indexOf(QLatin1Char('='));
    if (equals < 0) return 0;
    const QString digits = head.mid(equals + 1);
    // Five digits cannot overflow toInt(); a value such as 70000 gets past this test and is turned
    // into 0 by the range check at the end.
    if (digits.isEmpty() || digits.size() > 5) return 0;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    const int id = digits.toInt();
    return id <= 0xFFFF ? id : 0;
}
}  // namespace

void SetTranslatesItself(QWidget* widget, bool translatesItself) {
    widget->setProperty(kTranslatesItselfProperty, translatesItself);
}

// A widget that was never marked gives an invalid QVariant, which reads as false.
bool TranslatesItself(const QWidget* widget) { return widget->property(kTranslatesItselfProperty).toBool(); }

int TranslateDialog(QWidget* window, int titleId) { return TranslateWindow(window, titleId, nullptr, nullptr); }

int TranslateWindow(QWidget* window, int titleId, const ControlGroups* groups, int* widthDelta) {
    // The window's own title takes no part in width groups, hence the null groups and delta.
    int count = TranslateControl(nullptr, window, window, titleId, nullptr) ? 1 : 0;
    auto visit = [&](QWidget* child) {
        if (TranslateControl(groups, child, window, ControlId(child), widthDelta)) ++count;
    };
    ForEachDescendant(window, visit);
    return count;
}

bool TranslateControl(const ControlGroups* groups, QObject* control, QWidget* window, int id, int* widthDelta) {
    if (id == 0 || id == -1 || !control) return false;
    const QString oldText = SourceText(control);
    if (oldText.isEmpty()) return false;
    const bool marked = oldText.startsWith(QLatin1Char('!'));
    if (!marked && id != 1 && id != 2) return false;

    QString newText = TableText(id);
    // With no string for id 1, "!Close" becomes "Close". The call still returns true, so
    // TranslateWindow counts this control too.
    if (newText.isEmpty()) {
        // Only the mark goes: an OK button built as "Close" keeps its text.
        newText = marked ? oldText.mid(1) : oldText;
        ConsoleTrace("Warning: Can't find string %d\n", id);
    }
    if (groups) {
        if (auto* widget = qobject_cast<QWidget*>(control)) {
            // Forgets the width fitted by an earlier run, so a language with shorter texts can
            // lower the minimum again. Within this call the matching groups then build on each
            // other.
            widget->setProperty(kFittedWidthProperty, QVariant());
            for (const std::vector<int>& group : *groups)
                if (std::find(group.begin(), group.end(), id) != group.end())
                    FitControlGroup(group, window, widget, oldText, widthDelta);
        }
    }
    SetControlText(control, newText);
    return true;
}

void FitControlGroup(const std::vector<int>& group, QWidget* window, QWidget* control, const QString& oldText,
                     int* widthDelta) {
    Q_UNUSED(window);
    int width = 0;
    // Every text of the group is measured in this one control, so the group's controls reach the
    // same width only if their fonts and styles agree.
    for (int id : group)
        if (id) width = std::max(width, WidthWithText(control, TableText(id)));
    // Neighbours follow through the layout; a second group of the same
    // control widens it further but never narrows what the first asked for.
    const int fitted = std::max(width, control->property(kFittedWidthProperty).toInt());
    control->setProperty(kFittedWidthProperty, fitted);
    control->setMinimumWidth(fitted);
    // If the group's texts need 80 and 95 and the old text needed 70, the minimum becomes 95 and
    // the delta grows by 25.
    if (widthDelta) *widthDelta += width - WidthWithText(control, oldText);
}

int TranslateChildTexts(QWidget* window, int stringId) {
    const QString english = TableText(stringId, true);
    const QString current = TableText(stringId);
    // Equal texts mean there is nothing to replace, so the walk is spared. Otherwise controls are
    // matched by their whole shown text, and one already showing a third language stays as it is.
    if (english == current) return 0;
    int count = 0;
    auto visit = [&](QWidget* child) {
        if (ControlText(child) == english && SetControlText(child, current)) ++count;
    };
    ForEachDescendant(window, visit);
    return count;
}

CommandText SplitCommandText(const QString& text) {
    CommandText parts;
    QString rest = text;
    // The line feed is cut off first, so a tab within the tool tip cannot be taken for the last
    // tab of the menu part.
    if (const qsizetype lineFeed = rest.indexOf(QLatin1Char('\n')); lineFeed >= 0) {
        parts.toolTip = rest.mid(lineFeed + 1);
        rest.truncate(lineFeed);
    }
    // Searching from the end keeps the shortcut's tab: "Refresh\tF5\tRefresh server list..."
    // leaves "Refresh\tF5" as menu text. With a single tab, whatever follows it becomes the status
    // tip.
    if (const qsizetype tab = rest.lastIndexOf(QLatin1Char('\t')); tab >= 0) {
        parts.statusTip = rest.mid(tab + 1);
        rest.truncate(tab);
    }
    parts.menuText = rest;
    return parts;
}

namespace {

// A pop-up's items, then its title.
void TranslatePopup(QAction* action, QMenu* popup) {
    TranslateMenu(popup);
    // The marked title may be kept on the action or on its menu. The shown text comes last, since
    // it has lost its "!" once a title was set.
    QString text = TemplateText(action);
    if (text.isNull()) text = TemplateText(popup);
    if (text.isNull()) text = action->text();
    if (const int id = PopupTitleId(text)) {
        const QString title = TableText(id);
        if (!title.isEmpty()) action->setText(title);
    }
}

}  // namespace

void TranslateMenuBar(QMenuBar* bar) {
    for (QAction* action : bar->actions())
        if (QMenu* popup = action->menu()) TranslatePopup(action, popup);
}

void TranslateMenu(QMenu* menu) {
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (action->isSeparator()) continue;
        if (QMenu* popup = action->menu()) {
            TranslatePopup(action, popup);
            continue;
        }
        const QString text = SourceText(action);
        // Ids 1 and 2 have no special standing here, unlike in TranslateControl: an item without
        // "!" is left alone.
        if (!text.startsWith(QLatin1Char('!'))) continue;
        const QString string = TableText(ControlId(action));
        if (string.isEmpty()) continue;
        const CommandText parts = SplitCommandText(string);
        action->setText(parts.menuText);
        action->setStatusTip(parts.statusTip);
        // With an empty tool tip QAction falls back to its own text, so a tip from an earlier
        // language does not linger.
        action->setToolTip(parts.toolTip.isEmpty() ? QString() : PlainToolTip(parts.toolTip));
    }
}

void TranslateMenuOnShow(QMenu* menu) {
    // The menu is also the context object, so the connection ends with it. Each call adds another
    // connection, so one call per menu is enough.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { TranslateMenu(menu); });
}
