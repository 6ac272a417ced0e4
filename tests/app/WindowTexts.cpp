// The probe's walk over windows: every text a window shows (titles, labels,
// buttons, tabs, lists' choices and headers, menus, tips), written one a line
// as "<window class>\t<text>" with line feeds and tabs escaped.
#include "WindowTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>

namespace probe {

namespace {

// Rich text is reduced to its plain text first, so "<b>Name</b>" gives "Name". Text that is blank
// after trimming adds nothing, so callers pass empty titles and tips without checking them.
void Add(QStringList& texts, const QString& text) {
    QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    plain = plain.trimmed();
    if (!plain.isEmpty()) texts << plain;
}

// Reads a menu and, by recursion, its submenus. Callers start at depth 0, so four levels of
// submenus are followed below the first menu; the limit also ends the walk if a menu leads back to
// itself.
void AddMenu(QStringList& texts, QMenu* menu, int depth) {
    if (!menu || depth > 4) return;
    // Menus translate and update their items as they are about to show.
    emit menu->aboutToShow();
    // The actions are fetched after the signal, so items its handlers add are read too.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        Add(texts, action->text());
        Add(texts, action->statusTip());
        if (action->menu()) AddMenu(texts, action->menu(), depth + 1);
    }
}

}  // namespace

QStringList ShownTexts(QWidget* window) {
    QStringList texts;
    Add(texts, window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // The window itself is exempt because isWindow() holds for it. isVisibleTo() asks whether
        // the widget would show if the window did, so the window may still be hidden.
        if (widget != window && (widget->isWindow() || !widget->isVisibleTo(window))) continue;
        Add(texts, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) Add(texts, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) Add(texts, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(widget)) Add(texts, group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) Add(texts, edit->placeholderText());
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i) Add(texts, tabs->tabText(i));
        // An editable box gives no choices here; its line edit is a child widget and is visited
        // separately.
        if (auto* combo = qobject_cast<QComboBox*>(widget); combo && !combo->isEditable())
            for (int i = 0; i < combo->count(); ++i) Add(texts, combo->itemText(i));
        // Both calls take the logical index, so columns the user has moved still match their
        // titles.
        if (auto* header = qobject_cast<QHeaderView*>(widget); header && header->model())
            for (int i = 0; i < header->count(); ++i)
                if (!header->isSectionHidden(i))
                    Add(texts, header->model()->headerData(i, header->orientation()).toString());
        if (auto* bar = qobject_cast<QMenuBar*>(widget))
            for (QAction* action : bar->actions()) {
                Add(texts, action->text());
                // An entry without a menu passes null, on which AddMenu returns at once.
                AddMenu(texts, action->menu(), 0);
            }
        for (QAction* action : widget->actions()) {
            // A menu bar's actions were read above, together with their menus.
            if (action->isSeparator() || qobject_cast<QMenuBar*>(widget)) continue;
            Add(texts, action->text());
            // Without a tip of its own an action derives one from its text, so "&Open..." also
            // yields "Open".
            Add(texts, action->toolTip());
        }
    }
    // The first of equal texts stays, which keeps the order of the walk.
    texts.removeDuplicates();
    return texts;
}

QString Escaped(const QString& text) {
    QString out = text;
    // Backslashes go first. Done last, this would double the one just written for a line feed, and
    // the result would read as a backslash followed by an n.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    out.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return out;
}

}  // namespace probe
