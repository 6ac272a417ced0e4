#pragma once
// Parts every translated dialog builds the same way.
#include <QString>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

// A label with its id and template text ("!Name:") for buddy.
QLabel* MakeLabel(QWidget* parent, int id, const char* text, QWidget* buddy);
// OK (id 1) and Cancel (id 2), which accept and reject dialog.
QDialogButtonBox* MakeOkCancel(QDialog* dialog);
