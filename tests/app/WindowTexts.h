#pragma once
// What the window probe reads off a window.
#include <QString>
#include <QStringList>

class QWidget;

namespace probe {

// Every text window and its shown children show, once each.
QStringList ShownTexts(QWidget* window);
// Line feeds, carriage returns, tabs and backslashes as "\n", "\r", "\t", "\\".
QString Escaped(const QString& text);

}  // namespace probe
