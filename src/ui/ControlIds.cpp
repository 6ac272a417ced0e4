/*
 * Keeps a control's id and template text as dynamic properties on the object itself, so they live
 * and die with it and need no table beside it. Reading and setting the shown text try the Qt types
 * in the same order, then a window's title, then a property named "text".
 */
#include "ui/ControlIds.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMetaProperty>
#include <QVariant>

namespace {
constexpr char kIdProperty[] = "qvoxId";
constexpr char kTemplateProperty[] = "qvoxTemplate";
}  // namespace

void SetControlId(QObject* object, int id) { object->setProperty(kIdProperty, id); }

void SetControlId(QObject* object, int id, const QString& templateText) {
    SetControlId(object, id);
    object->setProperty(kTemplateProperty, templateText);
    SetControlText(object, templateText);
}

// A missing property reads as an invalid QVariant, which toInt turns into 0.
int ControlId(const QObject* object) { return object ? object->property(kIdProperty).toInt() : 0; }

QString TemplateText(const QObject* object) {
    const QVariant text = object ? object->property(kTemplateProperty) : QVariant();
    return text.isValid() ? text.toString() : QString();
}

QString ControlText(const QObject* object) {
    if (auto* label = qobject_cast<const QLabel*>(object)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(object)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(object)) return group->title();
    // A menu is itself a window, so it is tried before the window test, which would give
    // windowTitle instead of its title.
    if (auto* menu = qobject_cast<const QMenu*>(object)) return menu->title();
    if (auto* action = qobject_cast<const QAction*>(object)) return action->text();
    if (auto* widget = qobject_cast<const QWidget*>(object); widget && widget->isWindow())
        return widget->windowTitle();
    const QVariant text = object ? object->property("text") : QVariant();
    return text.canConvert<QString>() ? text.toString() : QString();
}

bool SetControlText(QObject* object, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(object)) {
        // A QLabel guesses the format by default and would render text that looks like HTML as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->isWindow()) {
        widget->setWindowTitle(text);
    } else {
        // Rich-text capable widgets of our own expose a plain "text" property.
        const QMetaObject* meta = object ? object->metaObject() : nullptr;
        const int index = meta ? meta->indexOfProperty("text") : -1;
        // setProperty on an undeclared name would just add a dynamic property and show nothing, so
        // only a declared, writable one counts. A null object also ends here with false.
        if (index < 0 || !meta->property(index).isWritable()) return false;
        object->setProperty("text", text);
    }
    return true;
}
