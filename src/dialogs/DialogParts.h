#pragma once
// Parts every translated dialog builds the same way.
#include <QString>
#include <QStringList>
#include <vector>

#include "ui/ControlIds.h"

class QDialog;
class QDialogButtonBox;
class QLabel;
class QTreeWidget;
class QWidget;

// A control of type Widget with its id and, when given, its template text.
template <class Widget>
Widget* MakeControl(QWidget* parent, int id, const char* text = nullptr) {
    auto* control = new Widget(parent);
    if (text)
        SetControlId(control, id, QString::fromUtf8(text));
    else
        SetControlId(control, id);
    return control;
}

// A label with its id and template text ("!Name:") for buddy.
QLabel* MakeLabel(QWidget* parent, int id, const char* text, QWidget* buddy);
// OK (id 1) and Cancel (id 2), which accept and reject dialog.
QDialogButtonBox* MakeOkCancel(QDialog* dialog);
// A report list: single full-row selection, no tree lines, fixed column
// titles, the given widths and room for about rows rows.
QTreeWidget* MakeReportList(QWidget* parent, int id, const QStringList& columns, const std::vector<int>& widths,
                            int rows);
// How wide a window must be for a title bar to show its title whole beside
// its icon and buttons (the title bar's font taken as the window's).
int TitleBarWidth(const QWidget& window);
