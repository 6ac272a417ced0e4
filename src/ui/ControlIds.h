#pragma once
// Numeric ids and template texts of widgets and actions. The translator and
// the command routing know a control only by these: the id says which string
// translates it (or which command an action sends), the template text is the
// text it was built with, a leading "!" marking it for translation.
#include <QString>

class QObject;

// Gives object (a widget or an action) its id.
void SetControlId(QObject* object, int id);
// Gives object its id and template text, and shows the template text until
// the control is translated.
void SetControlId(QObject* object, int id, const QString& templateText);

// The id given, 0 when none.
int ControlId(const QObject* object);
// The template text given; null when none.
QString TemplateText(const QObject* object);

// The text a control shows: a label's or button's text, a group box's or
// menu's title, an action's text, else a window's title or a "text" property.
QString ControlText(const QObject* object);
// Shows text on object as plain text (never as markup). False when object
// has no text of its own.
bool SetControlText(QObject* object, const QString& text);
